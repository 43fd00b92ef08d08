// What the four discovery managers (serial, USB, Bluetooth LE, UDP) share: the
// device library they load once in the life of the process, their last error
// and its text, their logger and its line layout, and the application's
// discovery callback of those that report events.
#ifndef QUIRN_DEVICE_MANAGER_H
#define QUIRN_DEVICE_MANAGER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <type_traits>

#include "quirnDeviceLibrary.h"
#include "quirnLogger.h"
#include "zkCallbackSlot.h"

// The texts in which the four managers differ; one specialisation per loader.
//   kClassName      the manager's class, for the function names of the frame's lines
//   kComponent      component text of the log header
//   kLogBit         the manager's log condition
//   kLoadMessage    end of the line that announces the first load
//   kFallbackText   error text of a library code while no library is loaded
template <typename Loader>
struct QuirnManagerTexts;

template <>
struct QuirnManagerTexts<ZkcomLib> {
    static constexpr const char* kClassName = "ZkcomManager";
    static constexpr const char* kComponent = " COMman";
    static constexpr uint32_t kLogBit = QuirnLogger::kLogComManager;
    static constexpr const char* kLoadMessage = " Load ZKCOM";
    static constexpr const char* kFallbackText = "COM manager plugin error ";
};

template <>
struct QuirnManagerTexts<ZkusbLib> {
    static constexpr const char* kClassName = "ZkusbManager";
    static constexpr const char* kComponent = " USBman";
    static constexpr uint32_t kLogBit = QuirnLogger::kLogUsbManager;
    static constexpr const char* kLoadMessage = " Load ZKUSB";
    static constexpr const char* kFallbackText = "USB manager plugin error ";
};

template <>
struct QuirnManagerTexts<ZkbleLib> {
    static constexpr const char* kClassName = "ZkbleManager";
    static constexpr const char* kComponent = " BLEman";
    static constexpr uint32_t kLogBit = QuirnLogger::kLogBleManager;
    static constexpr const char* kLoadMessage = " Load ZKBLE";
    static constexpr const char* kFallbackText = "BLE manager plugin error ";
};

template <>
struct QuirnManagerTexts<ZkudpManagerLib> {
    static constexpr const char* kClassName = "ZkudpManager";
    static constexpr const char* kComponent = " UDPman";
    static constexpr uint32_t kLogBit = QuirnLogger::kLogUdpManager;
    static constexpr const char* kLoadMessage = " Load ZKUDP";
    static constexpr const char* kFallbackText = "UDP manager plugin error ";
};

// Loader is the device library's loader (ZkcomLib, ZkusbLib, ZkbleLib,
// ZkudpManagerLib). The last error, its text and the logger are guarded here;
// the loader and the library state are used only under the derived manager's
// operation mutex, which also serialises its operations.
template <typename Loader>
class QuirnDeviceManager {
public:
    using Texts = QuirnManagerTexts<Loader>;

    QuirnDeviceManager(const QuirnDeviceManager&) = delete;
    QuirnDeviceManager& operator=(const QuirnDeviceManager&) = delete;

    int32_t lastError() const { return m_lastError.load(); }
    // A copy, so that it stays valid whatever the manager does next.
    std::string lastErrorText() const;

    // Keeps code as last error and sets its text: the loader's version text
    // for -5022 (unchanged without a loader), the communication library's own
    // text for -5999 to -5000, the device library's text for any other code
    // (pliGetErrorText). Returns code.
    int32_t setLastError(int32_t code);
    // Last error 0, "Ok, no error".
    void resetLastError();

    // The library's version text while it is loaded, else an empty text.
    const char* pliGetLibraryVersion() const;

    // Writes one line in the managers' layout:
    //   <time> :: QUIRN<component> TID=<thread> <function>:<line>[ ERROR] :: <message>
    // Only called once the condition test passed (see QUIRN_MANAGER_LOG).
    void writeLine(const std::string& function, int line, bool error, const std::string& message);
    // The logger once created, else null (which logs nothing).
    QuirnLogger* log() const { return m_log.load(); }

protected:
    QuirnDeviceManager();
    // Unloads the library, then deletes the logger.
    ~QuirnDeviceManager();

    // The logger (reader handle 0), created by the first call.
    void createLogger();
    void deleteLogger();
    // What every operation does first: the last error reset, the logger there.
    void begin() {
        resetLastError();
        createLogger();
    }

    // 0 when the library is usable, -5021 when it is not loaded (never tried,
    // or the load failed), -5022 when it is older than the minimum.
    int32_t checkLibraryState() const;
    // The first call builds the loader, loads the library and checks its
    // version, logging the outcome; every later call only reports the state,
    // so a library is never loaded twice (nor closed under the handlers
    // registered with it).
    int32_t loadLibrary();
    void unloadLibrary();
    // setLastError, then an error line with the text, its header naming the
    // function of signature (use QUIRN_MANAGER_FAIL). Returns code.
    int32_t failIn(const char* signature, int line, int32_t code);
    bool libraryReady() const { return checkLibraryState() == 0; }

    std::unique_ptr<Loader> m_lib;

private:
    // Sets the text of a device library's code and returns it.
    std::string pliGetErrorText(int32_t code);
    void storeError(int32_t code, const std::string& text);

    bool m_libraryLoaded = false;
    bool m_versionMatching = false;
    mutable std::mutex m_stateMutex;  // guards the text and the creation of the logger
    std::atomic<int32_t> m_lastError{0};
    std::string m_lastErrorText;
    std::unique_ptr<QuirnLogger> m_logger;
    std::atomic<QuirnLogger*> m_log{nullptr};
};

// A line of a manager (a pointer to it), tested against its condition first:
// information lines need the manager's bit, error lines that bit or logerror.
// function is the qualified name the header shows. Nothing is built when the
// test fails; nothing thrown escapes.
#define QUIRN_MANAGER_LINE_(manager, function, isError, message)                                     \
    do {                                                                                            \
        auto* quirnManager_ = (manager);                                                            \
        QuirnLogger* quirnManagerLog_ = quirnManager_->log();                                       \
        using quirnTexts_ = typename std::remove_pointer<decltype(quirnManager_)>::type::Texts;     \
        if (quirnManagerLog_ != nullptr &&                                                          \
            ((isError) ? quirnManagerLog_->isLogErrorOn(quirnTexts_::kLogBit)                       \
                       : quirnManagerLog_->isLogOn(quirnTexts_::kLogBit))) {                        \
            try {                                                                                   \
                std::ostringstream quirnMessage_;                                                   \
                quirnMessage_ << message;                                                           \
                quirnManager_->writeLine(function, __LINE__, isError, quirnMessage_.str());          \
            } catch (...) {                                                                         \
            }                                                                                       \
        }                                                                                           \
    } while (0)

// In a manager's own (non-template) member functions: the header names it.
#define QUIRN_MANAGER_LOG(manager, message) \
    QUIRN_MANAGER_LINE_(manager, ZkLoggerBase::classFunction(__PRETTY_FUNCTION__), false, message)
#define QUIRN_MANAGER_ERROR(manager, message) \
    QUIRN_MANAGER_LINE_(manager, ZkLoggerBase::classFunction(__PRETTY_FUNCTION__), true, message)

// The error path of an operation: last error, error line, result.
#define QUIRN_MANAGER_FAIL(code) this->failIn(__PRETTY_FUNCTION__, __LINE__, (code))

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
    // The same without waiting, for a caller that holds a lock the callback
    // may need; it calls wait() once that lock is released.
    void store(void* context, Function function) { m_slot.store(Target{function, context}); }
    void unset() { m_slot.store(Target{}); }
    // Returns once no report that began before it still runs on another thread.
    void wait() { m_slot.wait(); }
    // Whether this thread is inside a call of the callback.
    bool callingOnThisThread() const { return t_calling == this; }

    // With the callback, if one is set: deliver(call), where call(state, text)
    // calls it. Returns whether one was set. Nothing is thrown: it runs on a
    // device library's thread.
    template <typename Deliver>
    bool deliver(Deliver&& deliver) noexcept {
        try {
            return m_slot.invoke([&](const Target& target) {
                deliver([this, &target](int32_t state, const std::string& text) {
                    Calling calling(this);
                    target.function(target.context, state, text.c_str());
                });
            });
        } catch (...) {
            return true;
        }
    }

    // Calls the callback, if one is set, with state and the text of makeText
    // (built only then).
    template <typename MakeText>
    void report(int32_t state, MakeText&& makeText) noexcept {
        deliver([&](auto&& call) { call(state, makeText()); });
    }

private:
    using Target = ZkCallback<Function>;
    // Marks the thread as inside a call of this callback while it runs.
    struct Calling {
        explicit Calling(const QuirnDiscoveryCallback* callback) : previous(t_calling) { t_calling = callback; }
        ~Calling() { t_calling = previous; }
        const QuirnDiscoveryCallback* previous;
    };
    static thread_local const QuirnDiscoveryCallback* t_calling;
    ZkCallbackSlot<Target> m_slot;
};

// The order of a discovery manager's starts and stops: one at a time, each
// whole with its calls into the library, so that two threads starting and
// stopping at once leave the state of the one that ran last. A callback
// replaced or cleared meanwhile is waited for only after the turn is given
// back (QuirnDiscoveryCallback::store and wait), so that a callback may start
// or stop the discovery too.
//
// A stop waits in the library for the library's event thread to finish its
// callback (QuirnDiscoveryOrder::LibraryWait). A start or stop made from
// inside that callback meanwhile must not wait for the stop's turn: it gets
// none (Turn::taken() is false) and is ordered before that stop, which ends
// the discovery once the callback has returned.
class QuirnDiscoveryOrder {
public:
    explicit QuirnDiscoveryOrder(const QuirnDiscoveryCallback& callback) : m_callback(callback) {}
    QuirnDiscoveryOrder(const QuirnDiscoveryOrder&) = delete;
    QuirnDiscoveryOrder& operator=(const QuirnDiscoveryOrder&) = delete;

    // Waits for the turn and holds it while it lives.
    class Turn {
    public:
        explicit Turn(QuirnDiscoveryOrder& order) : m_order(order), m_taken(order.enter()) {}
        ~Turn() {
            if (m_taken) m_order.leave();
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        // False only for a call from inside the callback while another
        // thread's stop waits for the library's thread.
        bool taken() const { return m_taken; }

    private:
        QuirnDiscoveryOrder& m_order;
        const bool m_taken;
    };

    // Around the library calls of a turn that may wait for the library's
    // event thread.
    class LibraryWait {
    public:
        explicit LibraryWait(QuirnDiscoveryOrder& order) : m_order(order) { m_order.awaitLibrary(true); }
        ~LibraryWait() { m_order.awaitLibrary(false); }
        LibraryWait(const LibraryWait&) = delete;
        LibraryWait& operator=(const LibraryWait&) = delete;

    private:
        QuirnDiscoveryOrder& m_order;
    };

private:
    bool enter();
    void leave();
    void awaitLibrary(bool waiting);

    const QuirnDiscoveryCallback& m_callback;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_busy = false;
    bool m_awaitingLibrary = false;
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
            this->unloadLibrary();
            m_callback.clear();
        } catch (...) {
            // Nothing may leave a destructor.
        }
    }

    QuirnDiscoveryCallback m_callback;
    QuirnDiscoveryOrder m_order{m_callback};
};

#endif
