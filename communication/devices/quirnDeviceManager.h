// What the four discovery managers (serial, USB, Bluetooth LE, UDP) share: the
// device library they load on first use, their last error and its text, their
// logger, and the application's discovery callback of those that report events.
#ifndef QUIRN_DEVICE_MANAGER_H
#define QUIRN_DEVICE_MANAGER_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "quirnDeviceLibrary.h"
#include "zkCallbackSlot.h"

class QuirnLogger;

// Loader is the device library's loader (ZkcomLib, ZkusbLib, ZkbleLib,
// ZkudpManagerLib). The last error, its text and the logger are guarded here;
// the loader is used only under the derived manager's operation mutex, which
// also serialises its operations.
template <typename Loader>
class QuirnDeviceManager {
public:
    QuirnDeviceManager(const QuirnDeviceManager&) = delete;
    QuirnDeviceManager& operator=(const QuirnDeviceManager&) = delete;

    int32_t lastError() const { return m_lastError.load(); }
    // A copy, so that it stays valid whatever the manager does next.
    std::string lastErrorText() const;

protected:
    // logCondition: the manager's own log condition (QuirnLogger::kLog...Manager).
    explicit QuirnDeviceManager(uint32_t logCondition);
    ~QuirnDeviceManager();

    // The logger (reader handle 0), created by the first call.
    QuirnLogger* logger();
    // The logger once created, else null (which logs nothing).
    QuirnLogger* log() const { return m_log.load(); }

    void resetError();
    // What every operation does first: the last error reset, the logger there.
    void begin() {
        resetError();
        logger();
    }
    // Keeps code as last error with its text and writes an error line with the
    // text: the communication library's own text for its codes (except -5022),
    // the loader's version information for -5022, the library's text for any
    // other code while it is loaded. Returns code.
    int32_t fail(int32_t code);
    // 0 when the library is usable; else -5021 or -5022. With load, the first
    // call builds the loader and loads the library; it is kept loaded from then
    // on, since a reload would close it under the handlers registered with it.
    int32_t useLibrary(bool load);
    bool libraryReady() const { return m_lib && m_lib->isValid() && m_lib->isVersionMatching(); }

    std::unique_ptr<Loader> m_lib;

private:
    const uint32_t m_logCondition;
    mutable std::mutex m_stateMutex;  // guards the text and the creation of the logger
    std::atomic<int32_t> m_lastError{0};
    std::string m_lastErrorText;
    std::unique_ptr<QuirnLogger> m_logger;
    std::atomic<QuirnLogger*> m_log{nullptr};
};

// The application's discovery callback of a manager, safe against its own
// setter: a report calls it with no lock held, so the callback may stop the
// discovery or replace itself; set and clear return only once no report that
// began with the earlier callback is still running on another thread, and the
// earlier callback is never called again. They must not be called under a lock
// that the callback may need (a manager's operation mutex).
class QuirnDiscoveryCallback {
public:
    using Function = void (*)(void* context, int32_t state, const char* text);

    void set(void* context, Function function) { m_slot.set(Target{function, context}); }
    void clear() { m_slot.set(Target{}); }

    // Calls the callback, if one is set, with state and the text of makeText
    // (built only then). Nothing is thrown: it runs on a device library's thread.
    template <typename MakeText>
    void report(int32_t state, MakeText&& makeText) noexcept {
        try {
            m_slot.invoke([&](const Target& target) {
                const std::string text = makeText();
                target.function(target.context, state, text.c_str());
            });
        } catch (...) {
        }
    }

private:
    using Target = ZkCallback<Function>;
    ZkCallbackSlot<Target> m_slot;
};

// A manager whose device library reports events (USB, Bluetooth LE, UDP): the
// application's callback in m_callback. When the manager goes, the derived
// manager first takes its handlers back from the library; then the library is
// unloaded (which ends its threads) before the callback goes, so that no
// report of the library's is still under way when it does.
template <typename Loader>
class QuirnDiscoveryManager : public QuirnDeviceManager<Loader> {
public:
    using Callback = QuirnDiscoveryCallback::Function;

protected:
    using QuirnDeviceManager<Loader>::QuirnDeviceManager;
    ~QuirnDiscoveryManager() {
        try {
            this->m_lib.reset();
            m_callback.clear();
        } catch (...) {
            // Nothing may leave a destructor.
        }
    }

    QuirnDiscoveryCallback m_callback;
};

#endif
