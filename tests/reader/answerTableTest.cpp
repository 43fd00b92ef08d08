// Every public call that hands reader data to the application, against
// answers of another amount than its request asked for: the simulated
// reader alters the next answer to the call's command (one byte less or
// more, one record or block less or more, a count one below or above the
// records that follow), and the call must not return 0 with data other than
// the unaltered answer's. A row names the alterations that the reader may
// give as a true answer, and why; those are not held against the call.
//
// One row per call, grouped by area, so that a call without a row is easy to
// see. Each group runs in both channel models on one connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "IntCfgMem.h"
#include "IntRdrBase.h"
#include "KelmCardInfo14443.h"
#include "KelmTagItem.h"
#include "ReaderModule.h"
#include "SmartCardSlot.h"
#include "Th14443_3_Infineon_MydMove.h"
#include "Th14443_3_NXP_MifarePlusSL2.h"
#include "Th14443_3_NXP_MifareUltralight.h"
#include "Th14443_4.h"
#include "Th14443_4_NXP_MifareDesfire.h"
#include "Th14443_4_NXP_MifareDesfire_SoftCrypto.h"
#include "Th14443_4_NXP_MifarePlusSL3.h"
#include "Th14443_Innovatron.h"
#include "Th15693.h"
#include "Th15693_Infineon.h"
#include "Th15693_NXP_IcodeDNA.h"
#include "Th15693_NXP_IcodeSLIX_S.h"
#include "Th15693_STM_M24LRxxER.h"
#include "Th15693_STM_ST25DVxxK.h"
#include "ThBase.h"
#include "ThEpcC1G2.h"
#include "modeCase.h"
#include "requestRig.h"
#include "simCard14443_4.h"
#include "simDesfire.h"
#include "simReader.h"
#include "simRequests.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Kind = sim::Alteration::Kind;
namespace req = sim::requests;
using readertest::ModeCase;

const ModeCase kModes[] = {
    {KELM::BiDirectional, sim::Mode::OnePort, "OnePort"},
    {KELM::UniDirectional, sim::Mode::TwoPort, "TwoPort"},
};

const Bytes kUid1 = {0xE0, 0x04, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44};
const Bytes kUid2 = {0xE0, 0x04, 0x01, 0x00, 0x55, 0x66, 0x77, 0x88};

std::string hex(const Bytes& bytes) {
    std::ostringstream out;
    out << std::hex;
    for (uint8_t b : bytes) out << (b < 16 ? "0" : "") << static_cast<int>(b);
    return out.str();
}

std::string text(const KELM::DateTime& dt) {
    std::ostringstream out;
    out << dt.year << '-' << dt.month << '-' << dt.day << ' ' << dt.hour << ':' << dt.minute << ':' << dt.second
        << '.' << dt.millisecond;
    return out.str();
}

// What a call handed over, as text to compare.
struct Outcome {
    int result = 0;
    std::string data;
};

class AnswerTable;

// One public call: the command its answer comes with, that answer's shape,
// the alterations the call must refuse and those a true reader may send.
struct Row {
    const char* call;
    sim::Alteration shape;  // request prefix, count and record of the unaltered answer
    std::vector<Kind> refused;
    std::map<Kind, const char*> harmless;  // kind -> why a reader may answer so
    std::function<Outcome(AnswerTable&)> run;
    // The outcome's data when nothing was handed over; null where a failed
    // call keeps the record of the last read that succeeded.
    const char* nothing = nullptr;
    // Where set, the result of every refused alteration: a parser that
    // takes exactly the amount asked fails even where the data it would
    // hand over is the unaltered answer's (bytes behind it).
    int refusal = 0;
};

class AnswerTable : public ::testing::TestWithParam<ModeCase> {
public:
    AnswerTable() : sim_(GetParam().simMode), module_(GetParam().mode) {}

    void SetUp() override {
        sim_.updateState([](sim::ReaderState& s) {
            s.field.iso15693 = {sim::Iso15693Tag::make(kUid1, 28, 4), sim::Iso15693Tag::make(kUid2, 28, 4)};
            s.field.iso14443a = sim::Iso14443ACard();
            s.field.mifarePlus = sim::MifarePlusCard();
            s.field.epc = sim::EpcTag();
            s.field.epc->responseBuffer = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
            s.diagModes[0x04] = {0x12, 0x34};
            s.diagModes[0x20] = {'F', 'W', ' ', 'O', 'K'};
        });
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim_.listenTcp());
        c.receiveTimeout = 500;
        ASSERT_EQ(0, module_.connect(c));
        ASSERT_EQ(0, module_.hm.inventory(true, KELM::InventoryParam()));
        for (unsigned i = 0; i < module_.hm.itemCount(); ++i) items_.push_back(module_.hm.tagItem(i));
    }
    void TearDown() override {
        module_.disconnect();
        sim_.stop();
    }

    KELM::Internal::ReaderBase& base() { return *static_cast<KELM::Internal::ReaderBase*>(module_.privateInterface()); }
    const KELM::TagItem& item(int trType, size_t nth = 0) {
        for (const KELM::TagItem& i : items_)
            if (i.trType == trType && nth-- == 0) return i;
        ADD_FAILURE() << "no transponder of type " << trType;
        static const KELM::TagItem none;
        return none;
    }
    template <typename T>
    std::unique_ptr<T> handler(const KELM::TagItem& of, uint32_t type = T::kTypeId) {
        std::unique_ptr<KELM::TagHandler::ThBase> th(base().createTagHandler(type, of, KELM::CardInfo14443()));
        T* const typed = dynamic_cast<T*>(th.get());
        if (typed == nullptr) {
            ADD_FAILURE() << "no handler of the type asked";
            return nullptr;
        }
        th.release();
        return std::unique_ptr<T>(typed);
    }

    // The MIFARE Plus card at the given security level, with sector 1
    // (blocks 4 to 7) open as after an authentication with its key A.
    void openSector1(uint8_t level) {
        sim_.updateState([level](sim::ReaderState& s) {
            s.field.mifarePlus->securityLevel = level;
            s.field.mifarePlus->authenticatedKey = 0x4002;
        });
    }

    // Each alteration of the row, after the unaltered answer's outcome.
    void check(const Row& row) {
        SCOPED_TRACE(row.call);
        const Outcome plain = row.run(*this);
        ASSERT_EQ(0, plain.result) << "the unaltered answer must succeed";
        std::vector<std::pair<Kind, bool>> kinds;
        for (Kind k : row.refused) kinds.emplace_back(k, true);
        for (const auto& [k, why] : row.harmless) kinds.emplace_back(k, false);
        for (const auto& [kind, mustRefuse] : kinds) {
            SCOPED_TRACE(sim::kindName(kind));
            sim::Alteration a = row.shape;
            a.kind = kind;
            sim_.alterNextAnswer(a);
            const Outcome altered = row.run(*this);
            ASSERT_TRUE(sim_.alterationApplied()) << "the call's answer was not altered";
            if (mustRefuse) {
                EXPECT_FALSE(altered.result == 0 && altered.data != plain.data)
                    << "returned 0 with other data: " << altered.data << "\nunaltered: " << plain.data;
                if (row.refusal != 0) {
                    EXPECT_EQ(row.refusal, altered.result);
                }
                // Vector outputs keep their stale marker, queues stay empty.
                if (altered.result != 0 && row.nothing != nullptr) {
                    EXPECT_EQ(row.nothing, altered.data);
                }
            }
            // After either, the next plain call reads as before.
            const Outcome again = row.run(*this);
            EXPECT_EQ(0, again.result);
            EXPECT_EQ(plain.data, again.data);
        }
    }

    // A write by a raw frame (0xBF) whose answer ends at the reader's status,
    // without the transponder's flags: the row's refusal, then the plain
    // answer succeeds again.
    void checkWithoutTransponderAnswer(const Row& row) {
        SCOPED_TRACE(std::string(row.call) + ", answered [BF 00]");
        sim_.onCommand(0xBF, [](const sim::Request&) { return Bytes{0xBF, 0x00}; });
        EXPECT_EQ(row.refusal, row.run(*this).result);
        sim_.onCommand(0xBF, {});
        EXPECT_EQ(0, row.run(*this).result);
    }

    sim::SimReader sim_;
    KELM::ReaderModule module_;
    std::vector<KELM::TagItem> items_;
};

sim::Alteration shape(Bytes request, size_t countAt = 0, size_t countBytes = 1, size_t recordBytes = 0,
                      size_t tailBytes = 0) {
    sim::Alteration a;
    a.request = std::move(request);
    a.countAt = countAt;
    a.countBytes = countBytes;
    a.recordBytes = recordBytes;
    a.tailBytes = tailBytes;
    return a;
}

// A write by a raw ISO 15693 frame (0xBF), whose answer is the
// transponder's [flags][CRC, 2 bytes]: one byte less is refused with
// refusal, one byte more is harmless.
// make gives the handler the write runs on.
template <typename Handler, typename Make>
Row rawFrameWrite(const char* call, Make make, std::function<int(Handler&)> write, int refusal) {
    return {call, shape({0xBF}), {Kind::ByteLess},
            {{Kind::ByteMore, "bytes behind the transponder's answer frame are not read"}},
            [make, write](AnswerTable& t) {
                auto th = make(t);
                return Outcome{th ? write(*th) : -1, ""};
            },
            nullptr, refusal};
}

const std::vector<Kind> kBytes = {Kind::ByteLess, Kind::ByteMore};
const std::vector<Kind> kAll = {Kind::ByteLess,  Kind::ByteMore,   Kind::RecordLess,
                                Kind::RecordMore, Kind::CountBelow, Kind::CountAbove};
const std::vector<Kind> kBlocks = {Kind::ByteLess, Kind::ByteMore, Kind::RecordLess, Kind::RecordMore};

const char* const kFewerRecords = "a read asks for at most this many; a reader with fewer records sends fewer";
const char* const kTrailerIgnored = "bytes behind the fields of a fixed layout are the reader's and not read";

// How many host commands with this command byte the reader has received.
size_t commandsOf(const sim::SimReader& sim, uint8_t command) {
    const std::vector<sim::Request> all = sim.commands();
    return static_cast<size_t>(std::count_if(all.begin(), all.end(), [command](const sim::Request& r) {
        return !r.payload.empty() && r.payload[0] == command;
    }));
}

// The data of a vector output, "-" while it holds the stale marker.
std::string vectorText(const Bytes& v) { return v == Bytes{0xEE} ? "-" : hex(v); }

// ---------------------------------------------------------------- reader information and diagnostics

TEST_P(AnswerTable, ReaderInformationAndDiagnostics) {
    const Row rows[] = {
        {"ReaderModule::readReaderInfo", shape({0x66, 0xFF}, 2, 1, 31),
         {Kind::ByteLess, Kind::ByteMore, Kind::CountBelow, Kind::CountAbove},
         {{Kind::RecordLess, "the all-modes read asks for every mode the reader has, which may be one fewer"},
          {Kind::RecordMore, "a mode sent twice fills its sub-record twice with the same data"}},
         [](AnswerTable& t) {
             const int r = t.module_.readReaderInfo();
             return Outcome{r, t.module_.info().getReport()};
         }},
        {"ReaderModule::readReaderIdentification", shape({0x2A}), {Kind::ByteLess},
         {{Kind::ByteMore, kTrailerIgnored}},
         [](AnswerTable& t) {
             const int r = t.module_.readReaderIdentification();
             const KELM::ReaderIdentification id = t.module_.identification();
             return Outcome{r, std::to_string(id.deviceId) + " " + id.scannerId + " " + text(id.dateTime)};
         }},
        {"Diagnostic::readReaderDiagnostic", shape({0x6E, 0xFF}, 2, 1, 31),
         {Kind::ByteLess, Kind::ByteMore, Kind::CountBelow, Kind::CountAbove},
         {{Kind::RecordLess, "the all-modes read asks for every mode the reader has, which may be one fewer"},
          {Kind::RecordMore, "a mode sent twice fills its sub-record twice with the same data"}},
         [](AnswerTable& t) {
             const int r = t.module_.diagnostic.readReaderDiagnostic();
             return Outcome{r, t.module_.diagnostic.data().getReport()};
         }},
        {"Rf::getNoiseLevel", shape({0x6D}), {Kind::ByteLess}, {{Kind::ByteMore, kTrailerIgnored}},
         [](AnswerTable& t) {
             KELM::NoiseLevel level;
             const int r = t.module_.rf.getNoiseLevel(level);
             return Outcome{r, std::to_string(level.minimum) + " " + std::to_string(level.average) + " " +
                                   std::to_string(level.maximum)};
         }},
        {"IO::getInput", shape({0x74}), {Kind::ByteLess}, {{Kind::ByteMore, kTrailerIgnored}},
         [](AnswerTable& t) {
             uint32_t input = 0xEEEE;
             const int r = t.module_.io.getInput(input);
             return Outcome{r, std::to_string(input)};
         }},
        {"Brm::readReaderBufferInfo", shape({0x31}), {Kind::ByteLess}, {{Kind::ByteMore, kTrailerIgnored}},
         [](AnswerTable& t) {
             KELM::BufferInfo info;
             const int r = t.module_.brm.readReaderBufferInfo(info);
             return Outcome{r, std::to_string(info.counter1) + " " + std::to_string(info.counter2) + " " +
                                   std::to_string(info.counter3)};
         }},
        {"TagEvent::readReaderBufferInfo", shape({0x31}), {Kind::ByteLess}, {{Kind::ByteMore, kTrailerIgnored}},
         [](AnswerTable& t) {
             KELM::BufferInfo info;
             const int r = t.module_.tagEvent.readReaderBufferInfo(info);
             return Outcome{r, std::to_string(info.counter1) + " " + std::to_string(info.counter2) + " " +
                                   std::to_string(info.counter3)};
         }},
        {"Clock::getSystemClock", shape({0x88}), {Kind::ByteLess}, {{Kind::ByteMore, kTrailerIgnored}},
         [](AnswerTable& t) {
             KELM::DateTime dt;
             const int r = t.module_.clock.getSystemClock(dt);
             return Outcome{r, text(dt)};
         }},
    };
    for (const Row& row : rows) check(row);
}

// ---------------------------------------------------------------- buffered and event records

// A record of each kind in the reader's buffer per UID, two by default; a
// read asks for two.
void fillBuffers(sim::ReaderState& s, const std::vector<Bytes>& uids = {kUid1, kUid2}) {
    req::BrmLayout layout;
    layout.byte1 = 0x61;  // transponder, time, date
    s.brmLayout = {layout.byte1};
    s.brmDataSets.clear();
    s.tagEvents.clear();
    s.diagEvents.clear();
    for (const Bytes& uid : uids) {
        req::BrmDataSet set;
        set.trType = 0x03;
        set.iddPart = uid;
        set.time = {10, 20, static_cast<uint16_t>(uid.back() * 100)};
        set.date = {2025, 6, 30};
        s.brmDataSets.push_back(req::brmDataSet(layout, set));
        req::TagEventRecord event;
        event.layout = 0x0007;
        event.date = {2025, 7, 1};
        event.time = {8, 9, static_cast<uint16_t>(uid.back())};
        event.trType = 0x00;
        event.trPart = req::trPart00(uid);
        s.tagEvents.push_back(req::tagEventRecord(event));
        req::DiagEventRecord diag;
        diag.layout = 0x07;
        diag.date = {2025, 8, 2};
        diag.time = {7, 6, static_cast<uint16_t>(uid.back())};
        diag.error.states = {0x01};
        diag.error.supported = {0x03};
        s.diagEvents.push_back(req::diagEventRecord(diag));
    }
}

template <typename Group, typename Describe>
std::string drain(Group& group, Describe describe) {
    std::string out;
    while (auto item = group.popItem()) out += describe(*item) + ";";
    return out;
}

TEST_P(AnswerTable, BufferedAndEventRecords) {
    sim_.updateState([](sim::ReaderState& s) { fillBuffers(s); });
    const size_t setBytes = sim_.state().brmDataSets.back().size();
    const size_t eventBytes = sim_.state().tagEvents.back().size();
    const size_t diagBytes = sim_.state().diagEvents.back().size();
    const Row rows[] = {
        {"Brm::readReaderBuffer", shape({0x22}, 3, 2, setBytes),
         {Kind::ByteLess, Kind::ByteMore, Kind::RecordMore, Kind::CountBelow, Kind::CountAbove},
         {{Kind::RecordLess, kFewerRecords}},
         [](AnswerTable& t) {
             t.module_.brm.clearQueue();
             const int r = t.module_.brm.readReaderBuffer(2);
             return Outcome{r, drain(t.module_.brm, [](const KELM::BrmItem& i) {
                                return hex(i.idd) + " " + text(i.dateTime);
                            })};
         }, ""},
        {"TagEvent::readReaderBuffer", shape({0x2B}, 2, 2, eventBytes),
         {Kind::ByteLess, Kind::ByteMore, Kind::RecordMore, Kind::CountBelow, Kind::CountAbove},
         {{Kind::RecordLess, kFewerRecords}},
         [](AnswerTable& t) {
             t.module_.tagEvent.clearQueue();
             const int r = t.module_.tagEvent.readReaderBuffer(2);
             return Outcome{r, drain(t.module_.tagEvent, [](const KELM::TagEventItem& i) {
                                return hex(i.idd) + " " + text(i.dateTime);
                            })};
         }, ""},
        {"Diagnostic::readDiagnosticBuffer", shape({0x2D, 0x00}, 2, 2, diagBytes),
         {Kind::ByteLess, Kind::ByteMore, Kind::RecordMore, Kind::CountBelow, Kind::CountAbove},
         {{Kind::RecordLess, kFewerRecords}},
         [](AnswerTable& t) {
             t.module_.diagnostic.clearQueue();
             const int r = t.module_.diagnostic.readDiagnosticBuffer(2);
             return Outcome{r, drain(t.module_.diagnostic, [](const KELM::DiagEventItem& i) {
                                return hex(i.error.flags) + " " + text(i.dateTime);
                            })};
         }, ""},
    };
    for (const Row& row : rows) check(row);
}

// A read never drops records of its own: asked for more than the queue
// takes, it fails with -127 before anything is sent, and the records stay in
// the reader. Told 0, an application may clear the reader's buffer. Older
// records make room for the read's.
TEST_P(AnswerTable, BufferReadsBeyondTheQueue) {
    struct Queue {
        const char* name;
        uint8_t command;
        size_t defaultMaximum;
        std::function<void(KELM::ReaderModule&, size_t)> setMaximum;
        std::function<int(KELM::ReaderModule&, size_t)> read;
        std::function<size_t(KELM::ReaderModule&)> queued;
        std::function<void(KELM::ReaderModule&)> clear;
    };
    const Queue queues[] = {
        {"Brm", 0x22, 10000, [](KELM::ReaderModule& m, size_t n) { m.brm.setQueueMaxItemCount(n); },
         [](KELM::ReaderModule& m, size_t n) { return m.brm.readReaderBuffer(n); },
         [](KELM::ReaderModule& m) { return m.brm.queueItemCount(); }, [](KELM::ReaderModule& m) { m.brm.clearQueue(); }},
        {"TagEvent", 0x2B, 10000, [](KELM::ReaderModule& m, size_t n) { m.tagEvent.setQueueMaxItemCount(n); },
         [](KELM::ReaderModule& m, size_t n) { return m.tagEvent.readReaderBuffer(n); },
         [](KELM::ReaderModule& m) { return m.tagEvent.queueItemCount(); },
         [](KELM::ReaderModule& m) { m.tagEvent.clearQueue(); }},
        {"Diagnostic", 0x2D, 100, [](KELM::ReaderModule& m, size_t n) { m.diagnostic.setQueueMaxItemCount(n); },
         [](KELM::ReaderModule& m, size_t n) { return m.diagnostic.readDiagnosticBuffer(n); },
         [](KELM::ReaderModule& m) { return m.diagnostic.queueItemCount(); },
         [](KELM::ReaderModule& m) { m.diagnostic.clearQueue(); }},
    };
    // 101 records of each kind: past the diagnostic queue's default maximum.
    std::vector<Bytes> uids;
    for (size_t i = 0; i < 101; ++i) {
        Bytes uid = kUid1;
        uid.back() = static_cast<uint8_t>(i);
        uids.push_back(uid);
    }
    sim_.updateState([&uids](sim::ReaderState& s) { fillBuffers(s, uids); });
    struct Read {
        const char* what;
        size_t maximum;  // 0: the queue's default
        size_t before;   // records queued before the read
        size_t asked;    // records asked for, beyond the maximum when 0
        int result;
    };
    const Read reads[] = {
        {"one more than the default maximum", 0, 0, 0, -127},
        {"five at a maximum of 3", 3, 0, 5, -127},
        {"three at a maximum of 3", 3, 0, 3, 0},
        {"three beside two at a maximum of 3", 3, 2, 3, 0},
    };
    for (const Queue& q : queues) {
        SCOPED_TRACE(q.name);
        for (const Read& r : reads) {
            SCOPED_TRACE(r.what);
            const size_t maximum = r.maximum == 0 ? q.defaultMaximum : r.maximum;
            const size_t asked = r.asked == 0 ? maximum + 1 : r.asked;
            q.setMaximum(module_, maximum);
            q.clear(module_);
            if (r.before != 0) {
                ASSERT_EQ(0, q.read(module_, r.before));
            }
            const size_t sent = commandsOf(sim_, q.command);
            EXPECT_EQ(r.result, q.read(module_, asked));
            EXPECT_EQ(r.result == 0 ? std::min(r.before + asked, maximum) : r.before, q.queued(module_));
            EXPECT_EQ(r.result == 0 ? sent + 1 : sent, commandsOf(sim_, q.command));
        }
        q.setMaximum(module_, q.defaultMaximum);
        q.clear(module_);
    }
}

// ---------------------------------------------------------------- clock values

// A clock value is sent only as one the reader's clock reads back the same:
// each field unset (-1) or within the calendar, second and millisecond set
// or unset together. Anything else is -120 and nothing is sent.
TEST_P(AnswerTable, ClockValuesSentOrRefused) {
    using Field = int KELM::DateTime::*;
    struct Value {
        const char* field;
        Field member;
        int value;
        bool sent;
    };
    const Value values[] = {
        {"year", &KELM::DateTime::year, 9999, true},      {"year", &KELM::DateTime::year, 10000, false},
        {"year", &KELM::DateTime::year, -2, false},       {"month", &KELM::DateTime::month, 12, true},
        {"month", &KELM::DateTime::month, 13, false},     {"month", &KELM::DateTime::month, 0, false},
        {"day", &KELM::DateTime::day, 31, true},          {"day", &KELM::DateTime::day, 32, false},
        {"day", &KELM::DateTime::day, 0, false},          {"hour", &KELM::DateTime::hour, 23, true},
        {"hour", &KELM::DateTime::hour, 24, false},       {"minute", &KELM::DateTime::minute, 59, true},
        {"minute", &KELM::DateTime::minute, 60, false},   {"second", &KELM::DateTime::second, 59, true},
        {"second", &KELM::DateTime::second, 60, false},   {"second", &KELM::DateTime::second, -1, false},
        {"millisecond", &KELM::DateTime::millisecond, 999, true},
        {"millisecond", &KELM::DateTime::millisecond, 1000, false},
        {"millisecond", &KELM::DateTime::millisecond, -1, false},
    };
    const KELM::DateTime base(2026, 5, 6, 12, 0, 5, 500);
    const auto sendAndRead = [this](const KELM::DateTime& dt, int expected, bool readBack) {
        SCOPED_TRACE(text(dt));
        const size_t sent = commandsOf(sim_, 0x87);
        EXPECT_EQ(expected, module_.clock.setSystemClock(dt));
        EXPECT_EQ(expected == 0 ? sent + 1 : sent, commandsOf(sim_, 0x87));
        if (expected == 0 && readBack) {
            KELM::DateTime back;
            ASSERT_EQ(0, module_.clock.getSystemClock(back));
            EXPECT_EQ(text(dt), text(back));
        }
    };
    for (const Value& v : values) {
        SCOPED_TRACE(std::string(v.field) + " " + std::to_string(v.value));
        KELM::DateTime dt = base;
        dt.*v.member = v.value;
        sendAndRead(dt, v.sent ? 0 : -120, true);
    }
    // February's last day by the year, and a time whose second and
    // millisecond are both unset.
    sendAndRead(KELM::DateTime(2024, 2, 29, 12, 0, 5, 500), 0, true);
    sendAndRead(KELM::DateTime(2026, 2, 29, 12, 0, 5, 500), -120, false);
    sendAndRead(KELM::DateTime(2026, 5, 6, 12, 0, -1, -1), 0, false);
}

// ---------------------------------------------------------------- inventory

TEST_P(AnswerTable, Inventory) {
    // Two ISO 15693 transponders only: data sets of [03][DSFID][UID, 8 bytes].
    sim_.updateState([](sim::ReaderState& s) {
        s.field.iso14443a.reset();
        s.field.mifarePlus.reset();
        s.field.epc.reset();
    });
    const Row rows[] = {
        {"Hm::inventory", shape({0xB0, 0x01}, 2, 1, 10),
         {Kind::ByteLess, Kind::ByteMore, Kind::CountBelow, Kind::CountAbove},
         {{Kind::RecordLess, "an inventory asks for no number: one transponder fewer may be in the field"},
          {Kind::RecordMore, "an inventory asks for no number: its count and its data sets agree"}},
         [](AnswerTable& t) {
             const int r = t.module_.hm.inventory(true, KELM::InventoryParam());
             std::string out;
             for (unsigned i = 0; r == 0 && i < t.module_.hm.itemCount(); ++i)
                 out += hex(t.module_.hm.tagItem(i).idd) + ";";
             return Outcome{r, out};
         }},
    };
    for (const Row& row : rows) check(row);
}

// ---------------------------------------------------------------- select

TEST_P(AnswerTable, Select) {
    const auto selected = [](AnswerTable& t, const KELM::TagItem& of) {
        const std::unique_ptr<KELM::TagHandler::ThBase> th = t.module_.hm.select(of, KELM::TagDriverForSelect_None);
        if (th == nullptr) return Outcome{-1, ""};
        std::string out = std::to_string(th->tagHandlerType());
        if (const auto* card = dynamic_cast<const KELM::TagHandler::ThIso14443*>(th.get()))
            out += " " + std::to_string(card->cardInfo().format) + " " + hex(card->cardInfo().data);
        return Outcome{0, out};
    };
    const char* const kBehindTheFields =
        "bytes behind the card information's fixed fields and its answer to select are the reader's and not read";
    // A card of single-size UID with the given card information, listed
    // anew; the select's result is the reader's last result.
    const auto selectedAs = [selected](AnswerTable& t, uint8_t format, const Bytes& info) {
        t.sim_.updateState([&](sim::ReaderState& s) {
            s.field.iso14443a->uidSize = 0x00;
            s.field.iso14443a->cardInfoFormat = format;
            s.field.iso14443a->cardInfo = info;
        });
        if (t.module_.hm.inventory(true, KELM::InventoryParam()) != 0) return Outcome{-1, "no inventory"};
        t.items_.clear();
        for (unsigned i = 0; i < t.module_.hm.itemCount(); ++i) t.items_.push_back(t.module_.hm.tagItem(i));
        const Outcome out = selected(t, t.item(0x04));
        return out.result == 0 ? out : Outcome{t.base().getLastResult(), out.data};
    };
    const Row rows[] = {
        // Format 1: ATQA, SAK, then TL and the answer to select (TL 5).
        {"Hm::select (ISO 14443-A, with card information)", shape({0xB0, 0x25}), {Kind::ByteLess},
         {{Kind::ByteMore, kBehindTheFields}},
         [selected](AnswerTable& t) { return selected(t, t.item(0x04)); }},
        // A MIFARE Classic 1K by its maker's data: ATQA 00 04, SAK 08. Cut
        // to its ATQA it would read SAK 0 and get the my-d handler.
        {"Hm::select (format 3, MIFARE Classic)", shape({0xB0, 0x25}), {Kind::ByteLess},
         {{Kind::ByteMore, kBehindTheFields}},
         [selectedAs](AnswerTable& t) { return selectedAs(t, 0x03, {0x00, 0x04, 0x08}); }, nullptr, -104},
        // A MIFARE Plus in security level 3: TL 12, T0 75 with TA, TB and TC,
        // then its seven historical bytes. Cut, TL 12 would not hold them and
        // the plain ISO 14443-4 handler would come back.
        {"Hm::select (format 1, MIFARE Plus SL3)", shape({0xB0, 0x25}), {Kind::ByteLess},
         {{Kind::ByteMore, kBehindTheFields}},
         [selectedAs](AnswerTable& t) {
             return selectedAs(t, 0x01, {0x00, 0x04, 0x20, 0x0C, 0x75, 0x77, 0x81, 0x02, 0xC1, 0x05, 0x2F, 0x2F,
                                         0x01, 0xBC, 0xD6});
         }, nullptr, -104},
        {"Hm::select (ISO 15693)", shape({0xB0, 0x25}), {},
         {{Kind::ByteMore, "without card information asked, bytes behind the status are not read"}},
         [selected](AnswerTable& t) { return selected(t, t.item(0x03)); }},
    };
    for (const Row& row : rows) check(row);
}

// ---------------------------------------------------------------- ISO 15693 handlers

TEST_P(AnswerTable, Iso15693Handlers) {
    using KELM::TagHandler::ThIso15693;
    const char* const kBehindAsked = "bytes behind the rspLen bytes asked are not read";
    const char* const kNotALength = "the two bytes before the response are not read as a length";
    const char* const kBufferIsTheRest =
        "the buffer is every byte behind two bytes that are not read as a length; no request asks for its length";
    const Row rows[] = {
        {"ThIso15693::readMultipleBlocks", shape({0xB0, 0x23}, 2, 1, 5), kAll, {},
         [](AnswerTable& t) {
             auto th = t.handler<ThIso15693>(t.item(0x03), ThIso15693::kTypeId);
             size_t size = 0;
             Bytes data{0xEE};
             const int r = th ? th->readMultipleBlocks(1, 3, size, data) : -1;
             return Outcome{r, vectorText(data)};
         }, "-"},
        {"ThIso15693::getMultipleBlockSecurityStatus", shape({0xB0, 0x2C}, 2, 1, 1), kAll, {},
         [](AnswerTable& t) {
             auto th = t.handler<ThIso15693>(t.item(0x03), ThIso15693::kTypeId);
             Bytes status{0xEE};
             const int r = th ? th->getMultipleBlockSecurityStatus(1, 3, status) : -1;
             return Outcome{r, vectorText(status)};
         }, "-"},
        // [B0][status][two bytes][the transponder's bytes]: the rspLen
        // bytes asked are taken; the two bytes are not read as a length.
        {"ThIso15693::authenticate", shape({0xB0, 0x35}, 2, 2, 1), {Kind::ByteLess, Kind::RecordLess},
         {{Kind::ByteMore, kBehindAsked}, {Kind::RecordMore, kBehindAsked},
          {Kind::CountBelow, kNotALength}, {Kind::CountAbove, kNotALength}},
         [](AnswerTable& t) {
             t.sim_.updateState([](sim::ReaderState& s) { s.field.iso15693[0].authResponse = {0xA5, 0x5A, 0x0F, 0xF0}; });
             auto th = t.handler<ThIso15693>(t.item(0x03), ThIso15693::kTypeId);
             Bytes response{0xEE};
             const int r = th ? th->authenticate(0x08, 0x00, 0x00, 4, {0x01, 0x02}, response) : -1;
             return Outcome{r, vectorText(response)};
         }, "-"},
        // [B0][status][two bytes][the transponder's bytes]
        {"ThIso15693::readBuffer", shape({0xB0, 0x3A}), {},
         {{Kind::ByteLess, kBufferIsTheRest}, {Kind::ByteMore, kBufferIsTheRest}},
         [](AnswerTable& t) {
             t.sim_.updateState([](sim::ReaderState& s) { s.field.iso15693[0].bufferResponse = {0x11, 0x22, 0x33}; });
             auto th = t.handler<ThIso15693>(t.item(0x03), ThIso15693::kTypeId);
             Bytes response{0xEE};
             const int r = th ? th->readBuffer(response) : -1;
             return Outcome{r, vectorText(response)};
         }, "-"},
        {"ThIso15693::getSystemInformation", shape({0xB0, 0x2B}), {Kind::ByteLess},
         {{Kind::ByteMore, kTrailerIgnored}},
         [](AnswerTable& t) {
             auto th = t.handler<ThIso15693>(t.item(0x03), ThIso15693::kTypeId);
             ThIso15693::SystemInfo info;
             const int r = th ? th->getSystemInformation(info, false) : -1;
             return Outcome{r, hex(info.uid) + " " + std::to_string(info.blockSize) + " " +
                                   std::to_string(info.noOfBlocks) + " " + std::to_string(info.icRef)};
         }},
        {"ThIso15693::getSystemInformation (extended)", shape({0xB0, 0x2B}), {Kind::ByteLess},
         {{Kind::ByteMore, kTrailerIgnored}},
         [](AnswerTable& t) {
             auto th = t.handler<ThIso15693>(t.item(0x03), ThIso15693::kTypeId);
             ThIso15693::SystemInfo info;
             const int r = th ? th->getSystemInformation(info, true) : -1;
             return Outcome{r, hex(info.uid) + " " + std::to_string(info.blockSize) + " " +
                                   std::to_string(info.noOfBlocks) + " " + std::to_string(info.icRef)};
         }},
        {"ThIso15693::readMultipleBlocks (with security status)", shape({0xB0, 0x23}, 2, 1, 5), kAll, {},
         [](AnswerTable& t) {
             auto th = t.handler<ThIso15693>(t.item(0x03), ThIso15693::kTypeId);
             size_t size = 0;
             Bytes status{0xEE};
             Bytes data{0xEE};
             const int r = th ? th->readMultipleBlocks(1, 3, size, status, data) : -1;
             return Outcome{r, vectorText(status) + " " + vectorText(data)};
         }, "- -"},
    };
    for (const Row& row : rows) check(row);
}

TEST_P(AnswerTable, IcodeHandlers) {
    using KELM::TagHandler::ThIso15693_NXP_IcodeSLIX_S;
    using KELM::TagHandler::ThIso15693_NXP_IcodeDNA;
    static const Bytes kSlixS = {0xE0, 0x04, 0x02, 0x10, 0x00, 0x00, 0x00, 0x05};
    // An ICODE DNA answers its configuration reads as a raw frame behind
    // 0xBF: [flags][blocks of 4 bytes][CRC, 2 bytes].
    static const Bytes kDna = {0xE0, 0x04, 0x01, 0x18, 0x00, 0x00, 0x00, 0x07};
    sim_.updateState([](sim::ReaderState& s) {
        for (const Bytes& uid : {kSlixS, kDna}) {
            s.field.iso15693.push_back(sim::Iso15693Tag::make(uid));
            s.field.iso15693.back().icode.emplace();
        }
    });
    const auto slixS = [](AnswerTable& t) {
        KELM::TagItem item;
        item.trType = 0x03;
        item.idd = kSlixS;
        std::unique_ptr<KELM::TagHandler::ThBase> th = t.module_.hm.createTagHandler(item);
        auto* typed = dynamic_cast<ThIso15693_NXP_IcodeSLIX_S*>(th.get());
        EXPECT_NE(nullptr, typed);
        if (typed != nullptr) th.release();
        return std::unique_ptr<ThIso15693_NXP_IcodeSLIX_S>(typed);
    };
    const auto dna = [](AnswerTable& t) {
        KELM::TagItem item;
        item.trType = 0x03;
        item.idd = kDna;
        return t.handler<ThIso15693_NXP_IcodeDNA>(item);
    };
    const char* const kFixedField = "a field of fixed size: bytes behind it are not read";
    const Row rows[] = {
        {"ThIso15693_NXP_IcodeSLI::getMultipleBlockProtectionStatus", shape({0xB1, 0x04, 0xB8}, 2, 1, 1), kAll, {},
         [slixS](AnswerTable& t) {
             auto th = slixS(t);
             Bytes status{0xEE};
             const int r = th ? th->getMultipleBlockProtectionStatus(0, 2, status) : -1;
             return Outcome{r, vectorText(status)};
         }, "-"},
        {"ThIso15693_NXP_IcodeSLI::readEpc", shape({0xB1, 0x04, 0xA8}), {Kind::ByteLess},
         {{Kind::ByteMore, kFixedField}},
         [slixS](AnswerTable& t) {
             auto th = slixS(t);
             Bytes epc{0xEE};
             const int r = th ? th->readEpc(epc) : -1;
             return Outcome{r, vectorText(epc)};
         }, "-"},
        {"ThIso15693_NXP_IcodeDNA::readSignature", shape({0xB1, 0x04, 0xBD}), {Kind::ByteLess},
         {{Kind::ByteMore, kFixedField}},
         [dna](AnswerTable& t) {
             auto th = dna(t);
             Bytes signature{0xEE};
             const int r = th ? th->readSignature(signature) : -1;
             return Outcome{r, vectorText(signature)};
         }, "-"},
        {"ThIso15693_NXP_IcodeDNA::getSystemInformation", shape({0xB1, 0x04, 0xAB}), {Kind::ByteLess},
         {{Kind::ByteMore, kFixedField}},
         [dna](AnswerTable& t) {
             auto th = dna(t);
             ThIso15693_NXP_IcodeDNA::SystemInfo info;
             info.protectionPointer = 0xEE;
             const int r = th ? th->getSystemInformation(info) : -1;
             std::string out = std::to_string(info.protectionPointer) + " " +
                               std::to_string(info.protectionCondition) + " " + std::to_string(info.lockBits);
             for (uint32_t flag : info.featureFlags) out += " " + std::to_string(flag);
             return Outcome{r, out};
         }, "238 0 0"},
        {"ThIso15693_NXP_IcodeDNA::getRandomNumber", shape({0xB1, 0x04, 0xB2}), {Kind::ByteLess},
         {{Kind::ByteMore, kFixedField}},
         [dna](AnswerTable& t) {
             auto th = dna(t);
             size_t number = 0xEEEE;
             const int r = th ? th->getRandomNumber(number) : -1;
             return Outcome{r, std::to_string(number)};
         }, "61166"},
        {"ThIso15693_NXP_IcodeDNA::readConfig", shape({0xBF}, 0, 1, 4, 2), kBlocks, {},
         [dna](AnswerTable& t) {
             auto th = dna(t);
             Bytes data{0xEE};
             const int r = th ? th->readConfig(2, 2, data) : -1;
             return Outcome{r, vectorText(data)};
         }, "-"},
    };
    for (const Row& row : rows) check(row);

    // The writes by raw frame: done only with the transponder's answer,
    // its flags and CRC ([flags][CRC, 2 bytes], the 24 bits asked).
    const auto dnaWrite = [dna](const char* call, std::function<int(ThIso15693_NXP_IcodeDNA&)> write) {
        return rawFrameWrite(call, dna, write, -104);
    };
    const Row writes[] = {
        dnaWrite("ThIso15693_NXP_IcodeDNA::writeConfig",
                 [](ThIso15693_NXP_IcodeDNA& th) { return th.writeConfig(1, {0x11, 0x22, 0x33, 0x44}); }),
        dnaWrite("ThIso15693_NXP_IcodeDNA::pickRandomId", [](ThIso15693_NXP_IcodeDNA& th) { return th.pickRandomId(); }),
    };
    for (const Row& row : writes) {
        check(row);
        checkWithoutTransponderAnswer(row);
    }
}

// The other ISO 15693 chips, each addressed by a record of its own.
TEST_P(AnswerTable, Iso15693ChipHandlers) {
    using KELM::TagHandler::ThIso15693_STM_ST25DVxxK;
    using KELM::TagHandler::ThIso15693_STM_M24LRxxER;
    using KELM::TagHandler::ThIso15693_Infineon;
    static const Bytes kSt25dv = {0xE0, 0x02, 0x24, 0x11, 0x22, 0x33, 0x44, 0x55};
    static const Bytes kMyd = {0xE0, 0x05, 0x02, 0x00, 0x00, 0x00, 0x00, 0x05};
    static const Bytes kM24lr = {0xE0, 0x02, 0x4D, 0x00, 0x00, 0x00, 0x00, 0x07};
    sim_.updateState([](sim::ReaderState& s) {
        s.field.iso15693.push_back(sim::Iso15693Tag::make(kM24lr));
        s.field.iso15693.back().stm.emplace();
        s.field.iso15693.back().stm->cfg = 0x5A;
        s.field.iso15693.back().stm->ehEnabled = true;
        s.field.iso15693.push_back(sim::Iso15693Tag::make(kMyd, 16, 4));
        s.field.iso15693.back().makerChip.emplace();
        s.field.iso15693.back().makerChip->kind = sim::MakerChip::Kind::Myd;
        s.field.iso15693.push_back(sim::Iso15693Tag::make(kSt25dv));
        s.field.iso15693.back().stm.emplace();
        s.field.iso15693.back().stm->st25dv = true;
        s.field.iso15693.back().stm->mailbox = {0x4D, 0x42, 0x31, 0x32};
        // A reader type whose ST25DV commands run as the reader's custom commands.
        s.useReaderType(45);
        s.syncInfoModes();
    });
    ASSERT_EQ(0, base().readReaderInfo(true));
    const auto chip = [](uint32_t type, const Bytes& uid) {
        KELM::TagItem item;
        item.trType = 0x03;
        item.idd = uid;
        return std::make_pair(type, item);
    };
    const auto m24lr = [] {
        KELM::TagItem item;
        item.trType = 0x03;
        item.idd = kM24lr;
        return item;
    };
    const auto st25dv = [chip](AnswerTable& t) {
        const auto [type, item] = chip(ThIso15693_STM_ST25DVxxK::kTypeId, kSt25dv);
        return t.handler<ThIso15693_STM_ST25DVxxK>(item, type);
    };
    const char* const kOneByte = "a value of one byte: bytes behind it are not read";
    const Row rows[] = {
        // [B1][status][count less one][the bytes]
        {"ThIso15693_STM_ST25DVxxK::readMBMsg", shape({0xB1, 0x02, 0xAC}, 2, 1, 1), kAll, {},
         [chip](AnswerTable& t) {
             const auto [type, item] = chip(ThIso15693_STM_ST25DVxxK::kTypeId, kSt25dv);
             auto th = t.handler<ThIso15693_STM_ST25DVxxK>(item, type);
             Bytes data{0xEE};
             const int r = th ? th->readMBMsg(1, 3, data) : -1;
             return Outcome{r, vectorText(data)};
         }, "-", -104},
        // [B1][status][the register's or the length's one byte]
        {"ThIso15693_STM_ST25DVxxK::readCfg", shape({0xB1, 0x02, 0xA0}), {Kind::ByteLess},
         {{Kind::ByteMore, kOneByte}},
         [st25dv](AnswerTable& t) {
             auto th = st25dv(t);
             uint8_t value = 0xEE;
             const int r = th ? th->readCfg(ThIso15693_STM_ST25DVxxK::PointerMbMode, value) : -1;
             return Outcome{r, std::to_string(value)};
         }, "238"},
        {"ThIso15693_STM_ST25DVxxK::readDynCfg", shape({0xB1, 0x02, 0xAD}), {Kind::ByteLess},
         {{Kind::ByteMore, kOneByte}},
         [st25dv](AnswerTable& t) {
             auto th = st25dv(t);
             uint8_t value = 0xEE;
             const int r = th ? th->readDynCfg(ThIso15693_STM_ST25DVxxK::AddressEhCtrl, value) : -1;
             return Outcome{r, std::to_string(value)};
         }, "238"},
        {"ThIso15693_STM_ST25DVxxK::readMBMsgLength", shape({0xB1, 0x02, 0xAB}), {Kind::ByteLess},
         {{Kind::ByteMore, kOneByte}},
         [st25dv](AnswerTable& t) {
             auto th = st25dv(t);
             size_t length = 0xEE;
             const int r = th ? th->readMBMsgLength(length) : -1;
             return Outcome{r, std::to_string(length)};
         }, "238"},
        // [B1][status][count][block size], then per block its security status and bytes
        {"ThIso15693_Infineon::read (my-d)", shape({0xB1, 0x05, 0x10}, 2, 1, 5), kAll, {},
         [chip](AnswerTable& t) {
             const auto [type, item] = chip(ThIso15693_Infineon::kTypeId, kMyd);
             auto th = t.handler<ThIso15693_Infineon>(item, type);
             size_t size = 0;
             Bytes status{0xEE};
             Bytes data{0xEE};
             const int r = th ? th->read(2, 2, size, status, data) : -1;
             return Outcome{r, vectorText(status) + " " + vectorText(data)};
         }, "- -", -104},
        // [B1][status][the configuration byte]
        {"ThIso15693_STM_M24LRxxER::readCfg", shape({0xB1, 0x02, 0xA0}), {Kind::ByteLess},
         {{Kind::ByteMore, kOneByte}},
         [m24lr](AnswerTable& t) {
             auto th = t.handler<ThIso15693_STM_M24LRxxER>(m24lr());
             uint8_t cfg = 0xEE;
             const int r = th ? th->readCfg(cfg) : -1;
             return Outcome{r, std::to_string(cfg)};
         }, "238"},
        {"ThIso15693_STM_M24LRxxER::checkEHEn", shape({0xB1, 0x02, 0xA3}), {Kind::ByteLess},
         {{Kind::ByteMore, kOneByte}},
         [m24lr](AnswerTable& t) {
             auto th = t.handler<ThIso15693_STM_M24LRxxER>(m24lr());
             uint8_t enabled = 0xEE;
             const int r = th ? th->checkEHEn(enabled) : -1;
             return Outcome{r, std::to_string(enabled)};
         }, "238"},
        // The EM, Fujitsu and Texas Instruments handlers read no data of
        // their own: their blocks come through ThIso15693::readMultipleBlocks.
    };
    for (const Row& row : rows) check(row);
}

// The ST25DV mailbox read on a reader type whose ST25DV commands run as raw
// frames behind 0xBF: [flags][the bytes asked][CRC, 2 bytes].
TEST_P(AnswerTable, St25dvRawFrames) {
    using KELM::TagHandler::ThIso15693_STM_ST25DVxxK;
    static const Bytes kSt25dv = {0xE0, 0x02, 0x24, 0x11, 0x22, 0x33, 0x44, 0x55};
    sim_.updateState([](sim::ReaderState& s) {
        s.field.iso15693.push_back(sim::Iso15693Tag::make(kSt25dv));
        s.field.iso15693.back().stm.emplace();
        s.field.iso15693.back().stm->st25dv = true;
        s.field.iso15693.back().stm->mailbox = {0x4D, 0x42, 0x31, 0x32};
        s.useReaderType(43);
        s.syncInfoModes();
    });
    ASSERT_EQ(0, base().readReaderInfo(true));
    const Row rows[] = {
        {"ThIso15693_STM_ST25DVxxK::readMBMsg (raw frame)", shape({0xBF}, 0, 1, 1, 2), kBlocks, {},
         [](AnswerTable& t) {
             KELM::TagItem item;
             item.trType = 0x03;
             item.idd = kSt25dv;
             auto th = t.handler<ThIso15693_STM_ST25DVxxK>(item);
             Bytes data{0xEE};
             const int r = th ? th->readMBMsg(1, 3, data) : -1;
             return Outcome{r, vectorText(data)};
         }, "-"},
        // [flags][the register's byte][CRC, 2 bytes]
        {"ThIso15693_STM_ST25DVxxK::readCfg (raw frame)", shape({0xBF}), {Kind::ByteLess},
         {{Kind::ByteMore, "a value of one byte: bytes behind its frame are not read"}},
         [](AnswerTable& t) {
             KELM::TagItem item;
             item.trType = 0x03;
             item.idd = kSt25dv;
             auto th = t.handler<ThIso15693_STM_ST25DVxxK>(item);
             uint8_t value = 0xEE;
             const int r = th ? th->readCfg(ThIso15693_STM_ST25DVxxK::PointerMbMode, value) : -1;
             return Outcome{r, std::to_string(value)};
         }, "238"},
    };
    for (const Row& row : rows) check(row);

    // The writes: done only with the transponder's answer [flags][CRC, 2
    // bytes], the 24 bits asked; a shorter one is -102, as a short read.
    const auto st25dv = [](AnswerTable& t) {
        KELM::TagItem item;
        item.trType = 0x03;
        item.idd = kSt25dv;
        return t.handler<ThIso15693_STM_ST25DVxxK>(item);
    };
    const Bytes password{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    using St25dv = ThIso15693_STM_ST25DVxxK;
    const auto st25dvWrite = [st25dv](const char* call, std::function<int(St25dv&)> write) {
        return rawFrameWrite(call, st25dv, write, -102);
    };
    const Row writes[] = {
        st25dvWrite("ThIso15693_STM_ST25DVxxK::writeCfg (raw frame)",
                    [](St25dv& th) { return th.writeCfg(St25dv::PointerMbMode, 0x01); }),
        st25dvWrite("ThIso15693_STM_ST25DVxxK::writeDynCfg (raw frame)",
                    [](St25dv& th) { return th.writeDynCfg(St25dv::AddressMbCtrl, 0x01); }),
        st25dvWrite("ThIso15693_STM_ST25DVxxK::writeMBMsg (raw frame)",
                    [](St25dv& th) { return th.writeMBMsg({0x4D, 0x42, 0x31, 0x32}); }),
        st25dvWrite("ThIso15693_STM_ST25DVxxK::writePassword (raw frame)",
                    [password](St25dv& th) { return th.writePassword(St25dv::Password1, password); }),
        st25dvWrite("ThIso15693_STM_ST25DVxxK::presentPassword (raw frame)",
                    [password](St25dv& th) { return th.presentPassword(St25dv::Password1, password); }),
    };
    for (const Row& row : writes) {
        check(row);
        checkWithoutTransponderAnswer(row);
    }
}

// ---------------------------------------------------------------- ISO 14443 and MIFARE Plus handlers

TEST_P(AnswerTable, Iso14443Handlers) {
    using KELM::TagHandler::ThBase;
    using KELM::TagHandler::ThIso14443_3_NXP_MifarePlusSL2;
    using KELM::TagHandler::ThIso14443_3_Infineon_MydMove;
    using KELM::TagHandler::ThIso14443_3_NXP_MifareUltralight;
    using KELM::TagHandler::ThIso14443_4_NXP_MifarePlusSL3;
    // The MIFARE Classic, Jewel, SR176, SRIxx and ASK CTx handlers read
    // no data of their own: their blocks come through
    // ThBase::readMultipleBlocks, the first row. The six other MIFARE Plus
    // SL3 reads (encrypted or plain, MACed or not) differ from the two rows
    // only in their command code and share their parser.
    const Row rows[] = {
        {"ThBase::readMultipleBlocks (ISO 14443-A)", shape({0xB0, 0x23}, 2, 1, 5), kAll, {},
         [](AnswerTable& t) {
             auto th = t.handler<ThBase>(t.item(0x04), 1);
             size_t size = 0;
             Bytes data{0xEE};
             const int r = th ? th->readMultipleBlocks(0, 2, size, data) : -1;
             return Outcome{r, vectorText(data)};
         }, ""},
        {"ThIso14443_3_NXP_MifareUltralight::getVersion", shape({0xB5}), {},
         {{Kind::ByteLess, "the version answer is every byte behind the status; no count asks for its length"},
          {Kind::ByteMore, "the version answer is every byte behind the status; no count asks for its length"}},
         [](AnswerTable& t) {
             // GET_VERSION of an Ultralight EV1 (MF0UL11) by its maker's data.
             t.sim_.updateState([](sim::ReaderState& s) {
                 s.field.iso14443a->version = Bytes{0x00, 0x04, 0x03, 0x01, 0x01, 0x00, 0x0B, 0x03};
             });
             auto th = t.handler<ThIso14443_3_NXP_MifareUltralight>(t.item(0x04));
             Bytes version{0xEE};
             const int r = th ? th->getVersion(version) : -1;
             return Outcome{r, hex(version)};
         }, ""},
        // [BD][status][bits received, 2 bytes][16 bytes][CRC_A, 2 bytes]
        {"ThIso14443_3_Infineon_MydMove::read4Blocks", shape({0xBD, 0x03}, 2, 2, 4, 2), kAll, {},
         [](AnswerTable& t) {
             t.sim_.updateState([](sim::ReaderState& s) { s.field.iso14443a->mydMove.emplace(); });
             auto th = t.handler<ThIso14443_3_Infineon_MydMove>(t.item(0x04));
             Bytes data{0xEE};
             const int r = th ? th->read4Blocks(4, data) : -1;
             return Outcome{r, vectorText(data)};
         }, ""},
        {"ThIso14443_3_Infineon_MydMove::read2Blocks", shape({0xBD, 0x03}, 2, 2, 4, 2), kAll, {},
         [](AnswerTable& t) {
             t.sim_.updateState([](sim::ReaderState& s) { s.field.iso14443a->mydMove.emplace(); });
             auto th = t.handler<ThIso14443_3_Infineon_MydMove>(t.item(0x04));
             Bytes data{0xEE};
             const int r = th ? th->read2Blocks(4, data) : -1;
             return Outcome{r, vectorText(data)};
         }, ""},
        // [BD][status][bits received, 2 bytes][the counter, 2 bytes][CRC_A, 2 bytes];
        // a decrement by 0 reads the counter and leaves it.
        {"ThIso14443_3_Infineon_MydMove::decrement", shape({0xBD, 0x03}, 2, 2, 2, 2), kAll, {},
         [](AnswerTable& t) {
             t.sim_.updateState([](sim::ReaderState& s) {
                 if (!s.field.iso14443a->mydMove) {
                     s.field.iso14443a->mydMove.emplace();
                     s.field.iso14443a->mydMove->counter = 0x1234;
                 }
             });
             auto th = t.handler<ThIso14443_3_Infineon_MydMove>(t.item(0x04));
             size_t counter = 0;
             const int r = th ? th->decrement(counter) : -1;
             return Outcome{r, std::to_string(counter)};
         }, "0"},
        {"ThIso14443_3_NXP_MifarePlusSL2::multiBlockRead", shape({0xC2, 0x38}, 0, 1, 16), kBlocks, {},
         [](AnswerTable& t) {
             t.openSector1(2);
             auto th = t.handler<ThIso14443_3_NXP_MifarePlusSL2>(t.item(0x04));
             Bytes data{0xEE};
             const int r = th ? th->multiBlockRead(4, 2, data) : -1;
             return Outcome{r, vectorText(data)};
         }, "-"},
        {"ThIso14443_4_NXP_MifarePlusSL3::readPlain", shape({0xC2, 0x32}, 0, 1, 16), kBlocks, {},
         [](AnswerTable& t) {
             t.openSector1(3);
             auto th = t.handler<ThIso14443_4_NXP_MifarePlusSL3>(t.item(0x04));
             Bytes data{0xEE};
             const int r = th ? th->readPlain(4, 2, data) : -1;
             return Outcome{r, vectorText(data)};
         }, "-"},
        {"ThIso14443_4_NXP_MifarePlusSL3::readEncryptedMaced", shape({0xC2, 0x31}, 0, 1, 16), kBlocks, {},
         [](AnswerTable& t) {
             t.openSector1(3);
             auto th = t.handler<ThIso14443_4_NXP_MifarePlusSL3>(t.item(0x04));
             Bytes data{0xEE};
             const int r = th ? th->readEncryptedMaced(4, 2, data) : -1;
             return Outcome{r, vectorText(data)};
         }, "-"},
    };
    for (const Row& row : rows) check(row);
}

// ---------------------------------------------------------------- ISO 14443-4 and Innovatron APDUs

TEST_P(AnswerTable, ApduExchanges) {
    using KELM::TagHandler::ThIso14443_4;
    using KELM::TagHandler::ThIso14443_Innovatron;
    // A T=CL card that answers every APDU with two bytes and 90 00, and an
    // Innovatron card that echoes its APDU with 90 00.
    sim_.updateState([](sim::ReaderState& s) {
        s.field.iso14443_4 = sim::Iso14443_4Card{};
        s.field.iso14443_4->application = [](const Bytes&) { return Bytes{0x12, 0x34, 0x90, 0x00}; };
        s.field.innovatron = sim::InnovatronCard{};
    });
    sim::attachIso14443_4Card(sim_);
    ASSERT_EQ(0, module_.hm.inventory(true, KELM::InventoryParam()));
    items_.clear();
    for (unsigned i = 0; i < module_.hm.itemCount(); ++i) items_.push_back(module_.hm.tagItem(i));
    const auto tcl = [](AnswerTable& t) {
        KELM::TagItem item;
        item.trType = 0x04;
        item.idd = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x04};
        return t.handler<ThIso14443_4>(item);
    };
    const char* const kApduIsTheRest =
        "the response APDU is every byte behind the fixed fields; its length is the card's, asked by no count";
    const Row rows[] = {
        // [B2][status][kind][16-bit value][the response APDU]
        {"ThIso14443_4::apdu", shape({0xB2, 0xBE}), {},
         {{Kind::ByteLess, kApduIsTheRest}, {Kind::ByteMore, kApduIsTheRest}},
         [tcl](AnswerTable& t) {
             auto th = tcl(t);
             Bytes response{0xEE};
             const int r = th ? th->apdu({0x00, 0xB0, 0x00, 0x00, 0x02}, response) : -1;
             return Outcome{r, vectorText(response)};
         }},
        // [B2][status][six information bytes]
        {"ThIso14443_4::getTransponderInfo", shape({0xB2, 0x2B}), {Kind::ByteLess},
         {{Kind::ByteMore, kTrailerIgnored}},
         [tcl](AnswerTable& t) {
             auto th = tcl(t);
             ThIso14443_4::Iso14443_4_TransponderInfo info;
             const int r = th ? th->getTransponderInfo(info) : -1;
             return Outcome{r, std::to_string(info.info0) + " " + std::to_string(info.info1) + " " +
                                   std::to_string(info.info2) + " " + std::to_string(info.info3) + " " +
                                   std::to_string(info.info4) + " " + std::to_string(info.info5)};
         }},
        // [B2][status][the response APDU]
        {"ThIso14443_Innovatron::apdu", shape({0xB2, 0xBB}), {},
         {{Kind::ByteLess, kApduIsTheRest}, {Kind::ByteMore, kApduIsTheRest}},
         [](AnswerTable& t) {
             std::unique_ptr<KELM::TagHandler::ThBase> th = t.module_.hm.createTagHandler(t.item(0x10));
             auto* typed = dynamic_cast<ThIso14443_Innovatron*>(th.get());
             Bytes response{0xEE};
             const int r = typed ? typed->apdu({0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00}, response) : -1;
             return Outcome{r, vectorText(response)};
         }},
    };
    for (const Row& row : rows) check(row);

    // Only information answers (kind 2) carry response data: a byte behind
    // the fields of a waiting-time extension (kind 1) or a busy answer
    // (0xFF) would otherwise stand in front of the card's response.
    // The same in the answers to a block that further blocks follow (the
    // reader takes 100 bytes a request: an APDU of 150 goes in two blocks).
    struct Waiting {
        const char* what;
        sim::TclFrame first;
        bool chained;
        int result;
        const char* response;  // on 0
    };
    const sim::TclFrame wtx = sim::tcl::raw({0xB2, 0x94, 0x01, 0x00, 0x00, 0x01, 0x00});
    const sim::TclFrame wtxAndAByte = sim::tcl::raw({0xB2, 0x94, 0x01, 0x00, 0x00, 0x01, 0x00, 0xAA});
    const sim::TclFrame busy = sim::tcl::raw({0xB2, 0x94, 0xFF, 0x00, 0x00});
    const sim::TclFrame busyAndAByte = sim::tcl::raw({0xB2, 0x94, 0xFF, 0x00, 0x00, 0xAA});
    const Waiting waiting[] = {
        {"waiting-time extension", wtx, false, 0, "12349000"},
        {"waiting-time extension and a byte", wtxAndAByte, false, -104, nullptr},
        {"busy", busy, false, 0, "12349000"},
        {"busy and a byte", busyAndAByte, false, -104, nullptr},
        {"chained block, waiting-time extension", wtx, true, 0, "12349000"},
        {"chained block, busy", busy, true, 0, "12349000"},
        {"chained block, waiting-time extension and a byte", wtxAndAByte, true, -104, nullptr},
        {"chained block, busy and a byte", busyAndAByte, true, -104, nullptr},
    };
    sim_.updateState([](sim::ReaderState& s) { s.rxBufferSize = 108; });
    ASSERT_EQ(0, module_.readReaderIdentification());
    for (const Waiting& w : waiting) {
        SCOPED_TRACE(w.what);
        // A refused answer is the reader's last here, so that each row
        // shows its own verdict alone.
        std::vector<sim::TclFrame> frames{w.first};
        if (w.result == 0)
            frames.push_back(w.chained ? sim::tcl::raw(sim::tcl::frame(0x00, 0x02))
                                       : sim::tcl::last({0x12, 0x34, 0x90, 0x00}));
        sim_.updateState([&](sim::ReaderState& s) {
            (w.chained ? s.field.iso14443_4->chainedScripts : s.field.iso14443_4->scripts).push_back(frames);
        });
        auto th = tcl(*this);
        ASSERT_NE(nullptr, th);
        Bytes apdu{0x00, 0xB0, 0x00, 0x00, 0x02};
        if (w.chained) apdu = Bytes(150, 0x40);
        Bytes response;
        EXPECT_EQ(w.result, th->apdu(apdu, response));
        if (w.response != nullptr) {
            EXPECT_EQ(w.response, hex(response));
        }
        EXPECT_EQ(0, rows[0].run(*this).result) << "the next APDU reads as before";
    }
}

// ---------------------------------------------------------------- DESFire handler

// The reads of both fronts that parse the card's data: the soft-crypto
// front by reader command 0xC1, the flexible soft-crypto and the SAM
// fronts by 0xC3, which share one parser. Each answer is the
// card's status and data, as the reader sends it for the read asked: 8
// bytes of a data file, 2 records of 4 bytes, a value of 4 bytes. The
// other calls that hand over an answer (versions, identifiers, key
// settings, file settings, names) hand it over as the card sent it: no
// request asks for its length.
TEST_P(AnswerTable, DesfireHandler) {
    using Desfire = KELM::TagHandler::ThIso14443_4_NXP_MifareDesfire;
    sim_.updateState([](sim::ReaderState& s) {
        s.field.iso14443_4 = sim::Iso14443_4Card{};
        s.field.desfire = sim::DesfireCard{};
        s.sams[2] = sim::SamSlot{};
        for (const uint8_t command : {0xC1, 0xC3}) {
            auto& answers = s.field.desfire->readerAnswers;
            answers[static_cast<uint16_t>(command << 8 | 0xBD)] = {0x00, 1, 2, 3, 4, 5, 6, 7, 8};
            answers[static_cast<uint16_t>(command << 8 | 0xBB)] = {0x00, 9, 8, 7, 6, 5, 4, 3, 2};
            answers[static_cast<uint16_t>(command << 8 | 0x6C)] = {0x00, 0x78, 0x56, 0x34, 0x12};
        }
    });
    sim::attachIso14443_4Card(sim_);
    const auto desfire = [](AnswerTable& t) {
        KELM::TagItem item;
        item.trType = 0x04;
        item.idd = {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
        return t.handler<Desfire>(item);
    };
    const Row rows[] = {
        {"ThIso14443_4_NXP_MifareDesfire_SoftCrypto::readStandardData", shape({0xC1, 0xBD}), kBytes, {},
         [desfire](AnswerTable& t) {
             auto th = desfire(t);
             Bytes data{0xEE};
             const int r = th ? th->softCrypto().readStandardData(1, 2, 3, 4, 0, 0, 8, data) : -1;
             return Outcome{r, vectorText(data)};
         }, "", -104},
        {"ThIso14443_4_NXP_MifareDesfire_SoftCrypto::readRecords", shape({0xC1, 0xBB}, 0, 1, 4), kBlocks, {},
         [desfire](AnswerTable& t) {
             auto th = desfire(t);
             Bytes data{0xEE};
             const int r = th ? th->softCrypto().readRecords(1, 2, 3, 4, 0, 0, 2, 4, data) : -1;
             return Outcome{r, vectorText(data)};
         }, "-", -104},
        {"ThIso14443_4_NXP_MifareDesfire_SoftCrypto::getValue", shape({0xC1, 0x6C}), kBytes, {},
         [desfire](AnswerTable& t) {
             auto th = desfire(t);
             uint32_t value = 0xEEEE;
             const int r = th ? th->softCrypto().getValue(1, 2, 3, 4, 0, value) : -1;
             return Outcome{r, std::to_string(value)};
         }, "61166"},
        {"ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::readStandardData", shape({0xC3, 0xBD}), kBytes, {},
         [desfire](AnswerTable& t) {
             auto th = desfire(t);
             Bytes data{0xEE};
             const int r = th ? th->flexSoftCrypto().readStandardData(0x00, 4, 0x00, 0, 8, data) : -1;
             return Outcome{r, vectorText(data)};
         }, nullptr, -104},
        {"ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::readRecords", shape({0xC3, 0xBB}, 0, 1, 4), kBlocks, {},
         [desfire](AnswerTable& t) {
             auto th = desfire(t);
             Bytes data{0xEE};
             const int r = th ? th->flexSoftCrypto().readRecords(0x00, 4, 0x00, 0, 2, 4, data) : -1;
             return Outcome{r, vectorText(data)};
         }, nullptr, -104},
        {"ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto::getValue", shape({0xC3, 0x6C}), kBytes, {},
         [desfire](AnswerTable& t) {
             auto th = desfire(t);
             uint32_t value = 0xEEEE;
             const int r = th ? th->flexSoftCrypto().getValue(0x00, 4, 0x00, value) : -1;
             return Outcome{r, std::to_string(value)};
         }, "61166"},
        // The SAM front, its SAM in slot 2.
        {"ThIso14443_4_NXP_MifareDesfire_SamCrypto::readStandardData", shape({0xC3, 0xBD}), kBytes, {},
         [desfire](AnswerTable& t) {
             auto th = desfire(t);
             Bytes data{0xEE};
             const int r = th ? th->samCrypto().readStandardData(2, 0x00, 4, 0x00, 0, 8, data) : -1;
             return Outcome{r, vectorText(data)};
         }, nullptr, -104},
        {"ThIso14443_4_NXP_MifareDesfire_SamCrypto::readRecords", shape({0xC3, 0xBB}, 0, 1, 4), kBlocks, {},
         [desfire](AnswerTable& t) {
             auto th = desfire(t);
             Bytes data{0xEE};
             const int r = th ? th->samCrypto().readRecords(2, 0x00, 4, 0x00, 0, 2, 4, data) : -1;
             return Outcome{r, vectorText(data)};
         }, nullptr, -104},
        {"ThIso14443_4_NXP_MifareDesfire_SamCrypto::getValue", shape({0xC3, 0x6C}), kBytes, {},
         [desfire](AnswerTable& t) {
             auto th = desfire(t);
             uint32_t value = 0xEEEE;
             const int r = th ? th->samCrypto().getValue(2, 0x00, 4, 0x00, value) : -1;
             return Outcome{r, std::to_string(value)};
         }, "61166"},
    };
    for (const Row& row : rows) check(row);
}

// ---------------------------------------------------------------- EPC Class 1 Gen 2 handler

TEST_P(AnswerTable, EpcHandler) {
    using KELM::TagHandler::ThEpcClass1Gen2;
    const char* const kReplyIsTheTags = "the reply's length is the tag's crypto suite's, asked by no count of the request";
    const Row rows[] = {
        {"ThEpcClass1Gen2::readMultipleBlocks (bank)", shape({0xB0, 0x23}, 2, 1, 3), kAll, {},
         [](AnswerTable& t) {
             auto th = t.handler<ThEpcClass1Gen2>(t.item(0x84), ThEpcClass1Gen2::kTypeId);
             Bytes data{0xEE};
             const int r = th ? th->readMultipleBlocks(ThEpcClass1Gen2::Bank::User, 0, 3, data) : -1;
             return Outcome{r, vectorText(data)};
         }, ""},
        {"ThEpcClass1Gen2::readPermalockStatus", shape({0xB3, 0x26}, 0, 1, 2), kBlocks, {},
         [](AnswerTable& t) {
             auto th = t.handler<ThEpcClass1Gen2>(t.item(0x84), ThEpcClass1Gen2::kTypeId);
             Bytes mask{0xEE};
             const int r = th ? th->readPermalockStatus(ThEpcClass1Gen2::Bank::User, 0, 2, mask) : -1;
             return Outcome{r, vectorText(mask)};
         }, "-"},
        // [B3][status][length m, 2 bytes][m reply bytes]
        {"ThEpcClass1Gen2::authenticate", shape({0xB3, 0x31}, 2, 2, 1),
         {Kind::ByteLess, Kind::ByteMore, Kind::CountBelow, Kind::CountAbove},
         {{Kind::RecordLess, kReplyIsTheTags}, {Kind::RecordMore, kReplyIsTheTags}},
         [](AnswerTable& t) {
             t.sim_.updateState([](sim::ReaderState& s) { s.field.epc->authResponse = {0x0A, 0x0B, 0x0C}; });
             auto th = t.handler<ThEpcClass1Gen2>(t.item(0x84), ThEpcClass1Gen2::kTypeId);
             Bytes response{0xEE};
             const int r = th ? th->authenticate(0x03, 0x01, 0x09, {0x01, 0x02, 0x03}, response) : -1;
             return Outcome{r, vectorText(response)};
         }, "-", -104},
        {"ThEpcClass1Gen2::readBuffer", shape({0xB3, 0x33}, 2, 2, 1),
         {Kind::ByteLess, Kind::RecordLess, Kind::RecordMore, Kind::CountBelow, Kind::CountAbove},
         {{Kind::ByteMore, "bytes behind the length's data are not read"}},
         [](AnswerTable& t) {
             auto th = t.handler<ThEpcClass1Gen2>(t.item(0x84), ThEpcClass1Gen2::kTypeId);
             Bytes data{0xEE};
             const int r = th ? th->readBuffer(0, 40, data) : -1;
             return Outcome{r, vectorText(data)};
         }, "-"},
    };
    for (const Row& row : rows) check(row);
}

// ---------------------------------------------------------------- smart-card slots

TEST_P(AnswerTable, SmartCardSlots) {
    // Three slots: a SAM in 1 and 3, none in 2. Mode 0x11 answers [count][a byte per slot].
    sim_.updateState([](sim::ReaderState& s) {
        s.smartCard.slots.resize(3);
        s.smartCard.slots[1].slotByte = 0x00;
        s.smartCard.slots[2].slotByte = 0x11;
        s.infoModes[0x11] = s.smartCard.slotBytes();
    });
    const char* const kNoNumberAsked = "the slot read asks for no number: a reader with one slot fewer or more answers so";
    const Row rows[] = {
        {"SmartCard::getSlots", shape({0x66, 0x11}, 2, 1, 1), {Kind::ByteLess, Kind::CountAbove},
         {{Kind::ByteMore, "bytes behind the slots are not read"},
          {Kind::RecordLess, kNoNumberAsked},
          {Kind::RecordMore, kNoNumberAsked},
          {Kind::CountBelow, "a reader may send the mode's 30-byte block: bytes behind the slots are its padding"}},
         [](AnswerTable& t) {
             uint32_t count = 0xEEEE;
             const int r = t.module_.smartCard.getSlots(count);
             std::string out = std::to_string(count);
             for (uint32_t slot = 1; r == 0 && slot <= count; ++slot)
                 out += t.module_.smartCard.getSmartCardItem(slot).present ? " +" : " -";
             return Outcome{r, out};
         }, "61166"},
    };
    for (const Row& row : rows) check(row);

    // The card in slot 1 (T=0, the ATR 3B 02 14 50: two historical bytes),
    // by reader command 0xC0: activation [C0][00][ATR], an APDU block
    // [C0][status][type][sequence, 2 bytes][the response APDU].
    sim_.updateState([](sim::ReaderState& s) { s.smartCard.slots[0].atr = {0x3B, 0x02, 0x14, 0x50}; });
    const char* const kApduIsTheRest = "the response APDU is every byte behind the block's fields; its length is the card's";
    const KELM::SmartCardItem slot1{1, true, -1};
    const Row activation = {
        "SmartCardHandler::activate", shape({0xC0, 0x01}), {Kind::ByteLess},
        {{Kind::ByteMore, "a byte behind the historical bytes is the check byte, which the reader may send"}},
        [slot1](AnswerTable& t) {
            const std::unique_ptr<KELM::SmartCardHandler> h = t.module_.smartCard.createSmartCardHandler(slot1);
            Bytes atr{0xEE};
            const int r = h ? h->activate({0x01}, atr) : -1;
            return Outcome{r, vectorText(atr) + " " + hex(h ? h->slot()->getAtr() : Bytes{})};
        }, nullptr, -104};
    check(activation);
    const std::unique_ptr<KELM::SmartCardHandler> card = module_.smartCard.createSmartCardHandler(slot1);
    ASSERT_NE(nullptr, card);
    Bytes atr;
    ASSERT_EQ(0, card->activate({0x01}, atr));
    KELM::SmartCardHandler* const active = card.get();
    const Row apdu = {
        "SmartCardHandler::apdu", shape({0xC0, 0x01}), {},
        {{Kind::ByteLess, kApduIsTheRest}, {Kind::ByteMore, kApduIsTheRest}},
        [active](AnswerTable&) {
            Bytes response{0xEE};
            const int r = active->apdu({0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00}, response);
            return Outcome{r, vectorText(response)};
        }};
    check(apdu);

    // A response whose first part comes twice (sequences 0, 0, 1): taken,
    // the first part would stand twice in the response.
    {
        SCOPED_TRACE("the first part of a response twice");
        const Bytes first{0xA1, 0xA2};
        sim_.updateState([&](sim::ReaderState& s) {
            s.smartCard.scripts.push_back({sim::SmartCardPart{0x94, 0x02, 0, first},
                                           sim::SmartCardPart{0x94, 0x02, 0, first},
                                           sim::SmartCardPart{0x00, 0x02, 1, {0x90, 0x00}}});
        });
        Bytes response{0xEE};
        EXPECT_EQ(-102, active->apdu({0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00}, response));
        EXPECT_TRUE(response.empty()) << hex(response);
        EXPECT_EQ(0, apdu.run(*this).result) << "the next APDU reads as before";
    }

    // Responses by their length, in parts of at most 16000 bytes, the last
    // one ending in 90 00: without SW1 SW2 a response is too short, past
    // 65538 bytes (65536 data bytes and SW1 SW2) too long, wherever the
    // bound is passed (here in the last part).
    struct Length {
        size_t bytes;
        int result;
    };
    const Length lengths[] = {{0, -102}, {1, -102}, {2, 0}, {65538, 0}, {65539, -104}, {70002, -104}};
    for (const Length& l : lengths) {
        SCOPED_TRACE("a response of " + std::to_string(l.bytes) + " bytes");
        Bytes whole(l.bytes, 0x5A);
        if (l.bytes >= 2) {
            whole[l.bytes - 2] = 0x90;
            whole[l.bytes - 1] = 0x00;
        } else if (l.bytes == 1) {
            whole[0] = 0x90;
        }
        std::vector<sim::SmartCardPart> parts;
        for (size_t at = 0; at < whole.size() || parts.empty(); at += 16000) {
            const size_t end = std::min(whole.size(), at + 16000);
            parts.push_back({end == whole.size() ? uint8_t{0x00} : uint8_t{0x94}, 0x02,
                             static_cast<uint16_t>(parts.size()), Bytes(whole.begin() + static_cast<long>(at),
                                                                        whole.begin() + static_cast<long>(end))});
        }
        sim_.updateState([&](sim::ReaderState& s) { s.smartCard.scripts.push_back(parts); });
        Bytes response{0xEE};
        EXPECT_EQ(l.result, active->apdu({0x00, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x00}, response));
        if (l.result == 0) {
            EXPECT_EQ(whole, response);
        } else {
            EXPECT_TRUE(response.empty()) << response.size() << " bytes handed over";
        }
        EXPECT_EQ(0, apdu.run(*this).result) << "the next APDU reads as before";
    }
}

// ---------------------------------------------------------------- configuration pages

// A page read as the reader's type reads it: a classic reader (type 86)
// answers 0x80 with [80][status][the page's 14 bytes], an extended one
// (type 303) answers 0x8A with [8A][status][01][length][page, 2 bytes][the
// page's bytes].
TEST_P(AnswerTable, ConfigurationPages) {
    const auto reconnect = [this](uint16_t type) {
        module_.disconnect();
        sim_.updateState([type](sim::ReaderState& s) {
            s.useReaderType(type);
            s.eeprom.pages[5] = Bytes(s.eeprom.pageSize, 0x3C);
            for (size_t i = 0; i < s.eeprom.pageSize; ++i) s.eeprom.pages[5][i] = static_cast<uint8_t>(i);
            s.syncInfoModes();
        });
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim_.listenTcp());
        c.readerInfoMode = 1;
        c.postConnectDelay = 0;
        c.receiveTimeout = 500;
        ASSERT_EQ(0, module_.connect(c));
        ASSERT_EQ(type, module_.readerType());
    };
    // The page as the image holds it after the read, with its validity; the
    // image's page is marked before each read, so that a refused answer
    // shows as the mark.
    const auto readPage = [](AnswerTable& t) {
        KELM::Internal::ReaderBase& base = t.base();
        {
            std::lock_guard<std::mutex> lock(base.configLock());
            KELM::Internal::ConfigMemory& m = base.getConfigMemory(true);
            std::fill(m.bytes.begin() + 5 * m.pageSize, m.bytes.begin() + 6 * m.pageSize, 0xEE);
        }
        const int r = t.module_.config.readConfigurationPage(5, true);
        std::lock_guard<std::mutex> lock(base.configLock());
        const KELM::Internal::ConfigMemory& m = base.getConfigMemory(true);
        const Bytes page(m.bytes.begin() + 5 * m.pageSize, m.bytes.begin() + 6 * m.pageSize);
        return Outcome{r, hex(page)};
    };
    const char* const kBehindThePage = "bytes behind the page's bytes are not part of the page";
    // A marked page in hex: "ee" per byte.
    const auto marked = [this] {
        std::lock_guard<std::mutex> lock(base().configLock());
        return std::string(2 * base().getConfigMemory(true).pageSize, 'e');
    };
    reconnect(86);
    const std::string classicMark = marked();
    const Row classic = {"Config::readConfigurationPage (0x80)", shape({0x80}), {Kind::ByteLess},
                         {{Kind::ByteMore, kBehindThePage}}, readPage, classicMark.c_str()};
    check(classic);
    reconnect(303);
    const std::string extendedMark = marked();
    const Row extended = {"Config::readConfigurationPage (0x8A)", shape({0x8A}, 3, 1, 1),
                          {Kind::ByteLess, Kind::RecordLess, Kind::RecordMore, Kind::CountBelow, Kind::CountAbove},
                          {{Kind::ByteMore, kBehindThePage}}, readPage, extendedMark.c_str()};
    check(extended);
}

// ---------------------------------------------------------------- answers that once came back as data

// The answers a review found handed over with 0, each as the reader sent it.
TEST_P(AnswerTable, AnswersOnceHandedOverAsData) {
    using KELM::TagHandler::ThEpcClass1Gen2;
    using KELM::TagHandler::ThIso14443_4_NXP_MifarePlusSL3;

    // A peripheral-device block announcing 16 devices where 14 fit its 30
    // bytes: the last two would be made of the next block's bytes.
    {
        SCOPED_TRACE("mode 0x61 past its block");
        Bytes devices{16};
        for (uint8_t i = 0; i < 14; ++i) devices.insert(devices.end(), {0x01, i});
        sim_.updateState([&](sim::ReaderState& s) { s.infoModes[0x61] = devices; });
        EXPECT_NE(0, module_.readReaderInfo());
        EXPECT_FALSE(module_.info().periphDev.isRead);
        EXPECT_TRUE(module_.info().periphDev.devices.empty());
        // 14 devices in the block read as 14.
        devices[0] = 14;
        sim_.updateState([&](sim::ReaderState& s) { s.infoModes[0x61] = devices; });
        EXPECT_EQ(0, module_.readReaderInfo());
        EXPECT_EQ(14u, module_.info().periphDev.devices.size());
        sim_.updateState([](sim::ReaderState& s) { s.infoModes.erase(0x61); });
    }

    // MIFARE Plus SL3 reads of two blocks answered with fewer bytes.
    for (const Bytes& data : {Bytes{}, Bytes(16, 0x11), Bytes(31, 0x22)}) {
        SCOPED_TRACE("SL3 read answered with " + std::to_string(data.size()) + " bytes");
        openSector1(3);
        auto th = handler<ThIso14443_4_NXP_MifarePlusSL3>(item(0x04));
        ASSERT_NE(nullptr, th);
        Bytes answer{0xC2, 0x00};
        answer.insert(answer.end(), data.begin(), data.end());
        sim_.onCommand(0xC2, [answer](const sim::Request&) { return answer; });
        Bytes out{0xEE};
        EXPECT_EQ(-104, th->readPlain(4, 2, out));
        EXPECT_EQ(-104, th->readEncryptedMaced(4, 2, out));
        EXPECT_EQ(Bytes{0xEE}, out);
        sim_.onCommand(0xC2, {});
    }

    // EPC read buffer of 16 bits answered with 4, 1 or 0 bytes.
    for (const Bytes& data : {Bytes{1, 2, 3, 4}, Bytes{1}, Bytes{}}) {
        SCOPED_TRACE("read buffer of 16 bits answered with " + std::to_string(data.size()) + " bytes");
        auto th = handler<ThEpcClass1Gen2>(item(0x84), ThEpcClass1Gen2::kTypeId);
        ASSERT_NE(nullptr, th);
        Bytes answer{0xB3, 0x00, 0x00, static_cast<uint8_t>(data.size())};
        answer.insert(answer.end(), data.begin(), data.end());
        sim_.onCommand(0xB3, [answer](const sim::Request&) { return answer; });
        Bytes out{0xEE};
        EXPECT_EQ(-104, th->readBuffer(0, 16, out));
        EXPECT_EQ(Bytes{0xEE}, out);
        sim_.onCommand(0xB3, {});
    }

    // Clock stamps of a clock never set (0xFF in every byte) in buffered
    // data sets, tag events and the reader identification: no field set.
    {
        SCOPED_TRACE("clock never set");
        sim_.updateState([](sim::ReaderState& s) {
            fillBuffers(s);
            for (Bytes* record : {&s.brmDataSets[0], &s.tagEvents[0]}) {
                // The time and date fields of both are their last and first 8 bytes.
                const bool brm = record == &s.brmDataSets[0];
                const size_t at = brm ? record->size() - 8 : 4;
                std::fill(record->begin() + static_cast<long>(at), record->begin() + static_cast<long>(at + 8), 0xFF);
            }
        });
        module_.brm.clearQueue();
        ASSERT_EQ(0, module_.brm.readReaderBuffer(1));
        auto set = module_.brm.popItem();
        ASSERT_NE(nullptr, set);
        EXPECT_FALSE(set->dateTime.isValidDate());
        EXPECT_FALSE(set->dateTime.isValidTime());
        EXPECT_EQ("-1--1--1 -1:-1:-1.-1", text(set->dateTime));
        module_.tagEvent.clearQueue();
        ASSERT_EQ(0, module_.tagEvent.readReaderBuffer(1));
        auto event = module_.tagEvent.popItem();
        ASSERT_NE(nullptr, event);
        EXPECT_EQ("-1--1--1 -1:-1:-1.-1", text(event->dateTime));

        req::Identification id;
        id.date = req::Date{0xFFFF, 0xFF, 0xFF};
        id.time = req::Time{0xFF, 0xFF, 0xFFFF};
        Bytes answer = req::identification(id);
        // The century byte and the year within it are 0xFF as well.
        sim_.onCommand(0x2A, [answer](const sim::Request&) { return answer; });
        ASSERT_EQ(0, module_.readReaderIdentification());
        sim_.onCommand(0x2A, {});
        const KELM::DateTime dt = module_.identification().dateTime;
        EXPECT_FALSE(dt.isValidDate());
        EXPECT_FALSE(dt.isValidTime());
        EXPECT_FALSE(dt.isValid());
    }
}

// ---------------------------------------------------------------- DESFire native frames

// The native commands hand over the card's answer as it came, status byte
// first: its length is the card's. A frame without that status byte says
// nothing about the command and must not give 0. The card answers each
// command here with the status byte alone (0xAE, an authentication error),
// so that one byte less leaves no status.
TEST_P(AnswerTable, DesfireNativeFrames) {
    using Soft = KELM::TagHandler::ThIso14443_4_NXP_MifareDesfire_SoftCrypto;
    sim_.updateState([](sim::ReaderState& s) {
        s.field.iso14443_4 = sim::Iso14443_4Card{};
        s.field.desfire = sim::DesfireCard{};
    });
    sim::attachIso14443_4Card(sim_);
    struct NativeCall {
        const char* call;
        std::function<int(Soft&, Bytes&)> run;
    };
    const NativeCall calls[] = {
        {"selectApplication", [](Soft& d, Bytes& a) { return d.selectApplication(0x010203, a); }},
        {"formatPicc", [](Soft& d, Bytes& a) { return d.formatPicc(a); }},
        {"deleteApplication", [](Soft& d, Bytes& a) { return d.deleteApplication(0x010203, a); }},
        {"createApplication", [](Soft& d, Bytes& a) { return d.createApplication(0x010203, 0x0F, 0x01, 0, "", a); }},
        {"createStdDataFile", [](Soft& d, Bytes& a) { return d.createStdDataFile(1, false, 0, 0, 0, 0, 0, 0, 32, a); }},
        {"createBackupDataFile",
         [](Soft& d, Bytes& a) { return d.createBackupDataFile(2, false, 0, 0, 0, 0, 0, 0, 32, a); }},
        {"createValueFile", [](Soft& d, Bytes& a) { return d.createValueFile(3, 0, 0, 0, 0, 0, 0, 100, 10, 0, a); }},
        {"createLinearRecordFile",
         [](Soft& d, Bytes& a) { return d.createLinearRecordFile(4, false, 0, 0, 0, 0, 0, 0, 8, 4, a); }},
        {"createCyclicRecordFile",
         [](Soft& d, Bytes& a) { return d.createCyclicRecordFile(5, false, 0, 0, 0, 0, 0, 0, 8, 4, a); }},
        {"deleteFile", [](Soft& d, Bytes& a) { return d.deleteFile(1, a); }},
        {"getKeyVersion", [](Soft& d, Bytes& a) { return d.getKeyVersion(0, a); }},
        {"getFileSettings", [](Soft& d, Bytes& a) { return d.getFileSettings(1, a); }},
        {"getKeySettings", [](Soft& d, Bytes& a) { return d.getKeySettings(a); }},
        {"freeMemory", [](Soft& d, Bytes& a) { return d.freeMemory(a); }},
        {"getCardUid", [](Soft& d, Bytes& a) { return d.getCardUid(a); }},
        {"getFileIds", [](Soft& d, Bytes& a) { return d.getFileIds(a); }},
        {"setConfiguration", [](Soft& d, Bytes& a) { return d.setConfiguration({0x00, 0x00}, a); }},
        // The additional-frame loop, whose first frame is the last.
        {"getVersion", [](Soft& d, Bytes& a) { return d.getVersion(a); }},
        {"commitTransaction", [](Soft& d, Bytes& a) { return d.commitTransaction(a); }},
    };
    std::vector<Row> rows;
    for (const NativeCall& c : calls) {
        const std::function<int(Soft&, Bytes&)> call = c.run;
        rows.push_back(
            {c.call, shape({0xB2, 0xBE}), {Kind::ByteLess},
             {{Kind::ByteMore, "the answer is the card's, status byte first; no request asks for its length"}},
             [call](AnswerTable& t) {
                 t.sim_.updateState([](sim::ReaderState& s) {
                     s.field.iso14443_4->scripts.push_back({sim::tcl::last({0xAE})});
                 });
                 KELM::TagItem item;
                 item.trType = 0x04;
                 item.idd = {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
                 auto th = t.handler<KELM::TagHandler::ThIso14443_4_NXP_MifareDesfire>(item);
                 Bytes answer{0xEE};
                 const int r = th ? call(th->softCrypto(), answer) : -1;
                 return Outcome{r, vectorText(answer)};
             }, nullptr, -104});
    }
    for (const Row& row : rows) check(row);
}

// ---------------------------------------------------------------- MIFARE Plus SL3 MAC

// Only a read whose card answer is MACed may hand on the card's 8-byte MAC
// behind the blocks: two blocks and a MAC answer those four reads, and are
// another amount for the four others.
TEST_P(AnswerTable, MifarePlusSl3MacOnlyBehindMacedReads) {
    using Sl3 = KELM::TagHandler::ThIso14443_4_NXP_MifarePlusSL3;
    struct Sl3Read {
        const char* call;
        int (Sl3::*read)(size_t, size_t, std::vector<uint8_t>&);
        bool maced;
    };
    const Sl3Read reads[] = {
        {"readEncrypted", &Sl3::readEncrypted, false},
        {"readEncryptedMaced", &Sl3::readEncryptedMaced, true},
        {"readPlain", &Sl3::readPlain, false},
        {"readPlainMaced", &Sl3::readPlainMaced, true},
        {"readEncryptedUnmaced", &Sl3::readEncryptedUnmaced, false},
        {"readEncryptedUnmacedRespondMaced", &Sl3::readEncryptedUnmacedRespondMaced, true},
        {"readPlainUnmaced", &Sl3::readPlainUnmaced, false},
        {"readPlainUnmacedRespondMaced", &Sl3::readPlainUnmacedRespondMaced, true},
    };
    Bytes answer{0xC2, 0x00};
    answer.insert(answer.end(), 32, 0x5A);
    answer.insert(answer.end(), 8, 0x3C);
    sim_.onCommand(0xC2, [answer](const sim::Request&) { return answer; });
    openSector1(3);
    auto th = handler<Sl3>(item(0x04));
    ASSERT_NE(nullptr, th);
    for (const Sl3Read& r : reads) {
        SCOPED_TRACE(r.call);
        Bytes out{0xEE};
        EXPECT_EQ(r.maced ? 0 : -104, ((*th).*(r.read))(4, 2, out));
        EXPECT_EQ(r.maced ? Bytes(answer.begin() + 2, answer.end()) : Bytes{0xEE}, out);
    }
    sim_.onCommand(0xC2, {});
}

// ---------------------------------------------------------------- reader requests

// The reader's own requests with two records (data sets), sent through the
// simulated reader's request path and altered as the answers above: a count
// and records that agree are taken; a byte less or more, or a count that
// disagrees with its records, is refused ([command][0x0E], or no clear of a
// buffered-data request), and nothing of it is queued.
TEST_P(AnswerTable, ReaderRequests) {
    requesttest::RequestRig rig(GetParam());
    ASSERT_TRUE(rig.connected);
    KELM::ReaderModule& m = *rig.module;
    ASSERT_EQ(0, m.async.startNotification(nullptr));
    m.brm.setSendAcknowlegdeToBrmEvent_0x22(true);

    std::vector<req::TagEventRecord> events(2);
    std::vector<req::InputEventRecord> inputs(2);
    std::vector<req::DiagEventRecord> diags(2);
    std::vector<req::BrmDataSet> sets(2);
    req::BrmLayout layout;
    layout.byte1 = 0x01;  // the transponder only
    for (size_t i = 0; i < 2; ++i) {
        const Bytes& uid = i == 0 ? kUid1 : kUid2;
        events[i].layout = 0x0004;
        events[i].trType = 0x00;
        events[i].trPart = req::trPart00(uid);
        inputs[i].layout = 0x1000;
        inputs[i].word1 = static_cast<uint32_t>(i + 1);
        inputs[i].word2 = 0x0F;
        diags[i].layout = 0x04;
        diags[i].error.states = {static_cast<uint8_t>(i + 1)};
        diags[i].error.supported = {0x03};
        sets[i].trType = 0x03;
        sets[i].iddPart = uid;
    }
    const auto drained = [&m](uint8_t command) {
        size_t n = 0;
        if (command == 0x2B)
            while (m.tagEvent.popItem()) ++n;
        if (command == 0x2C)
            while (m.io.popInItem()) ++n;
        if (command == 0x2D)
            while (m.diagnostic.popItem()) ++n;
        if (command == 0x22)
            while (m.brm.popItem()) ++n;
        return n;
    };
    // The state of the last notice, every notice taken.
    const auto lastNotice = [&m] {
        int state = 0, last = 1;
        while (m.async.popEvent(&state, nullptr) != KELM::EventNone) last = state;
        return last;
    };
    struct RequestRow {
        const char* request;
        Bytes plain;
        size_t countAt;
        size_t lastRecord;
        Bytes acknowledged;
        Bytes refused;  // the answer to a refused request; empty: none
    };
    const RequestRow requests[] = {
        {"tag events (0x2B)", req::tagEvents(events), 2, req::tagEventRecord(events[1]).size(), {0x2B, 0x00},
         {0x2B, 0x0E}},
        {"input events (0x2C)", req::inputEvents(inputs), 2, req::inputEventRecord(inputs[1]).size(),
         {0x2C, 0x00}, {0x2C, 0x0E}},
        {"diagnostic events (0x2D)", req::diagEvents(diags), 2, req::diagEventRecord(diags[1]).size(),
         {0x2D, 0x00}, {0x2D, 0x0E}},
        {"buffered data, acknowledged (0x22)", req::bufferedData(layout, sets), 3,
         req::brmDataSet(layout, sets[1]).size(), {0x32}, {}},
    };
    const std::pair<Kind, bool> kinds[] = {
        {Kind::ByteLess, false},   {Kind::ByteMore, false},  {Kind::CountBelow, false},
        {Kind::CountAbove, false}, {Kind::RecordLess, true}, {Kind::RecordMore, true},
    };
    for (const RequestRow& r : requests) {
        SCOPED_TRACE(r.request);
        const uint8_t command = r.plain[0];
        for (const auto& [kind, taken] : kinds) {
            SCOPED_TRACE(sim::kindName(kind));
            sim::Alteration a = shape({}, r.countAt, 2, r.lastRecord);
            a.kind = kind;
            Bytes request = r.plain;
            ASSERT_TRUE(sim::alterAnswer(a, request));
            const size_t before = rig.sim.answers().size();
            ASSERT_TRUE(rig.sendAndSettle({request}));
            const std::vector<Bytes> answers = rig.answersFrom(before);
            const size_t records = kind == Kind::RecordLess ? 1 : kind == Kind::RecordMore ? 3 : 2;
            if (taken) {
                EXPECT_EQ(std::vector<Bytes>{r.acknowledged}, answers);
                EXPECT_EQ(records, drained(command));
                EXPECT_EQ(0, lastNotice());
            } else {
                EXPECT_EQ(r.refused.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{r.refused}, answers);
                EXPECT_EQ(0u, drained(command)) << "queued from a refused request";
                EXPECT_GT(0, lastNotice());
            }
        }
        // The plain request after them is taken whole.
        const size_t before = rig.sim.answers().size();
        ASSERT_TRUE(rig.sendAndSettle({r.plain}));
        EXPECT_EQ(std::vector<Bytes>{r.acknowledged}, rig.answersFrom(before));
        EXPECT_EQ(2u, drained(command));
        EXPECT_EQ(0, lastNotice());
    }

    // Without the acknowledgement a byte behind the data sets is refused as
    // well: none of them is queued.
    m.brm.setSendAcknowlegdeToBrmEvent_0x22(false);
    Bytes stray = req::bufferedData(layout, sets);
    stray.push_back(0x00);
    ASSERT_TRUE(rig.sendAndSettle({stray}));
    EXPECT_EQ(0u, drained(0x22));
    EXPECT_GT(0, lastNotice());

    // An input change (0x74) is its input byte alone: with a byte behind it,
    // or none, it is no input change and nothing is queued.
    for (const Bytes& request : {req::inputChange(0x35), Bytes{0x74, 0x00, 0x35, 0x00}, Bytes{0x74, 0x00}}) {
        SCOPED_TRACE("input change " + hex(request));
        ASSERT_TRUE(rig.sendAndSettle({request}));
        const bool taken = request.size() == 3;
        EXPECT_EQ(taken ? 1u : 0u, drained(0x2C));
        if (taken) {
            EXPECT_EQ(0, lastNotice());
        } else {
            EXPECT_GT(0, lastNotice());
        }
    }

    // A tag event whose data block holds one byte more than its count and
    // size say: read by them, the direction would be that byte and the
    // record's own direction a byte left behind.
    req::TagEventRecord withBlock;
    withBlock.layout = 0x2010;
    withBlock.blocks10 = {0x0000, 1, 2, {0x11, 0x22}};
    withBlock.direction = 0xD5;
    for (const bool extra : {false, true}) {
        SCOPED_TRACE(extra ? "a byte more in the data block" : "the data block as its count and size say");
        req::TagEventRecord record = withBlock;
        if (extra) record.blocks10.data.push_back(0x55);
        const size_t before = rig.sim.answers().size();
        ASSERT_TRUE(rig.sendAndSettle({req::tagEvents({record})}));
        EXPECT_EQ((std::vector<Bytes>{extra ? Bytes{0x2B, 0x0E} : Bytes{0x2B, 0x00}}), rig.answersFrom(before));
        std::unique_ptr<const KELM::TagEventItem> item = m.tagEvent.popItem();
        EXPECT_EQ(!extra, item != nullptr);
        if (item) {
            EXPECT_EQ(0xD5, item->direction.value);
        }
        EXPECT_EQ(nullptr, m.tagEvent.popItem());
        lastNotice();
    }
    m.async.stopNotification();
}

INSTANTIATE_TEST_SUITE_P(BothModels, AnswerTable, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}  // namespace
