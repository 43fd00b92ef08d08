// Smart-card group of a reader module: the reader's SAM slots and APDU
// exchange.
//
// getSlots reads the reader's slot information (0x66 mode 0x11);
// getSmartCardItem describes one slot from the cached information;
// createSmartCardHandler gives a handler for a present slot, which activates
// the card, reads its answer to reset and exchanges APDUs with it. None of
// these writes log lines. A group no reader module has attached returns
// -114, the invalid item or null.
#ifndef KELM_GROUP_SMART_CARD_H
#define KELM_GROUP_SMART_CARD_H

#include <cstdint>
#include <memory>
#include <vector>

#include "kelmExport.h"

namespace KELM {

class ReaderModule;
namespace Internal {
class ReaderBase;
}
namespace SmartCardIso7816 {
class SmartCardSlot;
}

// One slot of the reader. slot counts from 1 (-1: no valid slot); present:
// the slot holds a card; nad above 0 puts that node address in front of
// every T=1 APDU (-1: none). slot and nad go out as one byte each: values
// above 255 are refused by createSmartCardHandler.
struct KELM_API SmartCardItem {
    int32_t slot = -1;
    bool present = false;
    int32_t nad = -1;
};

// The application's handle on one slot; it owns the slot object and must
// not outlive the reader module. Neither copied nor moved.
class KELM_API SmartCardHandler {
public:
    explicit SmartCardHandler(SmartCardIso7816::SmartCardSlot* slot);
    ~SmartCardHandler();
    SmartCardHandler(const SmartCardHandler&) = delete;
    SmartCardHandler& operator=(const SmartCardHandler&) = delete;
    SmartCardHandler(SmartCardHandler&&) = delete;
    SmartCardHandler& operator=(SmartCardHandler&&) = delete;

    // The first parameter byte's low three bits select the protocol: 1 or 5
    // T=0, 3 or 7 T=1, 4 or 6 the ATR's first; atr receives the answer to
    // reset.
    int activate(const std::vector<unsigned char>& parameters, std::vector<unsigned char>& atr);
    int deactivate();
    // One command APDU of any ISO/IEC 7816-4 case; response receives the
    // response APDU ending in SW1 SW2.
    int apdu(const std::vector<unsigned char>& command, std::vector<unsigned char>& response);

    // The slot, for inspection of its protocol state.
    const SmartCardIso7816::SmartCardSlot* slot() const { return slot_; }

private:
    friend class SmartCard;  // gives the handler its reader
    SmartCardIso7816::SmartCardSlot* slot_;
    Internal::ReaderBase* reader_;
};

class KELM_API SmartCard {
public:
    SmartCard();
    ~SmartCard();
    SmartCard(const SmartCard&) = delete;
    SmartCard& operator=(const SmartCard&) = delete;

    // Reads the slot information and sets count to its number of slots;
    // count stays on failure.
    int getSlots(uint32_t& count);
    // From the cached slot information; sends nothing.
    SmartCardItem getSmartCardItem(uint32_t slot) const;
    // Null on failure, the reader's last result telling why (-120 for an
    // item of no valid slot, without a card, or with slot or nad above 255).
    std::unique_ptr<SmartCardHandler> createSmartCardHandler(const SmartCardItem& item) const;

private:
    friend class ReaderModule;  // only the module sets the reader
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif
