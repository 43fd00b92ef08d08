#include "GroupSmartCard.h"

#include <mutex>
#include <new>

#include "GroupFrame.h"
#include "IntRdrBase.h"
#include "SmartCardSlot.h"

namespace KELM {

namespace {
constexpr int kNotSupported = -122;  // "Function not supported"
constexpr int kCommandParameter = -120;

// Every slot operation is an operation of the reader: it holds the call
// scope and the command lock (its exchanges use the reader's one buffer and
// receive timeout), and its result passes the line check of its requests.
using SlotOperation = Internal::ReaderBase::Operation;
}  // namespace

SmartCardHandler::SmartCardHandler(SmartCardIso7816::SmartCardSlot* slot)
    : slot_(slot), reader_(nullptr) {}

SmartCardHandler::~SmartCardHandler() { delete slot_; }

int SmartCardHandler::activate(const std::vector<unsigned char>& parameters, std::vector<unsigned char>& atr) {
    if (slot_ == nullptr || reader_ == nullptr) return kNotSupported;
    SlotOperation operation(*reader_);
    return operation.result(slot_->activate(parameters, atr));
}

int SmartCardHandler::deactivate() {
    if (slot_ == nullptr || reader_ == nullptr) return kNotSupported;
    SlotOperation operation(*reader_);
    return operation.result(slot_->deactivate());
}

int SmartCardHandler::apdu(const std::vector<unsigned char>& command, std::vector<unsigned char>& response) {
    if (slot_ == nullptr || reader_ == nullptr) return kNotSupported;
    SlotOperation operation(*reader_);
    return operation.result(slot_->apduSync(command, response));
}

SmartCard::SmartCard() = default;
SmartCard::~SmartCard() = default;

int SmartCard::getSlots(uint32_t& count) {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    const int r = KELM_GROUP_RESULT(reader->readSamInfo());
    if (r != 0) return r;
    count = Internal::clampedCount(reader->samInfo().slots.size());
    return 0;
}

SmartCardItem SmartCard::getSmartCardItem(uint32_t slot) const {
    KELM_GROUP_ENTER(SmartCardItem());
    const ReaderInfo::SamInfo info = reader->samInfo();
    SmartCardItem item;
    if (info.isRead && slot != 0 && slot <= info.slots.size() && slot <= 0x7FFFFFFFu) {
        item.slot = static_cast<int32_t>(slot);
        item.present = info.slots[slot - 1] != 0;
    }
    return item;
}

std::unique_ptr<SmartCardHandler> SmartCard::createSmartCardHandler(const SmartCardItem& item) const {
    KELM_GROUP_ENTER(nullptr);
    // Slot and node address go out as one byte each: slot 257 would drive
    // slot 1.
    if (item.slot <= 0 || item.slot > 255 || item.nad > 255 || !item.present) {
        reader->setLastResult(kCommandParameter);
        return nullptr;
    }
    const std::lock_guard<std::recursive_mutex> lock(reader->commandLock());  // init reads the receive timeout
    std::unique_ptr<SmartCardIso7816::SmartCardSlot> slot(
        new (std::nothrow) SmartCardIso7816::SmartCardSlot(reader, item.slot, item.nad));
    if (!slot) {
        reader->setLastResult(-123);
        return nullptr;
    }
    if (slot->init() != 0) return nullptr;
    std::unique_ptr<SmartCardHandler> handler(new (std::nothrow) SmartCardHandler(slot.get()));
    if (!handler) {
        reader->setLastResult(-123);
        return nullptr;
    }
    slot.release();
    handler->reader_ = reader;
    return handler;
}

}  // namespace KELM
