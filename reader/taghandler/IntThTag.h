// Addressing state of one transponder handler: whether its commands go to
// any transponder in the field (non-addressed), to the one with a given UID
// (addressed) or to the one selected before (selected), and the writer of
// the address-mode byte and the UID that every transponder request carries
// behind its command bytes.
//
// A handler made for a transponder item that names a transponder but has no
// UID to address it by has no usable address at all: such a state is
// unaddressable (setForItem), writes nothing and makes every command of the
// handler fail with -120 (addressingError) rather than reach whichever
// transponder happens to answer.
//
// Not locked: read and changed only through its handler.
#ifndef KELM_INT_TH_TAG_H
#define KELM_INT_TH_TAG_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kelmExport.h"
#include "zkProtocol.h"

namespace KELM {

class TagItem;

namespace Internal {

class KELM_API ThTag {
public:
    // Address-mode bits that the state sets; the others of a caller's
    // options pass through unchanged.
    static constexpr uint8_t kModeAddressed = 0x01;
    static constexpr uint8_t kModeSelected = 0x02;
    static constexpr uint8_t kModeUidLength = 0x10;
    static constexpr uint8_t kOptionsPassed = 0xE8;
    // A UID of this length is sent without a length byte.
    static constexpr size_t kPlainUidLength = 8;
    // The length byte carries 8 bits: a longer UID is never written.
    static constexpr size_t kMaxUidLength = 255;
    // Result of addressingError for a state whose commands must not be sent.
    static constexpr int kErrCommandParameter = -120;

    ThTag();
    ~ThTag();

    // Non-addressed.
    void clear();
    void setNonAddressed();
    // Addressed with a copy of uid, not checked; an empty uid leaves the
    // state non-addressed.
    void setAddressed(const std::vector<uint8_t>& uid);
    // Selected; the UID is dropped.
    void setSelected();
    // The state of a handler created for item: addressed with its IDD when
    // the item is valid (transponder type 0 or more), non-addressed for an
    // empty item (negative type), unaddressable for a valid item without
    // IDD.
    void setForItem(const TagItem& item);

    // Not selected, no UID, and not unaddressable.
    bool isNonAddressed() const;
    bool isAddressed() const;
    bool isSelected() const;
    // True for a valid item without IDD (see setForItem) until the next
    // transition.
    bool isUnaddressable() const;

    // 0 when the state can be written into a request; -120 when it is
    // unaddressable or its UID is longer than 255 bytes, in which case the
    // handler sends nothing.
    int addressingError() const;

    // Appends the UID at the payload's write position, in stored order or,
    // with reversed, last byte first. An empty UID or one longer than the
    // free room writes nothing and gives false.
    bool uidToPayload(ZkPayl& payload, bool reversed) const;
    // Appends the address-mode byte (options AND 0xE8, OR the state's bits)
    // and, when addressed, the length byte for a UID other than 8 bytes and
    // the UID in stored order. True only when a UID was written. Nothing is
    // written (false) when fewer than 2 bytes or fewer than the fragment's
    // bytes are free, for a UID longer than 255 bytes, and for an
    // unaddressable state.
    bool addrModeToPayload(ZkPayl& payload, uint8_t options) const;
    // Bytes that addrModeToPayload writes with room enough: 9 for an 8-byte
    // UID, n + 2 for another UID of n bytes up to 255, 1 when selected or
    // non-addressed, 0 when it writes nothing.
    unsigned int addrModeFragmentSize() const;
    // "ThAddr=" and "non", "sel", the UID in upper-case hex, or "none" for
    // an unaddressable state.
    std::string addrModeToLogString() const;

    bool selected;
    std::vector<uint8_t> uid;

private:
    bool unaddressable;
};

}  // namespace Internal
}  // namespace KELM

#endif
