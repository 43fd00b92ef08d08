/*
 * Holds how a handler addresses its transponder and writes this as the addressing part of a
 * command payload. The setters assign the selected flag, the UID and the unaddressable flag
 * together, so no remnant of an earlier mode survives. addrModeToPayload takes the needed size
 * from addrModeFragmentSize, compares it with the free room, and then appends the mode byte, a
 * length byte where needed, and the UID.
 */
#include "IntThTag.h"

#include <cstddef>

#include "records/KelmTagItem.h"

namespace KELM {
namespace Internal {

namespace {

// Bytes from the payload's write position to the end of its data area;
// none when the position or the length lies outside the area.
size_t freeRoom(const ZkPayl& payload) {
    // Compared as integers, because ordering pointers that may not belong to the same array is not
    // reliable in C++.
    const uintptr_t begin = reinterpret_cast<uintptr_t>(payload.m_data);
    const uintptr_t cursor = reinterpret_cast<uintptr_t>(payload.m_cursor);
    if (cursor < begin || cursor - begin > ZkPayl::kMaxPayload) return 0;
    size_t used = static_cast<size_t>(cursor - begin);
    // The larger of cursor offset and stored length counts as used, so the two may disagree
    // without room being overstated.
    if (payload.m_length > used) used = payload.m_length;
    return used >= ZkPayl::kMaxPayload ? 0 : ZkPayl::kMaxPayload - used;
}

// Does no bounds check; callers must have compared their size with freeRoom first.
void append(ZkPayl& payload, uint8_t byte) {
    *payload.m_cursor++ = byte;
    ++payload.m_length;
}

}  // namespace

ThTag::ThTag() : selected(false), unaddressable(false) {}

ThTag::~ThTag() = default;

void ThTag::clear() {
    selected = false;
    uid.clear();
    unaddressable = false;
}

void ThTag::setNonAddressed() { clear(); }

void ThTag::setAddressed(const std::vector<uint8_t>& newUid) {
    selected = false;
    uid = newUid;
    unaddressable = false;
}

void ThTag::setSelected() {
    selected = true;
    uid.clear();
    unaddressable = false;
}

// A negative type marks an empty item and gives the non-addressed state, whereas a typed item
// without identifier bytes becomes unaddressable.
void ThTag::setForItem(const TagItem& item) {
    if (item.trType < 0) {
        clear();
        return;
    }
    setAddressed(item.idd);
    // Non-addressed commands would reach any transponder in the field, not
    // the one this handler was made for.
    unaddressable = item.idd.empty();
}

// An unaddressable state is no non-addressed one: its handler must not
// send commands to any transponder in the field.
bool ThTag::isNonAddressed() const { return !selected && uid.empty() && !unaddressable; }

bool ThTag::isAddressed() const { return !selected && !uid.empty(); }

bool ThTag::isSelected() const { return selected; }

bool ThTag::isUnaddressable() const { return unaddressable; }

int ThTag::addressingError() const {
    if (unaddressable || (isAddressed() && uid.size() > kMaxUidLength)) return kErrCommandParameter;
    return 0;
}

bool ThTag::uidToPayload(ZkPayl& payload, bool reversed) const {
    // Checked for the whole UID before the first byte, so a failure leaves the payload unchanged.
    if (uid.empty() || uid.size() > freeRoom(payload)) return false;
    if (reversed) {
        for (auto it = uid.rbegin(); it != uid.rend(); ++it) append(payload, *it);
    } else {
        for (uint8_t byte : uid) append(payload, byte);
    }
    return true;
}

// True means that a UID was written. False is returned on failure, but also after the lone mode
// byte of the selected and non-addressed modes.
bool ThTag::addrModeToPayload(ZkPayl& payload, uint8_t options) const {
    const unsigned int size = addrModeFragmentSize();
    const size_t room = freeRoom(payload);
    if (size == 0 || room < 2 || room < size) return false;
    const uint8_t base = options & kOptionsPassed;
    if (selected) {
        append(payload, base | kModeSelected);
        return false;
    }
    if (uid.empty()) {
        append(payload, base);
        return false;
    }
    if (uid.size() == kPlainUidLength) {
        append(payload, base | kModeAddressed);
    } else {
        append(payload, base | kModeAddressed | kModeUidLength);
        append(payload, static_cast<uint8_t>(uid.size()));
    }
    return uidToPayload(payload, false);
}

// Must match what addrModeToPayload appends. A 4-byte UID takes 6 bytes (mode, length, UID), and
// the plain length takes 9 without a length byte. Zero means that no fragment can be built.
unsigned int ThTag::addrModeFragmentSize() const {
    if (unaddressable) return 0;
    if (!isAddressed()) return 1;
    const size_t n = uid.size();
    if (n > kMaxUidLength) return 0;
    return n == kPlainUidLength ? 9u : static_cast<unsigned int>(n + 2);
}

std::string ThTag::addrModeToLogString() const {
    std::string text = "ThAddr=";
    if (unaddressable) return text + "none";
    if (selected) return text + "sel";
    if (uid.empty()) return text + "non";
    static const char kHex[] = "0123456789ABCDEF";
    for (uint8_t byte : uid) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
    }
    return text;
}

}  // namespace Internal
}  // namespace KELM
