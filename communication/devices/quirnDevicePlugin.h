// What the plug-ins over the device libraries (serial, USB, Bluetooth, USB
// gadget) share: loading the library when they are built, refusing every
// operation while it is missing or too old, passing frames and the end of a
// connection on to the library, their last error and error texts.
#ifndef QUIRN_DEVICE_PLUGIN_H
#define QUIRN_DEVICE_PLUGIN_H

#include <cstdint>
#include <memory>
#include <string>

#include "quirnCore.h"
#include "quirnDeviceLibrary.h"
#include "zkParameter.h"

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
    // connect(), with anything it throws answered -5001.
    int32_t pliConnect(const char* connector) override;
    // The library closes the port; then portClosed(). A library without close
    // (the gadget's) has nothing to close: portClosed() and -5024, the last
    // error left alone so that it still names what ended the connection.
    int32_t pliDisconnect(int32_t port) override;
    // After checkTransfer, one whole frame to or from the library; a receive
    // that finds nothing yet answers QUIRN_NO_DATA (the library waits for data
    // itself, so the caller's loop is no busy loop).
    int32_t pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) override;
    int32_t pliReceive(int32_t port, unsigned char* buffer, uint32_t size) override;

protected:
    using Library = QuirnDeviceLibrary<Loader>;

    // Over a loader of its own, loaded now.
    QuirnDevicePlugin(QuirnStack* stack, int32_t type, uint32_t logCondition);
    // Over a loader that another object loads and owns; the flags stay false
    // until the derived plug-in takes them over.
    QuirnDevicePlugin(QuirnStack* stack, int32_t type, uint32_t logCondition, Loader& shared);

    virtual int32_t connect(const char* connector) = 0;
    // 0 when frames may pass: checkLibrary unless the plug-in knows more.
    virtual int32_t checkTransfer() { return checkLibrary(); }
    virtual void portClosed() {}

    // Keeps code as last error and returns it.
    int32_t fail(int32_t code);
    // fail, with an error line holding the stack's text for the code, after
    // what + " failed: " when what is given.
    int32_t failLogged(int32_t code, const std::string& what = std::string());
    // 0 when the library can be used, else -5021 or -5022 (kept as last error).
    int32_t checkLibrary();
    // checkLibrary, with an error line for a refusal.
    int32_t checkLibraryLogged();
    // The start of a connect: checkLibraryLogged, then the connector (null
    // counts as empty) logged and split into map; 0 or the refusal.
    int32_t readConnector(const char* connector, ZkParameter::Map& map);

    // Null only when the plug-in's own loader could not be built (the flags
    // are false then): use it after checkLibrary.
    Loader* m_lib = nullptr;
    const uint32_t m_logCondition;

private:
    std::unique_ptr<Loader> m_ownLib;
    std::string m_errorText;
};

#endif
