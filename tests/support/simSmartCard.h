// Smart-card slots of the simulated reader (see simCmdSmartCard.cpp).
//
// Reader command 0xC0: [0xC0][slot][timeout, 100 ms units][sub-command ...].
//   01 params  activation (answer [C0][00][ATR]); 01 00 deactivation
//   BF mode d  an APDU block: mode bit 0x80 continues a command, 0x40 (T=1)
//              more blocks follow, 0x04 (T=1) the first data byte is a NAD
//   22 00      get more data; 23 00 acknowledge an abort request
// APDU answers are [C0][status][type][sequence, 16 bits][payload]: status
// 0x94 more answers follow, 0x00 the last one; type 1 waiting time
// extension, 2 data, 3 abort, 4 IFS, 255 other.
//
// Behind every slot sits a scripted card (ISO/IEC 7816-4): VERIFY (20)
// against its PIN, READ BINARY (B0) of its file, SELECT (A4), PUT DATA (DA),
// INTERNAL AUTHENTICATE (88, echoes its data XOR 0x5A up to Ne) and, with
// T=0, ENVELOPE (C2) pieces and GET RESPONSE (C0) after 61 xx. With T=1 the
// blocks of a command are joined (non-final blocks get an empty data
// answer); with T=0 each block is one command as ISO/IEC 7816-3 carries it.
#ifndef KELM_SIM_SMART_CARD_H
#define KELM_SIM_SMART_CARD_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "simTypes.h"

namespace sim {

// One reader answer to an APDU block, a get-more-data or an
// acknowledge-abort request. card: the payload is the card's response to
// the command just completed (or nothing when the block completes none).
struct SmartCardPart {
    uint8_t status = 0x00;
    uint8_t type = 0x02;
    uint16_t sequence = 0;
    Bytes payload;
    bool card = false;
};

struct SmartCardSlot {
    uint8_t slotByte = 0x01;  // its byte in information mode 0x11; 0 empty
    Bytes atr{0x3B, 0x00};    // answered to every activation
    std::optional<uint8_t> status;  // answered to every request of the slot instead
    int firstProtocol = 0;    // the protocol that parameter bits 4 and 6 select

    // The card.
    Bytes pin{0x31, 0x32, 0x33, 0x34};
    Bytes file;               // READ BINARY reads from here
    Bytes selectable{0x3F, 0x00};
    Bytes putData;            // the last PUT DATA
    // T=0: the ENVELOPE that ends a command with response data answers
    // 90 00 instead of 61 xx (GET RESPONSE still returns the data).
    bool envelopeAnswers9000 = false;

    // State.
    int protocol = -1;  // from the last activation; -1 inactive
    Bytes chain;        // T=1 blocks of the running command
    Bytes envelope;     // T=0 ENVELOPE data of the running command
    Bytes pending;      // T=0 response waiting for GET RESPONSE (data and SW)
    std::deque<SmartCardPart> queue;  // answers of 0x22 and 0x23 to come
};

struct SmartCardSlots {
    std::vector<SmartCardSlot> slots;  // slot number n is slots[n - 1]

    // Data answers of a response are cut into parts of this many bytes
    // (0x94 before the last); 0: one answer, or parts of 16000 bytes when it
    // would not fit a frame.
    size_t partSize = 0;
    // Each APDU block takes the front script, if any, as its answers in
    // place of the ones the card gives (the card still sees the block).
    std::deque<std::vector<SmartCardPart>> scripts;
    // Served to every 0x22 and 0x23 once the queue is empty, its sequence
    // growing by endlessStep after each answer.
    std::optional<SmartCardPart> endless;
    int endlessStep = 1;
    // The answers to every APDU block while no script is left.
    std::optional<std::vector<SmartCardPart>> everyBlock;

    // Records.
    std::vector<uint8_t> timeoutBytes;   // of every 0xC0 request
    std::function<int()> hostTimeout;    // asked at every 0xC0 request
    std::vector<int> hostTimeouts;
    std::vector<Bytes> activations;      // parameter bytes
    std::vector<Bytes> apdus;            // command APDUs the card processed
    std::vector<Bytes> tpdus;            // T=0 commands as the card received them

    // The data of information mode 0x11: the count and a byte per slot.
    Bytes slotBytes() const {
        Bytes out{static_cast<uint8_t>(slots.size())};
        for (const SmartCardSlot& s : slots) out.push_back(s.slotByte);
        return out;
    }
};

}  // namespace sim

#endif
