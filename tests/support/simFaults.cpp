#include "simFaults.h"

#include <algorithm>

namespace sim {

void FaultKnobs::set(const Faults& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = faults;
}

std::optional<Faults> FaultKnobs::forAnswer() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (faults_.noAnswer) return std::nullopt;
    const Faults now = faults_;
    faults_.closeAfterBytes = -1;  // fires on this answer only
    return now;
}

void spoilPayload(const Faults& faults, uint8_t command, Bytes& payload) {
    if (faults.wrongEcho && !payload.empty()) payload[0] = static_cast<uint8_t>(command + 1);
}

void spoilFrame(const Faults& faults, Bytes& frame) {
    if (faults.badCrc && frame.size() >= 2) frame[frame.size() - 2] ^= 0xFF;
}

void deliverAnswer(Connection& conn, const Bytes& frame, const Faults& faults) {
    if (faults.delayMs > 0 && !conn.pause(faults.delayMs)) return;
    Connection::Writer w(conn);
    if (!w.open() || conn.closing()) return;
    Bytes out = w.takeHeld();
    const size_t prefix = out.size();  // a held-back frame goes out in front of this one
    if (faults.closeAfterBytes >= 0) {
        const size_t n = std::min(frame.size(), static_cast<size_t>(faults.closeAfterBytes));
        out.insert(out.end(), frame.begin(), frame.begin() + static_cast<long>(n));
        w.send(out.data(), out.size());
        w.cut();
        return;
    }
    if (faults.mergeWithNext && out.empty()) {
        w.hold(frame);
        return;
    }
    out.insert(out.end(), frame.begin(), frame.end());
    std::vector<size_t> cuts;
    for (size_t c : faults.splitAt)
        if (c > 0 && c < frame.size()) cuts.push_back(prefix + c);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    size_t start = 0;
    for (size_t cut : cuts) {
        if (!w.send(out.data() + start, cut - start)) return;
        start = cut;
        if (faults.splitPauseMs > 0 && !conn.pause(faults.splitPauseMs)) return;
    }
    w.send(out.data() + start, out.size() - start);
}

}  // namespace sim
