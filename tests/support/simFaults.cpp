/*
 * Applies a test's fault settings to one answer of the simulated reader. The settings for that
 * answer are drawn under a mutex and passed by value through the remaining steps, which spoil the
 * payload, spoil the frame and write it out. Spoiling the payload must come before framing, while
 * the CRC fault needs the finished frame.
 */
#include "simFaults.h"

#include <algorithm>

namespace sim {

void FaultKnobs::set(const Faults& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = faults;
}

std::optional<Faults> FaultKnobs::forAnswer(uint8_t command) {
    std::lock_guard<std::mutex> lock(mutex_);
    // With soundBefore 2, two answers go out sound (2 to 1, 1 to 0); the third fails the test,
    // leaves -1 and is spoiled. For 0x52 the short circuit skips the decrement.
    if (faults_.soundBefore >= 0 && (command == 0x52 || faults_.soundBefore-- > 0)) return Faults();
    const Faults now = faults_;
    faults_.closeAfterBytes = -1;  // fires on this answer only
    if (now.once) faults_ = Faults();
    if (now.noAnswer) return std::nullopt;
    return now;
}

void spoilPayload(const Faults& faults, uint8_t command, Bytes& payload) {
    if (faults.wrongEcho && !payload.empty()) payload[0] = static_cast<uint8_t>(command + 1);
    if (faults.status >= 0 && !payload.empty()) {
        payload.resize(2);
        payload[1] = static_cast<uint8_t>(faults.status);
    }
}

void spoilFrame(const Faults& faults, Bytes& frame) {
    if (faults.badCrc && frame.size() >= 2) frame[frame.size() - 2] ^= 0xFF;
}

void deliverAnswer(Connection& conn, const Bytes& frame, const Faults& faults) {
    if (faults.delayMs > 0 && !conn.pause(faults.delayMs)) return;
    Connection::Writer w(conn);
    if (!w.open() || conn.closing()) return;
    Bytes out = w.takeHeld();
    out.insert(out.end(), faults.before.begin(), faults.before.end());
    // Split offsets count from the start of the frame, so they are shifted by this length.
    const size_t prefix = out.size();  // a held-back frame and the stray bytes go out in front of this one
    const int shortBy = faults.closeAfterBytes >= 0 ? faults.closeAfterBytes : faults.cutAfterBytes;
    if (shortBy >= 0) {
        const size_t n = std::min(frame.size(), static_cast<size_t>(shortBy));
        out.insert(out.end(), frame.begin(), frame.begin() + static_cast<long>(n));
        w.send(out.data(), out.size());
        if (faults.closeAfterBytes >= 0) w.cut();
        return;
    }
    // A frame already held back makes out non-empty, so answers merge in pairs instead of piling
    // up.
    if (faults.mergeWithNext && out.empty()) {
        w.hold(frame);
        return;
    }
    out.insert(out.end(), frame.begin(), frame.end());
    std::vector<size_t> cuts;
    for (size_t c : faults.splitAt)
        if (c > 0 && c < frame.size()) cuts.push_back(prefix + c);
    std::sort(cuts.begin(), cuts.end());
    // A repeated offset would otherwise cause a send of zero bytes.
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
