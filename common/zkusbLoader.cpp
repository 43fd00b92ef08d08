/*
 * Gives the shared loader the USB library's file name, message texts and required version.
 */
#include "zkusbLoader.h"

namespace {
constexpr ZkDeviceLibraryTexts kTexts = {
    "libzkusb.so",
    "ZKUSB library not loaded",
    "ZKUSB version: ",
    "ZKUSB version mismatch: required ",
    nullptr,
};
}  // namespace

ZkusbLib::ZkusbLib() : ZkDeviceLibrary(kTexts, ZkLibVersion(7, 1, 0, "")) {}
