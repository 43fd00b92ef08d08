// What the plug-ins over the device libraries (serial, USB, Bluetooth, USB
// gadget) share: loading the library when they are built, refusing every
// operation while it is missing or too old, their last error, the library's
// version and error texts. Each plug-in writes its own operations, so that
// their log lines name them (see quirnDeviceLog.h).
#ifndef QUIRN_DEVICE_PLUGIN_H
#define QUIRN_DEVICE_PLUGIN_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "quirnCore.h"
#include "quirnDeviceLibrary.h"

// Loads lib and settles the two flags: loaded when the library and all its
// entry points were found, accepted when it is also new enough. With
// keepLoaded, a library that is already valid is taken as it is (for a loader
// that others share). The caller logs the outcome (QUIRN_DEVICE_LOG_LOAD), so
// that the line names it. Never throws.
template <typename Loader>
void quirnLoadDeviceLibrary(Loader& lib, bool keepLoaded, bool& loaded, bool& accepted);

// Loader is the device library's loader (ZkcomLib, ZkusbLib, ZkbleLib,
// ZkgadgetLib). Construction never fails: a library that cannot be used only
// leaves the flags false, and every operation then refuses with -5021 (not
// loaded) or -5022 (older than the loader requires).
template <typename Loader>
class QuirnDevicePlugin : public QuirnPlugin {
public:
    ~QuirnDevicePlugin() override;

    // Empty while the library is not loaded; for -5022 the loader's version
    // information, for any other code the library's own text.
    const char* pliErrorText(int32_t code) override;
    // The library's version text as it gives it, also when it is too old;
    // empty while it is not loaded.
    const char* pliLibraryVersion() override;

protected:
    using Library = QuirnDeviceLibrary<Loader>;

    // Over a loader of its own, loaded now.
    QuirnDevicePlugin(QuirnStack* stack, int32_t type, uint32_t logCondition);
    // Over a loader that another object loads and owns; the flags stay false
    // until the derived plug-in takes them over.
    QuirnDevicePlugin(QuirnStack* stack, int32_t type, uint32_t logCondition, Loader& shared);

    // Keeps code as last error and returns it.
    int32_t fail(int32_t code);
    // 0 when the library can be used, else -5021 or -5022 (kept as last error).
    int32_t checkLibrary();
    // For a library that cuts the frames itself: the stack's head lifetime
    // in milliseconds (the receive timeout of the command under way) when
    // the library has not been told it yet, which it then counts as told;
    // else 0.
    int32_t headLifetimeToTell();

    // Null only when the plug-in's own loader could not be built (the flags
    // are false then): use it after checkLibrary.
    Loader* m_lib = nullptr;
    const uint32_t m_logCondition;

private:
    std::atomic<int32_t> m_headLifetimeTold{0};
    std::unique_ptr<Loader> m_ownLib;
    std::string m_errorText;
};

#endif
