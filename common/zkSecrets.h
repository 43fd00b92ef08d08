// Which bytes of a request, and of its answer, are keys, PINs, passwords or
// passphrases. The code that builds a request marks them, since only it
// knows what it addresses (a MIFARE Classic sector trailer looks like any
// block on the wire); every log line that shows the request or its answer
// prints a marked byte as "##", and every buffer that held one is wiped once
// the exchange is over.
//
// A plain object of fixed size with a standard layout: it is copied between
// threads without allocating, and handed from the core library to the
// communication library by pointer.
#ifndef ZK_SECRETS_H
#define ZK_SECRETS_H

#include <cstdint>

struct ZkSecretRange {
    uint32_t first;
    uint32_t count;  // ZkSecretMarks::kToTheEnd: up to the end
};

// Ranges of secret bytes of one payload, by index from its command byte.
class ZkSecretMarks {
public:
    static constexpr unsigned int kCapacity = 16;
    static constexpr uint32_t kToTheEnd = 0xFFFFFFFFu;

    // Marks count bytes from first. Past the capacity the new range and the
    // last one become one range that covers both (and what lies between):
    // more is hidden, nothing is shown.
    void mark(uint32_t first, uint32_t count);
    void markFrom(uint32_t first) { mark(first, kToTheEnd); }
    void add(const ZkSecretMarks& other);
    bool covers(uint32_t index) const;
    // The lowest marked index below length; false when none is.
    bool firstBelow(uint32_t length, uint32_t& first) const;
    bool empty() const { return m_count == 0; }
    void clear() { m_count = 0; }

    uint32_t m_count = 0;
    ZkSecretRange m_ranges[kCapacity] = {};
};

// The marks of one exchange: the request's bytes and the answer's.
struct ZkSecrets {
    ZkSecretMarks request;
    ZkSecretMarks answer;

    bool empty() const { return request.empty() && answer.empty(); }
    void clear() {
        request.clear();
        answer.clear();
    }
    void add(const ZkSecrets& other) {
        request.add(other.request);
        answer.add(other.answer);
    }
};

#endif
