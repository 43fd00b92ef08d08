// Configuration page transfer of the reader core end to end: ReaderBase over
// libquirn and TCP against the simulated reader, whose configuration memory
// the test plays from the page command layouts.
#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "IntRdrBase.h"
#include "joiningThread.h"
#include "KelmConnector.h"
#include "KelmCustomXmlData.h"
#include "KelmRdrInfo.h"
#include "simReader.h"

namespace {

using KELM::Connector;
using KELM::ReaderInfo;
using KELM::Internal::ConfigMemory;
using KELM::Internal::ReaderBase;
using Bytes = std::vector<unsigned char>;
using Pages = std::vector<uint32_t>;

// Lies outside the range of a status byte, so it cannot collide with a real status handed to
// refuse().
constexpr int kNoAnswer = -1;

// Joins the parts in the order given, so a request or answer can be written as a fixed head
// followed by page data.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// What the simulated reader holds in a page: a pattern of page, memory and
// byte index.
Bytes content(uint32_t page, bool eeprom, size_t size) {
    // The cast wraps the sum to one byte. Page 3 of the EEPROM starts 3 * 7 + 0x80 = 0x95, 0x96,
    // and the same RAM page starts 0x15, 0x16. As 7 is odd, pages below 256 of one memory all
    // start with a different byte, so a mixed-up page or memory shows in a comparison.
    Bytes out;
    for (size_t i = 0; i < size; ++i) out.push_back(static_cast<unsigned char>(page * 7 + i + (eeprom ? 0x80 : 0)));
    return out;
}

// The reader's side of the page commands: reads answer the page's pattern,
// writes and resets are accepted, unless a page is given a status of its
// own (or kNoAnswer: the reader stays silent).
class PageMemory {
public:
    // The handlers capture this, so the simulator must be stopped before the PageMemory goes away.
    // Written data is not stored here; tests check it through the recorded requests.
    explicit PageMemory(sim::SimReader& sim) {
        // The page is in the low six bits of byte 1 and the EEPROM flag in bit 7: 0x83 is EEPROM
        // page 3. This answer has a fixed 14 data bytes, whatever setExtendedSize() was given.
        sim.onCommand(0x80, [this](const sim::Request& r) {
            const uint32_t page = r.payload[1] & 0x3Fu;
            return answer(r, page, cat({{0x80, 0x00}, content(page, (r.payload[1] & 0x80) != 0, 14)}));
        });
        // The page number is two bytes, high byte first, and the answer repeats it after the data
        // size. The size is fetched before answer() is entered, because both lock the same
        // non-recursive mutex and nesting them would deadlock.
        sim.onCommand(0x8A, [this](const sim::Request& r) {
            const uint32_t page = (r.payload[4] << 8) | r.payload[5];
            const size_t size = extendedSize();
            return answer(r, page,
                          cat({{0x8A, 0x00, 0x00, static_cast<unsigned char>(size), r.payload[4], r.payload[5]},
                               content(page, r.payload[3] == 0x01, size)}));
        });
        // The mask also drops the flag of a complete reset: 0x40 and 0xC0 both give page 0, so a
        // status set for page 0 applies to them as well.
        sim.onCommand(0x81, [this](const sim::Request& r) { return answer(r, r.payload[1] & 0x3Fu, {0x81, 0x00}); });
        sim.onCommand(0x83, [this](const sim::Request& r) { return answer(r, r.payload[1] & 0x3Fu, {0x83, 0x00}); });
        // The write request has two more bytes before the page number than 0x8A and 0x8C, so the
        // page is in bytes 6 and 7 instead of 4 and 5.
        sim.onCommand(0x8B, [this](const sim::Request& r) {
            return answer(r, (r.payload[6] << 8) | r.payload[7], {0x8B, 0x00});
        });
        sim.onCommand(0x8C, [this](const sim::Request& r) {
            return answer(r, (r.payload[4] << 8) | r.payload[5], {0x8C, 0x00});
        });
    }
    // The status is stored by page number alone and so applies to reads, writes and resets in both
    // memories. A later call for the same page replaces it; 0x00 makes writes and resets succeed
    // again, but a read would then be answered without data.
    void refuse(uint32_t page, int status) {
        std::lock_guard<std::mutex> lock(mutex_);
        statuses_[page] = status;
    }
    // Bytes a 0x8A answer carries.
    void setExtendedSize(size_t size) {
        std::lock_guard<std::mutex> lock(mutex_);
        size_ = size;
    }

private:
    size_t extendedSize() {
        std::lock_guard<std::mutex> lock(mutex_);
        return size_;
    }
    // Chooses among three outcomes: the prepared answer when the page has no entry, silence for
    // kNoAnswer, otherwise the command byte and the status with no data after them.
    std::optional<sim::Bytes> answer(const sim::Request& r, uint32_t page, const Bytes& ok) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = statuses_.find(page);
        if (it == statuses_.end()) return sim::Bytes(ok);
        if (it->second == kNoAnswer) return std::nullopt;
        return sim::Bytes{r.payload[0], static_cast<uint8_t>(it->second)};
    }

    std::mutex mutex_;
    std::map<uint32_t, int> statuses_;
    // Matches the 30-byte pages of type 94, so tests with that type need no setExtendedSize() call
    // before a normal read.
    size_t size_ = 30;
};

// The page count is set before the permissions. isRead marks them as known; without it the reader
// core first asks the reader with command 0x66.
ReaderInfo::CfgInfo permissions(uint32_t pageCount, const Pages& permitted) {
    ReaderInfo::CfgInfo cfg;
    cfg.setNoOfCfgPages(pageCount);
    for (uint32_t p : permitted) cfg.setPagePermitted(p, true);
    cfg.isRead = true;
    return cfg;
}

// Both ends are included: range(0, 7) gives eight pages. The result is empty when first is greater
// than last, and last must stay below the largest uint32_t or the loop would not end.
Pages range(uint32_t first, uint32_t last) {
    Pages out;
    for (uint32_t p = first; p <= last; ++p) out.push_back(p);
    return out;
}

// Connects a ReaderBase to a simulated reader for each test and records what goes over the line.
// The reader type is left to the test, since it decides page size, page count and command
// generation.
class ReaderConfig : public ::testing::Test {
protected:
    // The simulator has to listen first, because its port is needed for the connection. The
    // receive timeout limits the wait in tests where a page stays unanswered.
    void SetUp() override {
        const int port = sim_.listenTcp();
        base_ = std::make_unique<ReaderBase>(KELM::BiDirectional);
        ASSERT_EQ(0, base_->connect(Connector::createTcpConnector("127.0.0.1", port)));
        ASSERT_EQ(0, base_->setReceiveTimeout(300));
    }
    // The client goes first, then the simulator is stopped while pages_ still exists, since the
    // simulator's handlers point into it.
    void TearDown() override {
        base_.reset();
        sim_.stop();
    }

    // Returns the payloads of the whole test so far, in the order recorded. A test with several
    // steps notes the size before a step and passes it to sentSince().
    std::vector<Bytes> sent() const {
        std::vector<Bytes> out;
        for (const sim::Request& r : sim_.applicationCommands()) out.emplace_back(r.payload.begin(), r.payload.end());
        return out;
    }
    // Takes one snapshot so that both iterators belong to the same vector. first must not exceed
    // the number of commands recorded, which holds when it comes from an earlier sent().size().
    std::vector<Bytes> sentSince(size_t first) const {
        const std::vector<Bytes> all = sent();
        return std::vector<Bytes>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
    }
    // Marks pages valid in the image, as a read would.
    void makeValid(bool eeprom, const Pages& pages) {
        // Sets the valid mark without supplying any bytes, which is enough for the page to be
        // accepted for writing.
        for (uint32_t p : pages) base_->getConfigMemory(eeprom).setPageValid(p);
    }
    // The page number a page command carries.
    static uint32_t pageOf(const Bytes& request) {
        // Whatever is not matched by the first two tests is read as a 0x8B write, so callers must
        // pass page commands alone. For example, a 0x8B request with 0x00, 0x5A in bytes 6 and 7
        // gives page 90.
        if (request[0] == 0x80 || request[0] == 0x81 || request[0] == 0x83) return request[1] & 0x3Fu;
        if (request[0] == 0x8A || request[0] == 0x8C) return (request[4] << 8) | request[5];
        return (request[6] << 8) | request[7];
    }
    // The page commands' pages; the probe [52 00] that the line sends after
    // a command without its answer is left out.
    static Pages pagesOf(const std::vector<Bytes>& requests) {
        Pages out;
        // The probe has to be skipped before pageOf(), which would read bytes 6 and 7 of a
        // two-byte request.
        for (const Bytes& r : requests)
            if (r != Bytes({0x52, 0x00})) out.push_back(pageOf(r));
        return out;
    }

    // The order matters: pages_ registers its handlers on sim_ when constructed, and base_ is
    // destroyed before both.
    sim::SimReader sim_{sim::Mode::OnePort};
    PageMemory pages_{sim_};
    std::unique_ptr<ReaderBase> base_;
};

// One page read, written back and reset on each reader type: the command
// generation, the addressing of page and memory, and the start and commit
// flags that only type 303 receives.
TEST_F(ReaderConfig, PageCommandsFollowTheReaderType) {
    // read, reset and resetAll are complete requests. writeHead is the part of the write request
    // that comes before the page data.
    struct Case {
        const char* what;
        uint32_t type;
        bool eeprom;
        uint32_t page;
        Bytes read, writeHead, reset, resetAll;
    };
    // In the short commands, bit 7 of byte 1 selects the EEPROM and 0x40 means all pages, so the
    // complete EEPROM reset carries 0xC0. In the long ones byte 3 holds the flags: 0x01 EEPROM,
    // 0x40 all pages, and 0x18 start with commit, giving 0x19 for an EEPROM write on type 303. The
    // write head also carries the page size, 0x1E for 30 bytes or 0x3E for 62.
    const Case cases[] = {
        {"84, EEPROM", 84, true, 3, {0x80, 0x83}, {0x81, 0x83}, {0x83, 0x83}, {0x83, 0xC0}},
        {"84, RAM", 84, false, 63, {0x80, 0x3F}, {0x81, 0x3F}, {0x83, 0x3F}, {0x83, 0x40}},
        {"31, RAM", 31, false, 15, {0x80, 0x0F}, {0x81, 0x0F}, {0x83, 0x0F}, {0x83, 0x40}},
        {"94, EEPROM", 94, true, 0x50, {0x8A, 0x02, 0x01, 0x01, 0x00, 0x50, 0x01},
         {0x8B, 0x02, 0x01, 0x01, 0x01, 0x1E, 0x00, 0x50}, {0x8C, 0x02, 0x01, 0x01, 0x00, 0x50, 0x01},
         {0x8C, 0x02, 0x01, 0x41, 0x00, 0x00, 0x00}},
        {"43, RAM", 43, false, 90, {0x8A, 0x02, 0x01, 0x00, 0x00, 0x5A, 0x01},
         {0x8B, 0x02, 0x01, 0x00, 0x01, 0x1E, 0x00, 0x5A}, {0x8C, 0x02, 0x01, 0x00, 0x00, 0x5A, 0x01},
         {0x8C, 0x02, 0x01, 0x40, 0x00, 0x00, 0x00}},
        {"140, EEPROM, start and commit not sent", 140, true, 143, {0x8A, 0x02, 0x01, 0x01, 0x00, 0x8F, 0x01},
         {0x8B, 0x02, 0x01, 0x01, 0x01, 0x3E, 0x00, 0x8F}, {0x8C, 0x02, 0x01, 0x01, 0x00, 0x8F, 0x01},
         {0x8C, 0x02, 0x01, 0x41, 0x00, 0x00, 0x00}},
        {"303, EEPROM page 144 with start and commit", 303, true, 144, {0x8A, 0x02, 0x01, 0x01, 0x00, 0x90, 0x01},
         {0x8B, 0x02, 0x01, 0x19, 0x01, 0x3E, 0x00, 0x90}, {0x8C, 0x02, 0x01, 0x01, 0x00, 0x90, 0x01},
         {0x8C, 0x02, 0x01, 0x41, 0x00, 0x00, 0x00}},
        {"303, RAM", 303, false, 64, {0x8A, 0x02, 0x01, 0x00, 0x00, 0x40, 0x01},
         {0x8B, 0x02, 0x01, 0x18, 0x01, 0x3E, 0x00, 0x40}, {0x8C, 0x02, 0x01, 0x00, 0x00, 0x40, 0x01},
         {0x8C, 0x02, 0x01, 0x40, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The type has to be set before the image is used, because it determines the page size
        // read below.
        ASSERT_EQ(0, base_->setReaderType(c.type));
        const ConfigMemory& image = base_->getConfigMemory(c.eeprom);
        // A 0x8A answer must carry exactly one page or the read is refused. Types that use command
        // 0x80 are unaffected by this setting.
        pages_.setExtendedSize(image.pageSize);
        const Bytes data = content(c.page, c.eeprom, image.pageSize);
        const size_t before = sent().size();

        EXPECT_EQ(0, base_->readConfigurationPage(c.page, c.eeprom));
        EXPECT_TRUE(image.isPageValid(c.page));
        Bytes page;
        ASSERT_TRUE(image.getPage(c.page, page));
        EXPECT_EQ(data, page);

        // Marked by hand so that the check after the write can see the mark being removed. The
        // bytes written are those the read has just put into the image.
        base_->getConfigMemory(c.eeprom).modifiedPages.insert(c.page);
        // Start and commit are requested for every type, so the expected requests also show that
        // types other than 303 leave the flags out.
        EXPECT_EQ(0, base_->writeConfigurationPage(c.page, c.eeprom, true, true));
        EXPECT_EQ(0u, image.modifiedPages.count(c.page));
        EXPECT_EQ(0, base_->resetConfigurationPage(c.page, c.eeprom));
        EXPECT_FALSE(image.isPageValid(c.page)) << "the reset page is no longer the reader's";
        // The page reset has already cleared the page's mark. Without a newly marked page the
        // image would be empty beforehand and the check after the complete reset would prove
        // nothing.
        base_->getConfigMemory(c.eeprom).setPageValid(0);
        EXPECT_EQ(0, base_->resetCompleteConfiguration(c.eeprom));
        EXPECT_EQ(0, base_->getLastResult());
        EXPECT_TRUE(image.validPages.empty()) << "nor, after the complete reset, any page";

        // Compares the whole list, so an additional, missing or reordered request fails as well as
        // a wrong byte.
        EXPECT_EQ(std::vector<Bytes>({c.read, cat({c.writeHead, data}), c.reset, c.resetAll}), sentSince(before));
    }
}

TEST_F(ReaderConfig, ImagesWithoutGeometryRefuseEveryPageOperation) {
    // Types 140, 396 and 652 lack the RAM image here, while type 16 has neither of the two.
    const std::pair<uint32_t, bool> cases[] = {{140, false}, {396, false}, {652, false}, {16, true}, {16, false}};
    for (const auto& [type, eeprom] : cases) {
        SCOPED_TRACE(testing::Message() << "type " << type << (eeprom ? " EEPROM" : " RAM"));
        base_->setReaderType(type);
        // With permissions in place, -114 can come from the missing geometry alone and not from an
        // empty page list or a permission query.
        base_->setRdCfgInfo(permissions(8, range(0, 7)));
        base_->setWrCfgInfo(permissions(8, range(0, 7)));
        EXPECT_FALSE(base_->isValidConfigMemory(eeprom));
        EXPECT_EQ(-114, base_->readConfigurationPage(0, eeprom));
        EXPECT_EQ(-114, base_->writeConfigurationPage(0, eeprom, false, false));
        EXPECT_EQ(-114, base_->resetConfigurationPage(0, eeprom));
        EXPECT_EQ(-114, base_->resetCompleteConfiguration(eeprom));
        EXPECT_EQ(-114, base_->readCompleteConfiguration(eeprom));
        EXPECT_EQ(-114, base_->writeCompleteConfiguration(eeprom));
        EXPECT_EQ(-114, base_->writeModifiedConfiguration(eeprom));
        EXPECT_EQ(-114, base_->getLastResult());
    }
    // Every refusal above was decided locally, before a command went out. Type 140 then shows that
    // one memory can be usable while the other is not.
    EXPECT_TRUE(sent().empty());
    base_->setReaderType(140);
    EXPECT_TRUE(base_->isValidConfigMemory(true));
}

TEST_F(ReaderConfig, CommandGenerationAndStartCommitByType) {
    // All these types use the long commands, but the expected value of the second check is true
    // for 303 alone: the two properties are independent.
    for (uint32_t type : {43u, 44u, 94u, 140u, 303u, 396u, 398u, 652u, 654u}) {
        base_->setReaderType(type);
        EXPECT_TRUE(base_->isConfigCommand_8A_8B_8C()) << type;
        EXPECT_EQ(type == 303, base_->isConfigStartCommitSupport()) << type;
    }
    for (uint32_t type : {31u, 33u, 45u, 76u, 84u, 91u, 863u}) {
        base_->setReaderType(type);
        EXPECT_FALSE(base_->isConfigCommand_8A_8B_8C()) << type;
        EXPECT_FALSE(base_->isConfigStartCommitSupport()) << type;
    }
}

TEST_F(ReaderConfig, PageReadsThatDoNotFitTheImage) {
    ASSERT_EQ(0, base_->setReaderType(94));  // 88 pages of 30 bytes
    const ConfigMemory& image = base_->getConfigMemory(true);

    // The pages run from 0 to 87, so 88 is the first number outside the image.
    EXPECT_EQ(-110, base_->readConfigurationPage(88, true)) << "page beyond the image";
    pages_.setExtendedSize(31);
    EXPECT_EQ(-110, base_->readConfigurationPage(1, true)) << "more bytes than a page";
    EXPECT_EQ(-110, base_->getLastResult());
    EXPECT_TRUE(image.validPages.empty());

    // A shorter page is refused too: the rest of the page would be made up.
    pages_.setExtendedSize(10);
    EXPECT_EQ(-110, base_->readConfigurationPage(2, true)) << "fewer bytes than a page";
    EXPECT_FALSE(image.isPageValid(2));
    // Reading the same page again with the right size succeeds, so an earlier refusal leaves
    // nothing behind that blocks the page.
    pages_.setExtendedSize(30);
    EXPECT_EQ(0, base_->readConfigurationPage(2, true));
    Bytes page;
    ASSERT_TRUE(image.getPage(2, page));
    EXPECT_EQ(content(2, true, 30), page);

    // A status from the reader is returned unchanged as a positive number, while errors found by
    // the reader core itself are negative. The page must not become valid in either case.
    pages_.refuse(3, 0x15);
    EXPECT_EQ(0x15, base_->readConfigurationPage(3, true));
    EXPECT_FALSE(image.isPageValid(3));
    EXPECT_EQ(0x15, base_->getLastResult());
}

TEST_F(ReaderConfig, PageWritesSendOnlyPagesTheImageHolds) {
    ASSERT_EQ(0, base_->setReaderType(84));
    ConfigMemory& image = base_->getConfigMemory(true);
    EXPECT_EQ(-120, base_->writeConfigurationPage(4, true, false, false)) << "page not valid";
    // Page 64 would not fit the six-bit page field: 64 & 0x3F is 0, which would address page 0.
    // The range has to be checked before the request is built.
    EXPECT_EQ(-120, base_->writeConfigurationPage(64, true, false, false)) << "page beyond the image";
    EXPECT_EQ(-120, base_->getLastResult());
    EXPECT_TRUE(sent().empty());

    makeValid(true, {4});
    image.modifiedPages.insert(4);
    // The mark must survive a refusal, otherwise a later writeModifiedConfiguration() would pass
    // over a change the reader never took.
    pages_.refuse(4, 0x13);
    EXPECT_EQ(0x13, base_->writeConfigurationPage(4, true, false, false));
    EXPECT_EQ(1u, image.modifiedPages.count(4)) << "a refused page stays modified";
    EXPECT_EQ(1u, sent().size());
}

TEST_F(ReaderConfig, PermittedPageLists) {
    ASSERT_EQ(0, base_->setReaderType(84));
    // The 99 is a marker: when no permissions are known, both calls return false and leave the
    // caller's list untouched.
    Pages pages = {99};
    EXPECT_FALSE(base_->getReadableConfigPages(pages));
    EXPECT_FALSE(base_->getWritableConfigPages(pages, true, false));
    EXPECT_EQ(Pages({99}), pages);

    // Page 8 is the last of nine pages and the first whose permission lies in the second mask
    // byte. The result replaces the old content of the list, so 99 disappears.
    base_->setRdCfgInfo(permissions(9, {0, 2, 8}));
    ASSERT_TRUE(base_->getReadableConfigPages(pages));
    EXPECT_EQ(Pages({0, 2, 8}), pages);

    // Writable: permitted and valid in the image, and modified when asked.
    base_->setWrCfgInfo(permissions(16, {1, 2, 3, 15}));
    makeValid(true, {2, 3, 4, 15});
    makeValid(false, {1});
    // Page 1 is permitted but valid in the RAM image alone, and page 4 is valid but not permitted,
    // so the EEPROM list is 2, 3, 15. Asking for modified pages leaves 3, since 4 fails on
    // permission again.
    base_->getConfigMemory(true).modifiedPages = {3, 4};
    ASSERT_TRUE(base_->getWritableConfigPages(pages, true, false));
    EXPECT_EQ(Pages({2, 3, 15}), pages);
    ASSERT_TRUE(base_->getWritableConfigPages(pages, true, true));
    EXPECT_EQ(Pages({3}), pages);
    ASSERT_TRUE(base_->getWritableConfigPages(pages, false, false));
    EXPECT_EQ(Pages({1}), pages);

    // Permission bits beyond the page count do not count.
    ReaderInfo::CfgInfo cfg = permissions(8, {});
    // The second mask byte covers pages 8 to 15, all beyond the count of 8. The call still
    // succeeds, with an empty list.
    cfg.permissionMask = {0x00, 0xFF};
    base_->setRdCfgInfo(cfg);
    ASSERT_TRUE(base_->getReadableConfigPages(pages));
    EXPECT_TRUE(pages.empty());
    EXPECT_EQ(0, base_->getLastResult());
}

TEST_F(ReaderConfig, CompleteReadGoesOnPastRefusedPages) {
    // requested lists the pages expected on the line, including refused ones, and result is the
    // first status that was not zero.
    struct Case {
        const char* what;
        std::map<uint32_t, int> refused;
        Pages requested;
        int result;
    };
    // Status 0x15 is remembered and the read goes on, whereas 0x13 and 0x19 end it at once. In the
    // last case page 5 also has a status, but the read stops at page 2 and never gets there.
    const Case cases[] = {
        {"all pages", {}, range(0, 7), 0},
        {"read protection on page 5", {{5, 0x15}}, range(0, 7), 0x15},
        {"the last page refused", {{7, 0x15}}, range(0, 7), 0x15},
        {"login request stops", {{3, 0x13}}, range(0, 3), 0x13},
        {"crypto error stops", {{2, 0x19}, {5, 0x15}}, range(0, 2), 0x19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own simulator, page statuses and client, so neither recorded commands
        // nor refusals carry over from the case before.
        sim::SimReader sim(sim::Mode::OnePort);
        PageMemory pages(sim);
        for (const auto& [page, status] : c.refused) pages.refuse(page, status);
        ReaderBase base(KELM::BiDirectional);
        ASSERT_EQ(0, base.connect(Connector::createTcpConnector("127.0.0.1", sim.listenTcp())));
        ASSERT_EQ(0, base.setReaderType(84));
        base.setRdCfgInfo(permissions(64, range(0, 7)));
        // Page 20 is not among the permitted pages, so the read cannot set its mark. If it were
        // still valid afterwards, the image would not have been cleared.
        base.getConfigMemory(true).setPageValid(20);

        EXPECT_EQ(c.result, base.readCompleteConfiguration(true));
        EXPECT_EQ(c.result, base.getLastResult());
        std::vector<Bytes> requests;
        for (const sim::Request& r : sim.applicationCommands()) requests.emplace_back(r.payload.begin(), r.payload.end());
        EXPECT_EQ(c.requested, pagesOf(requests));
        // The expected marks are the requested pages without the refused ones: for the login case
        // pages 0, 1 and 2.
        std::set<uint32_t> valid;
        for (uint32_t p : c.requested)
            if (c.refused.count(p) == 0) valid.insert(p);
        EXPECT_EQ(valid, base.getConfigMemory(true).validPages) << "the image is cleared first";
        // Stopped here because pages is destroyed before sim at the end of the iteration, and the
        // handlers use it.
        sim.stop();
    }
}

TEST_F(ReaderConfig, CompleteTransfersEndAtACommunicationError) {
    ASSERT_EQ(0, base_->setReaderType(84));
    base_->setRdCfgInfo(permissions(64, range(0, 9)));
    base_->setWrCfgInfo(permissions(64, range(0, 9)));
    pages_.refuse(1, kNoAnswer);

    const int read = base_->readCompleteConfiguration(true);
    // The exact code is left open; the limit separates it from the local refusals such as -110 or
    // -120 and from a positive reader status. Pages 2 to 9 must not be requested after the silence
    // on page 1.
    EXPECT_LT(read, -299);
    EXPECT_EQ(read, base_->getLastResult());
    EXPECT_EQ(Pages({0, 1}), pagesOf(sent()));

    // The failed read cleared the image and got page 0 alone. All ten pages are marked again, or
    // the write would have no page 1 to fail on.
    makeValid(true, range(0, 9));
    const size_t before = sent().size();
    const int write = base_->writeCompleteConfiguration(true);
    EXPECT_LT(write, -299);
    EXPECT_EQ(Pages({0, 1}), pagesOf(sentSince(before)));
}

TEST_F(ReaderConfig, CompleteWriteReportsTheFirstRefusedPage) {
    ASSERT_EQ(0, base_->setReaderType(303));
    base_->setWrCfgInfo(permissions(145, {1, 2, 3, 100}));
    // Page 4 is valid but not permitted and so must not appear among the requests.
    makeValid(true, {1, 2, 3, 4, 100});
    pages_.refuse(2, 0x15);
    // Two different statuses show which one is reported: 0x15 from page 2 is kept, although page 3
    // later answers 0x16.
    pages_.refuse(3, 0x16);

    EXPECT_EQ(0x15, base_->writeCompleteConfiguration(true));
    EXPECT_EQ(0x15, base_->getLastResult());
    const std::vector<Bytes> requests = sent();
    EXPECT_EQ(Pages({1, 2, 3, 100}), pagesOf(requests));
    // Start on the first page of the series, commit on the last.
    const Bytes modes = {requests[0][3], requests[1][3], requests[2][3], requests[3][3]};
    // Byte 3 combines the EEPROM flag 0x01 with start 0x10 on the first page and commit 0x08 on
    // the last. The commit is sent even though pages 2 and 3 were refused.
    EXPECT_EQ(Bytes({0x11, 0x01, 0x01, 0x09}), modes);

    // All pages accepted.
    pages_.refuse(2, 0x00);
    pages_.refuse(3, 0x00);
    // Works without marking the pages again, since writing leaves their valid marks in place.
    EXPECT_EQ(0, base_->writeCompleteConfiguration(true));

    // A login request stops the series.
    pages_.refuse(2, 0x13);
    const size_t before = sent().size();
    // Page 100 would have carried the commit flag, so a series stopped at page 2 ends without a
    // commit.
    EXPECT_EQ(0x13, base_->writeCompleteConfiguration(true));
    EXPECT_EQ(Pages({1, 2}), pagesOf(sentSince(before)));
}

TEST_F(ReaderConfig, CompleteTransfersNeedPermittedPages) {
    ASSERT_EQ(0, base_->setReaderType(84));
    base_->setRdCfgInfo(permissions(64, {}));
    base_->setWrCfgInfo(permissions(64, {1, 2}));
    // Having nothing to transfer is an error for the complete read and the complete write, each
    // with its own code, but a success for the modified write.
    EXPECT_EQ(-111, base_->readCompleteConfiguration(false));
    EXPECT_EQ(-111, base_->getLastResult());
    EXPECT_EQ(-112, base_->writeCompleteConfiguration(false)) << "no permitted page is valid";
    EXPECT_EQ(0, base_->writeModifiedConfiguration(false));
    EXPECT_TRUE(sent().empty());

    // Permissions not known yet: they are asked for first, and a refusal ends
    // the transfer.
    sim_.onCommand(0x66, [](const sim::Request&) { return sim::Bytes{0x66, 0x15}; });
    // A default CfgInfo replaces the known permissions. Each write then returns the status of the
    // refused query, and no page command may follow it.
    base_->setWrCfgInfo(ReaderInfo::CfgInfo());
    EXPECT_EQ(0x15, base_->writeCompleteConfiguration(false));
    EXPECT_EQ(0x15, base_->writeModifiedConfiguration(false));
    const std::vector<Bytes> requests = sent();
    ASSERT_FALSE(requests.empty());
    for (const Bytes& r : requests) EXPECT_EQ(0x66, r[0]);
}

TEST_F(ReaderConfig, ModifiedWriteSendsOnlyModifiedPages) {
    ASSERT_EQ(0, base_->setReaderType(84));
    ConfigMemory& image = base_->getConfigMemory(true);
    // Every page is permitted, so the valid and modified marks alone decide what is sent.
    base_->setWrCfgInfo(permissions(64, range(0, 63)));
    makeValid(true, {1, 2, 5, 7});

    EXPECT_EQ(0, base_->writeModifiedConfiguration(true)) << "nothing modified";
    EXPECT_TRUE(sent().empty());

    image.modifiedPages = {2, 5};
    // The return value tells the two successes apart: 1 when pages were written, 0 when there was
    // nothing to write. getLastResult() is 0 in both cases.
    EXPECT_EQ(1, base_->writeModifiedConfiguration(true));
    EXPECT_EQ(0, base_->getLastResult());
    EXPECT_EQ(Pages({2, 5}), pagesOf(sent()));
    EXPECT_TRUE(image.modifiedPages.empty());

    image.modifiedPages = {2, 5};
    pages_.refuse(2, 0x15);
    const size_t before = sent().size();
    // Unlike the complete write, which goes on past 0x15, this one ends at the first refusal. Page
    // 5 is not sent, and both pages stay modified for another attempt.
    EXPECT_EQ(0x15, base_->writeModifiedConfiguration(true));
    EXPECT_EQ(0x15, base_->getLastResult());
    EXPECT_EQ(Pages({2}), pagesOf(sentSince(before))) << "the first refusal stops";
    EXPECT_EQ(std::set<uint32_t>({2, 5}), image.modifiedPages);
}

// Readers of types 76 and 78 report no page permissions; the reader core
// gives them pages 0 to 10, 16, 48 and 63 for reading and writing.
TEST_F(ReaderConfig, Types76And78UseTheirFixedPages) {
    const Pages fixed = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 48, 63};
    for (uint8_t type : {76, 78}) {
        SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(type));
        ReaderInfo info;
        info.rfcFw.isRead = true;
        info.rfcFw.readerTypeLow = type;
        // Setting the reader information selects the type and also supplies the fixed permissions;
        // the test never sets any itself.
        base_->setReaderInfo(info);
        const size_t before = sent().size();
        EXPECT_EQ(0, base_->readCompleteConfiguration(true));
        EXPECT_EQ(fixed, pagesOf(sentSince(before)));
        Pages pages;
        // Writable pages must be valid in the image, so this relies on the complete read just
        // before having fetched all 14 of them.
        ASSERT_TRUE(base_->getWritableConfigPages(pages, true, false));
        EXPECT_EQ(fixed, pages);
        ASSERT_TRUE(base_->getReadableConfigPages(pages));
        EXPECT_EQ(fixed, pages);
    }
}

// Reader information of the reader type in force keeps both images, their
// bytes, valid and modified pages; another type clears them.
TEST_F(ReaderConfig, ReaderInfoOfTheSameTypeLeavesTheImagesAlone) {
    ASSERT_EQ(0, base_->setReaderType(84));
    for (bool eeprom : {false, true}) {
        ConfigMemory& image = base_->getConfigMemory(eeprom);
        // Two bytes are enough to recognise the page later; the checks below look at these alone.
        ASSERT_TRUE(image.putPage(2, {0xA5, 0x5A}));
        image.setPageValid(2);
        image.modifiedPages.insert(2);
    }
    ReaderInfo info;
    info.rfcFw.isRead = true;
    info.rfcFw.readerTypeLow = 84;
    base_->setReaderInfo(info);
    EXPECT_EQ(84u, base_->getReaderType());
    for (bool eeprom : {false, true}) {
        SCOPED_TRACE(eeprom ? "EEPROM" : "RAM");
        const ConfigMemory& image = base_->getConfigMemory(eeprom);
        Bytes page;
        ASSERT_TRUE(image.getPage(2, page));
        EXPECT_EQ(0xA5, page[0]);
        EXPECT_EQ(0x5A, page[1]);
        EXPECT_EQ(std::set<uint32_t>({2}), image.modifiedPages);
    }
    // Type 85 differs from the type in force, so the same call now has to drop the valid and
    // modified marks of both images.
    info.rfcFw.readerTypeLow = 85;
    base_->setReaderInfo(info);
    EXPECT_EQ(85u, base_->getReaderType());
    for (bool eeprom : {false, true}) {
        SCOPED_TRACE(eeprom ? "EEPROM" : "RAM");
        const ConfigMemory& image = base_->getConfigMemory(eeprom);
        EXPECT_TRUE(image.validPages.empty());
        EXPECT_TRUE(image.modifiedPages.empty());
    }
}

// Saving and loading move the images to and from a file only.
TEST_F(ReaderConfig, ConfigurationFileSendsNoCommand) {
    // TempDir() ends with a path separator, so the file name can be appended directly.
    const std::string file = ::testing::TempDir() + "readerConfigFile.xml";
    ASSERT_EQ(0, base_->setReaderType(84));
    KELM::CustomXmlData data;
    EXPECT_EQ(0, base_->serializeToFile(file, data));
    EXPECT_EQ(0, base_->getLastResult());
    // Loads the file that the call above has just written, so the order of the two matters.
    EXPECT_EQ(0, base_->deserializeFromFile(file, data));
    EXPECT_EQ(-514, base_->deserializeFromFile(file + ".absent", data));
    EXPECT_EQ(-514, base_->getLastResult());
    EXPECT_TRUE(sent().empty());
    std::remove(file.c_str());
}

// A complete read is one series of exchanges: another thread's command
// comes before or after it, never between two of its pages.
TEST_F(ReaderConfig, CompleteReadIsNotInterleavedWithOtherCommandsThreads) {
    ASSERT_EQ(0, base_->setReaderType(84));
    base_->setRdCfgInfo(permissions(64, range(0, 63)));
    sim_.onCommand(0x69, [](const sim::Request&) { return sim::Bytes{0x69, 0x00}; });
    // The other thread issues 20 RF resets on the same ReaderBase while this thread reads all 64
    // pages.
    testsupport::JoiningThread other([this] {
        for (int i = 0; i < 20; ++i) EXPECT_EQ(0, base_->rfReset());
    });
    EXPECT_EQ(0, base_->readCompleteConfiguration(false));
    // Has to come before the requests are collected, otherwise some of the 20 resets could be
    // missing from the list.
    other.join();
    const std::vector<Bytes> requests = sent();
    // 64 page reads and 20 resets; that the sum equals the reader type is a coincidence.
    ASSERT_EQ(84u, requests.size());
    size_t first = requests.size(), last = 0;
    for (size_t i = 0; i < requests.size(); ++i)
        if (requests[i][0] == 0x80) {
            first = std::min(first, i);
            last = i;
        }
    // 64 reads in a row span 63 positions, for example from index 5 to 68. A single reset between
    // two pages would make it 64.
    EXPECT_EQ(63u, last - first);
}

}  // namespace
