// One parameter value as an application passes it to the configuration by
// name, and the calls the by-name tests make with it: set, change, and a get
// as the value's type that checks what comes back.
#ifndef KELM_TEST_PARA_VALUE_H
#define KELM_TEST_PARA_VALUE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "GroupConfig.h"

namespace mapstest {

struct Value {
    enum Kind { Bool, Byte, Uint32, Vector, Text } kind;
    uint32_t number;
    std::vector<unsigned char> bytes;
    std::string text;
};
inline Value boolean(bool v) { return {Value::Bool, v ? 1u : 0u, {}, {}}; }
inline Value byte(uint8_t v) { return {Value::Byte, v, {}, {}}; }
inline Value uint32(uint32_t v) { return {Value::Uint32, v, {}, {}}; }
inline Value vec(const std::vector<unsigned char>& v) { return {Value::Vector, 0, v, {}}; }
inline Value text(const std::string& v) { return {Value::Text, 0, {}, v}; }

inline int set(KELM::Config& c, const std::string& name, const Value& v, bool eeprom)
{
    switch (v.kind) {
        case Value::Bool: return c.setConfigPara(name, v.number != 0, eeprom);
        case Value::Byte: return c.setConfigPara(name, static_cast<uint8_t>(v.number), eeprom);
        case Value::Uint32: return c.setConfigPara(name, v.number, eeprom);
        case Value::Vector: return c.setConfigPara(name, v.bytes, eeprom);
        default: return c.setConfigPara(name, v.text, eeprom);
    }
}

inline int change(KELM::Config& c, const std::string& name, const Value& v, bool eeprom)
{
    switch (v.kind) {
        case Value::Bool: return c.changeConfigPara(name, v.number != 0, eeprom);
        case Value::Byte: return c.changeConfigPara(name, static_cast<uint8_t>(v.number), eeprom);
        case Value::Uint32: return c.changeConfigPara(name, v.number, eeprom);
        case Value::Vector: return c.changeConfigPara(name, v.bytes, eeprom);
        default: return c.changeConfigPara(name, v.text, eeprom);
    }
}

// Gets the parameter as the value's type (into a variable that holds
// something else first) and checks it; a byte array is checked over the
// value's length.
inline void expectGet(KELM::Config& c, const std::string& name, const Value& v, bool eeprom)
{
    SCOPED_TRACE(name);
    switch (v.kind) {
        case Value::Bool: {
            bool got = v.number == 0;
            ASSERT_EQ(0, c.getConfigPara(name, got, eeprom));
            EXPECT_EQ(v.number != 0, got);
            break;
        }
        case Value::Byte: {
            uint8_t got = static_cast<uint8_t>(~v.number);
            ASSERT_EQ(0, c.getConfigPara(name, got, eeprom));
            EXPECT_EQ(v.number, got);
            break;
        }
        case Value::Uint32: {
            uint32_t got = ~v.number;
            ASSERT_EQ(0, c.getConfigPara(name, got, eeprom));
            EXPECT_EQ(v.number, got);
            break;
        }
        case Value::Vector: {
            std::vector<unsigned char> got;
            ASSERT_EQ(0, c.getConfigPara(name, got, eeprom));
            ASSERT_GE(got.size(), v.bytes.size());
            EXPECT_EQ(v.bytes, std::vector<unsigned char>(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(v.bytes.size())));
            break;
        }
        default: {
            std::string got = "stale";
            ASSERT_EQ(0, c.getConfigPara(name, got, eeprom));
            EXPECT_EQ(v.text, got);
        }
    }
}

}  // namespace mapstest

#endif
