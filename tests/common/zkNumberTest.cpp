/*
 * Checks how ZkNumber turns text into bounded integers, and which status it reports when it
 * refuses. Two tables drive the unsigned and signed readers: each row's text and bounds go in,
 * then both the status and the output variable are compared. The output is preloaded with a marker
 * before each call, so a refused read that writes to it shows up. A last test covers the forms
 * that take their range from the type, the 32-bit hex reader and the status texts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "zkNumber.h"

namespace {

using Status = ZkNumber::Status;
using Form = ZkNumber::Form;

// Lets a mismatch print as words instead of enum numbers. The switch has no default, so a compiler
// can warn when a new status is missing here; a value outside the enum gives "?".
const char* name(Status s) {
    switch (s) {
    case Status::Ok: return "Ok";
    case Status::Empty: return "Empty";
    case Status::Sign: return "Sign";
    case Status::NotADigit: return "NotADigit";
    case Status::Range: return "Range";
    }
    return "?";
}

}  // namespace

// Each field's largest number is read, the smallest past it is refused, and
// so is a sign, a character behind the digits, an empty text; a refused read
// leaves the value alone.
TEST(ZkNumber, UnsignedFieldsTakeOnlyTheirWholeNumber) {
    // Several refused numbers would look valid if cut to the field's width: in 8 bits 256 becomes
    // 0, 257 becomes 1 and 300 becomes 44, and in 32 bits 4294977297 becomes 10001. The value
    // column counts only in Ok rows.
    struct Case {
        const char* text;
        Form form;
        uint64_t min, max;
        Status status;
        uint64_t value;
    } const cases[] = {
        {"255", Form::Decimal, 0, 255, Status::Ok, 255},
        {"0", Form::Decimal, 0, 255, Status::Ok, 0},
        {"00044", Form::Decimal, 0, 255, Status::Ok, 44},
        {"256", Form::Decimal, 0, 255, Status::Range, 0},
        {"300", Form::Decimal, 0, 255, Status::Range, 0},
        {"257", Form::Decimal, 0, 255, Status::Range, 0},
        {"-255", Form::Decimal, 0, 255, Status::Sign, 0},
        {"-0", Form::Decimal, 0, 255, Status::Sign, 0},
        {"+1", Form::Decimal, 0, 255, Status::Sign, 0},
        {"44x", Form::Decimal, 0, 255, Status::NotADigit, 0},
        {"4 4", Form::Decimal, 0, 255, Status::NotADigit, 0},
        {" 44", Form::Decimal, 0, 255, Status::NotADigit, 0},
        {"x", Form::Decimal, 0, 255, Status::NotADigit, 0},
        {"0x10", Form::Decimal, 0, 255, Status::NotADigit, 0},
        {"", Form::Decimal, 0, 255, Status::Empty, 0},
        {"65535", Form::Decimal, 1, 65535, Status::Ok, 65535},
        {"0", Form::Decimal, 1, 65535, Status::Range, 0},
        {"65536", Form::Decimal, 1, 65535, Status::Range, 0},
        {"4294967295", Form::Decimal, 0, UINT32_MAX, Status::Ok, UINT32_MAX},
        {"4294967296", Form::Decimal, 0, UINT32_MAX, Status::Range, 0},
        {"4294977297", Form::Decimal, 0, UINT32_MAX, Status::Range, 0},
        {"18446744073709551615", Form::Decimal, 0, UINT64_MAX, Status::Ok, UINT64_MAX},
        {"18446744073709551616", Form::Decimal, 0, UINT64_MAX, Status::Range, 0},
        // Past the range and with a bad character behind: the character is the fault.
        {"99999999999999999999999x", Form::Decimal, 0, 255, Status::NotADigit, 0},
        {"5", Form::Decimal, 0, 0, Status::Range, 0},
        {"FFFFFFFF", Form::Hex, 0, UINT32_MAX, Status::Ok, UINT32_MAX},
        {"0x2a", Form::Hex, 0, UINT32_MAX, Status::Ok, 0x2A},
        {"0X0000002A", Form::Hex, 0, UINT32_MAX, Status::Ok, 0x2A},
        {"000000000000002A", Form::Hex, 0, UINT32_MAX, Status::Ok, 0x2A},
        {"100000000", Form::Hex, 0, UINT32_MAX, Status::Range, 0},
        {"-FFFFFF55", Form::Hex, 0, UINT32_MAX, Status::Sign, 0},
        {"2Az", Form::Hex, 0, UINT32_MAX, Status::NotADigit, 0},
        {"2A-1", Form::Hex, 0, UINT32_MAX, Status::NotADigit, 0},
        {"0x2A.5", Form::Hex, 0, UINT32_MAX, Status::NotADigit, 0},
        {"XYZ", Form::Hex, 0, UINT32_MAX, Status::NotADigit, 0},
        {"0x", Form::Hex, 0, UINT32_MAX, Status::Empty, 0},
        {"", Form::Hex, 0, UINT32_MAX, Status::Empty, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No Ok row expects 0x5A5A, so a read that reports success without storing its result
        // fails as well.
        uint64_t value = 0x5A5A;
        const Status s = ZkNumber::readUnsigned(c.text, c.min, c.max, value, c.form);
        EXPECT_STREQ(name(c.status), name(s));
        EXPECT_EQ(c.status == Status::Ok ? c.value : 0x5A5Au, value);
    }
}

TEST(ZkNumber, SignedFieldsTakeASignWithinTheirRange) {
    // One leading sign is consumed, so "-" is Empty while the second sign of "--1" is NotADigit. A
    // negative number below a minimum of 0 is Range here, not Sign. "-4294967205" cut to 32 bits
    // would come out as 91, yet must be refused.
    struct Case {
        const char* text;
        int64_t min, max;
        Status status;
        int64_t value;
    } const cases[] = {
        {"-1", INT32_MIN, INT32_MAX, Status::Ok, -1},
        {"+7", INT32_MIN, INT32_MAX, Status::Ok, 7},
        {"2147483647", INT32_MIN, INT32_MAX, Status::Ok, INT32_MAX},
        {"2147483648", INT32_MIN, INT32_MAX, Status::Range, 0},
        {"-2147483648", INT32_MIN, INT32_MAX, Status::Ok, INT32_MIN},
        {"-2147483649", INT32_MIN, INT32_MAX, Status::Range, 0},
        {"-4294967205", INT32_MIN, INT32_MAX, Status::Range, 0},
        {"-9223372036854775808", INT64_MIN, INT64_MAX, Status::Ok, INT64_MIN},
        {"9223372036854775808", INT64_MIN, INT64_MAX, Status::Range, 0},
        {"-9223372036854775809", INT64_MIN, INT64_MAX, Status::Range, 0},
        {"-", INT32_MIN, INT32_MAX, Status::Empty, 0},
        {"", INT32_MIN, INT32_MAX, Status::Empty, 0},
        {"--1", INT32_MIN, INT32_MAX, Status::NotADigit, 0},
        {"5ms", INT32_MIN, INT32_MAX, Status::NotADigit, 0},
        {"-1", 0, 100, Status::Range, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t value = 0x5A5A;
        const Status s = ZkNumber::readSigned(c.text, c.min, c.max, value);
        EXPECT_STREQ(name(c.status), name(s));
        // For "2147483648" the status is Range, so the marker 0x5A5A is expected and the row's 0
        // is ignored.
        EXPECT_EQ(c.status == Status::Ok ? c.value : 0x5A5A, value);
    }
}

// The typed form takes the field's own type as its range; a zero byte inside
// the text is a character like any other, never the end of the number.
TEST(ZkNumber, TypedFieldsAndZeroBytes) {
    uint8_t byte = 7;
    EXPECT_EQ(Status::Ok, ZkNumber::read<uint8_t>("255", byte));
    EXPECT_EQ(255, byte);
    EXPECT_EQ(Status::Range, ZkNumber::read<uint8_t>("256", byte));
    // The length 3 is given because a std::string built from the bare literal would stop at the
    // zero byte. The literal is split because "\02" would be read as a single octal escape.
    EXPECT_EQ(Status::NotADigit, ZkNumber::read<uint8_t>(std::string("1\0" "2", 3), byte));
    EXPECT_EQ(255, byte);
    int32_t timeout = 0;
    EXPECT_EQ(Status::Ok, ZkNumber::read<int32_t>("-1", timeout));
    EXPECT_EQ(-1, timeout);
    // 5 fits an int32_t, so only the explicit bounds 1 to 4 can refuse it.
    EXPECT_EQ(Status::Range, ZkNumber::read<int32_t>("5", timeout, 1, 4));
    uint32_t id = 0;
    // The top bit is set, so this value fits 32 bits only when unsigned.
    EXPECT_EQ(Status::Ok, ZkNumber::readHex32("DEADBEEF", id));
    EXPECT_EQ(0xDEADBEEFu, id);
    // The wording itself is compared, so changing a status text means changing it here too.
    EXPECT_STREQ("a sign in an unsigned number", ZkNumber::statusText(Status::Sign));
    EXPECT_STREQ("a number outside its field's range", ZkNumber::statusText(Status::Range));
}
