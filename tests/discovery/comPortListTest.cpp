// The serial port list over the stand-in serial library: ports of a
// temporary folder, some of them pseudo-terminals held by simulated readers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "ComManager.h"
#include "KelmConnector.h"
#include "ReaderModule.h"
#include "quirnError.h"
#include "zkcom.h"
#include "simReader.h"

using KELM::ComManager;

namespace {

const char* kOk = "Ok, no error";
const char* kBadParameter = "QUIRN error -5005: Detection parameter error";

bool holdsDigit(const std::string& text) { return text.find_first_of("0123456789") != std::string::npos; }

// A folder under the system's temporary folder whose path holds no digit: the
// serial connection reads the port number from the first digits of the device
// path and refuses anything after them. Removed with its content on every way
// out. Empty path() when the temporary folder's own path holds a digit.
class LetterFolder {
public:
    LetterFolder() {
        const std::string base = std::filesystem::temp_directory_path().string();
        if (holdsDigit(base)) return;
        std::random_device seed;
        std::mt19937 random(seed());
        std::uniform_int_distribution<int> letter('a', 'z');
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = base + "/kelm-com-list-";
            for (int i = 0; i < 10; ++i) name += static_cast<char>(letter(random));
            if (::mkdir(name.c_str(), 0700) == 0) {
                path_ = name;
                return;
            }
            if (errno != EEXIST) break;
        }
        throw std::runtime_error("no folder under " + base);
    }
    ~LetterFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    LetterFolder(const LetterFolder&) = delete;
    LetterFolder& operator=(const LetterFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Ports under <folder>/ttyQ: 0 and 2 lead to the pseudo-terminals of two
// simulated readers, 1 to a device that opens but is no terminal, 3 is
// absent; the number just below the largest int leads to the second reader.
class ComPortList : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("LD_LIBRARY_PATH") == nullptr) GTEST_SKIP() << "needs the stand-ins on LD_LIBRARY_PATH";
        if (folder_.path().empty()) GTEST_SKIP() << "the temporary folder's path holds a digit";
        prefix_ = folder_.path() + "/ttyQ";
        link(first_.openPty(), 0);
        link("/dev/null", 1);
        const std::string second = second_.openPty();
        link(second, 2);
        link(second, INT_MAX - 1);
    }
    void TearDown() override {
        first_.stop();
        second_.stop();
    }
    void link(const std::string& target, int number) {
        const std::string path = name(number);
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
    }
    std::string name(int number) const { return prefix_ + std::to_string(number); }

    LetterFolder folder_;
    sim::SimReader first_{sim::Mode::TwoPort};
    sim::SimReader second_{sim::Mode::TwoPort};
    std::string prefix_;
};

}  // namespace

// Each row: a range and the numbers of the names listed. The list holds a
// stale entry on entry every time.
TEST_F(ComPortList, ListsThePortsWithReadersInAscendingOrder) {
    struct Row {
        int first;
        int last;
        std::vector<int> found;
    };
    const Row rows[] = {
        {0, 3, {0, 2}},
        {2, 2, {2}},
        {1, 1, {}},
        {3, 0, {}},
        {-3, 0, {0}},
        {INT_MAX - 2, INT_MAX - 1, {INT_MAX - 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.first) + ".." + std::to_string(row.last));
        std::vector<std::string> ports{"stale"};
        EXPECT_EQ(ComManager::comPortList(prefix_, row.first, row.last, ports), 0);
        std::vector<std::string> expected;
        for (int number : row.found) expected.push_back(name(number));
        EXPECT_EQ(ports, expected);
        EXPECT_EQ(ComManager::lastError(), 0);
        EXPECT_EQ(ComManager::lastErrorText(), kOk);
    }
}

// The empty prefix fails every probe, so a range that probes nothing shows in
// a 0 rather than the failure.
TEST_F(ComPortList, FirstAboveLastProbesNothing) {
    std::vector<std::string> ports{"stale"};
    EXPECT_EQ(ComManager::comPortList("", 3, 0, ports), 0);
    EXPECT_TRUE(ports.empty());
    EXPECT_EQ(ComManager::comPortList("", INT_MAX, INT_MIN, ports), 0);
    EXPECT_EQ(ComManager::comPortList("", 0, 0, ports), QUIRN_ERR_DETECTION_PARAMETER);
}

// The first failing probe ends the scan with the names found until then, and
// the last error tells it.
TEST_F(ComPortList, FirstFailureEndsTheScanKeepingTheNamesFound) {
    struct Row {
        const char* name;
        std::string prefix;
        int first;
        int last;
        int result;
        std::vector<std::string> ports;
        const char* text;
    };
    const Row rows[] = {
        // The largest number has no successor port for the library to probe.
        {"largest number", prefix_, INT_MAX - 1, INT_MAX, QUIRN_ERR_DETECTION_PARAMETER, {name(INT_MAX - 1)},
         kBadParameter},
        {"empty prefix", "", 0, 3, QUIRN_ERR_DETECTION_PARAMETER, {}, kBadParameter},
        {"prefix longer than the library keeps", std::string(300, 'x'), 0, 3, ZKCOM_ERR_PARAMETER, {},
         "ZKCOM: invalid parameter"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> ports{"stale"};
        EXPECT_EQ(ComManager::comPortList(row.prefix, row.first, row.last, ports), row.result);
        EXPECT_EQ(ports, row.ports);
        EXPECT_EQ(ComManager::lastError(), row.result);
        EXPECT_EQ(ComManager::lastErrorText(), row.text);
    }
    // A scan that succeeds clears the error again.
    std::vector<std::string> ports;
    EXPECT_EQ(ComManager::comPortList(prefix_, 0, 1, ports), 0);
    EXPECT_EQ(ComManager::lastError(), 0);
}

// A listed name is a device a reader module connects to, reading the
// reader's information through it.
TEST_F(ComPortList, ListedNameConnects) {
    second_.updateState([](sim::ReaderState& s) {
        s.deviceId = 0x00C0FFEE;
        s.syncInfoModes();
    });
    std::vector<std::string> ports;
    ASSERT_EQ(ComManager::comPortList(prefix_, 1, 3, ports), 0);
    ASSERT_EQ(ports, std::vector<std::string>{name(2)});

    KELM::Connector connector;
    connector.connectorFromString("COM:Device=" + ports.front() + ":Frame=8E1:Baud=38400");
    connector.receiveTimeout = 2000;
    KELM::ReaderModule module(KELM::UniDirectional);
    ASSERT_EQ(module.connect(connector), 0) << module.lastErrorText();
    EXPECT_EQ(module.info().deviceId(), 0x00C0FFEEu);
    EXPECT_EQ(module.disconnect(), 0);
}
