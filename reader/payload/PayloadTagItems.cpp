// Transponder records of PlBase: the parsers of each transponder type.
#include <cstdint>

#include "records/KelmTagItem.h"
#include "Payload.h"

namespace KELM {
namespace Payload {

namespace {

constexpr uint16_t kPcXpcW1Flag = 0x0200;  // PC bit 9: an XPC_W1 word follows

// Replaces bytes with the next count payload bytes; the caller has checked
// that they are there.
void takeBytes(ZkPayl& payload, uint32_t count, std::vector<uint8_t>& bytes) {
    bytes.assign(payload.m_cursor, payload.m_cursor + count);
    // Moving the cursor here lets the next read start right behind the field. A count of 0 leaves
    // bytes empty and the cursor where it was.
    payload.m_cursor += count;
}

}  // namespace

// Reads a one-byte length and then that many ID bytes; most of the type parsers end with it. For
// example 04 11 22 33 44 gives a four-byte idd and moves the cursor by 5. A length of 0 succeeds
// with an empty idd.
int PlBase::parseTagItemIdd(ZkPayl& payload, TagItem& item) {
    if (bytesLeft(payload) < 1) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const uint32_t n = *payload.m_cursor++;
    // The length byte is already consumed, so bytesLeft counts only what can belong to the ID. On
    // this failure idd keeps its former content.
    if (n > bytesLeft(payload)) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    takeBytes(payload, n, item.idd);
    return 0;
}

int PlBase::parseTagItemTrType03(ZkPayl& payload, TagItem& item) {
    // Covers just the two fixed bytes; parseTagItemIdd checks the length byte itself. If that
    // later step fails, the two fields have already been overwritten, so an item is complete only
    // when 0 is returned.
    if (bytesLeft(payload) < 2) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    item.iso15693_Byte0 = *payload.m_cursor++;
    item.iso15693_Dsfid = *payload.m_cursor++;
    return parseTagItemIdd(payload, item);
}

int PlBase::parseTagItemTrType04(ZkPayl& payload, TagItem& item) {
    if (bytesLeft(payload) < 2) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    item.iso14443A_Flags = *payload.m_cursor++;
    item.iso14443A_UidInfo = *payload.m_cursor++;
    return parseTagItemIdd(payload, item);
}

int PlBase::parseTagItemTrType05(ZkPayl& payload, TagItem& item) {
    if (bytesLeft(payload) < 1) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    item.iso14443B_ProtocolInfo = *payload.m_cursor++;
    return parseTagItemIdd(payload, item);
}

// The length byte here spans the PC word, the optional XPC_W1 word and the ID together, so
// parseTagItemIdd cannot be used. With length 14, a PC of 0x3000 leaves 12 ID bytes; a PC of
// 0x3200 has the flag set, so XPC_W1 takes two more and 10 remain.
int PlBase::parseTagItemTrType09(ZkPayl& payload, TagItem& item) {
    if (bytesLeft(payload) < 2) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    item.iddType = *payload.m_cursor++;
    uint32_t length = *payload.m_cursor++;
    if (length > bytesLeft(payload)) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    // From here on every read stays within length, which fits the payload.
    if (length < 2) {
        // The bytes are present but the announced length cannot hold the PC word, hence a parser
        // error and not a length error.
        KELM_PL_LOG_RESULT(*this, kErrPayloadParser);
        return kErrPayloadParser;
    }
    // value16 advances c, not the payload's cursor. Both must move by the same 2 bytes, because
    // XPC_W1 is read through c while takeBytes starts at m_cursor.
    const unsigned char* c = payload.m_cursor;
    item.epcC1G2_Pc = static_cast<uint16_t>(ZkProt::value16(&c));
    payload.m_cursor += 2;
    length -= 2;
    // Without the flag epcC1G2_XpcW1 is not written and keeps the value the item came with.
    if ((item.epcC1G2_Pc & kPcXpcW1Flag) != 0) {
        if (length < 2) {
            KELM_PL_LOG_RESULT(*this, kErrPayloadParser);
            return kErrPayloadParser;
        }
        item.epcC1G2_XpcW1 = static_cast<uint16_t>(ZkProt::value16(&c));
        payload.m_cursor += 2;
        length -= 2;
    }
    takeBytes(payload, length, item.idd);
    return 0;
}

int PlBase::parseTagItemTrType0A(ZkPayl& payload, TagItem& item) {
    if (bytesLeft(payload) < 1) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    item.stmSr_Info = *payload.m_cursor++;
    return parseTagItemIdd(payload, item);
}

int PlBase::parseTagItemTrType0D(ZkPayl& /*payload*/, TagItem& /*item*/) {
    KELM_PL_LOG_RESULT(*this, kErrPayloadParser);
    return kErrPayloadParser;
}

// The ID comes first here, and each later part depends on the one before: bit 0x80 of the Verlog
// byte announces the Config byte, and bit 0x40 of that announces a counted Atr. After the ID, 05
// ends the record, while 85 40 02 AA BB yields a two-byte Atr.
int PlBase::parseTagItemTrType10(ZkPayl& payload, TagItem& item) {
    const int r = parseTagItemIdd(payload, item);
    if (r != 0) return r;  // already logged
    if (bytesLeft(payload) < 1) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    item.innovatron_Verlog = *payload.m_cursor++;
    // A normal end of the record: Config and Atr stay as they were in the item.
    if ((item.innovatron_Verlog & 0x80) == 0) return 0;
    if (bytesLeft(payload) < 1) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    item.innovatron_Config = *payload.m_cursor++;
    if ((item.innovatron_Config & 0x40) == 0) return 0;
    if (bytesLeft(payload) < 1) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const uint32_t m = *payload.m_cursor++;
    if (m > bytesLeft(payload)) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    takeBytes(payload, m, item.innovatron_Atr);
    return 0;
}

int PlBase::parseTagItemTrType11(ZkPayl& payload, TagItem& item) {
    if (bytesLeft(payload) < 4) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    item.askCtx_ProductCode = *payload.m_cursor++;
    item.askCtx_FabCode = *payload.m_cursor++;
    item.askCtx_AppCode = *payload.m_cursor++;
    item.askCtx_EmbedderCode = *payload.m_cursor++;
    return parseTagItemIdd(payload, item);
}

int PlBase::parseTagItemTrType83(ZkPayl& /*payload*/, TagItem& /*item*/) {
    KELM_PL_LOG_RESULT(*this, kErrPayloadParser);
    return kErrPayloadParser;
}

// The ID length is a 16-bit word here, so an idd may be longer than the 255 bytes parseTagItemIdd
// can announce.
int PlBase::parseTagItemTrTypeC2(ZkPayl& payload, TagItem& item) {
    if (bytesLeft(payload) < 2) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    const unsigned char* c = payload.m_cursor;
    const uint32_t length = ZkProt::value16(&c);
    payload.m_cursor += 2;
    if (length > bytesLeft(payload)) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadLength);
        return kErrPayloadLength;
    }
    takeBytes(payload, length, item.idd);
    return 0;
}

}  // namespace Payload
}  // namespace KELM
