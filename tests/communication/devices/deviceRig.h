// What the device-library tests share: the scenario a test process runs in
// (stand-ins, no device library, fakes), environment changes for one test, a
// logger that keeps its lines, and a stack with the reader object's side of a
// listener's hand-over.
//
// Most tests need the stand-ins on the library search path (the ctest entries
// set LD_LIBRARY_PATH to the build's lib directory) and skip without it. The
// NoDeviceLibraries tests run as the ctest entry devices.no_device_libraries,
// whose search path holds no device library, and skip unless
// QUIRN_DEVICES_SCENARIO=no-libraries says so; the FakeDeviceLibraries tests
// likewise run as devices.fake_device_libraries with the fakes' folder as the
// search path (QUIRN_DEVICES_SCENARIO=fake-libraries). Versions are made too
// old with the stand-ins' version variables (ZKCOM_VERSION ...), which they
// read on every call.
#ifndef DEVICE_RIG_H
#define DEVICE_RIG_H

#include <dlfcn.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/quirnPluginBle.h"
#include "devices/quirnPluginCom.h"
#include "devices/quirnPluginGadget.h"
#include "devices/quirnPluginUsb.h"
#include "quirnCore.h"
#include "quirnLogger.h"
#include "scopedEnv.h"

inline std::string scenario() {
    const char* value = std::getenv("QUIRN_DEVICES_SCENARIO");
    return value != nullptr ? value : "";
}

inline bool standInsOnSearchPath() {
    const char* value = std::getenv("LD_LIBRARY_PATH");
    if (value == nullptr) return false;
    const std::string path(value);
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find(':', start);
        if (path.substr(start, end == std::string::npos ? end : end - start) == KELM_TEST_LIB_DIR) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

#define REQUIRE_STAND_INS()                                             \
    do {                                                                \
        if (!standInsOnSearchPath() || !scenario().empty())             \
            GTEST_SKIP() << "needs LD_LIBRARY_PATH=" KELM_TEST_LIB_DIR; \
    } while (0)

#define REQUIRE_NO_LIBRARIES()                                                     \
    do {                                                                           \
        if (scenario() != "no-libraries")                                          \
            GTEST_SKIP() << "runs as the ctest entry devices.no_device_libraries"; \
    } while (0)

#define REQUIRE_FAKE_LIBRARIES()                                                     \
    do {                                                                             \
        if (scenario() != "fake-libraries")                                          \
            GTEST_SKIP() << "runs as the ctest entry devices.fake_device_libraries"; \
    } while (0)

using testsupport::ScopedEnv;

// Keeps every log line instead of writing it anywhere; all conditions on.
class CapturingLogger : public QuirnLogger {
public:
    CapturingLogger() : QuirnLogger(1) { m_logConditions.store(0xFFFFFFFFu); }
    void writeLogLine(const std::string& line) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
    }
    bool has(const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& line : m_lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // The lines that hold text.
    int count(const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const std::string& line : m_lines)
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }

    // One line holds every one of the texts.
    bool hasLine(const std::vector<std::string>& texts) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& line : m_lines) {
            bool all = true;
            for (const std::string& text : texts) all = all && line.find(text) != std::string::npos;
            if (all) return true;
        }
        return false;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// The reader object's side of a listener's hand-over: records what it was
// handed and takes the plug-in over (as the stack's plug-in) or refuses it,
// as told.
class RecordingEvents : public QuirnStackEvents {
public:
    int32_t answer = 0;
    int calls = 0;
    int32_t pluginType = 0;
    int32_t portHandle = -1;
    std::string peer;
    bool lockHeld = false;

    int32_t connectionAccepted(QuirnStack* stack, std::unique_ptr<QuirnPlugin> plugin, int32_t port,
                               const std::string& peerText) override {
        ++calls;
        pluginType = plugin ? plugin->m_type : 0;
        portHandle = port;
        peer = peerText;
        lockHeld = stack->m_connectionLock.isHeld();
        if (answer >= 0) stack->m_plugin = std::move(plugin);
        return answer;
    }
    int32_t readerRequest(QuirnStack*, const ZkProt*, ZkProt*) override { return -1; }
    void connectedByReader(QuirnStack*) override {}
    void disconnectedByReader(QuirnStack*) override {}
};

// A stack with a capturing logger and hand-over events, as a reader object
// sets one up.
struct Rig {
    CapturingLogger logger;
    RecordingEvents events;
    QuirnStack stack;

    Rig() {
        stack.m_logger = &logger;
        stack.m_events = &events;
    }
    ~Rig() {
        // Plug-in and listener go while the stack is whole: their destructors use it.
        stack.m_plugin.reset();
        stack.m_listener.reset();
    }
    template <typename P>
    P* plug() {
        P* p = new P(&stack);
        stack.m_plugin.reset(p);
        return p;
    }
    template <typename L>
    L* listen() {
        L* l = new L(&stack);
        stack.m_listener.reset(l);
        return l;
    }
};

using PluginFactory = std::function<QuirnPlugin*(Rig&)>;

inline const PluginFactory kCom = [](Rig& r) -> QuirnPlugin* { return r.plug<QuirnPluginCom>(); };
inline const PluginFactory kUsb = [](Rig& r) -> QuirnPlugin* { return r.plug<QuirnPluginUsb>(); };
inline const PluginFactory kBle = [](Rig& r) -> QuirnPlugin* { return r.plug<QuirnPluginBle>(); };
inline const PluginFactory kGadget = [](Rig& r) -> QuirnPlugin* { return r.plug<QuirnPluginGadget>(); };

inline bool lockIsFree(QuirnStack& stack) {
    if (!stack.m_connectionLock.tryTake()) return false;
    stack.m_connectionLock.release();
    return true;
}

// A device library as the plug-ins load it (the same file name, so the same
// state), kept loaded while the object lives, for its entry points.
class LoadedLibrary {
public:
    explicit LoadedLibrary(const char* file) : m_handle(::dlopen(file, RTLD_NOW)) {}
    ~LoadedLibrary() {
        if (m_handle != nullptr) ::dlclose(m_handle);
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // The entry point of function type F, or null.
    template <typename F>
    F* entry(const char* name) const {
        return m_handle != nullptr ? reinterpret_cast<F*>(::dlsym(m_handle, name)) : nullptr;
    }

private:
    void* m_handle;
};

// The fake serial library's test-only entry points (reset when the object
// comes and goes).
class FakeCom {
public:
    FakeCom()
        : m_open(m_lib.entry<int()>("ZKFAKE_ComOpenPorts")),
          m_refuse(m_lib.entry<void(const char*, int)>("ZKFAKE_ComRefuse")),
          m_transmit(m_lib.entry<void(int)>("ZKFAKE_ComTransmitResult")),
          m_detect(m_lib.entry<void(int)>("ZKFAKE_ComDetectResult")),
          m_calls(m_lib.entry<void(char*, unsigned)>("ZKFAKE_ComCalls")),
          m_reset(m_lib.entry<void()>("ZKFAKE_ComReset")),
          m_hold(m_lib.entry<void(const char*)>("ZKFAKE_ComHold")),
          m_waitFor(m_lib.entry<int(const char*, int)>("ZKFAKE_ComWaitFor")) {
        if (ok()) m_reset();
    }
    ~FakeCom() {
        if (ok()) m_reset();
    }

    bool ok() const { return m_open && m_refuse && m_transmit && m_detect && m_calls && m_reset && m_hold && m_waitFor; }
    int openPorts() const { return m_open(); }
    void refuse(const char* step, int code) { m_refuse(step, code); }
    void transmitResult(int r) { m_transmit(r); }
    void detectResult(int result) { m_detect(result); }
    // The calls the fake received, one line each.
    std::string calls() const {
        std::vector<char> text(8192, '\0');
        m_calls(text.data(), static_cast<unsigned>(text.size()));
        return text.data();
    }
    void reset() { m_reset(); }
    // Calls of kind ("Detect" or "Open") wait, once noted, until release().
    void hold(const char* kind) { m_hold(kind); }
    void release() { m_hold(nullptr); }
    // Whether the calls hold text within ms.
    bool waitFor(const std::string& text, int ms) const { return m_waitFor(text.c_str(), ms) != 0; }

private:
    LoadedLibrary m_lib{"libzkcom.so"};
    int (*const m_open)();
    void (*const m_refuse)(const char*, int);
    void (*const m_transmit)(int);
    void (*const m_detect)(int);
    void (*const m_calls)(char*, unsigned);
    void (*const m_reset)();
    void (*const m_hold)(const char*);
    int (*const m_waitFor)(const char*, int);
};

#endif
