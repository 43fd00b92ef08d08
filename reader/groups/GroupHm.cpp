#include "GroupHm.h"

#include <mutex>
#include <stdexcept>

#include "GroupFrame.h"
#include "IntRdrBase.h"

namespace KELM {

using Internal::ReaderBase;

namespace {

constexpr uint32_t kModeQueue = 2;

}  // namespace

Hm::Hm() = default;
Hm::~Hm() = default;

int Hm::inventory(bool all, const InventoryParam& param) {
    KELM_GROUP_OPERATION(Internal::kNoReader);
    KELM_GROUP_LOG_ENTRY(reader, "All=" << (all ? 1 : 0) << " Mode=0x" << std::hex
                                        << static_cast<unsigned>(param.mode) << " Ant=0x"
                                        << static_cast<unsigned>(param.antennaMask));
    const int r = KELM_GROUP_RESULT(reader->inventory(all, param, inventoryMode == kModeQueue));
    if (r == 0)
        KELM_GROUP_LOG_OK(reader);
    else
        KELM_GROUP_LOG_ERROR(reader);
    return r;
}

unsigned int Hm::itemCount() const {
    KELM_GROUP_ENTER(0);
    const std::lock_guard<std::recursive_mutex> lock(reader->commandLock());
    return static_cast<unsigned int>(reader->tagItems.size());
}

// Without a reader the result list is empty: every index is beyond it.
const TagItem& Hm::tagItem(unsigned int index) const {
    if (reader == nullptr) throw std::out_of_range("Hm::tagItem: index beyond the inventory list");
    const ReaderBase::CallScope scope(*reader);
    const std::lock_guard<std::recursive_mutex> lock(reader->commandLock());
    if (index >= reader->tagItems.size()) throw std::out_of_range("Hm::tagItem: index beyond the inventory list");
    return reader->tagItems[index];
}

unsigned int Hm::getTagHandlerType(unsigned int index) const {
    if (reader == nullptr) throw std::out_of_range("Hm::getTagHandlerType: index beyond the inventory list");
    const ReaderBase::CallScope scope(*reader);
    uint32_t type = 0;
    {
        const std::lock_guard<std::recursive_mutex> lock(reader->commandLock());
        if (index >= reader->tagItems.size())
            throw std::out_of_range("Hm::getTagHandlerType: index beyond the inventory list");
        type = ReaderBase::getTagHandlerType(reader->tagItems[index]);
    }
    KELM_GROUP_LOG_ENTRY(reader, "itemIndex=" << index << " return: thType=0x" << std::hex << type);
    return type;
}

// The item may be one of the result list (tagItem): it is copied under the
// command lock, before an inventory of another thread can refill the list,
// and the handler is made from the copy.
std::unique_ptr<TagHandler::ThBase> Hm::createTagHandler(const TagItem& item) const {
    KELM_GROUP_ENTER(nullptr);
    std::unique_lock<std::recursive_mutex> lock(reader->commandLock());
    const TagItem copy = item;
    lock.unlock();
    const uint32_t type = ReaderBase::getTagHandlerType(copy);
    KELM_GROUP_LOG_ENTRY(reader, "trType=0x" << std::hex << copy.trType << " thType=0x" << type);
    return std::unique_ptr<TagHandler::ThBase>(reader->createTagHandler(type, copy, CardInfo14443()));
}

std::unique_ptr<TagHandler::ThBase> Hm::createNonAddressedTagHandler(unsigned int thType) {
    KELM_GROUP_ENTER(nullptr);
    KELM_GROUP_LOG_ENTRY(reader, "thType=0x" << std::hex << thType);
    return std::unique_ptr<TagHandler::ThBase>(reader->createTagHandler(thType, TagItem(), CardInfo14443()));
}

std::unique_ptr<TagHandler::ThBase> Hm::select(const TagItem& listedItem, TagDriverForSelect driver) {
    KELM_GROUP_ENTER(nullptr);
    // The select, the handler's creation and its marking as selected are
    // one step for other threads' commands. The item (perhaps one of the
    // result list) is copied at once under the lock: no inventory refills
    // the list while the copy is taken, and nothing after reads the list.
    const std::lock_guard<std::recursive_mutex> lock(reader->commandLock());
    const TagItem item = listedItem;
    CardInfo14443 cardInfo;
    uint32_t type = 0;
    int r = 0;
    if (driver != TagDriverForSelect_None) {
        KELM_GROUP_LOG_ENTRY(reader, "Select by tagDriver=" << static_cast<uint32_t>(driver));
        r = reader->select(item, driver, &cardInfo);
        type = ReaderBase::getTagHandlerTypeByTagDriver(driver);
    } else {
        type = ReaderBase::getTagHandlerType(item);
        if (ReaderBase::isIso14443TagHandlerType(type)) {
            KELM_GROUP_LOG_ENTRY(reader, "Select ISO14443 tag by card info");
            r = reader->select(item, driver, &cardInfo);
            // Only the generic ISO 14443 id is refined by the card.
            if (r == 0 && type == 20) type = ReaderBase::getTagHandlerTypeByCardInfo(item, cardInfo);
        } else {
            KELM_GROUP_LOG_ENTRY(reader, "Select basic");
            r = reader->select(item, driver, nullptr);
        }
    }
    if (r != 0) {
        KELM_GROUP_LOG_ERROR(reader);
        return nullptr;
    }
    std::unique_ptr<TagHandler::ThBase> handler(reader->createTagHandler(type, item, cardInfo));
    KELM_GROUP_LOG_RESULT_(reader, isLogOn(::KELM::Logger::KelmLogger::kLogApi), " ",
                           "OK: thType=0x" << std::hex << type);
    ReaderBase::selectTagHandler(handler.get());
    return handler;
}

void Hm::clearQueue() {
    KELM_GROUP_ENTER();
    KELM_GROUP_LOG_ENTRY(reader, "");
    reader->tagItemQueue.clear();
}

void Hm::setQueueMaxItemCount(unsigned int maxCount) {
    KELM_GROUP_ENTER();
    KELM_GROUP_LOG_ENTRY(reader, "MaxCount=" << maxCount);
    reader->tagItemQueue.setMaxItemCount(maxCount);
}

unsigned int Hm::queueMaxItemCount() const {
    KELM_GROUP_ENTER(0);
    const unsigned int n = reader->tagItemQueue.maxItemCount();
    KELM_GROUP_LOG_ENTRY(reader, "MaxCount=" << n);
    return n;
}

unsigned int Hm::queueItemCount() const {
    KELM_GROUP_ENTER(0);
    const unsigned int n = static_cast<unsigned int>(reader->tagItemQueue.itemCount());
    KELM_GROUP_LOG_ENTRY(reader, "Count=" << n);
    return n;
}

std::unique_ptr<const TagItem> Hm::popItem() {
    KELM_GROUP_ENTER(nullptr);
    std::unique_ptr<const TagItem> item;
    if (!reader->tagItemQueue.pop(item)) {
        KELM_GROUP_LOG_ENTRY(reader, "Queue is empty");
        return nullptr;
    }
    KELM_GROUP_LOG_ENTRY(reader, "Next tag item");
    return item;
}

}  // namespace KELM
