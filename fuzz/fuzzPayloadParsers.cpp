// Reader-answer parsers of the payload layer: the transponder records of
// every transponder type, the date and time fields, the reader's
// identification, the reader-information modes (single and all-modes), the
// diagnostic blocks and the configuration page answers.
// The first byte picks a parser, the rest is the payload (for the
// reader-information modes the next three bytes are the reader type of the
// record and the mode; for the diagnostic blocks the next byte is the mode,
// 0xFF for the all-modes walk). Every report of a filled record is built for
// every reader type the reports tell apart.
// Behind them come the requests a reader sends on its own (0x22, 0x2B,
// 0x2D, 0x6E for several reader types, 0x2C, 0x74), decoded from the whole
// payload into small queues, and one buffered-read data set whose two
// layout bytes lead the payload.
// Then come the read commands of the same payloads (0x22, 0x2B, 0x2D and
// the queue form of 0x6E): the payload is the reader's answer, which a
// stand-in for QUIRN_Transceive hands back (an empty payload stands for a
// failed exchange), so each command runs its whole path of request, answer
// check and parse.
// Then come the inventory data sets, read back to back from the payload
// until one fails or the payload ends, without and with antenna mode, and
// the select answer.
// Last come the answers to the ISO 15693 transponder commands, each read as
// the handler reads it behind the status byte: the block read answer (the
// first byte's bit 0 asks for the security status bytes), the error data of
// a failed write or lock (bit 0: status 0x95, else 0x03), the system
// information in standard and extended form, the security status, the
// Authenticate answer (two leading bytes give the response length), the
// Read Buffer answer and the transparent answer.
// Last of all the answers of the handler base and the EPC handler: the
// generic block read, the error data of a generic write (bit 0 of the first
// byte: status 0x95, else 0x03), the EPC bank read (the first byte gives the
// words still allowed), the error data of a bank write (as above), the
// permalock status (the first byte gives the block range) and the
// length-prefixed answer of authenticate and read buffer.
// After them the ISO 14443 handler operations that take their answer apart
// on the host: the eight my-d move operations (read 4 and 2 blocks, write 1
// and 2 blocks, compatibility write, decrement, access, set password) and
// the Ultralight version, each run whole on a reader without connection;
// the payload is the reader's answer ([BD] or [B5], status, data), which
// the stand-in exchange hands back for every request of the operation.
// Behind those the ISO 14443-4 and Innovatron operations, also on a reader
// without connection: the T=CL APDU exchange (first byte: 0x01 CID, 0x02
// NAD, the upper six bits the APDU length in steps of 5; second byte: the
// reader's receive-buffer size, 0 for no identification; then the answers,
// each a length byte and its bytes, one per exchange, chained blocks
// included), the transponder information (a control byte, then the
// answer) and the Innovatron APDU exchange (first byte: the APDU length
// less 1; then the answer).
// The bytes behind the payload are poisoned, so a parser that reads past
// the payload's length is reported even though the buffer is larger.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/RecordQueue.h"
#include "records/KelmBrmItem.h"
#include "records/KelmCardInfo14443.h"
#include "records/KelmDateTime.h"
#include "records/KelmDiagEventItem.h"
#include "records/KelmInputEventItem.h"
#include "records/KelmTagEventItem.h"
#include "records/KelmRdrDiag.h"
#include "records/KelmRdrId.h"
#include "records/KelmRdrInfo.h"
#include "records/KelmTagItem.h"
#include "Payload.h"
#include "PayloadIso14443.h"
#include "IntRdrBase.h"
#include "Th14443_3_Infineon_MydMove.h"
#include "Th14443_3_NXP_MifarePlusSL1.h"
#include "Th14443_3_NXP_MifarePlusSL2.h"
#include "Th14443_3_NXP_MifareUltralight.h"
#include "Th14443_4_NXP_MifarePlusSL3.h"
#include "Th14443_4.h"
#include "Th14443_4_NXP_MifareDesfire.h"
#include "Th14443_Innovatron.h"
#include "quirnMarked.h"
#include "Th15693.h"
#include "Th15693_NXP_IcodeDNA.h"
#include "Th15693_NXP_IcodeSLI_S.h"
#include "Th15693_Infineon.h"
#include "Th15693_Infineon_Myd.h"
#include "Th15693_STM_M24LRxxER.h"
#include "Th15693_STM_ST25DVxxK.h"
#include "Th15693_TI_TagItHfiPlus.h"
#include "Th15693Parse.h"
#include "ThBaseParse.h"
#include "ThEpcC1G2Parse.h"
#include "quirn.h"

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
// blocks, the all-modes reader information, the two page reads.
constexpr size_t kRequestBase = kTagParserCount + 8;
// The six request forms, the data-set parser, the T=CL answer parser.
constexpr size_t kReadBase = kRequestBase + 8;
// The four read commands.
constexpr size_t kInventoryBase = kReadBase + 4;
// The inventory data sets without and with antenna mode.
constexpr size_t kSelectPick = kInventoryBase + 2;
// The select answer, with or without card information asked.
constexpr size_t kIso15693Base = kSelectPick + 1;
// The eight ISO 15693 answers.
constexpr size_t kHandlerBase = kIso15693Base + 8;
// The generic block read and write answers, the EPC bank read and write
// answers, the permalock status, the length-prefixed crypto answers.
constexpr size_t kIso14443Base = kHandlerBase + 6;
// The eight my-d move operations and the Ultralight version.
constexpr size_t kTclBase = kIso14443Base + 9;
// The T=CL APDU exchange, the ISO 14443-4 transponder information and the
// Innovatron APDU exchange.
constexpr size_t kMifarePlusBase = kTclBase + 3;
// The MIFARE Plus SL2 multi-block read, the SL3 reads and the crypto status
// of both MIFARE Plus bases.
// The NXP ICODE reading operations and the ICODE DNA raw-frame operations
// against one answer each.
constexpr size_t kIcodeBase = kMifarePlusBase + 3;
// The DESFire reader-crypto reads against one answer, the additional-frame
// loop against a sequence of T=CL answers, the 0xC3 reads of both fronts.
constexpr size_t kDesfireBase = kIcodeBase + 8;
// Then the my-d block read and the error answers that name a failing block
// (my-d write in its own 0x95 form, write byte and advanced quiet bit, Tag-it
// HF-I Plus two-block write and lock), and the ST chips' reads and answer
// evaluations on both routes.
constexpr size_t kChips29Base = kDesfireBase + 3;
constexpr size_t kChips29Forms = 6;
constexpr size_t kChips30Base = kChips29Base + kChips29Forms;
constexpr size_t kStmForms = 16;
constexpr size_t kParserCount = kChips30Base + kStmForms;

// What the stand-in exchange answers and what it was sent.
struct Exchange {
    const uint8_t* answer = nullptr;
    size_t answerLength = 0;
    std::vector<unsigned char> sent;
    unsigned char* poisoned = nullptr;  // the response bytes behind the answer
    size_t poisonedLength = 0;
    // With sequence set, each exchange answers the next of answers instead
    // (an empty one, or none left, a failed exchange).
    bool sequence = false;
    std::vector<std::vector<uint8_t>> answers;
    size_t next = 0;
    size_t calls = 0;
};
Exchange g_exchange;

// Gives the response bytes behind the last answer back to the program.
void unpoison() {
    if (g_exchange.poisoned != nullptr) {
        ASAN_UNPOISON_MEMORY_REGION(g_exchange.poisoned, g_exchange.poisonedLength);
        g_exchange.poisoned = nullptr;
    }
}

constexpr int32_t kReceiveTimeout = -5015;  // libquirn's receive time-out

// Makes the exchanges answer the input's answers in turn, each behind its
// length byte (the last one cut to what is left). The number of answer
// bytes in all.
size_t answerSequence(const uint8_t* data, size_t size) {
    g_exchange.sequence = true;
    g_exchange.answers.clear();
    g_exchange.next = 0;
    size_t dataBytes = 0;
    while (size > 0) {
        const size_t n = data[0] < size - 1 ? data[0] : size - 1;
        g_exchange.answers.emplace_back(data + 1, data + 1 + n);
        dataBytes += n;
        data += 1 + n;
        size -= 1 + n;
    }
    return dataBytes;
}

// Decodes a request the reader sent, held in the buffer's request, and
// checks that the answer left behind is one the reader may receive.
int decodeRequest(PlBase& pl, KELM::Payload::PlBuf& buf, size_t form) {
    static PlBase::BrmItemQueue brm;
    static PlBase::TagEventQueue tags;
    static PlBase::DiagEventQueue diags;
    static PlBase::InputEventQueue inputs;
    static const bool sized = [] {
        brm.setMaxItemCount(4);
        tags.setMaxItemCount(4);
        diags.setMaxItemCount(4);
        inputs.setMaxItemCount(0);  // a queue that keeps nothing
        return true;
    }();
    (void)sized;
    int r = 0;
    switch (form) {
        case 0: r = pl.eventBuffer_22(buf, brm); break;
        case 1: r = pl.eventTags_2B(buf, tags); break;
        case 2: r = pl.eventDiags_2D(buf, diags); break;
        case 3:
            for (uint32_t type : {43u, 45u, 91u, 94u, 351u, 0u}) {
                buf.request.m_cursor = buf.request.m_data;
                r = pl.eventReaderDiagAll_6E(buf, diags, type);
            }
            break;
        case 4: r = pl.eventInput_2C(buf, inputs); break;
        default: r = pl.eventInput_74(buf, inputs); break;
    }
    if (buf.response.m_length > 2) std::abort();
    if (form == 0 && r < 0 && buf.response.m_length != 0) std::abort();  // no acknowledge after a failure
    return r;
}

using KELM::ReaderInfo;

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

// Runs one read command on a buffer pair whose exchange answers the payload,
// and checks the request it sent and what it left behind.
void readCommand(PlBase& pl, size_t form, const uint8_t* answer, size_t answerLength) {
    static auto buf = std::make_unique<KELM::Payload::PlBuf>();
    static PlBase::BrmItemQueue brm;
    static PlBase::TagEventQueue tags;
    static PlBase::DiagEventQueue diags;
    // A read asks for no more records than its queue takes: each read
    // starts with empty queues that take every count.
    static const bool sized = [] {
        brm.setMaxItemCount(0xFFFF);
        tags.setMaxItemCount(0xFFFF);
        diags.setMaxItemCount(0xFFFF);
        return true;
    }();
    (void)sized;
    brm.clear();
    tags.clear();
    diags.clear();
    g_exchange.answer = answer;
    g_exchange.answerLength = answerLength;
    g_exchange.sent.clear();
    // The count asked for travels in the request only; the answer announces its own.
    const uint32_t count = answerLength & 0xFFFF;
    const unsigned char hi = static_cast<unsigned char>(count >> 8), lo = static_cast<unsigned char>(count);
    int r = 0;
    std::vector<unsigned char> request;
    switch (form) {
        case 0:
            r = pl.readBuffer_22(*buf, count, brm);
            request = {0x22, hi, lo};
            break;
        case 1:
            r = pl.readTagEvents_2B(*buf, count, tags);
            request = {0x2B, 0x00, hi, lo};
            break;
        case 2:
            r = pl.readDiagEvents_2D(*buf, count, diags);
            request = {0x2D, 0x00, hi, lo};
            break;
        default:
            r = pl.readReaderDiagAll_6E(*buf, diags, 94);
            request = {0x6E, 0xFF};
            break;
    }
    unpoison();
    if (g_exchange.sent != request) std::abort();
    const ZkPayl& response = buf->response;
    if (response.m_length > ZkPayl::kMaxPayload) std::abort();
    if (response.m_cursor < response.m_data || response.m_cursor > response.m_data + response.m_length) std::abort();
    if (answerLength == 0 && r != kReceiveTimeout) std::abort();  // returned unchanged
    if (r > 0xFF) std::abort();
    if (brm.itemCount() > count || tags.itemCount() > count || diags.itemCount() > std::max<uint32_t>(count, 1))
        std::abort();
}

// Reads one ISO 15693 answer from payload (cursor on its first byte) and
// checks what the reader stored against the bytes it had; taken receives
// the bytes stored.
int iso15693Answer(size_t form, ZkPayl& payload, size_t& taken) {
    using KELM::TagHandler::Th15693Parse;
    const uint32_t total = KELM::Payload::bytesLeft(payload);
    const uint8_t first = total > 0 ? payload.m_cursor[0] : 0;
    const uint8_t second = total > 1 ? payload.m_cursor[1] : 0;
    int r = 0;
    switch (form) {
        case 0: {
            // The control byte, then [n][s] and the blocks.
            if (total < 1) return 0;
            ++payload.m_cursor;
            const bool withStatus = (first & 0x01) != 0;
            const uint32_t n = total > 1 ? payload.m_cursor[0] : 0;
            const uint32_t s = total > 2 ? payload.m_cursor[1] : 0;
            size_t blockSize = 0x1000;
            std::vector<uint8_t> data = {0xEE};
            std::vector<uint8_t> status = {0xEE};
            r = Th15693Parse::blocks(payload, 0, 0xFF, blockSize, withStatus ? &status : nullptr, data);
            if (r != 0 && r != KELM::Payload::kErrPayloadLength) std::abort();
            if (r == 0) {
                if (blockSize != s || data.size() != static_cast<size_t>(n) * s) std::abort();
                if (withStatus && status.size() != n) std::abort();
                if ((static_cast<size_t>(n) * (s + 1)) + 2 > total - 1) std::abort();
            } else if (data.size() != 1 || status.size() != 1) {
                std::abort();  // a failed read leaves the caller's arrays alone
            }
            taken = data.size() + (withStatus ? status.size() : 0);
            break;
        }
        case 1: {
            if (total < 1) return 0;
            ++payload.m_cursor;
            const int status = (first & 0x01) != 0 ? Th15693Parse::kStatusIsoError : Th15693Parse::kStatusWriteFailed;
            uint32_t errorBlock = 0x10000;
            int isoError = -1;
            r = Th15693Parse::writeError(payload, status, errorBlock, isoError);
            if (r != status && r != KELM::Payload::kErrPayloadParser) std::abort();
            if (r == status && errorBlock > 0xFFFF) std::abort();
            if (isoError > 0xFF || (status == Th15693Parse::kStatusWriteFailed && isoError != -1)) std::abort();
            r = r < 0 ? r : 0;
            break;
        }
        case 2:
        case 3: {
            KELM::TagHandler::ThIso15693::SystemInfo info;
            info.csiList.assign(3, 0xEE);
            r = Th15693Parse::systemInfo(payload, form == 3, info);
            if (r != 0 && r != KELM::Payload::kErrPayloadParser) std::abort();
            if (!info.uid.empty() && info.uid.size() != 8) std::abort();
            if (!info.commandList.empty() && info.commandList.size() != 4) std::abort();
            if (info.blockSize > 0x1F || info.noOfBlocks > 0xFFFF) std::abort();
            if (form == 2 && (info.infoFlags != 0 || info.noOfBlocks > 0xFF)) std::abort();
            taken = info.uid.size() + info.commandList.size() + info.csiList.size();
            if (taken > total) std::abort();
            break;
        }
        case 4: {
            std::vector<uint8_t> status = {0xEE};
            r = Th15693Parse::securityStatus(payload, first, status);
            if (r == 0 && status.size() != static_cast<size_t>(first)) std::abort();
            if (r != 0 && (status.size() != 1 || status[0] != 0xEE)) std::abort();
            if (r == KELM::Payload::kErrPayloadLength && total != 0) std::abort();
            taken = r == 0 ? status.size() : 0;
            break;
        }
        case 5: {
            // Response length (16 bits), then the answer.
            if (total < 2) return 0;
            payload.m_cursor += 2;
            const size_t rspLen = (static_cast<size_t>(first) << 8) | second;
            std::vector<uint8_t> response = {0xEE};
            r = Th15693Parse::authenticate(payload, rspLen, response);
            if (r == 0 && response.size() != rspLen + 1) std::abort();
            if (r != 0 && response.size() != 1) std::abort();
            taken = response.size() - 1;
            break;
        }
        case 6: {
            std::vector<uint8_t> response = {0xEE};
            r = Th15693Parse::readBuffer(payload, response);
            if (r == 0 && response.size() != total - 2 + 1) std::abort();
            if (r != 0 && (response.size() != 1 || total >= 2)) std::abort();
            taken = response.size() - 1;
            break;
        }
        default: {
            std::vector<uint8_t> rspData = {0xEE};
            Th15693Parse::transparent(payload, rspData);
            if (rspData.size() != total) std::abort();
            if (KELM::Payload::bytesLeft(payload) != 0) std::abort();
            taken = rspData.size();
            break;
        }
    }
    return r;
}

// Reads one answer of the handler base or the EPC handler from payload
// (cursor on its first byte) and checks its outputs: changed only on
// success, and never more than the answer held.
int handlerAnswer(size_t form, ZkPayl& payload, size_t& taken) {
    using KELM::TagHandler::ThBaseParse;
    using KELM::TagHandler::ThEpcC1G2Parse;
    const uint32_t total = KELM::Payload::bytesLeft(payload);
    const uint8_t first = total > 0 ? payload.m_cursor[0] : 0;
    const std::vector<uint8_t> before = {0xEE};
    std::vector<uint8_t> out = before;
    int r = 0;
    switch (form) {
        case 0: {
            size_t blockSize = 0x1000;
            uint32_t blocks = 0x1000;
            r = ThBaseParse::readBlocks(payload, 0, 0xFF, ThBaseParse::kAnySize, blockSize, out, blocks);
            if (r == 0 && (blocks > 0xFF || blockSize > 0xFF || out.size() != 1 + blocks * blockSize)) std::abort();
            if (r != 0 && (out != before || blockSize != 0x1000 || blocks != 0x1000)) std::abort();
            break;
        }
        case 1:
        case 3: {
            // The control byte chooses the status, then the error data.
            if (total < 1) return 0;
            ++payload.m_cursor;
            const int status = (first & 0x01) != 0 ? 0x95 : 0x03;
            uint32_t errorBlock = 0x7FFFFFFF;
            int isoError = -1;
            r = form == 1 ? ThBaseParse::writeError(payload, status, errorBlock, isoError)
                          : ThEpcC1G2Parse::writeError(payload, status, errorBlock, isoError);
            if (r == status && (errorBlock > 0xFFFF || (form == 1 && errorBlock > 0xFF))) std::abort();
            if (r < 0 && (errorBlock != 0x7FFFFFFF || isoError != -1)) std::abort();
            if (isoError > 0xFF || (status == 0x03 && isoError != -1)) std::abort();
            r = r < 0 ? r : 0;
            break;
        }
        case 2: {
            // The limit of words still allowed comes first.
            if (total < 1) return 0;
            ++payload.m_cursor;
            const size_t limit = 2u * first;
            r = ThEpcC1G2Parse::bankWords(payload, out, 2, limit, false);
            if (r >= 0 && (out.size() != 1 + static_cast<size_t>(r) || static_cast<size_t>(r) > limit)) std::abort();
            if (r >= 0 && r % 2 != 0) std::abort();  // whole words only
            if (r < 0 && out != before) std::abort();
            r = r < 0 ? r : 0;
            break;
        }
        case 4: {
            if (total < 1) return 0;
            ++payload.m_cursor;
            r = ThEpcC1G2Parse::permalockMask(payload, first, out);
            if (r == 0 && out.size() != 2u * first) std::abort();
            if (r != 0 && out != before) std::abort();
            break;
        }
        default: {
            r = ThEpcC1G2Parse::lengthPrefixed(payload, out);
            if (r == 0 && out.size() + 2 > total) std::abort();
            if (r != 0 && out != before) std::abort();
            break;
        }
    }
    if (KELM::Payload::bytesLeft(payload) > total) std::abort();
    taken = out.size();
    return r;
}

// One ISO 14443 handler operation against the answer: its result is the
// reader's last result, outputs change only as the operation promises, and
// the request keeps no password byte once the exchange is over.
void iso14443Operation(size_t form, const uint8_t* answer, size_t answerLength) {
    using KELM::TagHandler::ThIso14443_3_Infineon_MydMove;
    using KELM::TagHandler::ThIso14443_3_NXP_MifareUltralight;
    static auto reader = std::make_unique<KELM::Internal::ReaderBase>(KELM::BiDirectional);
    static const KELM::TagItem item = [] {
        KELM::TagItem t;
        t.trType = 0x04;
        t.iso14443A_Flags = 0x00;
        t.iso14443A_UidInfo = 0x01;
        t.idd = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x04};
        return t;
    }();
    static ThIso14443_3_Infineon_MydMove mydMove(reader.get(), item, KELM::CardInfo14443());
    static ThIso14443_3_NXP_MifareUltralight ultralight(reader.get(), item, KELM::CardInfo14443());
    g_exchange.answer = answer;
    g_exchange.answerLength = answerLength;
    g_exchange.sent.clear();
    const std::vector<uint8_t> before = {0xEE};
    std::vector<uint8_t> data = before;
    const std::vector<uint8_t> block16(16, 0x5A);
    const std::vector<uint8_t> password = {0xD1, 0xE2, 0xF3, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8};
    size_t counter = 0x123;
    size_t expectedData = 0;  // bytes a successful read stores
    int r = 0;
    switch (form) {
        case 0: r = mydMove.read4Blocks(1, data); expectedData = 16; break;
        case 1: r = mydMove.read2Blocks(1, data); expectedData = 8; break;
        case 2: r = mydMove.write1Block(2, block16); break;
        case 3: r = mydMove.write2Blocks(4, block16); break;
        case 4: r = mydMove.compatibilityWriteCmd(2, block16); break;
        case 5: r = mydMove.decrement(counter); break;
        case 6: r = mydMove.access(password); break;
        case 7: r = mydMove.setPassword(password); break;
        default: r = ultralight.getVersion(data); break;
    }
    unpoison();
    if (r != reader->getLastResult()) std::abort();
    const ZkPayl& response = reader->getPlBuf().response;
    if (response.m_cursor < response.m_data || response.m_cursor > response.m_data + response.m_length) std::abort();
    if (form < 2) {
        if (r == 0 && data.size() != expectedData) std::abort();
        if (r != 0 && !data.empty()) std::abort();
    } else if (form == 5) {
        if (r != 0 && counter != 0x123) std::abort();
        if (counter > 0xFFFF) std::abort();
    } else if (form == 8) {
        if (r == 0 && data.size() != answerLength - 2) std::abort();
        if (r != 0 && !data.empty()) std::abort();
    }
    if (form < 8) {
        // The answer is evaluated on the host: no ISO error byte is read.
        if (reader->getLastIsoError() != 0) std::abort();
        if (r < 0 && r != -102 && r != -104 && r != -125 && r != -126 && r != kReceiveTimeout) std::abort();
    }
    if (form == 6 || form == 7) {
        const ZkPayl& request = reader->getPlBuf().request;
        for (unsigned i = 11; i < request.m_length && i < ZkPayl::kMaxPayload; ++i)
            if (request.m_data[i] != 0) std::abort();
    }
}

// One ISO 14443-4 or Innovatron operation against the answers: its result
// is the reader's last result and one the operation may give, its output
// holds no more than the answers carried, and it changes only on success.
void tclOperation(size_t form, const uint8_t* data, size_t size) {
    using KELM::TagHandler::ThIso14443_4;
    using KELM::TagHandler::ThIso14443_Innovatron;
    static auto reader = std::make_unique<KELM::Internal::ReaderBase>(KELM::BiDirectional);
    static const KELM::TagItem item = [] {
        KELM::TagItem t;
        t.trType = 0x04;
        t.idd = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x04};
        return t;
    }();
    static const KELM::TagItem innovatronItem = [] {
        KELM::TagItem t;
        t.trType = 0x10;
        t.idd = {0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70, 0x81};
        return t;
    }();
    static ThIso14443_4 tcl(reader.get(), item, KELM::CardInfo14443());
    static ThIso14443_Innovatron innovatron(reader.get(), innovatronItem, KELM::CardInfo14443());
    if (size < 1) return;
    const uint8_t control = data[0];
    ++data;
    --size;
    g_exchange.sent.clear();
    g_exchange.calls = 0;
    int r = 0;
    if (form == 0) {
        if (size < 1) return;
        KELM::ReaderIdentification id;
        id.readerTypeLow = data[0] != 0 ? 1 : 0;
        id.deviceId = data[0] != 0 ? 1 : 0;
        id.rxBufferSize = data[0];
        reader->setReaderId(id);
        ++data;
        --size;
        const size_t dataBytes = answerSequence(data, size);
        tcl.enableCid((control & 0x01) != 0);
        tcl.enableNad((control & 0x02) != 0);
        const std::vector<uint8_t> request(5u * (control >> 2), 0x5A);
        std::vector<uint8_t> response = {0xEE};
        r = tcl.apdu(request, response);
        g_exchange.sequence = false;
        // Left as passed after a failing chained block, else emptied first.
        if (response != std::vector<uint8_t>{0xEE} && response.size() > dataBytes) std::abort();
        if (r == 0 && reader->getLastIsoError() != 0) std::abort();
        if (r < 0 && r != -102 && r != -103 && r != -104 && r != kReceiveTimeout) std::abort();
        if (r == -103 && g_exchange.calls != 0) std::abort();
        if (g_exchange.calls > g_exchange.answers.size() + 1) std::abort();
    } else if (form == 1) {
        g_exchange.answer = data;
        g_exchange.answerLength = size;
        ThIso14443_4::Iso14443_4_TransponderInfo info;
        info.info0 = info.info5 = 0xEE;
        r = tcl.getTransponderInfo(info);
        if (r == 0 && (size < 8 || info.info0 != data[2] || info.info5 != data[7])) std::abort();
        if (r != 0 && (info.info0 != 0xEE || info.info5 != 0xEE)) std::abort();
    } else {
        g_exchange.answer = data;
        g_exchange.answerLength = size;
        std::vector<uint8_t> response = {0xEE};
        r = innovatron.apdu(std::vector<uint8_t>(control + 1u, 0xA5), response);
        if (r == 0 && (size < 2 || response != std::vector<uint8_t>(data + 2, data + size))) std::abort();
        if (r != 0 && !response.empty()) std::abort();
        if (g_exchange.sent.size() != 3 + 8 + control + 1u) std::abort();
    }
    unpoison();
    if (r != reader->getLastResult()) std::abort();
}

// One MIFARE Plus operation against the answer, its first byte choosing the
// variant: its result is the reader's last result; a read's output is the
// answer behind the status on 0 and untouched otherwise; the error source
// and the last ISO error are set by a complete 0x97 answer alone.
void mifarePlusOperation(size_t form, const uint8_t* data, size_t size) {
    using KELM::TagHandler::ThIso14443_3_NXP_MifarePlusSL1;
    using KELM::TagHandler::ThIso14443_3_NXP_MifarePlusSL2;
    using KELM::TagHandler::ThIso14443_4_NXP_MifarePlusSL3;
    using Sl3Read = int (ThIso14443_4_NXP_MifarePlusSL3::*)(size_t, size_t, std::vector<uint8_t>&);
    static const Sl3Read kReads[] = {
        &ThIso14443_4_NXP_MifarePlusSL3::readEncrypted,
        &ThIso14443_4_NXP_MifarePlusSL3::readEncryptedMaced,
        &ThIso14443_4_NXP_MifarePlusSL3::readPlain,
        &ThIso14443_4_NXP_MifarePlusSL3::readPlainMaced,
        &ThIso14443_4_NXP_MifarePlusSL3::readEncryptedUnmaced,
        &ThIso14443_4_NXP_MifarePlusSL3::readEncryptedUnmacedRespondMaced,
        &ThIso14443_4_NXP_MifarePlusSL3::readPlainUnmaced,
        &ThIso14443_4_NXP_MifarePlusSL3::readPlainUnmacedRespondMaced,
    };
    static auto reader = std::make_unique<KELM::Internal::ReaderBase>(KELM::BiDirectional);
    static const KELM::TagItem item = [] {
        KELM::TagItem t;
        t.trType = 0x04;
        t.idd = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x04};
        return t;
    }();
    static ThIso14443_3_NXP_MifarePlusSL1 sl1(reader.get(), item, KELM::CardInfo14443());
    static ThIso14443_3_NXP_MifarePlusSL2 sl2(reader.get(), item, KELM::CardInfo14443());
    static ThIso14443_4_NXP_MifarePlusSL3 sl3(reader.get(), item, KELM::CardInfo14443());
    if (size < 1) return;
    const uint8_t control = data[0];
    ++data;
    --size;
    g_exchange.answer = data;
    g_exchange.answerLength = size;
    g_exchange.sent.clear();
    const std::vector<uint8_t> before = {0xEE};
    std::vector<uint8_t> out = before;
    const bool level3 = form == 0 || (form == 2 && (control & 0x01) == 0);
    int r = 0;
    if (form == 0) {
        r = sl2.multiBlockRead(control, 2, out);
    } else if (form == 1) {
        r = (sl3.*kReads[control % 8])(static_cast<size_t>(control) << 8, 1, out);
    } else if (level3) {
        r = sl1.aesAuthenticate(control);
    } else {
        r = sl3.followingAuthent(0x4000u + control, control);
    }
    unpoison();
    if (r != reader->getLastResult()) std::abort();
    if (r < 0 && r != -102 && r != -104 && r != kReceiveTimeout) std::abort();
    if (size >= 2 && data[0] != 0xC2 && r >= 0) std::abort();
    const int source = level3 ? (form == 0 ? sl2.lastErrorSource() : sl1.lastErrorSource()) : sl3.lastErrorSource();
    if (r == 0x97) {
        if (size < 5 || source != data[2] || reader->getLastIsoError() != (uint32_t(data[3]) << 8 | data[4]))
            std::abort();
    } else if (source != 0 || reader->getLastIsoError() != 0) {
        std::abort();
    }
    if (form < 2) {
        if (r == 0 && out != std::vector<uint8_t>(data + 2, data + size)) std::abort();
        if (r != 0 && out != before) std::abort();
    }
}

}  // namespace

// The reading operations of the 0xC3 fronts, the low nibble of control
// choosing the operation, bit 0x80 the SAM front; getValue hands its value
// out as its four bytes, least significant first.
constexpr uint8_t kC3ValueRead = 12;
int c3Read(KELM::TagHandler::ThIso14443_4_NXP_MifareDesfire& desfire, uint8_t control, std::vector<uint8_t>& out) {
    auto& flex = desfire.flexSoftCrypto();
    auto& sam = desfire.samCrypto();
    const bool viaSam = (control & 0x80) != 0;
    const uint8_t slot = 2;
    uint32_t value = 0x5A5A5A5A;
    int r = 0;
    switch (control & 0x0F) {
        case 0: r = viaSam ? sam.getKeySettings(slot, out) : flex.getKeySettings(out); break;
        case 1: r = viaSam ? sam.getKeyVersion(slot, 1, out) : flex.getKeyVersion(1, out); break;
        case 2: r = viaSam ? sam.getApplicationIds(slot, 0, out) : flex.getApplicationIds(0, out); break;
        case 3: r = viaSam ? sam.freeMemory(slot, 0, out) : flex.freeMemory(0, out); break;
        case 4: r = viaSam ? sam.getDfNames(slot, 0, out) : flex.getDfNames(0, out); break;
        case 5: r = viaSam ? sam.getVersion(slot, 0, out) : flex.getVersion(0, out); break;
        case 6: r = viaSam ? sam.getCardUid(slot, 0, out) : flex.getCardUid(0, out); break;
        case 7: r = viaSam ? sam.getFileIds(slot, 0, out) : flex.getFileIds(0, out); break;
        case 8: r = viaSam ? sam.getIsoFileIds(slot, 0, out) : flex.getIsoFileIds(0, out); break;
        case 9: r = viaSam ? sam.getFileSettings(slot, 0, 1, out) : flex.getFileSettings(0, 1, out); break;
        case 10:
            r = viaSam ? sam.readStandardData(slot, 0, 1, 0, 0, 16, out) : flex.readStandardData(0, 1, 0, 0, 16, out);
            break;
        case 11:
            r = viaSam ? sam.readRecords(slot, 0, 1, 0, 0, 1, 8, out) : flex.readRecords(0, 1, 0, 0, 1, 8, out);
            break;
        default:
            r = viaSam ? sam.getValue(slot, 0, 1, 0, value) : flex.getValue(0, 1, 0, value);
            if (value != 0x5A5A5A5A || r == 0)
                out = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                       static_cast<uint8_t>(value >> 24)};
            if (r != 0 && value != 0x5A5A5A5A) std::abort();
            break;
    }
    return r;
}

// One DESFire operation of the soft-crypto front. Form 0: a reader-crypto
// read against one answer, its first byte choosing the read; the output
// holds the answer behind the status on 0 (readRecords behind what it held)
// and is left alone otherwise, and only a complete 0x97 answer sets the error
// source and code. Form 1: getVersion against a sequence of T=CL answers,
// each behind its length byte; the loop ends with the card's last status,
// never an additional-frame one, and asks no frame after a failure. Form 2:
// a 0xC3 read of either front against one answer, its output replaced by the
// answer behind the status on 0 alone.
void desfireOperation(size_t form, const uint8_t* data, size_t size) {
    using KELM::TagHandler::ThIso14443_4_NXP_MifareDesfire;
    static auto reader = std::make_unique<KELM::Internal::ReaderBase>(KELM::BiDirectional);
    static const KELM::TagItem item = [] {
        KELM::TagItem t;
        t.trType = 0x04;
        t.idd = {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
        return t;
    }();
    static ThIso14443_4_NXP_MifareDesfire desfire(reader.get(), item, KELM::CardInfo14443());
    if (size < 1) return;
    const uint8_t control = data[0];
    ++data;
    --size;
    g_exchange.sent.clear();
    g_exchange.calls = 0;
    const std::vector<uint8_t> before = {0xEE};
    std::vector<uint8_t> out = before;
    int r = 0;
    if (form == 0) {
        g_exchange.answer = data;
        g_exchange.answerLength = size;
        uint32_t value = 0x5A5A5A5A;
        switch (control % 3) {
            case 0: r = desfire.softCrypto().readStandardData(1, 2, 3, 4, 5, 0, 16, out); break;
            case 1: r = desfire.softCrypto().readRecords(1, 2, 3, 4, 5, 0, 2, 8, out); break;
            default: r = desfire.softCrypto().getValue(1, 2, 3, 4, 5, value); break;
        }
        unpoison();
        const std::vector<uint8_t> behind = size >= 2 ? std::vector<uint8_t>(data + 2, data + size)
                                                      : std::vector<uint8_t>();
        if (control % 3 == 0) {
            if (r == 0 && out != behind) std::abort();
            if (r != 0 && !out.empty()) std::abort();  // emptied once the checks passed
        } else if (control % 3 == 1) {
            std::vector<uint8_t> appended = before;
            appended.insert(appended.end(), behind.begin(), behind.end());
            if (r == 0 && out != appended) std::abort();
            if (r != 0 && out != before) std::abort();
        } else {
            if (r == 0 && (behind.size() != 4 || value != (uint32_t(behind[3]) << 24 | uint32_t(behind[2]) << 16 |
                                                            uint32_t(behind[1]) << 8 | behind[0])))
                std::abort();
            if (r != 0 && value != 0x5A5A5A5A) std::abort();
        }
        if (r < 0 && r != -102 && r != -104 && r != -125 && r != kReceiveTimeout) std::abort();
        if (r == 0x97 && size >= 5) {
            if (desfire.lastErrorSource() != data[2] || desfire.lastErrorCode() != (data[3] << 8 | data[4]))
                std::abort();
        } else if (desfire.lastErrorSource() != 0 || desfire.lastErrorCode() != 0) {
            std::abort();
        }
    } else if (form == 2) {
        g_exchange.answer = data;
        g_exchange.answerLength = size;
        r = c3Read(desfire, control, out);
        unpoison();
        const std::vector<uint8_t> behind = size >= 2 ? std::vector<uint8_t>(data + 2, data + size)
                                                      : std::vector<uint8_t>();
        if ((control & 0x0F) == kC3ValueRead) {
            if (r == 0 && (behind.size() != 4 || out != behind)) std::abort();
            if (r != 0 && out != before) std::abort();
        } else {
            if (r == 0 && out != behind) std::abort();
            if (r != 0 && out != before) std::abort();
        }
        if (r < 0 && r != -102 && r != -104 && r != kReceiveTimeout) std::abort();
        if (r == 0x97 && size >= 5) {
            if (desfire.lastErrorSource() != data[2] || desfire.lastErrorCode() != (data[3] << 8 | data[4]))
                std::abort();
        } else if (desfire.lastErrorSource() != 0 || desfire.lastErrorCode() != 0) {
            std::abort();
        }
    } else {
        const size_t dataBytes = answerSequence(data, size);
        r = desfire.softCrypto().getVersion(out);
        g_exchange.sequence = false;
        if (out.empty() || out.size() > 1 + dataBytes) std::abort();
        if (r == 0 && out[0] == 0xAF) std::abort();
        if (r < 0 && r != -102 && r != -103 && r != -104 && r != kReceiveTimeout) std::abort();
        if (g_exchange.calls > g_exchange.answers.size() + 1) std::abort();
        unpoison();
        if (desfire.lastErrorSource() != 0) std::abort();
    }
    if (r != reader->getLastResult()) std::abort();
}

// One ICODE operation against one answer: its result is the reader's last
// result, an output changes only on success and holds what the operation
// reads, and the response cursor stays inside the answer.
void icodeOperation(size_t form, const uint8_t* answer, size_t answerLength) {
    using KELM::TagHandler::ThIso15693_NXP;
    using KELM::TagHandler::ThIso15693_NXP_IcodeDNA;
    using KELM::TagHandler::ThIso15693_NXP_IcodeSLI_S;
    static auto reader = std::make_unique<KELM::Internal::ReaderBase>(KELM::BiDirectional);
    static const KELM::TagItem item = [] {
        KELM::TagItem t;
        t.trType = 0x03;
        t.idd = {0xE0, 0x04, 0x01, 0x18, 0x11, 0x22, 0x33, 0x44};
        return t;
    }();
    static ThIso15693_NXP_IcodeDNA dna(reader.get(), item);
    static ThIso15693_NXP_IcodeSLI_S sliS(reader.get(), item);
    g_exchange.answer = answer;
    g_exchange.answerLength = answerLength;
    g_exchange.sent.clear();
    const std::vector<unsigned char> before = {0xEE};
    std::vector<unsigned char> out = before;
    size_t number = 0x12345;
    ThIso15693_NXP::SystemInfo info;
    info.protectionPointer = 0xAB;
    int r = 0;
    size_t expected = 0;  // bytes a successful read stores (0: not checked)
    switch (form) {
        case 0: r = dna.getRandomNumber(number); break;
        case 1: r = sliS.readEpc(out); expected = 12; break;
        case 2: r = dna.getSystemInformation(info); break;
        case 3: r = sliS.getMultipleBlockProtectionStatus(0, 8, out); break;
        case 4: r = dna.readSignature(out); expected = 32; break;
        case 5: r = dna.readConfig(0, 2, out); break;
        case 6: r = dna.pickRandomId(); break;
        default: r = dna.writeConfig(1, {0x01, 0x02, 0x03, 0x04}); break;
    }
    unpoison();
    if (r != reader->getLastResult()) std::abort();
    const ZkPayl& response = reader->getPlBuf().response;
    if (response.m_cursor < response.m_data || response.m_cursor > response.m_data + response.m_length) std::abort();
    if (r != 0) {
        if (out != before || info.protectionPointer != 0xAB) std::abort();
        if (form == 0 && number != 0x12345) std::abort();
    } else {
        if (expected != 0 && out.size() != expected) std::abort();
        if (form == 0 && number > 0xFFFF) std::abort();
        if (form == 2 && info.featureFlags.size() != 4) std::abort();
        if (out.size() > answerLength) std::abort();
    }
}

// Stands in for libquirn's exchange in this program: libkelm's calls resolve
// to this definition. It copies the scripted answer into the room given and
// poisons the room behind it; no answer is a failed exchange.
// One operation of the my-d and Tag-it HF-I Plus handlers against one
// answer: its result is the reader's last result; the read's outputs change
// only on success (its block size also on a status-0 answer too short for
// its counts) and then hold whole blocks of the answer; the error block
// address and the last ISO error are set only by the statuses that carry
// them, within the width their answer gives; the response cursor stays
// inside the answer.
void chips29Operation(size_t form, const uint8_t* answer, size_t answerLength) {
    using KELM::TagHandler::ThIso15693_Infineon;
    using KELM::TagHandler::ThIso15693_Infineon_Myd;
    using KELM::TagHandler::ThIso15693_TI_TagItHfiPlus;
    static auto reader = std::make_unique<KELM::Internal::ReaderBase>(KELM::BiDirectional);
    static const KELM::TagItem item = [] {
        KELM::TagItem t;
        t.trType = 0x03;
        t.idd = {0xE0, 0x05, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44};
        return t;
    }();
    static ThIso15693_Infineon_Myd myd(reader.get(), item);
    static ThIso15693_TI_TagItHfiPlus plus(reader.get(), item);
    g_exchange.answer = answer;
    g_exchange.answerLength = answerLength;
    g_exchange.sent.clear();
    const std::vector<unsigned char> block{0x01, 0x02, 0x03, 0x04};
    const std::vector<unsigned char> before = {0xEE};
    std::vector<unsigned char> status = before, data = before;
    size_t blockSize = 0x12345;
    int r = 0;
    KELM::TagHandler::ThBase* used = &myd;
    switch (form) {
        case 0: r = myd.read(0, 16, blockSize, status, data); break;
        case 1: r = myd.write(1, 2, 4, {1, 2, 3, 4, 5, 6, 7, 8}); break;
        case 2: r = myd.writeByte(1, 2); break;
        case 3: r = myd.setAdvancedQuietBit(true); break;
        case 4: r = plus.write2Blocks(2, 4, block, block); used = &plus; break;
        default: r = plus.lock2Blocks(2); used = &plus; break;
    }
    unpoison();
    if (r != reader->getLastResult()) std::abort();
    const ZkPayl& response = reader->getPlBuf().response;
    if (response.m_cursor < response.m_data || response.m_cursor > response.m_data + response.m_length) std::abort();
    const uint32_t errorBlock = used->errorBlockAddress();
    const uint32_t isoError = reader->getLastIsoError();
    if (form == 0) {
        if (errorBlock != 0) std::abort();
        if (r == 0) {
            if (blockSize > 0xFF || data.size() != status.size() * blockSize) std::abort();
            if (data.size() + status.size() > answerLength) std::abort();
        } else {
            if (status != before || data != before) std::abort();
            if (r != -104 && blockSize != 0x12345) std::abort();
        }
        if (r != 0x95 && isoError != 0) std::abort();
        return;
    }
    // Block address and ISO error only with the statuses that carry them.
    if (r != 0x03 && r != 0x95 && (errorBlock != 0 || isoError != 0)) std::abort();
    if (r == 0x03 && isoError != 0) std::abort();
    if (errorBlock > (form == 1 && r == 0x95 ? 0xFFu : 0xFFFFu)) std::abort();
    if (isoError > 0xFF) std::abort();
}

// STMicroelectronics chips: every reading operation and answer evaluation of
// the M24LRxxE-R and ST25DV handlers, on both ST25DV routes (reader type 45:
// custom command 0xB1; type 43: raw frames in 0xBF). The answer comes back
// for every exchange of the operation (the count-0 mailbox read makes two).
// One ST operation against one answer: its result is the reader's last
// result, an output changes only on success and holds what the operation
// reads, and the response cursor stays inside the answer.
void chips30Operation(size_t form, const uint8_t* answer, size_t answerLength) {
    using KELM::TagHandler::ThIso15693_STM;
    using KELM::TagHandler::ThIso15693_STM_M24LRxxER;
    using Dv = KELM::TagHandler::ThIso15693_STM_ST25DVxxK;
    static auto custom = [] {
        auto r = std::make_unique<KELM::Internal::ReaderBase>(KELM::BiDirectional);
        r->setReaderType(45);
        return r;
    }();
    static auto raw = [] {
        auto r = std::make_unique<KELM::Internal::ReaderBase>(KELM::BiDirectional);
        r->setReaderType(43);
        return r;
    }();
    static const KELM::TagItem item = [] {
        KELM::TagItem t;
        t.trType = 0x03;
        t.idd = {0xE0, 0x02, 0x24, 0x11, 0x22, 0x33, 0x44, 0x55};
        return t;
    }();
    static ThIso15693_STM_M24LRxxER er(custom.get(), item);
    static Dv dvCustom(custom.get(), item);
    static Dv dvRaw(raw.get(), item);
    // Forms 0 to 1 the M24LRxxE-R, 2 to 8 the custom route, 9 to 15 the raw
    // route (same order on both routes).
    const bool onRaw = form >= 9;
    Dv& dv = onRaw ? dvRaw : dvCustom;
    KELM::Internal::ReaderBase& reader = onRaw ? *raw : *custom;
    g_exchange.answer = answer;
    g_exchange.answerLength = answerLength;
    g_exchange.sent.clear();
    uint8_t value = 0xEE;
    size_t length = 0x12345;
    const std::vector<uint8_t> before = {0xEE};
    std::vector<uint8_t> out = before;
    const std::vector<uint8_t> password = {0xD1, 0xCE, 0xFA, 0xCE, 0xB0, 0xBA, 0xF0, 0x0D};
    int r = 0;
    size_t expected = 0;  // bytes a successful mailbox read stores (0: not checked)
    const size_t routeForm = onRaw ? form - 9 : form - 2;
    if (form == 0) {
        r = er.readCfg(value);
    } else if (form == 1) {
        r = er.checkEHEn(value);
    } else {
        switch (routeForm) {
            case 0: r = dv.readCfg(Dv::PointerGpo, value); break;
            case 1: r = dv.readDynCfg(Dv::AddressMbCtrl, value); break;
            case 2: r = dv.readMBMsgLength(length); break;
            case 3: r = dv.readMBMsg(0, 4, out); expected = onRaw ? 4 : 0; break;
            case 4: r = dv.readMBMsg(3, 0, out); break;
            case 5: r = dv.writeCfg(Dv::PointerGpo, 0x01); break;
            default: r = dv.presentPassword(ThIso15693_STM::Password1, password); break;
        }
    }
    unpoison();
    if (r != reader.getLastResult()) std::abort();
    const ZkPayl& response = reader.getPlBuf().response;
    if (response.m_cursor < response.m_data || response.m_cursor > response.m_data + response.m_length) std::abort();
    // The password left no trace in the request.
    const ZkPayl& request = reader.getPlBuf().request;
    const unsigned char* requestEnd = request.m_data + request.m_length;
    for (const std::vector<uint8_t>& secret : {password, std::vector<uint8_t>(password.rbegin(), password.rend())})
        if (std::search(request.m_data, requestEnd, secret.begin(), secret.end()) != requestEnd) std::abort();
    if (r != 0) {
        if (out != before || value != 0xEE || length != 0x12345) std::abort();
    } else {
        if (expected != 0 && out.size() != expected) std::abort();
        if (out != before && (out.empty() || out.size() > 256 || out.size() > answerLength)) std::abort();
        if (routeForm == 2 && form >= 2 && (length < 1 || length > 256)) std::abort();
    }
}

extern "C" int32_t QUIRN_Transceive(int32_t, const unsigned char* request, uint32_t requestLength,
                                    unsigned char* answer, uint32_t* answerLength) {
    g_exchange.sent.assign(request, request + requestLength);
    ++g_exchange.calls;
    if (g_exchange.sequence) {
        unpoison();
        if (g_exchange.next >= g_exchange.answers.size()) return kReceiveTimeout;
        const std::vector<uint8_t>& next = g_exchange.answers[g_exchange.next++];
        g_exchange.answer = next.data();
        g_exchange.answerLength = next.size();
    }
    if (g_exchange.answerLength == 0) return kReceiveTimeout;
    if (answer == nullptr || answerLength == nullptr || *answerLength < g_exchange.answerLength) std::abort();
    std::memcpy(answer, g_exchange.answer, g_exchange.answerLength);
    g_exchange.poisoned = answer + g_exchange.answerLength;
    g_exchange.poisonedLength = *answerLength - g_exchange.answerLength;
    ASAN_POISON_MEMORY_REGION(g_exchange.poisoned, g_exchange.poisonedLength);
    *answerLength = static_cast<uint32_t>(g_exchange.answerLength);
    return 0;
}

// The core library hands its requests over with their secret marks and the
// connection they are for; the marks change what is logged, not what is
// exchanged, and this program's line is always the same connection.
extern "C" int32_t QUIRN_TransceiveOn(int32_t handle, uint64_t, const unsigned char* request, uint32_t requestLength,
                                      unsigned char* answer, uint32_t* answerLength, const ZkSecrets*,
                                      ZkSecretMarks* answerMarks) {
    if (answerMarks != nullptr) answerMarks->clear();
    return QUIRN_Transceive(handle, request, requestLength, answer, answerLength);
}

// The line this program stands in for never falls out of step: the check
// that ends an operation of many exchanges finds it in step.
extern "C" int32_t QUIRN_CheckLine(int32_t) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto payload = std::make_unique<ZkPayl>();
    static PlBase pl;
    if (size == 0 || size - 1 > ZkPayl::kMaxPayload) return 0;
    const size_t pick = data[0] % kParserCount;
    if (pick >= kReadBase && pick < kInventoryBase) {
        readCommand(pl, pick - kReadBase, data + 1, size - 1);
        return 0;
    }
    if (pick >= kChips30Base) {
        chips30Operation(pick - kChips30Base, data + 1, size - 1);
        return 0;
    }
    if (pick >= kChips29Base) {
        chips29Operation(pick - kChips29Base, data + 1, size - 1);
        return 0;
    }
    if (pick >= kDesfireBase) {
        desfireOperation(pick - kDesfireBase, data + 1, size - 1);
        return 0;
    }
    if (pick >= kIcodeBase) {
        icodeOperation(pick - kIcodeBase, data + 1, size - 1);
        return 0;
    }
    if (pick >= kMifarePlusBase) {
        mifarePlusOperation(pick - kMifarePlusBase, data + 1, size - 1);
        return 0;
    }
    if (pick >= kTclBase) {
        tclOperation(pick - kTclBase, data + 1, size - 1);
        return 0;
    }
    if (pick >= kIso14443Base) {
        iso14443Operation(pick - kIso14443Base, data + 1, size - 1);
        return 0;
    }
    if (pick >= kRequestBase && pick < kRequestBase + 6) {
        static auto buf = std::make_unique<KELM::Payload::PlBuf>();
        ZkPayl& request = buf->request;
        request.setPayload(data + 1, static_cast<unsigned int>(size - 1));
        request.m_cursor = request.m_data;
        unsigned char* const requestEnd = request.m_data + request.m_length;
        const size_t requestTail = ZkPayl::kMaxPayload - request.m_length;
        ASAN_POISON_MEMORY_REGION(requestEnd, requestTail);
        decodeRequest(pl, *buf, pick - kRequestBase);
        ASAN_UNPOISON_MEMORY_REGION(requestEnd, requestTail);
        if (request.m_cursor < request.m_data || request.m_cursor > requestEnd) std::abort();
        return 0;
    }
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
        r = pl.parseReaderInfoModeXX(*payload, mode, info);
        ASAN_UNPOISON_MEMORY_REGION(end, tail);
        if (reportInfo(info) == static_cast<size_t>(-1)) std::abort();
        ASAN_POISON_MEMORY_REGION(end, tail);
    } else if (pick == kTagParserCount + 5) {
        ReaderInfo info;
        r = pl.parseReaderInfoModeAll(*payload, info);
        ASAN_UNPOISON_MEMORY_REGION(end, tail);
        if (reportInfo(info) == static_cast<size_t>(-1)) std::abort();
        ASAN_POISON_MEMORY_REGION(end, tail);
    } else if (pick == kRequestBase + 6) {
        // Layout bytes 1 and 2, then one data set.
        if (payload->m_length < 2) {
            ASAN_UNPOISON_MEMORY_REGION(end, tail);
            return 0;
        }
        KELM::BrmLayout layout;
        layout.byte1 = *payload->m_cursor++;
        layout.byte2 = *payload->m_cursor++;
        KELM::BrmItem item;
        r = pl.parseReadBufferItem(*payload, item, layout);
        taken = item.idd.size() + item.dataBlocks.data.size() + item.scannerId.id.size();
    } else if (pick == kRequestBase + 7) {
        static KELM::Payload::PayloadIso14443 tcl;
        KELM::Payload::Iso14443ApduTclResponse answer;
        r = tcl.parseApduTclResponse_B2BE(*payload, answer);
        if (r > 0 && static_cast<uint32_t>(r) > KELM::Payload::bytesLeft(*payload)) std::abort();
        r = r < 0 ? r : 0;
        if (answer.getWtxmTimeoutMilliseconds() < 0) std::abort();
    } else if (pick >= kHandlerBase) {
        r = handlerAnswer(pick - kHandlerBase, *payload, taken);
    } else if (pick >= kIso15693Base) {
        r = iso15693Answer(pick - kIso15693Base, *payload, taken);
    } else if (pick == kSelectPick) {
        // First byte: bit 0 asks for card information; then the answer.
        static auto buf = std::make_unique<KELM::Payload::PlBuf>();
        if (payload->m_length < 1) {
            ASAN_UNPOISON_MEMORY_REGION(end, tail);
            return 0;
        }
        const bool withCardInfo = (payload->m_data[0] & 0x01) != 0;
        const unsigned char request[] = {0xB0, 0x25, 0x21, 1, 2, 3, 4, 5, 6, 7, 8};
        buf->request.setPayload(request, sizeof(request));
        buf->request.m_cursor = buf->request.m_data;
        buf->response.setPayload(payload->m_data + 1, payload->m_length - 1);
        buf->response.m_cursor = buf->response.m_data;
        KELM::Payload::PlSelector selector;
        selector.setUid({1, 2, 3, 4, 5, 6, 7, 8});
        KELM::CardInfo14443 cardInfo;
        r = pl.parseSelectResponse_B025(*buf, selector, withCardInfo ? &cardInfo : nullptr);
        if (r == 0x95 && selector.isoError == 0 && buf->response.m_length < 3) std::abort();
        r = r < 0 ? r : 0;
    } else if (pick >= kInventoryBase) {
        // Each data set parses into a new item and takes at least its type byte.
        const bool antennaMode = pick == kInventoryBase + 1;
        while (r == 0 && KELM::Payload::bytesLeft(*payload) > 0) {
            const unsigned char* before = payload->m_cursor;
            KELM::TagItem item;
            r = pl.parseInventoryTrTypeXX(*payload, item, antennaMode);
            if (r == 0 && payload->m_cursor <= before) std::abort();
            if (r == 0 && item.idd.size() + item.innovatron_Atr.size() + 7 * item.rssiItems.size() >
                              static_cast<size_t>(payload->m_cursor - before)) {
                std::abort();
            }
            if (r > 0) std::abort();  // a data set gives 0 or an error
        }
    } else if (pick == kTagParserCount + 6 || pick == kTagParserCount + 7) {
        ZkWipedBytes page;
        r = pick == kTagParserCount + 6 ? pl.parseConfig_80(*payload, page) : pl.parseConfig_8A(*payload, 1, page);
        taken = page.size();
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
