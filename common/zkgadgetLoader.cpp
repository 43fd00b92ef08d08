/*
 * Gives the shared loader the gadget library's texts and version, with a marker naming a failed
 * file load.
 */
#include "zkgadgetLoader.h"

namespace {
constexpr ZkDeviceLibraryTexts kTexts = {
    "libzkgadget.so",
    "ZKGADGET library not loaded",
    "ZKGADGET version: ",
    "ZKGADGET version mismatch: required ",
    ZkgadgetLib::kLibraryLoadMarker,
};
}  // namespace

ZkgadgetLib::ZkgadgetLib() : ZkDeviceLibrary(kTexts, ZkLibVersion(0, 1, 0, "")) {}

ZkgadgetLib g_zkgadgetLib;
