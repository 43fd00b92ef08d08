// Serial port detection through QUIRN_ComManagerDetect: over the stand-in
// serial library, with ports of a temporary folder that are pseudo-terminals
// held by simulated readers, or something else; over the fake library
// (fakes/fakeZkcom.c) for what the library is handed and answers on demand;
// and, as ctest entries of their own (devices.serial_detect_log_*), the log
// lines, since a manager reads its log conditions once per process.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "deviceRig.h"
#include "joiningThread.h"
#include "quirn.h"
#include "simReader.h"
#include "tempFolder.h"
#include "zkLoggerBase.h"
#include "zkcom.h"

namespace {

constexpr int32_t kSerial = -3;  // the serial manager's pseudo-handle
const char* kOk = "Ok, no error";
const char* kBadParameter = "QUIRN error -5005: Detection parameter error";

std::string lastErrorText() { return QUIRN_GetLastErrorText(kSerial); }

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Ports 0 to 3 under folder/<name>: 0 and 2 lead to the pseudo-terminals of
// two simulated readers, 1 to a device that opens but is no terminal, 3 is
// absent.
class SerialPorts {
public:
    explicit SerialPorts(const std::string& name = "ttyQ") : m_prefix(m_folder.file(name)) {
        link(m_first.openPty(), 0);
        link("/dev/null", 1);
        link(m_second.openPty(), 2);
    }
    const std::string& prefix() const { return m_prefix; }

private:
    void link(const std::string& target, int number) {
        const std::string path = m_prefix + std::to_string(number);
        if (::symlink(target.c_str(), path.c_str()) != 0) throw std::runtime_error("symlink " + path);
    }

    testsupport::TempFolder m_folder{"quirn-serial-detect"};
    std::string m_prefix;
    sim::SimReader m_first{sim::Mode::TwoPort};
    sim::SimReader m_second{sim::Mode::TwoPort};
};

}  // namespace

// ---------------------------------------------------------------- over the stand-in

TEST(SerialDetect, ReadersAnswerOnTheirPortsOnly) {
    REQUIRE_STAND_INS();
    SerialPorts ports;
    struct Row {
        const char* name;
        const char* prefix;  // null: the folder's ports
        int32_t number;
        int32_t result;
        const char* text;
    };
    const Row rows[] = {
        {"reader at 0", nullptr, 0, 1, kOk},
        {"no terminal at 1", nullptr, 1, 0, kOk},
        // A failure before does not linger in the last error.
        {"null prefix", "(null)", 0, QUIRN_ERR_DETECTION_PARAMETER, kBadParameter},
        {"reader at 2", nullptr, 2, 1, kOk},
        {"empty prefix", "", 0, QUIRN_ERR_DETECTION_PARAMETER, kBadParameter},
        {"nothing at 3", nullptr, 3, 0, kOk},
        {"top number", nullptr, INT32_MAX, QUIRN_ERR_DETECTION_PARAMETER, kBadParameter},
        {"nothing at -1", nullptr, -1, 0, kOk},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const char* prefix = row.prefix == nullptr                 ? ports.prefix().c_str()
                             : std::string(row.prefix) == "(null)" ? nullptr
                                                                   : row.prefix;
        EXPECT_EQ(QUIRN_ComManagerDetect(prefix, row.number), row.result);
        EXPECT_EQ(QUIRN_GetLastError(kSerial), row.result < 0 ? row.result : 0);
        EXPECT_EQ(lastErrorText(), row.text);
    }
}

// A prefix the library refuses (longer than it keeps) must not be answered
// for with the previous prefix, under which port 0 is a reader.
TEST(SerialDetect, RefusedPrefixIsAnErrorNotTheOldPrefixsAnswer) {
    REQUIRE_STAND_INS();
    SerialPorts ports;
    ASSERT_EQ(QUIRN_ComManagerDetect(ports.prefix().c_str(), 0), 1);
    const std::string tooLong(300, 'x');
    EXPECT_EQ(QUIRN_ComManagerDetect(tooLong.c_str(), 0), ZKCOM_ERR_PARAMETER);
    EXPECT_EQ(QUIRN_GetLastError(kSerial), ZKCOM_ERR_PARAMETER);
    EXPECT_EQ(lastErrorText(), "ZKCOM: invalid parameter");
    EXPECT_EQ(QUIRN_ComManagerDetect(ports.prefix().c_str(), 2), 1);
}

// Detections from several threads at once: each gets the answer of its own
// port, the prefix of another thread's call never takes its place.
TEST(SerialDetect, ThreadsAtOnceGetTheirOwnAnswers) {
    REQUIRE_STAND_INS();
    SerialPorts ports;
    testsupport::TempFolder empty{"quirn-serial-none"};
    const std::string none = empty.file("ttyQ");  // no port under this prefix
    std::atomic<int> wrong{0};
    {
        std::vector<testsupport::JoiningThread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                const bool withReaders = t % 2 == 0;
                const std::string& prefix = withReaders ? ports.prefix() : none;
                for (int i = 0; i < 50; ++i) {
                    const int32_t number = (i + t) % 4;
                    const int32_t expected = withReaders && (number == 0 || number == 2) ? 1 : 0;
                    if (QUIRN_ComManagerDetect(prefix.c_str(), number) != expected) ++wrong;
                }
            });
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(QUIRN_GetLastError(kSerial), 0);
}

// Detections while other threads connect serial readers, through a host
// connect or a serial listener, to devices that do not open: every connect
// sets the library's prefix on its way. Each detection answers for its own
// prefix: a port of a prefix without ports is never found, and the reader on
// port 0 of the folder's prefix is never missed.
namespace {

struct SerialRaceRow {
    const char* name;
    // Connects over handle to device once; its result does not matter.
    int32_t (*connect)(int32_t handle, const std::string& connector);
};

const SerialRaceRow kSerialRaceRows[] = {
    {"host connects",
     [](int32_t handle, const std::string& connector) { return QUIRN_ConnectByHost(handle, connector.c_str()); }},
    {"listener starts",
     [](int32_t handle, const std::string& connector) { return QUIRN_StartListener(handle, connector.c_str()); }},
};

}  // namespace

TEST(SerialDetectBesideConnects, EachDetectionAnswersForItsOwnPrefix) {
    REQUIRE_STAND_INS();
    constexpr int kDetections = 4000;
    SerialPorts ports;
    testsupport::TempFolder empty{"quirn-serial-none"};
    const std::string none = empty.file("ttyQ");
    // Under the folder's prefix (whose port 0 is a reader) and under the
    // prefix without ports; neither device opens.
    const std::string connectors[] = {"COM:Device=" + ports.prefix() + "9", "COM:Device=" + none + "0"};
    for (const SerialRaceRow& row : kSerialRaceRows) {
        SCOPED_TRACE(row.name);
        std::atomic<bool> detecting{true};
        std::atomic<int> connects{0};
        int foundAbsent = 0;
        int missedReader = 0;
        {
            std::vector<testsupport::JoiningThread> connecting;
            for (const std::string& connector : connectors)
                connecting.emplace_back(testsupport::Release{[&] { detecting = false; }}, [&, connector] {
                    const int32_t handle = QUIRN_Create(1, nullptr);
                    while (detecting) {
                        row.connect(handle, connector);
                        ++connects;
                    }
                    QUIRN_Delete(handle);
                });
            for (int i = 0; i < kDetections; ++i) {
                if (QUIRN_ComManagerDetect(none.c_str(), 0) != 0) ++foundAbsent;
                if (QUIRN_ComManagerDetect(ports.prefix().c_str(), 0) != 1) ++missedReader;
            }
            detecting = false;
        }
        EXPECT_EQ(foundAbsent, 0) << "of " << kDetections << ", beside " << connects.load() << " connects";
        EXPECT_EQ(missedReader, 0) << "of " << kDetections << ", beside " << connects.load() << " connects";
    }
}

// ---------------------------------------------------------------- over the fake library

namespace {

}  // namespace

TEST(FakeDeviceLibraries, SerialDetectHandsTheLibraryPrefixAndNumberPlusOne) {
    REQUIRE_FAKE_LIBRARIES();
    FakeCom fake;
    ASSERT_TRUE(fake.ok());
    struct Row {
        const char* name;
        const char* prefix;
        int32_t number;
        int detectAnswer;  // what the library's ZKCOM_DetectPort answers
        int32_t result;
        const char* calls;  // what reached the library
    };
    const Row rows[] = {
        {"capitals reach the library", "/dev/TTYusb", 0, 0, 1, "Set 0 PORTPREFIX=/dev/TTYusb\nDetect 1\n"},
        {"-1 reaches it as 0", "/dev/ttyS", -1, 0, 1, "Set 0 PORTPREFIX=/dev/ttyS\nDetect 0\n"},
        {"any other answer", "/dev/ttyS", 7, 1, 0, "Set 0 PORTPREFIX=/dev/ttyS\nDetect 8\n"},
        {"a library error", "/dev/ttyS", 2, ZKCOM_ERR_NO_PORT, 0, "Set 0 PORTPREFIX=/dev/ttyS\nDetect 3\n"},
        {"null prefix", nullptr, 0, 0, QUIRN_ERR_DETECTION_PARAMETER, ""},
        {"empty prefix", "", 0, 0, QUIRN_ERR_DETECTION_PARAMETER, ""},
        {"top number", "/dev/ttyS", INT32_MAX, 0, QUIRN_ERR_DETECTION_PARAMETER, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.reset();
        fake.detectResult(row.detectAnswer);
        EXPECT_EQ(QUIRN_ComManagerDetect(row.prefix, row.number), row.result);
        EXPECT_EQ(fake.calls(), row.calls);
        EXPECT_EQ(QUIRN_GetLastError(kSerial), row.result < 0 ? row.result : 0);
        EXPECT_EQ(lastErrorText(), row.result < 0 ? kBadParameter : kOk);
    }

    // A prefix the library refuses: its error, and no detection.
    fake.reset();
    fake.detectResult(0);
    fake.refuse("PORTPREFIX", ZKCOM_ERR_PARAMETER);
    EXPECT_EQ(QUIRN_ComManagerDetect("/dev/ttyS", 0), ZKCOM_ERR_PARAMETER);
    EXPECT_EQ(fake.calls(), "Set 0 PORTPREFIX=/dev/ttyS\n");
    EXPECT_EQ(QUIRN_GetLastError(kSerial), ZKCOM_ERR_PARAMETER);
    EXPECT_EQ(lastErrorText(), "fake ZKCOM: no such device");
}

// The library's prefix between a call that sets it and the call that
// depends on it: one of them is held in the library, right at its dependent
// call, while the other runs on another thread. The other must not set its
// prefix before the held call has returned.
TEST(FakeDeviceLibraries, SerialPrefixStaysWithItsCallUntilThatCallReturns) {
    REQUIRE_FAKE_LIBRARIES();
    FakeCom fake;
    ASSERT_TRUE(fake.ok());
    using Call = int32_t (*)(int32_t handle);
    const Call detect = [](int32_t) { return QUIRN_ComManagerDetect("/dev/ttyQ", 0); };
    // A device the fake does not open, after its prefix was set.
    const Call connect = [](int32_t h) { return QUIRN_ConnectByHost(h, "COM:Device=/dev/absentQ7"); };
    const Call listen = [](int32_t h) { return QUIRN_StartListener(h, "COM:Device=/dev/absentQ7"); };
    const Call connectOpening = [](int32_t h) { return QUIRN_ConnectByHost(h, "COM:Device=/dev/heldQ7"); };
    struct Row {
        const char* name;
        const char* held;    // the kind of call the fake holds
        Call first;          // runs until it is held
        const char* reached;  // what the fake notes when it holds first
        Call second;         // runs meanwhile
        const char* intruder;  // the prefix second sets
        const char* whole;   // first's prefix and its dependent call, nothing between
    };
    const Row rows[] = {
        {"a host connect beside a detection", "Detect", detect, "Detect 1\n", connect, "PORTPREFIX=/dev/absentQ\n",
         "Set 0 PORTPREFIX=/dev/ttyQ\nDetect 1\n"},
        {"a listener start beside a detection", "Detect", detect, "Detect 1\n", listen, "PORTPREFIX=/dev/absentQ\n",
         "Set 0 PORTPREFIX=/dev/ttyQ\nDetect 1\n"},
        {"a detection beside a host connect", "Open", connectOpening, "Open /dev/heldQ7\n", detect,
         "PORTPREFIX=/dev/ttyQ\n", "Set 0 PORTPREFIX=/dev/heldQ\nOpen /dev/heldQ7\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.reset();
        fake.hold(row.held);
        const int32_t handles[] = {QUIRN_Create(1, nullptr), QUIRN_Create(1, nullptr)};
        bool intruded = false;
        {
            testsupport::JoiningThread first(testsupport::Release{[&] { fake.release(); }},
                                             [&] { row.first(handles[0]); });
            ASSERT_TRUE(fake.waitFor(row.reached, 10000)) << fake.calls();
            testsupport::JoiningThread second(testsupport::Release{[&] { fake.release(); }},
                                              [&] { row.second(handles[1]); });
            // The second call cannot get there while the first is held: what
            // is waited for here must not come.
            intruded = fake.waitFor(row.intruder, 200);
            fake.release();
        }
        EXPECT_FALSE(intruded) << fake.calls();
        EXPECT_NE(fake.calls().find(row.whole), std::string::npos) << fake.calls();
        for (const int32_t handle : handles) {
            QUIRN_DisconnectByHost(handle);
            QUIRN_Delete(handle);
        }
    }
}

// ---------------------------------------------------------------- log lines

namespace {

// The messages of the serial manager's lines, " ERROR" appended to those of
// error lines; taken through the process's log callback, which is set before
// the first logger exists.
class ComLines {
public:
    ComLines() { presetOnce(); }
    std::vector<std::string> messages() {
        std::lock_guard<std::mutex> lock(state().mutex);
        std::vector<std::string> found;
        for (const std::string& line : state().lines) {
            const std::size_t header = line.find(" :: QUIRN COMman TID=");
            if (header == std::string::npos) continue;
            const std::size_t separator = line.find(" :: ", header + 4);
            if (separator == std::string::npos) continue;
            const std::string head = line.substr(header, separator - header);
            const bool error = head.size() >= 6 && head.compare(head.size() - 6, 6, " ERROR") == 0;
            EXPECT_NE(head.find(" ZkcomManager::"), std::string::npos) << line;
            found.push_back(line.substr(separator + 4) + (error ? " ERROR" : ""));
        }
        return found;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    static State& state() {
        static State* s = new State();
        return *s;
    }
    static void take(void*, const char* line) {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().lines.push_back(line);
    }
    static void presetOnce() {
        static const bool preset = [] {
            ZkLoggerGlobal::presetCallback(nullptr, &ComLines::take);
            return true;
        }();
        (void)preset;
    }
};

#define REQUIRE_DETECT_SCENARIO(name)                                                       \
    do {                                                                                    \
        if (scenario() != (name)) GTEST_SKIP() << "runs as the ctest entry for " name;     \
    } while (0)

}  // namespace

// logcommanager: the port lines show the prefix lower-cased and the number
// handed to the library.
TEST(SerialDetectLog, ClassKeyWritesThePortLines) {
    REQUIRE_DETECT_SCENARIO("serial-detect-log-keys");
    ComLines lines;
    SerialPorts ports("Port");
    EXPECT_EQ(QUIRN_ComManagerDetect(ports.prefix().c_str(), 0), 1);
    EXPECT_EQ(QUIRN_ComManagerDetect(ports.prefix().c_str(), 1), 0);
    EXPECT_EQ(QUIRN_ComManagerDetect(nullptr, 0), QUIRN_ERR_DETECTION_PARAMETER);
    const std::string device = "Device " + lowered(ports.prefix());
    const std::vector<std::string> expected = {
        " QUIRN Version: 01.00.02 Load ZKCOM",
        "ZKCOM version: 04.01.03",
        device + "1 ok",
        device + "2 not available",
        std::string(kBadParameter) + " ERROR",
    };
    EXPECT_EQ(lines.messages(), expected);
}

// logerror alone: only the error of a bad prefix, no port line.
TEST(SerialDetectLog, LogErrorAloneWritesNoPortLine) {
    REQUIRE_DETECT_SCENARIO("serial-detect-log-error");
    ComLines lines;
    SerialPorts ports;
    EXPECT_EQ(QUIRN_ComManagerDetect(ports.prefix().c_str(), 0), 1);
    EXPECT_EQ(QUIRN_ComManagerDetect(ports.prefix().c_str(), 3), 0);
    EXPECT_EQ(QUIRN_ComManagerDetect("", 0), QUIRN_ERR_DETECTION_PARAMETER);
    EXPECT_EQ(lines.messages(), std::vector<std::string>{std::string(kBadParameter) + " ERROR"});
}
