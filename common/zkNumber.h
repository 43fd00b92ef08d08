// Numbers in texts (connector, listener, discovery, setup and record texts):
// the whole value is one number that fits its field, or it is refused with
// the reason. Nothing is cut or wrapped into another valid number.
#ifndef ZK_NUMBER_H
#define ZK_NUMBER_H

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

class ZkNumber {
public:
    enum class Form {
        Decimal,  // digits 0-9
        Hex,      // digits of either case, an optional 0x or 0X in front
    };
    enum class Status {
        Ok,
        Empty,      // no digit at all
        Sign,       // a sign in front of an unsigned number
        NotADigit,  // a character that is no digit of the form (blanks, a zero byte, text behind the digits)
        Range,      // a number outside the field's range
    };

    // The whole text as an unsigned number in min..max. value is written only on Ok.
    static Status readUnsigned(const std::string& text, uint64_t min, uint64_t max, uint64_t& value,
                               Form form = Form::Decimal);
    // The whole text as a decimal number with an optional sign ('-' or '+') in min..max.
    static Status readSigned(const std::string& text, int64_t min, int64_t max, int64_t& value);

    // The number of a field of integer type T, within T's range or the
    // narrower min..max. A signed T takes a sign; an unsigned one refuses it.
    template <typename T>
    static Status read(const std::string& text, T& value, T min = std::numeric_limits<T>::min(),
                       T max = std::numeric_limits<T>::max(), Form form = Form::Decimal) {
        static_assert(std::is_integral<T>::value && !std::is_same<T, bool>::value, "an integer field");
        if constexpr (std::is_signed<T>::value) {
            int64_t n = 0;
            const Status s = form == Form::Decimal ? readSigned(text, min, max, n) : Status::NotADigit;
            if (s == Status::Ok) value = static_cast<T>(n);
            return s;
        } else {
            uint64_t n = 0;
            const Status s = readUnsigned(text, min, max, n, form);
            if (s == Status::Ok) value = static_cast<T>(n);
            return s;
        }
    }
    // A 32-bit id in hexadecimal, as device ids are written (0x prefix optional).
    static Status readHex32(const std::string& text, uint32_t& value) {
        return read<uint32_t>(text, value, 0, UINT32_MAX, Form::Hex);
    }

    // What a refusal means, for error lines: "no number", "a sign in an unsigned number", ...
    static const char* statusText(Status status);
};

#endif
