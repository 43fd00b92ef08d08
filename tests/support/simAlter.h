// The amount knob of the simulated reader: it alters the next answer to one
// command so that the answer holds another amount than the command asked
// for (a byte, a record or a count off by one), while staying a whole,
// well-framed answer. The tests of every call that hands over reader data
// use it to show that such an answer never comes back as data with 0.
#ifndef KELM_SIM_ALTER_H
#define KELM_SIM_ALTER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "simTypes.h"

namespace sim {

struct Alteration {
    enum class Kind {
        ByteLess,    // the last byte of the answer left out
        ByteMore,    // one byte 0x00 more at the end
        RecordLess,  // the last record left out, its count (if any) one lower
        RecordMore,  // the last record twice, its count (if any) one higher
        CountBelow,  // the count one lower, the records as they are
        CountAbove,  // the count one higher, the records as they are
    };
    Kind kind = Kind::ByteLess;
    // The answer to the next host command whose payload begins with these
    // bytes (its command byte, and sub-command bytes where they matter).
    Bytes request;
    // The answer's shape, which the record and count kinds need:
    size_t countAt = 0;      // payload offset of the count; 0: the answer has none
    size_t countBytes = 1;   // the count's width, 1 or 2 bytes, big-endian
    size_t recordBytes = 0;  // size of the answer's last record (or block)
    size_t tailBytes = 0;    // bytes behind the last record (a MAC, a trailer)
};

inline const char* kindName(Alteration::Kind kind) {
    switch (kind) {
    case Alteration::Kind::ByteLess: return "one byte less";
    case Alteration::Kind::ByteMore: return "one byte more";
    case Alteration::Kind::RecordLess: return "one record less";
    case Alteration::Kind::RecordMore: return "one record more";
    case Alteration::Kind::CountBelow: return "count one below";
    case Alteration::Kind::CountAbove: return "count one above";
    }
    return "?";
}

// Applies an alteration to an answer payload [command][status][data]; false
// (payload unchanged) when the answer is too short for it.
inline bool alterAnswer(const Alteration& a, Bytes& payload) {
    using Kind = Alteration::Kind;
    const auto addToCount = [&](int delta) {
        if (a.countAt == 0) return true;
        if (a.countAt + a.countBytes > payload.size()) return false;
        uint32_t count = 0;
        for (size_t i = 0; i < a.countBytes; ++i) count = count << 8 | payload[a.countAt + i];
        count += static_cast<uint32_t>(delta);
        for (size_t i = a.countBytes; i-- > 0;) {
            payload[a.countAt + i] = static_cast<uint8_t>(count);
            count >>= 8;
        }
        return true;
    };
    const size_t end = payload.size() < a.tailBytes ? 0 : payload.size() - a.tailBytes;
    switch (a.kind) {
    case Kind::ByteLess:
        if (payload.size() <= 2) return false;
        payload.pop_back();
        return true;
    case Kind::ByteMore:
        payload.push_back(0x00);
        return true;
    case Kind::RecordLess:
        if (a.recordBytes == 0 || end < 2 + a.recordBytes || !addToCount(-1)) return false;
        payload.erase(payload.begin() + static_cast<long>(end - a.recordBytes),
                      payload.begin() + static_cast<long>(end));
        return true;
    case Kind::RecordMore: {
        if (a.recordBytes == 0 || end < 2 + a.recordBytes || !addToCount(+1)) return false;
        const Bytes last(payload.begin() + static_cast<long>(end - a.recordBytes),
                         payload.begin() + static_cast<long>(end));
        payload.insert(payload.begin() + static_cast<long>(end), last.begin(), last.end());
        return true;
    }
    case Kind::CountBelow:
        return a.countAt != 0 && addToCount(-1);
    case Kind::CountAbove:
        return a.countAt != 0 && addToCount(+1);
    }
    return false;
}

// The knob: one alteration waiting for its command, applied to that
// command's next answer only.
class AnswerAlterations {
public:
    void set(const Alteration& alteration) {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = alteration;
        applied_ = false;
    }
    // Alters payload when request is the awaited command's.
    void apply(const Bytes& request, Bytes& payload) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!pending_ || request.size() < pending_->request.size() ||
            !std::equal(pending_->request.begin(), pending_->request.end(), request.begin()))
            return;
        applied_ = alterAnswer(*pending_, payload);
        pending_.reset();
    }
    // Whether the last alteration set has met its command and changed its answer.
    bool applied() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return applied_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.reset();
        applied_ = false;
    }

private:
    mutable std::mutex mutex_;
    std::optional<Alteration> pending_;
    bool applied_ = false;
};

}  // namespace sim

#endif
