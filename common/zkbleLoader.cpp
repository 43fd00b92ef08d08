/*
 * Gives the shared loader base its texts, kept in static storage, and the required version.
 */
#include "zkbleLoader.h"

namespace {
constexpr ZkDeviceLibraryTexts kTexts = {
    "libzkble.so",
    "ZKBLE library not loaded",
    "ZKBLE version: ",
    "ZKBLE version mismatch: required ",
    nullptr,
};
}  // namespace

ZkbleLib::ZkbleLib() : ZkDeviceLibrary(kTexts, ZkLibVersion(0, 1, 0, "")) {}
