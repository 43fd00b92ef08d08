// Whole pages, the complete configuration, apply and login through the
// configuration group, end to end against the simulated reader over TCP as
// a classic reader (type 86: 64 pages of 14 bytes, 0x80/0x81/0x83), an
// extended reader without a RAM image (type 140: 144 EEPROM pages of 62
// bytes, 0x8A/0x8B/0x8C) and an extended reader with start and commit
// (type 303: 145 pages of 62 bytes in both memories).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "GroupConfig.h"
#include "IntCfgMem.h"
#include "KelmCustomXmlData.h"
#include "IntRdrBase.h"
#include "KelmConnector.h"
#include "ReaderModule.h"
#include "kelmLogFile.h"
#include "simReader.h"
#include "tempFolder.h"

namespace {

using Bytes = std::vector<unsigned char>;
using KELM::Internal::ConfigMemory;
using KELM::Internal::ReaderBase;
using StateChange = std::function<void(sim::ReaderState&)>;

constexpr uint16_t kClassic = 86;
constexpr uint16_t kNoRam = 140;
constexpr uint16_t kStartCommit = 303;
constexpr uint8_t kLoginRequest = 0x13;
constexpr uint8_t kRefused = 0x84;

// The first payload byte decides: 0x80, 0x81 and 0x83 are read, write and reset of a classic
// reader, 0x8A to 0x8C the same three of an extended one. Requests with other codes, such as the
// logins 0xA0 and 0xA1, are left out of the page counts.
bool isPageCommand(uint8_t c) { return c == 0x80 || c == 0x81 || c == 0x83 || (c >= 0x8A && c <= 0x8C); }

// Each test has its own simulated reader and talks to it through a real ReaderModule. The helpers
// give three separate views that the tests compare: the image the host holds, the pages the
// simulated reader holds, and the requests that travelled between them. connect has to run before
// config, base or the image helpers, because module_ is empty until then.
class ConfigPages : public ::testing::Test {
public:
    // Connects to a simulated reader of the type, its state changed first
    // (so that the page permissions are those the host reads).
    void connect(uint16_t type, const StateChange& change = nullptr, int receiveTimeout = 1000) {
        // The type is set before the change, so a case can override what the type brought along,
        // such as the page count of 150 in the error table. syncInfoModes comes last, after both
        // have settled the state.
        sim_->updateState([&](sim::ReaderState& s) {
            s.useReaderType(type);
            if (change) change(s);
            s.syncInfoModes();
        });
        if (!module_) module_ = std::make_unique<KELM::ReaderModule>(requestMode_);
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim_->listenTcp());
        c.readerInfoMode = 1;
        c.postConnectDelay = 0;
        c.receiveTimeout = receiveTimeout;
        ASSERT_EQ(0, module_->connect(c));
        ASSERT_EQ(type, module_->readerType());
    }
    void TearDown() override {
        // The module goes first, while the simulated reader still runs; fresh keeps the same
        // order.
        module_.reset();
        sim_->stop();
    }
    // A new simulated reader and reader module, for one case of a table;
    // one channel by default, or two.
    void fresh(bool twoPort = false) {
        // Leaves module_ empty: the next connect builds it with the request mode chosen here,
        // which has to fit the number of channels of the new simulator. Settings made on the old
        // simulator, faults included, are gone.
        module_.reset();
        sim_->stop();
        sim_ = std::make_unique<sim::SimReader>(twoPort ? sim::Mode::TwoPort : sim::Mode::OnePort);
        requestMode_ = twoPort ? KELM::UniDirectional : KELM::BiDirectional;
    }

    // The reference points into the module, so it must not be kept beyond the next fresh or the
    // end of the test.
    ReaderBase& base() { return *static_cast<ReaderBase*>(module_->privateInterface()); }
    KELM::Config& config() { return module_->config; }
    ConfigMemory image(bool eeprom) {
        // Returns a copy made while the lock is held. It does not follow later changes, so a test
        // calls this again after each operation, and it can compare an older copy with the present
        // state.
        std::lock_guard<std::mutex> lock(base().configLock());
        return base().getConfigMemory(eeprom);
    }
    Bytes imagePage(bool eeprom, uint32_t page) {
        const ConfigMemory m = image(eeprom);
        // Pages lie one after the other, so page 5 of 62 bytes starts at index 310. The page has
        // to exist in the image; on a type without a RAM image there is nothing to point at.
        const auto first = m.bytes.begin() + static_cast<std::ptrdiff_t>(page * m.pageSize);
        return Bytes(first, first + m.pageSize);
    }
    // Changes the image's page as a parameter set would: new bytes, modified.
    void changeImagePage(bool eeprom, uint32_t page, uint8_t fill) {
        // Works on the image itself and not on a copy, hence the lock. The page is marked modified
        // but not valid, and a page that is not valid is refused for writing with -120, so the
        // tests read a page before they change it here.
        std::lock_guard<std::mutex> lock(base().configLock());
        ConfigMemory& m = base().getConfigMemory(eeprom);
        std::fill(m.bytes.begin() + page * m.pageSize, m.bytes.begin() + (page + 1) * m.pageSize, fill);
        m.modifiedPages.insert(page);
    }
    Bytes readerPage(bool eeprom, uint32_t page) {
        // Looks into the simulator's memory directly and sends no request, so it neither adds to
        // the command counts nor depends on the exchange under test.
        const sim::ReaderState s = sim_->state();
        return (eeprom ? s.eeprom : s.ram).page(static_cast<uint16_t>(page));
    }
    // The number of requests so far serves as an index: the helpers below list what came after it,
    // which leaves out the traffic of connecting and preparing.
    size_t mark() const { return sim_->commands().size(); }
    // The page commands received since a mark.
    std::vector<Bytes> pageCommandsSince(size_t first) const {
        std::vector<Bytes> out;
        const std::vector<sim::Request> all = sim_->commands();
        for (size_t i = first; i < all.size(); ++i)
            if (!all[i].payload.empty() && isPageCommand(all[i].payload[0]))
                out.emplace_back(all[i].payload.begin(), all[i].payload.end());
        return out;
    }
    std::vector<Bytes> commandsSince(size_t first) const {
        std::vector<Bytes> out;
        const std::vector<sim::Request> all = sim_->commands();
        for (size_t i = first; i < all.size(); ++i) out.emplace_back(all[i].payload.begin(), all[i].payload.end());
        return out;
    }
    // Page number of a page request of either family.
    static uint32_t pageOf(const Bytes& p) {
        // A classic request keeps the page in the low six bits of its second byte; bit 7 selects
        // the EEPROM, so 0x85 is EEPROM page 5. Extended requests use two bytes, high byte first:
        // 0x00 0x90 is page 144. A write has them two places further back than a read or reset.
        if (p[0] == 0x81 || p[0] == 0x80 || p[0] == 0x83) return p[1] & 0x3Fu;
        if (p[0] == 0x8B) return static_cast<uint32_t>(p[6] << 8 | p[7]);
        return static_cast<uint32_t>(p[4] << 8 | p[5]);
    }

    std::unique_ptr<sim::SimReader> sim_ = std::make_unique<sim::SimReader>(sim::Mode::OnePort);
    KELM::RequestMode requestMode_ = KELM::BiDirectional;
    // Made by connect, so that a log configuration set up before it holds.
    std::unique_ptr<KELM::ReaderModule> module_;
};

// ---------------------------------------------------------------- single pages

struct FamilyCase {
    // The expected command codes and, for an extended write, the mode byte. A mode of -1 means a
    // classic write, which has no such byte and is checked by its page byte instead.
    uint16_t type;
    bool eeprom;
    uint8_t readCommand, writeCommand, resetCommand;
    // The mode byte of an extended write (start and commit only on 303).
    int writeMode;
};

TEST_F(ConfigPages, PageReadWriteResetInEachCommandFamily) {
    // The mode byte is made of 0x01 for the EEPROM, 0x10 for start and 0x08 for commit. A single
    // page on type 303 is first and last at once, so it carries both: 0x19 for the EEPROM and 0x18
    // for the RAM. Type 140 knows neither and sends 0x01.
    const FamilyCase cases[] = {
        {kClassic, true, 0x80, 0x81, 0x83, -1},
        {kClassic, false, 0x80, 0x81, 0x83, -1},
        {kNoRam, true, 0x8A, 0x8B, 0x8C, 0x01},
        {kStartCommit, true, 0x8A, 0x8B, 0x8C, 0x19},
        {kStartCommit, false, 0x8A, 0x8B, 0x8C, 0x18},
    };
    for (const FamilyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " eeprom " << c.eeprom);
        fresh();
        constexpr uint32_t page = 5;
        // The page gets a known filling before the host connects, so the read below cannot pass
        // with the zeros of a new image. It is later changed to 0xC3 in the image, which shows
        // that the write carried the new bytes.
        connect(c.type, [&](sim::ReaderState& s) {
            sim::PageMemory& m = c.eeprom ? s.eeprom : s.ram;
            m.pages[page] = Bytes(m.pageSize, 0x3C);
        });

        size_t at = mark();
        ASSERT_EQ(0, config().readConfigurationPage(page, c.eeprom));
        EXPECT_EQ(Bytes(image(c.eeprom).pageSize, 0x3C), imagePage(c.eeprom, page));
        EXPECT_TRUE(image(c.eeprom).isPageValid(page));
        auto sent = pageCommandsSince(at);
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(c.readCommand, sent[0][0]);

        changeImagePage(c.eeprom, page, 0xC3);
        at = mark();
        ASSERT_EQ(0, config().writeConfigurationPage(page, c.eeprom));
        EXPECT_EQ(Bytes(image(c.eeprom).pageSize, 0xC3), readerPage(c.eeprom, page));
        // A successful write takes the page out of the modified set, so the next apply does not
        // send it again.
        EXPECT_EQ(0u, image(c.eeprom).modifiedPages.count(page));
        sent = pageCommandsSince(at);
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(c.writeCommand, sent[0][0]);
        // For page 5 of a classic reader the second byte is 0x85 for the EEPROM and 0x05 for the
        // RAM.
        if (c.writeMode >= 0) EXPECT_EQ(c.writeMode, sent[0][3]);
        else EXPECT_EQ(c.eeprom ? 0x80u | page : page, sent[0][1]);

        // A reset page is no longer the one the image holds: it leaves the
        // valid pages until it is read again.
        at = mark();
        ASSERT_EQ(0, config().resetConfigurationPage(page, c.eeprom));
        const sim::ReaderState s = sim_->state();
        const sim::PageMemory& m = c.eeprom ? s.eeprom : s.ram;
        EXPECT_EQ(m.defaultPage(page), m.page(page));
        EXPECT_FALSE(image(c.eeprom).isPageValid(page));
        sent = pageCommandsSince(at);
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(c.resetCommand, sent[0][0]);

        // Page 9 gives the complete reset something to remove in the reader, and reading the page
        // again gives it a valid page to drop from the image. Without these two steps both checks
        // after it would hold before the reset.
        sim_->updateState([&](sim::ReaderState& st) { (c.eeprom ? st.eeprom : st.ram).pages[9] = Bytes(1, 1); });
        ASSERT_EQ(0, config().readConfigurationPage(page, c.eeprom));
        ASSERT_EQ(0, config().resetCompleteConfiguration(c.eeprom));
        EXPECT_TRUE((c.eeprom ? sim_->state().eeprom : sim_->state().ram).pages.empty());
        EXPECT_TRUE(image(c.eeprom).validPages.empty()) << "after the complete reset no page is the reader's";
    }
}

TEST_F(ConfigPages, RefusedPageLeavesImageAndReportsStatus) {
    connect(kStartCommit, [](sim::ReaderState& s) {
        s.eeprom.readStatus[7] = kRefused;
        s.eeprom.writeStatus[8] = kRefused;
    });
    // The reader's status byte comes back unchanged as a positive result, whereas errors found on
    // the host side are negative. The last result of the reader object repeats it.
    EXPECT_EQ(kRefused, config().readConfigurationPage(7, true));
    EXPECT_EQ(kRefused, base().getLastResult());
    EXPECT_FALSE(image(true).isPageValid(7));

    ASSERT_EQ(0, config().readConfigurationPage(8, true));
    changeImagePage(true, 8, 0x11);
    EXPECT_EQ(kRefused, config().writeConfigurationPage(8, true));
    // The refused page stays modified, so the change is not lost and a later apply would send it
    // again.
    EXPECT_EQ(1u, image(true).modifiedPages.count(8));
}

// ---------------------------------------------------------------- complete read and write

TEST_F(ConfigPages, CompleteReadStopsAtLoginRequest) {
    connect(kClassic, [](sim::ReaderState& s) { s.eeprom.readStatus[2] = kLoginRequest; });
    const size_t at = mark();
    EXPECT_EQ(kLoginRequest, config().readCompleteConfiguration(true));
    EXPECT_EQ(kLoginRequest, base().getLastResult());
    // Pages 0 and 1 are read and page 2 asks for the login: three requests. Unlike other refusals,
    // this status ends the run at once, since the remaining pages could not be expected to answer
    // differently. The pages read before it stay valid.
    EXPECT_EQ(3u, pageCommandsSince(at).size());
    const ConfigMemory m = image(true);
    EXPECT_TRUE(m.isPageValid(0));
    EXPECT_TRUE(m.isPageValid(1));
    EXPECT_FALSE(m.isPageValid(2));
    EXPECT_FALSE(m.isPageValid(3));
    EXPECT_EQ(readerPage(true, 1), imagePage(true, 1));
    EXPECT_EQ(Bytes(14, 0), imagePage(true, 3));
}

TEST_F(ConfigPages, CompleteReadGoesOnAfterRefusalAndReportsIt) {
    // Page 1 is asked for and refused, page 3 is marked as not readable and is not asked for at
    // all. Of the 145 pages 144 are therefore requested, and the run still reaches the last one.
    // The refusal is remembered and returned at the end although later pages succeeded.
    connect(kStartCommit, [](sim::ReaderState& s) {
        s.eeprom.readStatus[1] = kRefused;
        s.notReadablePages = {3};
    });
    const size_t at = mark();
    EXPECT_EQ(kRefused, config().readCompleteConfiguration(true));
    EXPECT_EQ(kRefused, base().getLastResult());
    const ConfigMemory m = image(true);
    EXPECT_FALSE(m.isPageValid(1));
    EXPECT_FALSE(m.isPageValid(3));
    EXPECT_TRUE(m.isPageValid(2));
    EXPECT_TRUE(m.isPageValid(144));
    EXPECT_EQ(readerPage(true, 144), imagePage(true, 144));
    const auto sent = pageCommandsSince(at);
    EXPECT_EQ(144u, sent.size());
    for (const Bytes& p : sent) EXPECT_NE(3u, pageOf(p));

    // A refused last page is reported as well; without refusal the run is 0.
    sim_->updateState([](sim::ReaderState& s) {
        s.eeprom.readStatus.clear();
        s.eeprom.readStatus[144] = kRefused;
    });
    EXPECT_EQ(kRefused, config().readCompleteConfiguration(true));
    sim_->updateState([](sim::ReaderState& s) { s.eeprom.readStatus.clear(); });
    EXPECT_EQ(0, config().readCompleteConfiguration(true));
}

// An extended page answer of another length than the image's pages is
// refused and leaves the page as it was, alone or in a complete read.
TEST_F(ConfigPages, PageAnswerOfWrongLengthLeavesImage) {
    connect(kStartCommit);
    ASSERT_EQ(0, config().readConfigurationPage(5, true));
    const Bytes before = imagePage(true, 5);
    // The lengths 61 and 63 lie directly beside the correct 62. Page 5 was read before and has to
    // keep its bytes, while page 6 was not and has to stay without valid data.
    for (const uint8_t length : {0, 1, 30, 61, 63}) {
        SCOPED_TRACE(int(length));
        sim_->updateState([&](sim::ReaderState& s) {
            s.eeprom.readLength[5] = length;
            s.eeprom.readLength[6] = length;
        });
        EXPECT_EQ(-110, config().readConfigurationPage(5, true));
        EXPECT_EQ(-110, base().getLastResult());
        EXPECT_EQ(before, imagePage(true, 5));
        EXPECT_EQ(-110, config().readConfigurationPage(6, true));
        EXPECT_FALSE(image(true).isPageValid(6));
    }
    // The wrong length of the last round still applies to pages 5 and 6. Here the result differs
    // from a refusal by status, where the good pages stay valid: a complete read that ends with
    // this error leaves the valid set empty.
    EXPECT_EQ(-110, config().readCompleteConfiguration(true));
    const ConfigMemory m = image(true);
    EXPECT_FALSE(m.isPageValid(5));
    EXPECT_FALSE(m.isPageValid(6));
    EXPECT_EQ(Bytes(62, 0), imagePage(true, 6));
    EXPECT_TRUE(m.validPages.empty()) << "a complete read that fails leaves none of its pages";
    // Nothing of the short pages is ever written back.
    const size_t at = mark();
    // The write is refused on the host because page 6 is not valid, so no request goes out.
    EXPECT_EQ(-120, config().writeConfigurationPage(6, true));
    EXPECT_TRUE(pageCommandsSince(at).empty());
}

TEST_F(ConfigPages, CompleteWriteSendsValidWritablePagesWithStartAndCommit) {
    connect(kStartCommit, [](sim::ReaderState& s) { s.notWritablePages = {4}; });
    for (uint32_t p : {2u, 4u, 6u, 9u}) ASSERT_EQ(0, config().readConfigurationPage(p, true));
    for (uint32_t p : {2u, 4u, 6u, 9u}) changeImagePage(true, p, static_cast<uint8_t>(0x40 + p));
    const size_t at = mark();
    ASSERT_EQ(0, config().writeCompleteConfiguration(true));
    const auto sent = pageCommandsSince(at);
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ(2u, pageOf(sent[0]));
    EXPECT_EQ(6u, pageOf(sent[1]));
    EXPECT_EQ(9u, pageOf(sent[2]));
    // Start belongs to the first page that is sent and commit to the last one, 2 and 9 here; the
    // page between them carries neither. Page 4 is valid but not writable, so it is passed over
    // and stays modified.
    EXPECT_EQ(0x11, sent[0][3]);  // EEPROM, start
    EXPECT_EQ(0x01, sent[1][3]);
    EXPECT_EQ(0x09, sent[2][3]);  // EEPROM, commit
    EXPECT_EQ(Bytes(62, 0x46), readerPage(true, 6));
    EXPECT_EQ(1u, image(true).modifiedPages.count(4));
    EXPECT_EQ(0u, image(true).modifiedPages.count(9));
}

TEST_F(ConfigPages, CompleteWriteGoesOnAfterRefusalButNeverReportsZero) {
    connect(kClassic, [](sim::ReaderState& s) { s.eeprom.writeStatus[3] = kRefused; });
    for (uint32_t p : {1u, 3u, 5u}) ASSERT_EQ(0, config().readConfigurationPage(p, true));
    // Only page 5 is changed, yet three requests are expected: a complete write sends each valid
    // writable page, modified or not. The refusal of page 3 does not keep page 5 from arriving,
    // but it becomes the result.
    changeImagePage(true, 5, 0x77);
    const size_t at = mark();
    EXPECT_EQ(kRefused, config().writeCompleteConfiguration(true));
    EXPECT_EQ(kRefused, base().getLastResult());
    EXPECT_EQ(3u, pageCommandsSince(at).size());
    EXPECT_EQ(Bytes(14, 0x77), readerPage(true, 5));
}

// ---------------------------------------------------------------- apply

TEST_F(ConfigPages, ApplyWritesModifiedWritablePages) {
    connect(kClassic, [](sim::ReaderState& s) { s.notWritablePages = {5}; });
    for (uint32_t p : {4u, 5u, 6u, 7u}) ASSERT_EQ(0, config().readConfigurationPage(p, true));

    size_t at = mark();
    // Four pages have been read but none is modified, so there is nothing to send and the result
    // is 0.
    EXPECT_EQ(0, config().applyConfiguration(true));
    EXPECT_TRUE(pageCommandsSince(at).empty());

    for (uint32_t p : {4u, 5u, 6u}) changeImagePage(true, p, 0x5E);
    at = mark();
    // The 1 is not an error: page 5 is modified but cannot be written and was left out, while both
    // pages that were sent succeeded, so the last result stays 0. Page 7 was only read and is not
    // sent.
    EXPECT_EQ(1, config().applyConfiguration(true));
    EXPECT_EQ(0, base().getLastResult());
    const auto sent = pageCommandsSince(at);
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(4u, pageOf(sent[0]));
    EXPECT_EQ(6u, pageOf(sent[1]));
    EXPECT_EQ(Bytes(14, 0x5E), readerPage(true, 6));
    const ConfigMemory m = image(true);
    EXPECT_EQ(0u, m.modifiedPages.count(4));
    EXPECT_EQ(1u, m.modifiedPages.count(5));  // not writable: never sent
    EXPECT_EQ(0u, m.modifiedPages.count(6));
}

TEST_F(ConfigPages, ApplyStopsAtFirstRefusal) {
    connect(kStartCommit, [](sim::ReaderState& s) { s.ram.writeStatus[10] = kRefused; });
    // Both pages are modified, and the lower one is refused. Apply ends there, unlike a complete
    // write, so page 12 is not sent and both stay in the modified set for another attempt.
    for (uint32_t p : {10u, 12u}) {
        ASSERT_EQ(0, config().readConfigurationPage(p, false));
        changeImagePage(false, p, 0x21);
    }
    const size_t at = mark();
    EXPECT_EQ(kRefused, config().applyConfiguration(false));
    EXPECT_EQ(kRefused, base().getLastResult());
    EXPECT_EQ(1u, pageCommandsSince(at).size());
    const ConfigMemory m = image(false);
    EXPECT_EQ(1u, m.modifiedPages.count(10));
    EXPECT_EQ(1u, m.modifiedPages.count(12));
}

// ---------------------------------------------------------------- errors

struct ErrorCase {
    // One row describes a whole run: change prepares the simulator ahead of the connection, before
    // prepares the host afterwards, and call is the operation whose result, last error, text and
    // number of page requests are compared.
    const char* what;
    uint16_t type;
    StateChange change;
    std::function<void(ConfigPages&)> before;  // after connecting
    std::function<int(KELM::Config&)> call;
    int expected;
    size_t pageCommands;  // page commands that still go out
    const char* errorText;
};

// The files of these tests go into a folder of this program's own, removed
// when it ends.
const testsupport::TempFolder& files() {
    // Created at the first call and shared by the tests of this program, so a file left by one
    // test is visible to the next. Tests that need a file to be absent remove it themselves.
    static const testsupport::TempFolder folder("kelm-config-pages");
    return folder;
}

std::string otherTypeFile() { return files().file("otherType.xml"); }
std::string damagedFile() { return files().file("damaged.xml"); }

TEST_F(ConfigPages, ErrorsAndWhatIsSent) {
    const auto none = [](ConfigPages&) {};
    const char* const kNoRamText = "Configuration memory (RAM) not available";
    // Most rows expect 0 page requests because the host refuses before sending. The exception is
    // page 146 of type 140: the simulator claims 150 pages, so the request goes out, but the image
    // has only 144 and cannot take the answer. Classic page 64 would not fit the six bits of its
    // request.
    const ErrorCase cases[] = {
        {"no RAM image: page read", kNoRam, nullptr, none,
         [](KELM::Config& c) { return c.readConfigurationPage(0, false); }, -114, 0, kNoRamText},
        {"no RAM image: complete read", kNoRam, nullptr, none,
         [](KELM::Config& c) { return c.readCompleteConfiguration(false); }, -114, 0, kNoRamText},
        {"no RAM image: reset all", kNoRam, nullptr, none,
         [](KELM::Config& c) { return c.resetCompleteConfiguration(false); }, -114, 0, kNoRamText},
        {"no RAM image: apply", kNoRam, nullptr, none,
         [](KELM::Config& c) { return c.applyConfiguration(false); }, -114, 0, kNoRamText},
        {"no readable page", kClassic,
         [](sim::ReaderState& s) { for (uint16_t p = 0; p < 64; ++p) s.notReadablePages.insert(p); }, none,
         [](KELM::Config& c) { return c.readCompleteConfiguration(true); }, -111, 0, "Configuration read error"},
        {"complete write without a valid page", kStartCommit, nullptr, none,
         [](KELM::Config& c) { return c.writeCompleteConfiguration(true); }, -112, 0, "Configuration write error"},
        {"complete write: valid pages not writable", kClassic,
         [](sim::ReaderState& s) { for (uint16_t p = 0; p < 64; ++p) s.notWritablePages.insert(p); },
         [](ConfigPages& t) { ASSERT_EQ(0, t.config().readConfigurationPage(1, true)); },
         [](KELM::Config& c) { return c.writeCompleteConfiguration(true); }, -112, 0, "Configuration write error"},
        {"extended page beyond the image", kNoRam, [](sim::ReaderState& s) { s.eeprom.pageCount = 150; }, none,
         [](KELM::Config& c) { return c.readConfigurationPage(146, true); }, -110, 1, "Configuration size mismatch"},
        {"classic page 64", kClassic, nullptr, none,
         [](KELM::Config& c) { return c.readConfigurationPage(64, true); }, -120, 0, "Command parameter error"},
        {"classic write of a page not valid", kClassic, nullptr, none,
         [](KELM::Config& c) { return c.writeConfigurationPage(3, true); }, -120, 0, "Command parameter error"},
        {"extended write of a page not valid", kStartCommit, nullptr, none,
         [](KELM::Config& c) { return c.writeConfigurationPage(3, true); }, -120, 0, "Command parameter error"},
        {"file of another reader type", kClassic, nullptr,
         [](ConfigPages&) {
             // A reader object without any connection is enough to produce the file: it gets type
             // 140 and saves it, while the connected reader is of type 86.
             ReaderBase other(KELM::BiDirectional);
             ASSERT_EQ(0, other.setReaderType(kNoRam));
             ASSERT_EQ(0, other.serializeToFile(otherTypeFile(), KELM::CustomXmlData()));
         },
         [](KELM::Config& c) { return c.transferXmlFileToReaderCfg(otherTypeFile()); }, -523, 0,
         "Configuration file: reader type differs from the connected reader"},
        {"file to reader: a page line lost a quote", kClassic, nullptr,
         [](ConfigPages& t) {
             ASSERT_EQ(0, t.config().readConfigurationPage(2, true));
             ASSERT_EQ(0, t.config().readConfigurationPage(3, true));
             ASSERT_EQ(0, t.config().serializeToFile(damagedFile(), KELM::CustomXmlData()));
             std::string text;
             {
                 // The inner block closes the input before the same file is opened for writing.
                 // The output stream below is a temporary, so it is flushed and closed at the end
                 // of its statement, before the transfer opens the file.
                 std::ifstream in(damagedFile());
                 text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
             }
             const size_t at = text.find("<CFG3 b0=\"");
             ASSERT_NE(std::string::npos, at);
             // The searched text is 10 characters long and the value has two digits at offsets 10
             // and 11, so the closing quote is at offset 12.
             text.erase(at + 12, 1);  // the quote closing the value of b0
             std::ofstream(damagedFile(), std::ios::trunc) << text;
         },
         [](KELM::Config& c) { return c.transferXmlFileToReaderCfg(damagedFile()); }, -524, 0,
         "Configuration file: configuration data unusable"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        connect(c.type, c.change);
        c.before(*this);
        // The copy and the mark are taken after the preparation, so its reads are neither counted
        // nor mistaken for a change. At the end the EEPROM image has to hold the same bytes, which
        // for the two file rows means that an unusable file leaves it untouched.
        const ConfigMemory before = image(true);
        const size_t at = mark();
        EXPECT_EQ(c.expected, c.call(config()));
        EXPECT_EQ(c.expected, base().getLastResult());
        EXPECT_EQ(c.errorText, module_->lastErrorText());
        EXPECT_EQ(c.pageCommands, pageCommandsSince(at).size());
        EXPECT_EQ(before.bytes, image(true).bytes);
    }
}

// ---------------------------------------------------------------- login

struct LoginCase {
    const char* what;
    // The two forms of readerLogin differ in their request. A reader id is eight hexadecimal
    // digits in either case, packed into four bytes behind 0xA0. User and password follow 0xA1 and
    // a zero byte, each with its own closing zero, so two empty texts still give two zeros.
    std::function<int(KELM::Config&)> call;
    int expected;
    Bytes request;  // empty: nothing sent
};

TEST_F(ConfigPages, LoginRequests) {
    connect(kClassic);
    const LoginCase cases[] = {
        {"reader id", [](KELM::Config& c) { return c.readerLogin("0012aBcD"); }, 0, {0xA0, 0x00, 0x12, 0xAB, 0xCD}},
        {"reader id of 7", [](KELM::Config& c) { return c.readerLogin("0012ABC"); }, -120, {}},
        {"reader id of 9", [](KELM::Config& c) { return c.readerLogin("0012ABCDE"); }, -120, {}},
        {"empty user and password", [](KELM::Config& c) { return c.readerLogin("", ""); }, 0, {0xA1, 0x00, 0x00, 0x00}},
        {"user and password", [](KELM::Config& c) { return c.readerLogin("ab", "c"); }, 0,
         {0xA1, 0x00, 'a', 'b', 0x00, 'c', 0x00}},
        {"16-character texts", [](KELM::Config& c) { return c.readerLogin(std::string(16, 'u'), std::string(16, 'p')); },
         0, [] {
             Bytes b{0xA1, 0x00};
             b.insert(b.end(), 16, 'u');
             b.push_back(0);
             b.insert(b.end(), 16, 'p');
             b.push_back(0);
             return b;
         }()},
        {"user of 17", [](KELM::Config& c) { return c.readerLogin(std::string(17, 'u'), "p"); }, -120, {}},
        {"password of 17", [](KELM::Config& c) { return c.readerLogin("u", std::string(17, 'p')); }, -120, {}},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t at = mark();
        EXPECT_EQ(c.expected, c.call(config()));
        EXPECT_EQ(c.expected, base().getLastResult());
        // Counts requests of any kind, because a login is not a page command and the filtered list
        // would be empty even if one had gone out.
        const auto sent = commandsSince(at);
        if (c.request.empty()) {
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(1u, sent.size());
            EXPECT_EQ(c.request, sent[0]);
        }
    }
}

TEST_F(ConfigPages, LockedReaderAnswersLoginRequestUntilLogin) {
    connect(kClassic, [](sim::ReaderState& s) { s.configLocked = true; });
    size_t at = mark();
    EXPECT_EQ(kLoginRequest, config().readCompleteConfiguration(true));
    EXPECT_EQ(1u, pageCommandsSince(at).size());  // the first refusal ends the run
    EXPECT_EQ(kLoginRequest, config().readConfigurationPage(0, true));

    ASSERT_EQ(0, config().readerLogin("user", "secret"));
    at = mark();
    EXPECT_EQ(0, config().readCompleteConfiguration(true));
    EXPECT_EQ(64u, pageCommandsSince(at).size());
}

// ---------------------------------------------------------------- a reader that stops answering

TEST_F(ConfigPages, CompleteReadReturnsAfterOneReceiveTimeout) {
    constexpr int kTimeoutMs = 400;
    connect(kClassic, nullptr, kTimeoutMs);
    ASSERT_EQ(0, config().readConfigurationPage(0, true));  // the exchange works
    // Without the once flag the simulator stays silent from here on. The fault is set only after
    // connecting and one good read, so what fails below is the complete read itself.
    sim::Faults f;
    f.noAnswer = true;
    sim_->setFaults(f);
    const size_t at = mark();
    const auto start = std::chrono::steady_clock::now();
    const int r = config().readCompleteConfiguration(true);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Results of -300 and below stand for communication errors here; the exact code is left open.
    EXPECT_LT(r, -299);
    EXPECT_EQ(r, base().getLastResult());
    EXPECT_EQ(1u, commandsSince(at).size());
    // The lower limit of 360 ms leaves room for timers that fire slightly early and still proves
    // that the read waited. The upper limit of 800 ms would be passed by a second timeout, whether
    // from a repeated request or from the next page.
    EXPECT_GE(elapsed, kTimeoutMs * 9 / 10);
    EXPECT_LT(elapsed, kTimeoutMs * 2);
}

// A complete read or write ends at the first exchange that failed and
// reports it; the fault spoils one answer only, so a run that went on
// would send the pages after it.
TEST_F(ConfigPages, CompleteReadAndWriteStopAtAFailedExchange) {
    struct Case {
        const char* what;
        // Selects the complete write; otherwise the row runs the complete read.
        bool write;
        sim::Faults faults;
        std::set<uint16_t> answerTwice;  // pages whose answer the reader repeats
        int expected;                    // 0: any communication error
        size_t pageCommands;
    };
    sim::Faults silentOnce;
    silentOnce.noAnswer = true;
    silentOnce.once = true;
    // A missing answer hits the first page, so one request goes out. With page 3 answered twice,
    // pages 0 to 3 succeed and page 4 finds the wrong page number in the copy, which makes five
    // requests.
    const Case cases[] = {
        {"read, one answer missing", false, silentOnce, {}, 0, 1},
        {"write, one answer missing", true, silentOnce, {}, 0, 1},
        // Page 4 receives the copy of page 3's answer.
        {"read, an answer for another page", false, sim::Faults(), {3}, -104, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        connect(kStartCommit, nullptr, 300);
        // Both complete runs succeed before the fault is set. The fault is used up by one
        // exchange, so it has to fall on a page request and not on a query for the permissions
        // that the first write still needs.
        ASSERT_EQ(0, config().readCompleteConfiguration(true));
        ASSERT_EQ(0, config().writeCompleteConfiguration(true));  // the writable pages are known
        for (uint32_t p = 0; p < 145; ++p) changeImagePage(true, p, 0xA5);
        sim_->updateState([&](sim::ReaderState& s) { s.eeprom.answerTwice = c.answerTwice; });
        sim_->setFaults(c.faults);
        const size_t at = mark();
        const int r = c.write ? config().writeCompleteConfiguration(true) : config().readCompleteConfiguration(true);
        if (c.expected == 0) EXPECT_LT(r, -299);
        else EXPECT_EQ(c.expected, r);
        EXPECT_EQ(r, base().getLastResult());
        EXPECT_EQ(c.pageCommands, pageCommandsSince(at).size());
        if (c.write) {
            // The run ended at page 0, so page 1 must not hold the new filling; if it does, the
            // write went on after the failure.
            EXPECT_NE(Bytes(62, 0xA5), readerPage(true, 1));
        } else {
            // A failed complete read leaves none of its pages, not even
            // those before the failed one.
            EXPECT_TRUE(image(true).validPages.empty());
        }
    }
}

// ---------------------------------------------------------------- a reader that repeats an answer

// A page answer names its page: the copy of page 10's answer that arrives
// for page 11 fails that read and changes nothing, alone, in a complete
// read and in a transfer to a file, with one channel and with two.
TEST_F(ConfigPages, PageAnswerForAnotherPageIsRefused) {
    for (const uint16_t type : {kNoRam, kStartCommit}) {
        for (const bool twoPort : {false, true}) {
            SCOPED_TRACE(testing::Message() << "type " << type << (twoPort ? " two channels" : " one channel"));
            fresh(twoPort);
            connect(type);
            // Page 11 gets valid contents first, and then the reader's page is changed to 0x11. A
            // read that took in anything, the copy of page 10 or the new page, would therefore
            // alter the image.
            ASSERT_EQ(0, config().readConfigurationPage(11, true));
            const Bytes before = imagePage(true, 11);
            sim_->updateState([](sim::ReaderState& s) {
                s.eeprom.pages[11] = Bytes(62, 0x11);
                s.eeprom.answerTwice = {10};
            });
            // This read succeeds with the first answer and leaves the second copy waiting on the
            // line for the next request.
            ASSERT_EQ(0, config().readConfigurationPage(10, true));
            EXPECT_EQ(-104, config().readConfigurationPage(11, true));
            EXPECT_EQ(-104, base().getLastResult());
            EXPECT_EQ("Payload parser error", module_->lastErrorText());
            EXPECT_EQ(before, imagePage(true, 11));

            // The same in the complete read of a transfer: nothing is saved.
            fresh(twoPort);
            connect(type, [](sim::ReaderState& s) {
                s.eeprom.pages[10] = Bytes(62, 0x10);
                s.eeprom.answerTwice = {10};
            });
            const std::string file = files().file("repeated.xml");
            // The same file name is used in each of the four rounds, so a leftover is removed
            // first; only then does its absence afterwards prove that the failed transfer wrote
            // nothing.
            std::remove(file.c_str());
            EXPECT_EQ(-104, config().transferReaderCfgToXmlFile(file, KELM::CustomXmlData()));
            EXPECT_NE(0, ::access(file.c_str(), F_OK));
            const ConfigMemory m = image(true);
            EXPECT_FALSE(m.isPageValid(10)) << "a complete read that fails leaves none of its pages";
            EXPECT_FALSE(m.isPageValid(11));
            EXPECT_EQ(Bytes(62, 0), imagePage(true, 11));
        }
    }
}

// A page write's answer names no page: a copy of one page's answer taken for
// the next page's would hide the reader's answer to that page, a refusal
// included. Such a copy never leaves a complete write or read at 0: the
// regular check of the line or the checked probe at its end finds the
// answers shifted (-5041), or the refusal reaches its page.
constexpr int kLineOutOfStep = -5041;  // the communication library's code

TEST_F(ConfigPages, RepeatedAnswerNeverLeavesACompleteWriteOrReadAt0) {
    connect(kStartCommit);
    ASSERT_EQ(0, config().readCompleteConfiguration(true));
    for (uint32_t p = 0; p < 145; ++p) changeImagePage(true, p, 0x5A);
    // The last page's answer comes twice: only the check at the end sees it.
    sim_->updateState([](sim::ReaderState& s) { s.eeprom.answerTwice = {144}; });
    EXPECT_EQ(kLineOutOfStep, config().writeCompleteConfiguration(true));
    EXPECT_EQ(kLineOutOfStep, base().getLastResult());
    // In step again: the same write returns 0 once the reader stops repeating.
    sim_->updateState([](sim::ReaderState& s) { s.eeprom.answerTwice.clear(); });
    // Recovery needs no new connection: the failed check does not leave the line shifted for the
    // next call.
    EXPECT_EQ(0, config().writeCompleteConfiguration(true));

    // Page 143's answer comes twice and page 144 is refused.
    const Bytes old144 = readerPage(true, 144);
    for (uint32_t p = 0; p < 145; ++p) changeImagePage(true, p, 0x3C);
    sim_->updateState([](sim::ReaderState& s) {
        s.eeprom.answerTwice = {143};
        s.eeprom.writeStatus[144] = kRefused;
    });
    const int r = config().writeCompleteConfiguration(true);
    EXPECT_TRUE(r == kLineOutOfStep || r == kRefused) << r;
    EXPECT_EQ(old144, readerPage(true, 144));

    sim_->updateState([](sim::ReaderState& s) {
        // The refusal is lifted so that the repeated answer is the only disturbance left for the
        // complete read.
        s.eeprom.writeStatus.erase(144);
        s.eeprom.answerTwice = {144};
    });
    EXPECT_EQ(kLineOutOfStep, config().readCompleteConfiguration(true));
    sim_->updateState([](sim::ReaderState& s) { s.eeprom.answerTwice.clear(); });
    EXPECT_EQ(0, config().readCompleteConfiguration(true));
}

// ---------------------------------------------------------------- transfers between reader and file

std::string tempFile(const char* name) { return files().file(std::string(name) + ".xml"); }

TEST_F(ConfigPages, ReaderToFileAndBackWithoutRamImage) {
    // Page 7 serves as a marker. Its filling goes into the file, is removed from the reader by
    // emptying the pages further down, and can return only through the transfer back.
    connect(kNoRam, [](sim::ReaderState& s) { s.eeprom.pages[7] = Bytes(62, 0x7E); });
    const std::string file = tempFile("noram");
    KELM::CustomXmlData items;
    items.appName = "pages";
    size_t at = mark();
    ASSERT_EQ(0, config().transferReaderCfgToXmlFile(file, items));
    // Only the EEPROM configuration is read (memory byte 01).
    auto sent = pageCommandsSince(at);
    ASSERT_EQ(144u, sent.size());
    for (const Bytes& p : sent) EXPECT_EQ(0x01, p[3]);

    sim_->updateState([](sim::ReaderState& s) { s.eeprom.pages.clear(); });
    at = mark();
    ASSERT_EQ(0, config().transferXmlFileToReaderCfg(file));
    EXPECT_EQ(Bytes(62, 0x7E), readerPage(true, 7));
    sent = pageCommandsSince(at);
    EXPECT_EQ(144u, sent.size());
    // The restore consists of page writes alone, one for each of the 144 pages.
    for (const Bytes& p : sent) EXPECT_EQ(0x8B, p[0]);  // no RAM command, no read

    // The RAM image mirrors the EEPROM image, though the type has none.
    const ConfigMemory ram = image(false), eeprom = image(true);
    EXPECT_EQ(eeprom.pageCount, ram.pageCount);
    EXPECT_EQ(eeprom.pageSize, ram.pageSize);
    EXPECT_EQ(eeprom.bytes, ram.bytes);
    EXPECT_TRUE(ram.isPageValid(7));
    // The two modified sets end up opposite: each EEPROM page has arrived at the reader and is no
    // longer pending, while the copied RAM pages were not sent and all count as modified.
    EXPECT_TRUE(eeprom.modifiedPages.empty());
    EXPECT_EQ(ram.validPages, ram.modifiedPages) << "the reader's RAM holds none of them";
    std::remove(file.c_str());
}

// On a reader without RAM configuration, a transfer from file to reader
// gives the RAM image pages; later transfers still read the EEPROM alone,
// save the file a first connect saves, and load it again.
TEST_F(ConfigPages, ReaderWithoutRamTransfersAgainAfterARestore) {
    connect(kNoRam, [](sim::ReaderState& s) { s.eeprom.pages[7] = Bytes(62, 0x7E); });
    const std::string first = tempFile("first"), again = tempFile("again");
    ASSERT_EQ(0, config().transferReaderCfgToXmlFile(first, KELM::CustomXmlData()));
    ASSERT_EQ(0, config().transferXmlFileToReaderCfg(first));
    // The RAM image now has a size although the type has no such memory. The later transfers must
    // therefore not take the size of the image as a sign that the reader has RAM pages to read or
    // save.
    ASSERT_EQ(144u, image(false).pageCount);

    // The second file gets another filling in page 7 than the first, so the two can be told apart
    // after they are loaded.
    sim_->updateState([](sim::ReaderState& s) { s.eeprom.pages[7] = Bytes(62, 0x77); });
    const size_t at = mark();
    ASSERT_EQ(0, config().transferReaderCfgToXmlFile(again, KELM::CustomXmlData()));
    const auto sent = pageCommandsSince(at);
    ASSERT_EQ(144u, sent.size());
    for (const Bytes& p : sent) EXPECT_EQ(0x01, p[3]);  // EEPROM only
    std::string text;
    {
        std::ifstream in(again);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(std::string::npos, text.find("Reader EEPROM-Parameter"));
    EXPECT_EQ(std::string::npos, text.find("Reader RAM-Parameter"));

    // Both files load while the RAM image holds pages, and go to the reader.
    for (const std::string& file : {first, again}) {
        SCOPED_TRACE(file);
        ASSERT_EQ(0, config().transferXmlFileToReaderCfg(file));
        EXPECT_EQ(readerPage(true, 7), imagePage(true, 7));
        EXPECT_EQ(image(true).bytes, image(false).bytes);
    }
    EXPECT_EQ(Bytes(62, 0x77), readerPage(true, 7));
    std::remove(first.c_str());
    std::remove(again.c_str());
}

// A saved configuration restores the reader after every page was changed,
// in both command families.
TEST_F(ConfigPages, SavedConfigurationRestoresEveryPage) {
    for (const uint16_t type : {kClassic, kStartCommit}) {
        SCOPED_TRACE(type);
        fresh();
        connect(type, [](sim::ReaderState& s) {
            s.eeprom.defaultXor = 0x5C;
            s.ram.defaultXor = 0xC5;
        });
        // A copy of the simulator's state before anything is changed; it supplies the expected
        // pages after the restore.
        const sim::ReaderState saved = sim_->state();
        const std::string file = tempFile("restore");
        ASSERT_EQ(0, config().transferReaderCfgToXmlFile(file, KELM::CustomXmlData()));

        sim_->updateState([](sim::ReaderState& s) {
            // Each page is overwritten, so a page that the restore left out would keep its 0xEE
            // and be found by number.
            for (uint16_t p = 0; p < s.eeprom.pageCount; ++p) s.eeprom.pages[p] = Bytes(s.eeprom.pageSize, 0xEE);
        });
        ASSERT_EQ(0, config().transferXmlFileToReaderCfg(file));
        for (uint16_t p = 0; p < saved.eeprom.pageCount; ++p) {
            SCOPED_TRACE(p);
            EXPECT_EQ(saved.eeprom.page(p), readerPage(true, p));
        }
        // The RAM image now mirrors the EEPROM image the reader received.
        EXPECT_EQ(image(true).bytes, image(false).bytes);
        std::remove(file.c_str());
    }
}

// A page the reader refuses keeps the configuration from being saved: the
// file would restore the reader without it. An older file stays as it was.
TEST_F(ConfigPages, ReaderToFileFailsWhenAPageIsRefused) {
    for (const uint16_t type : {kClassic, kNoRam}) {
        SCOPED_TRACE(type);
        fresh();
        connect(type, [](sim::ReaderState& s) { s.eeprom.readStatus[3] = kRefused; });
        const std::string file = tempFile("partial");
        {
            std::FILE* f = std::fopen(file.c_str(), "w");
            ASSERT_NE(nullptr, f);
            std::fputs("old", f);
            std::fclose(f);
        }
        // The status of the refused page is the result, and the three bytes of the older file are
        // still there afterwards. The file may therefore be touched only once the complete read
        // has succeeded.
        EXPECT_EQ(kRefused, config().transferReaderCfgToXmlFile(file, KELM::CustomXmlData()));
        char text[8] = {0};
        std::FILE* f = std::fopen(file.c_str(), "r");
        ASSERT_NE(nullptr, f);
        EXPECT_EQ(3u, std::fread(text, 1, sizeof text, f));
        std::fclose(f);
        EXPECT_STREQ("old", text);
        std::remove(file.c_str());

        // A short page answer of an extended reader fails the transfer too.
        if (type == kNoRam) {
            // The refusal is cleared so that the short answer of page 9, 10 bytes in place of 62,
            // is what makes the transfer fail. The old file has been removed by now, so this time
            // no file may appear.
            sim_->updateState([](sim::ReaderState& s) {
                s.eeprom.readStatus.clear();
                s.eeprom.readLength[9] = 10;
            });
            EXPECT_EQ(-110, config().transferReaderCfgToXmlFile(file, KELM::CustomXmlData()));
            EXPECT_NE(0, ::access(file.c_str(), F_OK));
        }
    }
}

TEST_F(ConfigPages, FileToReaderReportsAPageThatDidNotArrive) {
    connect(kStartCommit);
    const std::string file = tempFile("refused");
    ASSERT_EQ(0, config().transferReaderCfgToXmlFile(file, KELM::CustomXmlData()));
    sim_->updateState([](sim::ReaderState& s) { s.eeprom.writeStatus[20] = kRefused; });
    // The RAM image takes over the EEPROM image only after the complete write has succeeded. The
    // refusal of page 20 has to leave it as it was, or the host would show a configuration that
    // the reader did not accept.
    const ConfigMemory ramBefore = image(false);
    EXPECT_EQ(kRefused, config().transferXmlFileToReaderCfg(file));
    EXPECT_EQ(ramBefore.bytes, image(false).bytes);  // no mirror after a failed write
    std::remove(file.c_str());

    EXPECT_NE(0, config().transferXmlFileToReaderCfg(tempFile("missing")));
}

// ---------------------------------------------------------------- log lines

using logtest::hasLine;

TEST_F(ConfigPages, CallLinesNameThePageAndNeverTheLoginTexts) {
    // The log settings are made before connect, because the module is created there and has to
    // find them.
    logtest::LogFile log("logapi=on");
    connect(kClassic);
    EXPECT_EQ(0, config().readConfigurationPage(5, true));
    EXPECT_EQ(0, config().applyConfiguration(false));
    EXPECT_EQ(0, config().readerLogin("zq7user", "pw9secret"));
    EXPECT_EQ(0, config().readerLogin("00C0FFEE"));
    // The module is released before the log is read, so lines written while it closes are part of
    // the check as well.
    module_.reset();

    const std::vector<std::string> lines = log.lines();
    const std::string all = logtest::joined(lines);
    EXPECT_TRUE(hasLine(lines, {"Config::readConfigurationPage", " TID=", "page=5 persistent=1"})) << all;
    EXPECT_TRUE(hasLine(lines, {"Config::applyConfiguration", " TID=", "persistent=0"})) << all;
    EXPECT_TRUE(hasLine(lines, {"Config::readerLogin", " TID="})) << all;
    EXPECT_EQ(std::string::npos, all.find("zq7user"));
    EXPECT_EQ(std::string::npos, all.find("pw9secret"));
    // The reader id is searched for in both cases, since the log could print it from its packed
    // bytes and not as it was typed. The leading zeros are left out because they could occur in
    // any line.
    EXPECT_EQ(std::string::npos, all.find("C0FFEE"));
    EXPECT_EQ(std::string::npos, all.find("c0ffee"));
}

TEST_F(ConfigPages, FailedSaveLogsItsErrorUnderLogerrorAlone) {
    const std::string badFile = "/nonexistent-config-dir/x.xml";
    {
        logtest::LogFile log("logerror=on");
        // Follows the log settings, so that the module built by the next connect works under them.
        // The inner blocks end one log before the next set of options begins.
        fresh();
        connect(kClassic);
        EXPECT_NE(0, config().serializeToFile(badFile, KELM::CustomXmlData()));
        module_.reset();
        const std::vector<std::string> lines = log.lines();
        EXPECT_TRUE(hasLine(lines, {"Config::serializeToFile", " ERROR"})) << logtest::joined(lines);
        // The file name belongs to the call line, which only logapi produces; with logerror alone
        // just the error line is expected.
        EXPECT_FALSE(hasLine(lines, {"fileName="})) << "no call line without logapi";
    }
    {
        logtest::LogFile log("logapi=off\nlogerror=off");
        fresh();
        connect(kClassic);
        // The call still reports its failure when both kinds of line are switched off; only the
        // log stays silent.
        EXPECT_NE(0, config().serializeToFile(badFile, KELM::CustomXmlData()));
        module_.reset();
        EXPECT_FALSE(hasLine(log.lines(), {"Config::serializeToFile"}));
    }
}

}  // namespace
