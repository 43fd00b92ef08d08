// The message records of the engine and their posting: what each type
// writes to the update log and what reaches the queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FwUpdateMessenger.h"

namespace {

using KELM::FwUpdateMessage;
using KELM::Internal::FwUpdateMessenger;
namespace FwMsgId = KELM::Internal::FwMsgId;

// Compares six fields, so a number that strays into a record that should not carry it is noticed.
// The checks are EXPECT, so one mismatch does not hide the others. A failure points into this
// function, which is why callers that loop set a SCOPED_TRACE to tell the rows apart.
void expectRecord(const FwUpdateMessage& m, int type, int id, int current, int total, int errorCode,
                  const std::string& text) {
    EXPECT_EQ(type, m.type);
    EXPECT_EQ(id, m.id);
    EXPECT_EQ(current, m.current);
    EXPECT_EQ(total, m.total);
    EXPECT_EQ(errorCode, m.errorCode);
    EXPECT_EQ(text, m.text);
}

TEST(FwMessages, EventIdsAndTheirTexts) {
    const std::pair<int, std::string> cases[] = {
        {1, "Update started"},
        {2, "Update finished"},
        {3, "Verify started"},
        {4, "Verify finished"},
        {5, "Summary begin"},
        {6, "Summary end"},
        {7, "Connect started"},
        {8, "Connect finished"},
        {9, "Detect serial started"},
        {10, "Detect serial finished"},
        {15, "Busy: Waiting..."},
        {16, "Waiting for reconnect..."},
        {20, "Start the flash loader of the reader..."},
        {21, "Activate file upload..."},
        {22, "Delete flash..."},
        {23, "Upload and flash image data..."},
        {24, std::string("Update process must be cancelled.\nThe Reader may not work after power-up.\n"
                         "Please get in contact with ") +
                 FwUpdateMessenger::kSupportAddress},
        {25, "Reset target..."},
        {26, "Upload ready"},
        {27, "Reboot reader..."},
        {31, "I M P O R T A N T   N O T E !\nDue to the significant Firmware Version step,\n"
             "all Configuration Parameters of the Reader are set\nto factory default values.\n"
             "The Reader was reset with command CPU-Reset."},
        {50, "Please press trigger button to continue..."},
        {51, "Please press power on/off button to continue..."},
    };
    for (const auto& [id, text] : cases) {
        SCOPED_TRACE(id);
        // An event is a type 1 record that carries only its id and text; the three numbers stay 0.
        expectRecord(FwUpdateMessenger::event(id), 1, id, 0, 0, 0, text);
    }
    // The row of id 24 is built from this same constant, so it would pass with an empty one too.
    // This line at least demands something with an '@' in it.
    EXPECT_NE(std::string::npos, std::string(FwUpdateMessenger::kSupportAddress).find('@'));
    // The table uses plain numbers; these three lines tie the named ids to them, at the first, a
    // middle and the last value.
    EXPECT_EQ(1, FwMsgId::UpdateStarted);
    EXPECT_EQ(24, FwMsgId::UpdateCancelled);
    EXPECT_EQ(51, FwMsgId::PressPowerButton);

    // No other id has a text; its record is one that posting discards.
    for (int id : {0, -1, 11, 14, 17, 28, 30, 32, 52, 1000}) {
        // The ids tried lie below the range, in its gaps (11, 14, 17, 28, 30, 32) and above it.
        SCOPED_TRACE(id);
        EXPECT_EQ("", FwUpdateMessenger::eventText(id));
        // An unknown id gives type 0 and drops the id as well: event(11) has id 0, not 11, in its
        // record.
        expectRecord(FwUpdateMessenger::event(id), 0, 0, 0, 0, 0, "");
    }
}

// Each row: the posted record, the log line it writes (none when it is
// neither logged nor queued). The queue receives each queued record as posted.
TEST(FwMessages, PostingTable) {
    // Type 4 normally carries text alone. The id 9 and the current 3 must come out of the queue
    // unchanged, while the log line is still just the text.
    FwUpdateMessage odd;  // numbers where the type has none: posted unchanged
    odd.type = 4;
    odd.id = 9;
    odd.current = 3;
    odd.text = "Connected";
    // Types just outside 1 to 5, each with a text, so that it is the type and not an empty text
    // that gets them discarded.
    FwUpdateMessage type0, type6, typeMinus1;
    type0.text = "zero";
    type6.type = 6;
    type6.text = "six";
    typeMinus1.type = -1;
    typeMinus1.text = "minus";
    struct Row {
        FwUpdateMessage message;
        bool queued;
        std::string logLine;
    };
    // An empty logLine means two things: with queued true, as for info(""), an empty line is
    // written; with queued false, no line at all. A negative packet number logs the same start
    // line as packet 0.
    const std::vector<Row> rows = {
        {FwUpdateMessenger::event(FwMsgId::UpdateStarted), true, "Update started"},
        {FwUpdateMessenger::controllerProgress("RFC", 1, 2), true, "Controller RFC (1 of 2)"},
        {FwUpdateMessenger::controllerProgress("Boot Loader", 2, 2), true, "Controller Boot Loader (2 of 2)"},
        {FwUpdateMessenger::packetProgress(0, 57), true, "Start image upload: 57 packets"},
        {FwUpdateMessenger::packetProgress(1, 57), true, "Packet 1 of 57 done"},
        {FwUpdateMessenger::packetProgress(57, 57), true, "Packet 57 of 57 done"},
        {FwUpdateMessenger::packetProgress(-3, 57), true, "Start image upload: 57 packets"},
        {FwUpdateMessenger::info(FwUpdateMessenger::kConnectedText), true, "Connected"},
        {FwUpdateMessenger::info(FwUpdateMessenger::kUnexpectedStatusText), true,
         "Unexpected reader status. Please contact VARQ support.\nKeep the log file of this firmware update."},
        {FwUpdateMessenger::info(""), true, ""},
        {FwUpdateMessenger::error(-433, "Reconnect timeout"), true, "Reconnect timeout"},
        {odd, true, "Connected"},
        {type0, false, ""},
        {type6, false, ""},
        {typeMinus1, false, ""},
        {FwUpdateMessenger::event(12), false, ""},
    };

    FwUpdateMessenger messenger;
    std::vector<std::string> log;
    std::vector<FwUpdateMessage> expected;
    std::vector<std::string> expectedLog;
    for (const Row& row : rows) {
        // Every row goes through one messenger and one log, so a discarded record that wrote a
        // line, even an empty one, would make the log longer than expected.
        messenger.postMessage(row.message, [&log](const std::string& line) { log.push_back(line); });
        if (!row.queued) continue;
        expected.push_back(row.message);
        expectedLog.push_back(row.logLine);
    }
    EXPECT_EQ(expectedLog, log);
    // Twelve of the sixteen rows are queued. The count must match before the pops, since popping
    // an empty queue gives a default record instead of failing.
    ASSERT_EQ(expected.size(), messenger.messageCount());
    for (const FwUpdateMessage& m : expected) {
        const FwUpdateMessage got = messenger.popMessage();
        SCOPED_TRACE(m.text);
        expectRecord(got, m.type, m.id, m.current, m.total, m.errorCode, m.text);
    }
    // The records of types 2 to 5 carry only their own numbers.
    expectRecord(FwUpdateMessenger::controllerProgress("RFC", 1, 2), 2, 0, 1, 2, 0, "RFC");
    // The packet record has no text of its own; the wording seen in the log is made when it is
    // posted.
    expectRecord(FwUpdateMessenger::packetProgress(5, 57), 3, 0, 5, 57, 0, "");
    expectRecord(FwUpdateMessenger::info("x"), 4, 0, 0, 0, 0, "x");
    expectRecord(FwUpdateMessenger::error(-433, "Reconnect timeout"), 5, 0, 0, 0, -433, "Reconnect timeout");

    // An empty queue gives the default record; posting without a log
    // writer still queues.
    expectRecord(messenger.popMessage(), 0, 0, 0, 0, 0, "");
    // The null log writer must be skipped and not called, for an empty std::function throws when
    // called.
    messenger.postMessage(FwUpdateMessenger::event(FwMsgId::UpdateFinished), nullptr);
    messenger.postMessage(FwUpdateMessenger::event(FwMsgId::SummaryEnd), nullptr);
    EXPECT_EQ(2u, messenger.messageCount());
    messenger.clearMessages();
    EXPECT_EQ(0u, messenger.messageCount());
    expectRecord(messenger.popMessage(), 0, 0, 0, 0, 0, "");
}

// Without a delivery thread the messages accumulate, and the destructor
// frees them (the sanitizers see a leak otherwise).
TEST(FwMessages, QueueWithoutDeliveryKeepsEverything) {
    FwUpdateMessenger messenger;
    // pushMessage is used directly here, so no log line is involved.
    for (int i = 1; i <= 1000; ++i) messenger.pushMessage(FwUpdateMessenger::packetProgress(i, 1000));
    EXPECT_EQ(1000u, messenger.messageCount());
    messenger.stop();  // no thread: changes nothing
    EXPECT_EQ(1000u, messenger.messageCount());
    // The oldest message comes out first, which leaves 999.
    EXPECT_EQ(1, messenger.popMessage().current);
    // Starting without a listener reports success but must not use up messages: the 999 are still
    // there afterwards.
    EXPECT_EQ(0, messenger.start(nullptr));
    EXPECT_EQ(999u, messenger.messageCount());
}

}  // namespace
