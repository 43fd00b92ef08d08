/*
 * Gives the shared loader the serial library's file name, message texts and required version.
 */
#include "zkcomLoader.h"

namespace {
constexpr ZkDeviceLibraryTexts kTexts = {
    "libzkcom.so",
    "ZKCOM library not loaded",
    "ZKCOM version: ",
    "ZKCOM version mismatch: required ",
    nullptr,
};
}  // namespace

ZkcomLib::ZkcomLib() : ZkDeviceLibrary(kTexts, ZkLibVersion(4, 0, 0, "")) {}
