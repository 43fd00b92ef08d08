// Reader-answer parsers of the payload layer: the transponder records of
// every transponder type, the date and time fields, the reader's
// identification, the reader-information modes and the diagnostic blocks.
// The first byte picks a parser, the rest is the payload (for the
// reader-information modes the next three bytes are the reader type of the
// record and the mode; for the diagnostic blocks the next byte is the mode,
// 0xFF for the all-modes walk). Every report of a filled record is built for
// every reader type the reports tell apart.
// The bytes behind the payload are poisoned, so a parser that reads past
// the payload's length is reported even though the buffer is larger.
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <functional>
#include <map>

#include "records/KelmDateTime.h"
#include "records/KelmRdrDiag.h"
#include "records/KelmRdrId.h"
#include "records/KelmRdrInfo.h"
#include "records/KelmTagItem.h"
#include "Payload.h"

namespace {

using KELM::Payload::PlBase;
using TagParser = int (PlBase::*)(ZkPayl&, KELM::TagItem&);

const TagParser kTagParsers[] = {
    &PlBase::parseTagItemIdd,      &PlBase::parseTagItemTrType00, &PlBase::parseTagItemTrType03,
    &PlBase::parseTagItemTrType04, &PlBase::parseTagItemTrType05, &PlBase::parseTagItemTrType08,
    &PlBase::parseTagItemTrType09, &PlBase::parseTagItemTrType0A, &PlBase::parseTagItemTrType0B,
    &PlBase::parseTagItemTrType0D, &PlBase::parseTagItemTrType10, &PlBase::parseTagItemTrType11,
    &PlBase::parseTagItemTrType83, &PlBase::parseTagItemTrType84, &PlBase::parseTagItemTrTypeC2,
};
constexpr size_t kTagParserCount = sizeof(kTagParsers) / sizeof(kTagParsers[0]);
// Behind the transponder parsers: parseDate, parseTime,
// parseReaderIdentification, the reader-information modes, the diagnostic
// blocks.
constexpr size_t kParserCount = kTagParserCount + 5;

using KELM::ReaderInfo;
using InfoParser = std::function<int(PlBase&, ZkPayl&, ReaderInfo&)>;

const std::map<unsigned char, InfoParser>& infoParsers() {
    static const std::map<unsigned char, InfoParser> parsers = {
        {0x00, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode00(p, i.rfcFw); }},
        {0x01, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode01(p, i.accFw); }},
        {0x02, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode02(p, i.usbFw); }},
        {0x03, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode03(p, i.rfDecoder); }},
        {0x04, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode04(p, i.fwFunction); }},
        {0x05, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode05(p, i.bootFw); }},
        {0x06, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode06(p, i.keyboardFw); }},
        {0x07, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode07(p, i.tavoioFw); }},
        {0x08, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode08(p, i.tavoTrDriver); }},
        {0x09, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode09(p, i.wifiFw); }},
        {0x0A, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode0A(p, i.bluetooth); }},
        {0x0B, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode0B(p, i.barcodeFw); }},
        {0x10, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode10(p, i.hwInfo); }},
        {0x11, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode11(p, i.samInfo); }},
        {0x12, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode12(p, i.cpuInfo); }},
        {0x15, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode15(p, i.rfStackFw); }},
        {0x16, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode16(p, i.uvqFw); }},
        {0x40, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode40(p, i.rdCfgInfo); }},
        {0x41, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode40(p, i.wrCfgInfo); }},
        {0x50, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode50(p, i.lanParam); }},
        {0x51, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode51(p, i.lanParam); }},
        {0x52, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode52(p, i.lanParam); }},
        {0x53, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode53(p, i.lanParam); }},
        {0x54, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode54(p, i.wifiParam); }},
        {0x55, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode55(p, i.wifiParam); }},
        {0x56, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode56(p, i.wifiParam); }},
        {0x57, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode57(p, i.wifiParam); }},
        {0x58, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode58(p, i.bluetoothConnection); }},
        {0x60, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode60(p, i.ioCap); }},
        {0x80, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) {
             return pl.parseReaderInfoMode80(p, i.deviceInfo, static_cast<uint32_t>(i.rfcFw.readerAssembly) << 8 |
                                                                   i.rfcFw.readerTypeLow);
         }},
        {0x81, [](PlBase& pl, ZkPayl& p, ReaderInfo& i) { return pl.parseReaderInfoMode81(p, i.deviceInfo); }},
    };
    return parsers;
}

// Reader types whose reports differ, and two the reports do not know.
constexpr uint32_t kReaderTypes[] = {0,   31,  33,  43,  44,  45,  50,  51,  52,  54,  60,  61,  62,   63,
                                     64,  76,  77,  78,  82,  83,  84,  85,  86,  89,  91,  94,  100,  101,
                                     111, 114, 116, 130, 131, 140, 303, 351, 396, 398, 607, 652, 654, 863,
                                     1000, 0xFFFF};

// Builds every report of the record for every reader type; the texts must
// stay well-formed however little the parsers filled in.
size_t reportInfo(ReaderInfo info) {
    size_t total = 0;
    for (uint32_t type : kReaderTypes) {
        info.rfcFw.readerTypeLow = static_cast<uint8_t>(type & 0xFF);
        info.rfcFw.readerAssembly = static_cast<uint8_t>(type >> 8);
        total += info.getReport().size();
        for (int mode = 0; mode <= 0x81; ++mode) total += info.getPartialReport(mode).size();
    }
    return total;
}

size_t reportDiag(KELM::ReaderDiag diag) {
    size_t total = 0;
    for (uint32_t type : kReaderTypes) {
        diag.readerType = type;
        total += diag.getReport().size();
        for (int mode = 0; mode <= 0x21; ++mode) total += diag.getPartialReport(mode).size();
    }
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto payload = std::make_unique<ZkPayl>();
    static PlBase pl;
    if (size == 0 || size - 1 > ZkPayl::kMaxPayload) return 0;
    const size_t pick = data[0] % kParserCount;
    payload->setPayload(data + 1, static_cast<unsigned int>(size - 1));
    payload->m_cursor = payload->m_data;
    unsigned char* const end = payload->m_data + payload->m_length;
    const size_t tail = ZkPayl::kMaxPayload - payload->m_length;
    ASAN_POISON_MEMORY_REGION(end, tail);

    int r = 0;
    size_t taken = 0;  // bytes a successful transponder parser stored
    if (pick < kTagParserCount) {
        KELM::TagItem item;
        r = (pl.*kTagParsers[pick])(*payload, item);
        taken = item.idd.size() + item.innovatron_Atr.size();
    } else if (pick == kTagParserCount) {
        KELM::DateTime dt;
        r = pl.parseDate(*payload, dt);
    } else if (pick == kTagParserCount + 1) {
        KELM::DateTime dt;
        r = pl.parseTime(*payload, dt);
    } else if (pick == kTagParserCount + 2) {
        KELM::ReaderIdentification id;
        r = pl.parseReaderIdentification(*payload, id);
    } else if (pick == kTagParserCount + 3) {
        // Reader type of the record (two bytes), mode, then the mode's data.
        if (payload->m_length < 3) {
            ASAN_UNPOISON_MEMORY_REGION(end, tail);
            return 0;
        }
        ReaderInfo info;
        info.rfcFw.readerTypeLow = payload->m_data[0];
        info.rfcFw.readerAssembly = payload->m_data[1];
        const unsigned char mode = payload->m_data[2];
        payload->m_cursor += 3;
        const auto it = infoParsers().find(mode);
        r = it == infoParsers().end() ? pl.skipUnknownReaderInfoMode(mode) : it->second(pl, *payload, info);
        ASAN_UNPOISON_MEMORY_REGION(end, tail);
        if (reportInfo(info) == static_cast<size_t>(-1)) std::abort();
        ASAN_POISON_MEMORY_REGION(end, tail);
    } else {
        // Mode (0xFF: the all-modes walk), then the block data.
        if (payload->m_length < 1) {
            ASAN_UNPOISON_MEMORY_REGION(end, tail);
            return 0;
        }
        KELM::ReaderDiag diag;
        const unsigned char mode = *payload->m_cursor++;
        r = mode == 0xFF ? pl.parseReaderDiagModeAll(*payload, diag) : pl.parseReaderDiagModeXX(*payload, mode, diag);
        ASAN_UNPOISON_MEMORY_REGION(end, tail);
        if (reportDiag(diag) == static_cast<size_t>(-1)) std::abort();
        ASAN_POISON_MEMORY_REGION(end, tail);
    }
    ASAN_UNPOISON_MEMORY_REGION(end, tail);

    // The cursor never leaves the payload, and a record stores no more
    // bytes than the payload holds.
    if (payload->m_cursor < payload->m_data || payload->m_cursor > end) std::abort();
    if (r == 0 && taken > size - 1) std::abort();
    return 0;
}
