#include "zkNumber.h"

namespace {

// 0..15 for a digit of the base, -1 for any other character.
int digitOf(char c, unsigned base) {
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    return d >= 0 && static_cast<unsigned>(d) < base ? d : -1;
}

// The digits of text from at to its end into value, no larger than limit.
// Reading goes on past a value over the limit, so that a character that is no
// digit is reported as such wherever it stands.
ZkNumber::Status readDigits(const std::string& text, std::size_t at, unsigned base, uint64_t limit,
                            uint64_t& value) {
    if (at == text.size()) return ZkNumber::Status::Empty;
    bool over = false;
    uint64_t n = 0;
    for (; at < text.size(); ++at) {
        const int d = digitOf(text[at], base);
        if (d < 0) return ZkNumber::Status::NotADigit;
        const uint64_t digit = static_cast<uint64_t>(d);
        if (!over && (digit > limit || n > (limit - digit) / base)) over = true;
        if (!over) n = n * base + digit;
    }
    if (over) return ZkNumber::Status::Range;
    value = n;
    return ZkNumber::Status::Ok;
}

}  // namespace

ZkNumber::Status ZkNumber::readUnsigned(const std::string& text, uint64_t min, uint64_t max, uint64_t& value,
                                        Form form) {
    if (text.empty()) return Status::Empty;
    if (text[0] == '-' || text[0] == '+') return Status::Sign;
    std::size_t at = 0;
    unsigned base = 10;
    if (form == Form::Hex) {
        base = 16;
        if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) at = 2;
    }
    uint64_t n = 0;
    const Status s = readDigits(text, at, base, max, n);
    if (s != Status::Ok) return s;
    if (n < min) return Status::Range;
    value = n;
    return Status::Ok;
}

ZkNumber::Status ZkNumber::readSigned(const std::string& text, int64_t min, int64_t max, int64_t& value) {
    if (text.empty()) return Status::Empty;
    const bool negative = text[0] == '-';
    const std::size_t at = negative || text[0] == '+' ? 1 : 0;
    // The magnitude of the most negative int64_t is one past INT64_MAX.
    const uint64_t limit = negative ? static_cast<uint64_t>(INT64_MAX) + 1u : static_cast<uint64_t>(INT64_MAX);
    uint64_t magnitude = 0;
    const Status s = readDigits(text, at, 10, limit, magnitude);
    if (s != Status::Ok) return s;
    const int64_t n = !negative ? static_cast<int64_t>(magnitude)
                      : magnitude == limit ? INT64_MIN
                                           : -static_cast<int64_t>(magnitude);
    if (n < min || n > max) return Status::Range;
    value = n;
    return Status::Ok;
}

const char* ZkNumber::statusText(Status status) {
    switch (status) {
    case Status::Ok: return "a number";
    case Status::Empty: return "no number";
    case Status::Sign: return "a sign in an unsigned number";
    case Status::NotADigit: return "a character that is no digit";
    case Status::Range: return "a number outside its field's range";
    }
    return "no number";
}
