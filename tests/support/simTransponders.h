// The transponder field of the simulated reader: what the host-mode commands
// (0xB0 inventory, select and the ISO 15693 commands, 0xBF transparent
// frames; see simCmdHostMode.cpp) find in front of the antenna.
//
// The field holds any number of ISO 15693 transponders, at most one
// ISO 14443-A card and at most one EPC Class 1 Gen 2 transponder. An
// inventory reports them in this order: the ISO 15693 transponders in list
// order (those in the quiet state left out), then the card, then the EPC
// transponder.
//
// Byte order: every UID here is kept as the inventory reports it (for ISO
// 15693 the manufacturer byte 0xE0 first). Block data is kept as the host
// sees it; on the wire the reader sends and takes each block last byte first.
#ifndef KELM_SIM_TRANSPONDERS_H
#define KELM_SIM_TRANSPONDERS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "simTypes.h"

namespace sim {

// One per-antenna record of an inventory in antenna mode (mode bit 0x10):
// 7 bytes on the wire, number, extra info, RSSI, phase and extra value
// (16 bits each, big-endian).
struct AntennaRecord {
    uint8_t number = 1;
    uint8_t extraInfo = 0;
    uint8_t rssi = 0;
    uint16_t phase = 0;
    uint16_t extraValue = 0;
};

// One block of an ISO 15693 transponder's memory.
struct TagBlock {
    Bytes data;           // blockSize bytes, host order
    bool locked = false;  // its security status byte is 0x01 when locked, else 0x00
};

// A crypto-suite request (0x39 challenge, 0x35 authenticate) as the
// transponder received it.
struct CryptoRequest {
    uint8_t command = 0;  // 0x39 or 0x35
    uint8_t authMode = 0;
    uint8_t csi = 0;
    std::optional<uint8_t> cryptoTime;  // sent when authMode has bit 0x04
    std::optional<uint16_t> rspLen;     // sent when authMode has bit 0x08
    Bytes message;
};

// An ISO/IEC 15693 transponder (inventory TR type 0x03).
struct Iso15693Tag {
    Bytes uid;  // 8 bytes, MSB (0xE0) first, as inventory and system information report it
    uint8_t dsfid = 0x00;
    uint8_t afi = 0x00;
    uint8_t icRef = 0x01;
    uint8_t blockSize = 4;  // bytes per block, 1 to 32
    std::vector<TagBlock> blocks;
    bool afiLocked = false;
    bool dsfidLocked = false;
    // ISO/IEC 15693-3 states: ready (neither flag), quiet, selected. A quiet
    // transponder answers addressed commands only and is left out of the
    // inventory; 0x26 reset to ready clears both flags.
    bool quiet = false;
    bool selected = false;
    // Extended system information (0x2B with option 0x20) announces and sends
    // these only when not empty: flag 0x20 the 4-byte command list, flag 0x40
    // a count byte and the crypto-suite identifiers.
    Bytes commandList;
    Bytes csiList;
    // Crypto suite: what 0x35 authenticate and 0x3A read buffer answer behind
    // the status, after a 16-bit big-endian length of these bytes; and the
    // 0x39 and 0x35 requests received, in arrival order.
    Bytes authResponse;
    Bytes bufferResponse;
    std::vector<CryptoRequest> cryptoRequests;
    std::vector<AntennaRecord> antennas;  // antenna-mode inventory; empty: one record of antenna 1

    // A transponder of `count` blocks of `size` bytes; byte k of block i
    // holds (i * size + k) & 0xFF.
    static Iso15693Tag make(const Bytes& uid, size_t count = 28, uint8_t size = 4) {
        Iso15693Tag t;
        t.uid = uid;
        t.blockSize = size;
        t.blocks.resize(count);
        for (size_t i = 0; i < count; ++i) {
            t.blocks[i].data.resize(size);
            for (size_t k = 0; k < size; ++k) t.blocks[i].data[k] = static_cast<uint8_t>((i * size + k) & 0xFF);
        }
        return t;
    }
};

// An ISO 14443-A card (inventory TR type 0x04).
struct Iso14443ACard {
    // The inventory's flag byte; with bit 0x04 the card has a 10-byte UID,
    // otherwise 7 UID bytes are sent.
    uint8_t flags = 0x00;
    uint8_t uidSize = 0x01;  // the inventory's UID-size byte (low 2 bits: 0 single, 1 double, 2 triple)
    Bytes uid{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x04};  // 7 bytes, or 10 with flags 0x04; as sent
    // Card information of a select with mode bit 0x20: format 1 is ATQA (2),
    // SAK, TL and the ATS from T0 on; 2 ATQB; 3 ATQA and SAK; 4 tag and value
    // addresses. Sent exactly as held.
    uint8_t cardInfoFormat = 0x01;
    Bytes cardInfo{0x00, 0x44, 0x20, 0x05, 0x75, 0x77, 0x81, 0x02};
    bool selected = false;
    std::optional<uint8_t> lastTagDriver;  // tag-driver byte of the last select that named one
    std::vector<AntennaRecord> antennas;

    // The IDD the host knows the card by: the 10 UID bytes, or 0x00 and the 7
    // UID bytes. A select addresses the card with exactly these bytes.
    Bytes idd() const {
        if (flags & 0x04) return uid;
        Bytes out{0x00};
        out.insert(out.end(), uid.begin(), uid.end());
        return out;
    }
};

// An EPC Class 1 Gen 2 transponder (inventory TR type 0x84).
struct EpcTag {
    uint8_t iddType = 0x00;  // 2: the IDD is the EPC followed by the TID
    uint16_t pc = 0x3000;    // PC word; bit 0x0200 sends xpcW1 after it
    uint16_t xpcW1 = 0x0000;
    Bytes idd{0x30, 0x08, 0x33, 0xB2, 0xDD, 0xD9, 0x01, 0x40, 0x00, 0x00, 0x00, 0x01};  // EPC (then TID)
    bool selected = false;
    std::vector<AntennaRecord> antennas;
};

// The field and the settings a test changes.
struct TransponderField {
    std::vector<Iso15693Tag> iso15693;
    std::optional<Iso14443ACard> iso14443a;
    std::optional<EpcTag> epc;

    // Nothing answers: every inventory, select and transponder command gets
    // status 0x01, whatever the lists above hold.
    bool empty = false;
    // Data sets per inventory answer, 1 to 255: an inventory with more sets
    // answers 0x94 with the first page, and requests with mode bit 0x80 fetch
    // the next pages; the last page answers 0x00.
    uint8_t pageSize = 255;
    // Every inventory page answers 0x94, the field's data sets repeating
    // without end (a host must bound its continuations).
    bool endlessMoreData = false;
    // Scripted answers by the byte after 0xB0 (0x01 inventory, 0x25 select or
    // an ISO 15693 command code): the status and data answered behind 0xB0
    // instead of doing the command, until erased. See scriptStatus and
    // scriptIsoError.
    std::map<uint8_t, Bytes> scripted;
    // The answer to every 0xBF transparent request behind the command byte:
    // status, then the raw transponder answer. Nothing scripted: 0x01.
    std::optional<Bytes> transparentAnswer;

    // Continuation state of the last inventory: the data sets not sent yet.
    std::vector<Bytes> pendingDataSets;
    unsigned inventories = 0;  // inventory requests answered, continuations included

    void scriptStatus(uint8_t code, uint8_t status, const Bytes& data = {}) {
        Bytes answer{status};
        answer.insert(answer.end(), data.begin(), data.end());
        scripted[code] = answer;
    }
    // Status 0x95 with the ISO error byte and its error data (for writes and
    // locks: the block address, one byte or two big-endian).
    void scriptIsoError(uint8_t code, uint8_t isoError, const Bytes& errorData = {}) {
        Bytes data{isoError};
        data.insert(data.end(), errorData.begin(), errorData.end());
        scriptStatus(code, 0x95, data);
    }
    // The ISO 15693 transponder with this UID, or null.
    Iso15693Tag* find(const Bytes& uid) {
        for (auto& t : iso15693)
            if (t.uid == uid) return &t;
        return nullptr;
    }
};

}  // namespace sim

#endif
