// The operation groups of a reader module: the queue accessors of the seven
// groups whose queues the reader fills, the notification and logging
// operations, and the lines they write into the reader's log.
//
// The logger reads its configuration once per process, before the first
// reader is created; ctest runs each test in a process of its own, and a
// log test that finds the configuration read before it skips.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IntRdrBase.h"
#include "KelmAppLogParam.h"
#include "KelmLogger.h"
#include "ReaderModule.h"
#include "kelmLogFile.h"
#include "quirn.h"

namespace {

using KELM::ReaderModule;
using KELM::Internal::ReaderBase;
using KELM::Logger::KelmLogger;

// Fills the queues directly through the ReaderBase behind a module, so no reader has to be
// connected, and reads them back through the public group accessors. One table of callables, a row
// per queue, lets a single test body run all the groups. The log tests have two phases: calls are
// made in an inner scope while a LogFile holds the configuration, then the module is destroyed and
// the written lines are filtered by group and operation and matched against patterns. The LogFile
// must therefore exist before the module. Failures are provoked by deleting the module's handle in
// the communication library, after which calls report -5002.
constexpr int kUnknownReader = -5002;

// The cast is unchecked, so it holds only as long as the pointer from privateInterface refers to a
// ReaderBase. The tests use the reference while the module is alive and do not own what it refers
// to.
ReaderBase& baseOf(ReaderModule& module) { return *static_cast<ReaderBase*>(module.privateInterface()); }

// Queue is an EventQueue of owning pointers to Item or a RecordQueue of Item.
template <typename Item, typename Queue, typename Mark>
void pushItem(Queue& queue, Mark mark) {
    // The item stays writable until mark has set its field; after that it is moved into a pointer
    // to const, the form in which the queue takes it.
    auto item = std::make_unique<Item>();
    mark(*item);
    std::unique_ptr<const Item> entry = std::move(item);
    // A unique_ptr cannot be copied, so push has to work on entry itself. Do not read entry after
    // this call.
    queue.push(entry);
}

// One group's queue: how the reader core fills it with an item marked id,
// and the group's five accessors; pop gives the mark of the item taken, -1
// for none.
struct GroupCase {
    // Shown in failure traces, and also compared with "Hm" to leave that row out of the 32-bit
    // check. Renaming that row would switch the check on for it.
    const char* name;
    // The maximum a newly created module must report before any setMax.
    size_t defaultMax;
    std::function<void(ReaderBase&, int id)> push;
    std::function<void(ReaderModule&)> clear;
    // Takes size_t for all rows so that one test body fits them; the Hm row narrows the value to
    // unsigned, which is harmless for the small maxima it is given.
    std::function<void(ReaderModule&, size_t)> setMax;
    std::function<size_t(ReaderModule&)> max;
    std::function<size_t(ReaderModule&)> count;
    // As -1 stands for an empty queue, no item may be marked -1. The test uses the ids 1 to 5.
    std::function<int(ReaderModule&)> pop;
};

// The callables take the base or the module as a parameter and capture neither, so one table
// serves a new module per row. A further queue needs a row here whose push and pop use the same
// field for the mark.
std::vector<GroupCase> groupCases() {
    return {
        {"Async", 1000,
         [](ReaderBase& b, int id) {
             KELM::Internal::EventInfo info;
             // The type must differ from EventNone, because the pop of this row takes EventNone to
             // mean that the queue was empty.
             info.type = KELM::EventBrm;
             info.state = id;
             info.command = 0x22;
             b.eventInfoQueue.push(info);
         },
         [](ReaderModule& m) { m.async.clearEvent(); }, [](ReaderModule& m, size_t n) { m.async.setMaxEventCount(n); },
         [](ReaderModule& m) { return m.async.maxEventCount(); }, [](ReaderModule& m) { return m.async.eventCount(); },
         [](ReaderModule& m) {
             // The id travels in the state. The command is not asked for, which also exercises
             // popEvent with one null pointer.
             int state = 0;
             return m.async.popEvent(&state, nullptr) == KELM::EventNone ? -1 : state;
         }},
        {"Brm", 10000,
         [](ReaderBase& b, int id) {
             pushItem<KELM::BrmItem>(b.brmItemQueue, [id](KELM::BrmItem& i) { i.trType = id; });
         },
         [](ReaderModule& m) { m.brm.clearQueue(); }, [](ReaderModule& m, size_t n) { m.brm.setQueueMaxItemCount(n); },
         [](ReaderModule& m) { return m.brm.queueMaxItemCount(); },
         [](ReaderModule& m) { return m.brm.queueItemCount(); },
         [](ReaderModule& m) {
             const auto item = m.brm.popItem();
             return item ? item->trType : -1;
         }},
        {"TagEvent", 10000,
         [](ReaderBase& b, int id) {
             pushItem<KELM::TagEventItem>(b.tagEventQueue, [id](KELM::TagEventItem& i) { i.trType = id; });
         },
         [](ReaderModule& m) { m.tagEvent.clearQueue(); },
         [](ReaderModule& m, size_t n) { m.tagEvent.setQueueMaxItemCount(n); },
         [](ReaderModule& m) { return m.tagEvent.queueMaxItemCount(); },
         [](ReaderModule& m) { return m.tagEvent.queueItemCount(); },
         [](ReaderModule& m) {
             const auto item = m.tagEvent.popItem();
             return item ? item->trType : -1;
         }},
        {"Diagnostic", 100,
         [](ReaderBase& b, int id) {
             // The year of the date serves as the mark, as the pop below reads the same field; it
             // need not be a plausible year.
             pushItem<KELM::DiagEventItem>(b.diagEventQueue, [id](KELM::DiagEventItem& i) { i.dateTime.year = id; });
         },
         [](ReaderModule& m) { m.diagnostic.clearQueue(); },
         [](ReaderModule& m, size_t n) { m.diagnostic.setQueueMaxItemCount(n); },
         [](ReaderModule& m) { return m.diagnostic.queueMaxItemCount(); },
         [](ReaderModule& m) { return m.diagnostic.queueItemCount(); },
         [](ReaderModule& m) {
             const auto item = m.diagnostic.popItem();
             return item ? item->dateTime.year : -1;
         }},
        {"IO", 100,
         [](ReaderBase& b, int id) {
             // inputState is unsigned, so the id is cast here and cast back in pop. The small
             // positive ids survive both casts unchanged.
             pushItem<KELM::InputEventItem>(
                 b.inputEventQueue, [id](KELM::InputEventItem& i) { i.inputState = static_cast<uint32_t>(id); });
         },
         [](ReaderModule& m) { m.io.clearInQueue(); }, [](ReaderModule& m, size_t n) { m.io.setInQueueMaxItemCount(n); },
         [](ReaderModule& m) { return m.io.inQueueMaxItemCount(); },
         [](ReaderModule& m) { return m.io.inQueueItemCount(); },
         [](ReaderModule& m) {
             const auto item = m.io.popInItem();
             return item ? static_cast<int>(item->inputState) : -1;
         }},
        {"Hm", 100,
         [](ReaderBase& b, int id) {
             pushItem<KELM::TagItem>(b.tagItemQueue, [id](KELM::TagItem& i) { i.trType = id; });
         },
         [](ReaderModule& m) { m.hm.clearQueue(); },
         [](ReaderModule& m, size_t n) { m.hm.setQueueMaxItemCount(static_cast<unsigned>(n)); },
         [](ReaderModule& m) { return m.hm.queueMaxItemCount(); },
         [](ReaderModule& m) { return m.hm.queueItemCount(); },
         [](ReaderModule& m) {
             const auto item = m.hm.popItem();
             return item ? item->trType : -1;
         }},
        {"Log", 50000,
         [](ReaderBase& b, int id) {
             // This queue holds text, so the id is stored as decimal digits: 4 becomes "4", and
             // pop turns it back with stoi.
             std::unique_ptr<const std::string> line = std::make_unique<const std::string>(std::to_string(id));
             b.logLineQueue.push(line);
         },
         [](ReaderModule& m) { m.log.clearQueue(); }, [](ReaderModule& m, size_t n) { m.log.setQueueMaxItemCount(n); },
         [](ReaderModule& m) { return m.log.queueMaxItemCount(); },
         [](ReaderModule& m) { return m.log.queueItemCount(); },
         [](ReaderModule& m) {
             const auto line = m.log.popItem();
             // stoi throws on text that does not start with a number, so this row relies on the
             // queue holding nothing but the pushed ids.
             return line ? std::stoi(*line) : -1;
         }},
    };
}

TEST(GroupQueues, AccessorsOfEveryGroup) {
    for (const GroupCase& g : groupCases()) {
        SCOPED_TRACE(g.name);
        // A new module per row gives each group its default maximum and an empty queue, whatever
        // the row before has set.
        ReaderModule module(KELM::BiDirectional);
        ReaderBase& base = baseOf(module);
        // Both ends are included: pushIds(1, 5) pushes five items, the oldest marked 1.
        const auto pushIds = [&](int from, int to) {
            for (int id = from; id <= to; ++id) g.push(base, id);
        };

        EXPECT_EQ(g.defaultMax, g.max(module));
        EXPECT_EQ(0u, g.count(module));
        EXPECT_EQ(-1, g.pop(module));

        // A lower maximum keeps the newest items at once; a higher one
        // removes nothing.
        pushIds(1, 5);
        EXPECT_EQ(5u, g.count(module));
        // Raising the maximum to 20 must leave the five items alone; the step to 2 that follows
        // has to drop 1, 2 and 3 at once, without waiting for the next push.
        g.setMax(module, 20);
        EXPECT_EQ(5u, g.count(module));
        g.setMax(module, 2);
        EXPECT_EQ(2u, g.max(module));
        EXPECT_EQ(2u, g.count(module));
        // The items left are 4 and 5, and they come out oldest first.
        EXPECT_EQ(4, g.pop(module));
        EXPECT_EQ(5, g.pop(module));
        EXPECT_EQ(-1, g.pop(module));

        // Pushes beyond the maximum drop the oldest.
        g.setMax(module, 3);
        // With room for three, pushing 1 to 5 leaves 3, 4 and 5. Taking 3 then leaves two items,
        // so the clear below has something to remove.
        pushIds(1, 5);
        EXPECT_EQ(3u, g.count(module));
        EXPECT_EQ(3, g.pop(module));

        // Clearing removes the items but keeps the maximum of 3. The second clear runs on an empty
        // queue and must do no harm.
        g.clear(module);
        EXPECT_EQ(0u, g.count(module));
        EXPECT_EQ(3u, g.max(module));
        g.clear(module);
        EXPECT_EQ(-1, g.pop(module));

        // Maximum 0 empties the queue and keeps nothing pushed later.
        pushIds(1, 2);
        // Two items are in the queue at this point, so the drop to 0 is tested on a queue that is
        // not empty.
        g.setMax(module, 0);
        EXPECT_EQ(0u, g.count(module));
        pushIds(3, 4);
        EXPECT_EQ(0u, g.count(module));
        EXPECT_EQ(-1, g.pop(module));
        EXPECT_EQ(0u, g.max(module));

        // A maximum beyond the queue's 32 bits is clamped, never cut: 1 << 32
        // would otherwise become 0 and drop every later item. (The host-mode
        // group takes its maximum as unsigned int.)
        if (sizeof(size_t) > 4 && std::string(g.name) != "Hm") {
            // 1 << 32 is 4294967296, one more than 32 bits hold, and must read back as 4294967295.
            // The two pushes afterwards show that the queue still keeps items.
            g.setMax(module, static_cast<size_t>(1) << 32);
            EXPECT_EQ(0xFFFFFFFFu, g.max(module));
            pushIds(1, 2);
            EXPECT_EQ(2u, g.count(module));
        }
    }
}

TEST(GroupAsync, PopEventStoresTheNoticeOrZerosWhenEmpty) {
    ReaderModule module(KELM::BiDirectional);
    // The starting values 7 and 9 differ from 0, so the checks below prove that popEvent
    // overwrites both variables even when there is no notice.
    int state = 7;
    uint8_t command = 9;
    EXPECT_EQ(KELM::EventNone, module.async.popEvent(&state, &command));
    EXPECT_EQ(0, state);
    EXPECT_EQ(0, command);
    EXPECT_EQ(KELM::EventNone, module.async.popEvent(nullptr, nullptr));

    KELM::Internal::EventInfo info;
    info.type = KELM::EventTagEvent;
    // A negative state must come through with its sign, next to a command byte that has its own
    // output.
    info.state = -102;
    info.command = 0x2B;
    baseOf(module).eventInfoQueue.push(info);
    EXPECT_EQ(KELM::EventTagEvent, module.async.popEvent(&state, &command));
    EXPECT_EQ(-102, state);
    EXPECT_EQ(0x2B, command);
}

TEST(GroupBrm, AcknowledgementSwitchSetsTheReadersFlag) {
    ReaderModule module(KELM::BiDirectional);
    // The reference is bound once to the flag inside the reader, so each load sees what the switch
    // has just stored. The first check fixes the default as off.
    std::atomic<bool>& flag = baseOf(module).ackBrmEvent22;
    EXPECT_FALSE(flag.load());
    module.brm.setSendAcknowlegdeToBrmEvent_0x22(true);
    EXPECT_TRUE(flag.load());
    module.brm.setSendAcknowlegdeToBrmEvent_0x22(false);
    EXPECT_FALSE(flag.load());
}

TEST(GroupLog, QueueOutputCarriesAppendedTextsUntilStopped) {
    ReaderModule module(KELM::BiDirectional);
    const int handle = module.privateInterface()->readerHandle();
    ASSERT_EQ(0, module.log.startLogging(KELM::AppLoggingParam::createQueueLogger()));
    module.log.appendLogMessage("abc");
    ASSERT_EQ(1u, module.log.queueItemCount());
    const auto line = module.log.popItem();
    ASSERT_TRUE(line);
    // regex_match must cover the whole line: the source is the word APP with the module's handle
    // directly behind it, and the appended text ends the line with nothing after it.
    EXPECT_TRUE(std::regex_match(*line, std::regex("^.* :: QUIRN APP" + std::to_string(handle) + " TID=.* :: abc$")))
        << *line;

    // The queue is already empty, its one line having been taken above, so a count of 0 after the
    // next append proves that "def" was not queued.
    ASSERT_EQ(0, module.log.stopLogging());
    module.log.appendLogMessage("def");
    EXPECT_EQ(0u, module.log.queueItemCount());
}

// Operations that register with the communication library, for a reader it
// does not know: each reports the library's error, also as the last result.
TEST(GroupControl, UnknownReaderIsReported) {
    ReaderModule module(KELM::BiDirectional);
    ReaderBase& base = baseOf(module);
    // Removes the handle from the library while the module object lives on, so the calls below
    // reach the library with a handle it no longer knows.
    ASSERT_EQ(0, QUIRN_Delete(base.readerHandle()));
    struct Case {
        const char* what;
        std::function<int()> call;
    };
    const Case cases[] = {
        {"startNotification", [&] { return module.async.startNotification(nullptr); }},
        {"stopNotification", [&] { return module.async.stopNotification(); }},
        {"startLogging", [&] { return module.log.startLogging(KELM::AppLoggingParam::createQueueLogger()); }},
        {"stopLogging", [&] { return module.log.stopLogging(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before each call; otherwise the -5002 of the row before would satisfy the
        // last-result check.
        base.setLastResult(0);
        EXPECT_EQ(kUnknownReader, c.call());
        EXPECT_EQ(kUnknownReader, base.getLastResult());
    }
    // Appending reports nothing and leaves the last result alone.
    base.setLastResult(0);
    module.log.appendLogMessage("lost");
    EXPECT_EQ(0, base.getLastResult());
}

// ---- lines in the reader's log

using logtest::joined;
using logtest::LogFile;

// The lines the groups wrote.
std::vector<std::string> groupLines(const LogFile& log) {
    // The blank before KELM and the :: behind the group name keep lines from other parts of the
    // library out. Hm is not in the list, so its lines would be dropped here.
    const std::regex group(" KELM::(Async|Brm|TagEvent|Diagnostic|IO|Log)::");
    std::vector<std::string> out;
    for (const std::string& line : log.lines())
        if (std::regex_search(line, group)) out.push_back(line);
    return out;
}

// The log lines of one operation, e.g. "IO::popInItem".
std::vector<std::string> linesOf(const std::vector<std::string>& lines, const std::string& operation) {
    // The colon after the operation, followed by a source line number in the log, ends the name,
    // so an operation whose name merely begins the same way is not picked up.
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (line.find(" KELM::" + operation + ":") != std::string::npos) out.push_back(line);
    return out;
}

std::string escaped(const std::string& text) {
    // Puts a backslash before each character with a meaning in a pattern, $& being the character
    // found, so that messages are compared literally.
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

TEST(GroupLines, EntryAndErrorLinesOfTheFrame) {
    // Must stand before the module is created, as the logger takes its configuration at that
    // moment.
    LogFile log("logapi=on");
    std::ostringstream tid;
    tid << std::this_thread::get_id();
    // The handle, the thread id and the listener live outside the inner scope because the patterns
    // built after the module is gone still need them.
    int handle = 0;
    KELM::IReaderListener listener;
    {
        ReaderModule module(KELM::BiDirectional);
        if (baseOf(module).getLogger()->logFlags() != KelmLogger::kLogApi)
            GTEST_SKIP() << "the logger configuration was read before";
        handle = module.privateInterface()->readerHandle();
        // The queue is empty for this call and holds one item for the next popInItem, which gives
        // the two different messages expected later, in this order.
        module.io.popInItem();
        pushItem<KELM::InputEventItem>(baseOf(module).inputEventQueue, [](KELM::InputEventItem&) {});
        module.io.popInItem();
        module.io.setInQueueMaxItemCount(7);
        module.io.inQueueMaxItemCount();
        module.io.inQueueItemCount();
        module.io.clearInQueue();
        module.async.clearEvent();
        KELM::Internal::EventInfo info;
        info.type = KELM::EventTagEvent;
        info.state = 0x93;
        info.command = 0x2B;
        baseOf(module).eventInfoQueue.push(info);
        module.async.popEvent(nullptr, nullptr);
        module.async.popEvent(nullptr, nullptr);
        module.brm.setSendAcknowlegdeToBrmEvent_0x22(true);
        EXPECT_EQ(0, module.async.startNotification(nullptr));
        EXPECT_EQ(0, module.async.stopNotification());
        // From here on the library rejects the handle, so the next two calls produce an entry line
        // and an error line each.
        QUIRN_Delete(handle);
        EXPECT_EQ(kUnknownReader, module.async.startNotification(&listener));
        EXPECT_EQ(kUnknownReader, module.log.startLogging(KELM::AppLoggingParam()));
    }
    const std::vector<std::string> lines = groupLines(log);
    const std::string all = joined(lines);
    const std::string rh = "^.* :: KELM RH=" + std::to_string(handle);
    const auto entry = [&](const std::string& operation, const std::string& message) {
        // The digits behind the operation are matched as any number, so moving code in the
        // library's sources does not break the patterns.
        return std::regex(rh + " TID=" + tid.str() + " KELM::" + operation + ":[0-9]+ :: " + escaped(message) + "$");
    };
    const auto expectLines = [&](const std::string& operation, const std::vector<std::regex>& expected) {
        const std::vector<std::string> got = linesOf(lines, operation);
        // A fatal failure leaves only this lambda, so the other operations are still checked. It
        // also keeps the loop below from indexing past the shorter list.
        ASSERT_EQ(expected.size(), got.size()) << operation << "\n" << all;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(std::regex_match(got[i], expected[i])) << got[i];
    };

    // Accessors: one entry line each, the message after the queue step.
    expectLines("IO::popInItem", {entry("IO::popInItem", "Queue is empty"), entry("IO::popInItem", "Next item")});
    expectLines("IO::setInQueueMaxItemCount", {entry("IO::setInQueueMaxItemCount", "MaxCount=7")});
    expectLines("IO::inQueueMaxItemCount", {entry("IO::inQueueMaxItemCount", "MaxCount=7")});
    expectLines("IO::inQueueItemCount", {entry("IO::inQueueItemCount", "Count=0")});
    expectLines("IO::clearInQueue", {entry("IO::clearInQueue", "")});
    expectLines("Async::clearEvent", {entry("Async::clearEvent", "Clear queue")});
    // The state is logged in decimal, 0x93 as 147, and the command in lower-case hexadecimal. The
    // second line comes from the call that found the queue empty.
    expectLines("Async::popEvent", {entry("Async::popEvent", "Type=3 State=147 Command=0x2b"),
                                    entry("Async::popEvent", "Type=-1 State=0 Command=0x0")});
    expectLines("Brm::setSendAcknowlegdeToBrmEvent_0x22", {});

    // Control calls: no OK line after success; after a failure the error
    // line, without thread id, two blanks before ERROR, the result's text.
    std::ostringstream address;
    address << static_cast<const void*>(&listener);
    const std::regex startError(rh + " KELM::Async::startNotification:[0-9]+  ERROR :: LibError=-5002: .*$");
    // Two calls give three lines: the successful one with a null listener, then the entry of the
    // failing one, then its error.
    expectLines("Async::startNotification", {entry("Async::startNotification", "listener ptr=0"),
                                             entry("Async::startNotification", "listener ptr=" + address.str()),
                                             startError});
    EXPECT_EQ(0u, address.str().rfind("0x", 0)) << address.str();
    expectLines("Async::stopNotification", {entry("Async::stopNotification", "")});
    expectLines("Log::startLogging",
                {entry("Log::startLogging", "LogToQueue=off:LogToFile=:LogToUdp="),
                 std::regex(rh + " KELM::Log::startLogging:[0-9]+  ERROR :: LibError=-5002: .*$")});
}

TEST(GroupLines, OnlyErrorLinesWithLogErrorAlone) {
    LogFile log("logerror=on");
    {
        ReaderModule module(KELM::BiDirectional);
        if (baseOf(module).getLogger()->logFlags() != KelmLogger::kLogError)
            GTEST_SKIP() << "the logger configuration was read before";
        // This call and those down to startNotification succeed, so with only error logging on
        // they must leave no line. The stopNotification after the handle is deleted supplies the
        // single one.
        module.brm.popItem();
        module.tagEvent.queueItemCount();
        module.diagnostic.setQueueMaxItemCount(5);
        module.async.popEvent(nullptr, nullptr);
        EXPECT_EQ(0, module.async.startNotification(nullptr));
        QUIRN_Delete(module.privateInterface()->readerHandle());
        EXPECT_EQ(kUnknownReader, module.async.stopNotification());
    }
    const std::vector<std::string> lines = groupLines(log);
    ASSERT_EQ(1u, lines.size()) << joined(lines);
    EXPECT_NE(std::string::npos, lines[0].find(" KELM::Async::stopNotification:")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find("  ERROR :: LibError=-5002: ")) << lines[0];
}

}  // namespace
