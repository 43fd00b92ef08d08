// Host-mode group of a reader module: inventories, the transponder records
// they found, selection and the transponder handlers.
//
// Inventory results go into the result list (read by index). The group has
// a mode word that would send them to the tag-item queue (read oldest first)
// instead, but no call of this interface sets it: inventories always fill
// the result list, and the queue stays empty (popItem gives null). Every
// handler returned here belongs to the caller and must be deleted before the
// reader module.
//
// A reference from tagItem stays valid until the next inventory of the
// reader begins, on whatever thread. Where another thread may run an
// inventory on the same reader, take the reference and use it only where no
// inventory can start meanwhile: on the thread that runs the inventories, or
// under a lock of the application held around the inventories and the uses
// of their items. select and createTagHandler copy the item they are given
// under the reader's command lock as they begin, so an inventory of another
// thread cannot change it under them; the handler keeps its own copy and
// stays usable after later inventories.
//
// A group that no reader module has attached has no reader: its operations
// give -114, null, 0 or an empty list.
#ifndef KELM_GROUP_HM_H
#define KELM_GROUP_HM_H

#include <cstdint>
#include <memory>

#include "KelmInvParam.h"
#include "KelmTagDriverForSelect.h"
#include "KelmTagItem.h"
#include "ThBase.h"
#include "kelmExport.h"

namespace KELM {

class ReaderModule;
namespace Internal {
class ReaderBase;
}

class KELM_API Hm {
public:
    Hm();
    ~Hm();
    Hm(const Hm&) = delete;
    Hm& operator=(const Hm&) = delete;

    // Inventory (0xB0 0x01). With a default parameter the list is refilled
    // and, with all, the reader is asked again while it reports more data
    // (0x94); a parameter built with a mode sends its mode byte once, and a
    // continuation (mode bit 0x80) appends to the list. 0, a reader status
    // (0x01 no transponder, 0x94 more data) or an error.
    int inventory(bool all, const InventoryParam& param);
    unsigned int itemCount() const;
    // std::out_of_range for an index at or beyond itemCount().
    const TagItem& tagItem(unsigned int index) const;
    // The handler type id of tagItem(index); std::out_of_range as tagItem.
    unsigned int getTagHandlerType(unsigned int index) const;

    // A handler addressed to the item's transponder (non-addressed for an
    // empty item), made from a copy of the item; nothing is sent. The handler
    // is of the most specific class the item identifies, the chip's own where
    // one exists (chosen by the
    // item's trType and the IC manufacturer and chip codes of its UID), else
    // the class of its air standard: for an ISO 15693 NXP ICODE SLIX it is a
    // TagHandler::ThIso15693_NXP_IcodeSLIX, which dynamic_cast also turns into
    // its base ThIso15693. getTagHandlerType gives the handler type id
    // (tagHandlerType() of the handler) without creating it.
    std::unique_ptr<TagHandler::ThBase> createTagHandler(const TagItem& item) const;
    // A handler of the given type for no particular transponder.
    std::unique_ptr<TagHandler::ThBase> createNonAddressedTagHandler(unsigned int thType);
    // Selects the item's transponder (0xB0 0x25) and returns its handler in
    // selected mode, made from a copy of the item; null when the select
    // fails (the reader's last result and last ISO error tell why).
    std::unique_ptr<TagHandler::ThBase> select(const TagItem& item, TagDriverForSelect driver);

    // The tag-item queue (maximum 100 after the reader's creation; a full
    // queue drops its oldest record). popItem gives the oldest record, which
    // the caller then owns, or null when the queue is empty.
    void clearQueue();
    void setQueueMaxItemCount(unsigned int maxCount);
    unsigned int queueMaxItemCount() const;
    unsigned int queueItemCount() const;
    std::unique_ptr<const TagItem> popItem();

private:
    friend class ReaderModule;  // only the module sets the reader
    Internal::ReaderBase* reader = nullptr;
    // Where inventories put their results: 1 the result list, 2 the
    // tag-item queue. Nothing sets it, so it stays 1.
    uint32_t inventoryMode = 1;
};

}  // namespace KELM

#endif
