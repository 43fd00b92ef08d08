/*
 * Gives the shared loader the UDP library's file name, message texts and required version.
 */
#include "zkudpLoader.h"

namespace {
constexpr ZkDeviceLibraryTexts kTexts = {
    "libzkudp.so",
    "ZKUDP library not loaded",
    "ZKUDP version: ",
    "ZKUDP version mismatch: required ",
    nullptr,
};
}  // namespace

ZkudpManagerLib::ZkudpManagerLib() : ZkDeviceLibrary(kTexts, ZkLibVersion(1, 0, 0, "")) {}
