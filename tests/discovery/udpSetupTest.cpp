// Network setup of libkelm, end to end over the stand-in UDP library and
// simulated network readers on loopback: what a setup sends, to which
// address, and what its result means.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "UdpManager.h"
#include "quirn.h"
#include "quirnError.h"
#include "simNetReader.h"
#include "zkudp.h"

namespace {

using namespace std::chrono_literals;

// Keeps every event text it pops, with a wait on the next listener call.
class Events : public KELM::IUdpListener {
public:
    void onUdpEvent() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++calls;
        changed.notify_all();
    }
    // Pops until a record passes wanted; a cleared record after 10 s.
    KELM::UdpNetConfig popUntil(const std::function<bool(const KELM::UdpNetConfig&)>& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            int seen = 0;
            {
                std::lock_guard<std::mutex> lock(mutex);
                seen = calls;
            }
            for (KELM::UdpNetConfig c = KELM::UdpManager::popDiscover(); c.isValid();
                 c = KELM::UdpManager::popDiscover()) {
                popped.push_back(c);
                if (wanted(c)) return c;
            }
            std::unique_lock<std::mutex> lock(mutex);
            if (!changed.wait_until(lock, deadline, [&] { return calls > seen; })) return KELM::UdpNetConfig();
        }
    }
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    std::vector<KELM::UdpNetConfig> popped;
};

// The reader 000000AB announced by a network reader on a loopback port, and
// the discovery stopped on every way out.
class UdpSetup : public ::testing::Test {
protected:
    static sim::NetSettings settings() { return sim::loopbackEthernetReader(0x000000AB); }
    void TearDown() override {
        KELM::UdpManager::stopDiscover();
        ::unsetenv("ZKUDP_DISCOVERY_PORT");
    }
    // Starts on the ports of readers and waits for the reader found.
    KELM::UdpNetConfig discover(const std::vector<sim::SimNetReader*>& readers) {
        std::string ports;
        for (const sim::SimNetReader* r : readers) ports += (ports.empty() ? "" : ",") + std::to_string(r->port());
        ::setenv("ZKUDP_DISCOVERY_PORT", ports.c_str(), 1);
        EXPECT_EQ(0, KELM::UdpManager::startDiscover(1, "127.0.0.1", &events)) << KELM::UdpManager::lastErrorText();
        return events.popUntil([](const KELM::UdpNetConfig& c) { return c.isNewReader(); });
    }

    sim::SimNetReader net{settings()};
    Events events;
};

// A value the settings text cannot carry as given is refused before anything
// is sent: cut or converted, it would set the reader to another valid-looking
// value (or, for a device id, set up another reader).
TEST_F(UdpSetup, ValueThatDoesNotFitIsRefusedAndNothingIsSent) {
    const KELM::UdpNetConfig found = discover({&net});
    ASSERT_TRUE(found.isValid());

    struct Case {
        const char* what;
        std::function<void(KELM::UdpNetConfig&)> change;
    } const cases[] = {
        {"ip one digit too long", [](KELM::UdpNetConfig& c) { c.ipAddress = "192.168.100.2001"; }},
        {"mask one digit too long", [](KELM::UdpNetConfig& c) { c.netMask = "255.255.255.2550"; }},
        {"gateway one digit too long", [](KELM::UdpNetConfig& c) { c.gateway = "192.168.100.2541"; }},
        {"MAC one character too long", [](KELM::UdpNetConfig& c) { c.macAddress = "00:11:22:33:44:556"; }},
        {"host name of 256", [](KELM::UdpNetConfig& c) { c.hostname = std::string(256, 'h'); }},
        {"domain of 256", [](KELM::UdpNetConfig& c) { c.domain = std::string(256, 'd'); }},
        {"double quote in the host name", [](KELM::UdpNetConfig& c) { c.hostname = "line\"3"; }},
        // Cut at the zero byte, the text would lose the entries behind it
        // and switch a DHCP reader to a static address.
        {"zero byte in the host name",
         [](KELM::UdpNetConfig& c) {
             c.hostname = std::string("line\0" "3", 6);
             c.enableDhcp = true;
         }},
        {"zero byte in the domain", [](KELM::UdpNetConfig& c) { c.domain = std::string(1, '\0'); }},
        {"zero byte in the address", [](KELM::UdpNetConfig& c) { c.ipAddress = std::string("10.0.0.1\0", 9); }},
        {"port 65536", [](KELM::UdpNetConfig& c) { c.port = 65536; }},
        {"port -1", [](KELM::UdpNetConfig& c) { c.port = -1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KELM::UdpNetConfig config = found;
        c.change(config);
        EXPECT_EQ(QUIRN_ERR_UDP_PARAMETER, KELM::UdpManager::setup(config, false));
        EXPECT_EQ(QUIRN_ERR_UDP_PARAMETER, KELM::UdpManager::lastError());
    }
    // Device ids past 32 bits whose low bits name the reader found.
    for (const char* id : {"1000000AB", "FFFFFFFF000000AB", "0x1000000AB", "-FFFFFF55", "AB;"}) {
        SCOPED_TRACE(id);
        const std::string text = std::string("NetType=ethernet:DeviceId=") + id + ":Hostname=\"other\"";
        EXPECT_EQ(QUIRN_ERR_UDP_PARAMETER, QUIRN_UdpManagerSetup(text.c_str(), false));
    }
    // Numbers that are no TCP port or reader type, as the text gives them.
    for (const char* number : {"Port=-1", "Port=65536", "Port=10001x", "ReaderType=-1", "ReaderType=4294967296"}) {
        SCOPED_TRACE(number);
        const std::string text = std::string("NetType=ethernet:DeviceId=000000AB:") + number;
        EXPECT_EQ(QUIRN_ERR_UDP_PARAMETER, QUIRN_UdpManagerSetup(text.c_str(), false));
    }
    // A setup returns only once the reader confirmed it, so a refused one that
    // had been sent would be counted by now.
    EXPECT_EQ(0, net.setups());

    // At the full width of their fields the same values go through whole.
    KELM::UdpNetConfig config = found;
    config.ipAddress = "192.168.100.200";
    config.hostname = std::string(255, 'h');
    config.port = 65535;
    EXPECT_EQ(0, KELM::UdpManager::setup(config, false)) << KELM::UdpManager::lastErrorText();
    EXPECT_EQ(1, net.setups());
    EXPECT_NE(net.lastSetup().find("\ntcpport=65535\n"), std::string::npos) << net.lastSetup();
    EXPECT_NE(net.lastSetup().find("\nip=192.168.100.200\n"), std::string::npos) << net.lastSetup();
    EXPECT_NE(net.lastSetup().find("\nhost=" + std::string(255, 'h') + "\n"), std::string::npos);
    // A colon and a blank in a text reach the reader whole, DHCP behind them.
    config.hostname = "line:3 b";
    config.enableDhcp = true;
    EXPECT_EQ(0, KELM::UdpManager::setup(config, false)) << KELM::UdpManager::lastErrorText();
    EXPECT_EQ(2, net.setups());
    EXPECT_NE(net.lastSetup().find("\nhost=line:3 b\n"), std::string::npos) << net.lastSetup();
    EXPECT_NE(net.lastSetup().find("\ndhcp=1\n"), std::string::npos) << net.lastSetup();
}

// A setup's 0 means the reader confirmed it; a reader that does not answer
// the setup, or whose socket has closed, fails it.
TEST_F(UdpSetup, ZeroOnlyWhenTheReaderConfirms) {
    const KELM::UdpNetConfig found = discover({&net});
    ASSERT_TRUE(found.isValid());
    KELM::UdpNetConfig config = found;
    config.hostname = "line-3";

    EXPECT_EQ(0, KELM::UdpManager::setup(config, false)) << KELM::UdpManager::lastErrorText();
    EXPECT_EQ(1, net.setups());
    EXPECT_EQ(0, KELM::UdpManager::lastError());

    net.setSetupsUnconfirmed(true);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(ZKUDP_ERR_NO_ANSWER, KELM::UdpManager::setup(config, false));
    const auto waited = std::chrono::steady_clock::now() - asked;
    EXPECT_GE(waited, std::chrono::milliseconds(ZKUDP_SETUP_ANSWER_MS - 50));
    EXPECT_LT(waited, 10s);
    EXPECT_EQ(ZKUDP_ERR_NO_ANSWER, KELM::UdpManager::lastError());
    EXPECT_EQ("ZKUDP: reader did not confirm the setup", KELM::UdpManager::lastErrorText());
    EXPECT_EQ(2, net.setups());
}

TEST_F(UdpSetup, ReaderWhoseSocketClosedIsNotSetUp) {
    auto reader = std::make_unique<sim::SimNetReader>(settings());
    const KELM::UdpNetConfig found = discover({reader.get()});
    ASSERT_TRUE(found.isValid());
    reader.reset();  // its port closes; the discovery still knows the reader
    EXPECT_EQ(ZKUDP_ERR_NO_ANSWER, KELM::UdpManager::setup(found, false));
}

// Answers count only from the addresses asked: one from another host for the
// same reader changes nothing, and the next setup still goes to the reader.
TEST_F(UdpSetup, AnswerFromAnAddressNeverAskedIsDropped) {
    ASSERT_TRUE(discover({&net}).isValid());
    sim::NetSettings forged = settings();
    forged.hostname = "forged";
    forged.ip = "127.0.0.2";
    ASSERT_TRUE(net.answerFrom("127.0.0.2", sim::SimNetReader::answerFor(forged)));

    // Sent after the forged answer, so it is read after it.
    sim::NetSettings next = settings();
    next.hostname = "reader-8";
    net.setSettings(next);
    ASSERT_TRUE(net.push());
    const KELM::UdpNetConfig changed =
        events.popUntil([](const KELM::UdpNetConfig& c) { return c.isReaderChanged(); });
    ASSERT_TRUE(changed.isValid());
    EXPECT_EQ("reader-8", changed.hostname);
    for (const KELM::UdpNetConfig& c : events.popped) EXPECT_NE("forged", c.hostname);

    EXPECT_EQ(0, KELM::UdpManager::setup(changed, false)) << KELM::UdpManager::lastErrorText();
    EXPECT_EQ(1, net.setups());
}

// The same reader answering from another asked port has moved: the
// application hears of it as a changed record, and the next setup follows it.
TEST_F(UdpSetup, ReaderAnsweringFromANewAddressIsReportedChangedAndSetUpThere) {
    sim::SimNetReader moved{settings()};
    moved.setSilent(true);
    const KELM::UdpNetConfig found = discover({&net, &moved});
    ASSERT_TRUE(found.isValid());

    net.setSilent(true);
    moved.setSilent(false);
    ASSERT_TRUE(moved.waitForRequests(moved.requests() + 1, 10s));
    const KELM::UdpNetConfig changed =
        events.popUntil([](const KELM::UdpNetConfig& c) { return c.isReaderChanged(); });
    ASSERT_TRUE(changed.isValid());
    EXPECT_EQ(found.toString(), changed.toString());  // the same record, from elsewhere

    EXPECT_EQ(0, KELM::UdpManager::setup(changed, false)) << KELM::UdpManager::lastErrorText();
    EXPECT_EQ(1, moved.setups());
    EXPECT_EQ(0, net.setups());
}

}  // namespace
