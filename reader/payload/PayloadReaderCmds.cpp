// Reset, RF and I/O commands of PlBase: 0x63, 0x64, 0x69, 0x6A, 0x6D, the
// two forms of 0x72 and 0x74.
#include <cstdint>
#include <vector>

#include "records/KelmOutSett.h"
#include "records/KelmOutSett04.h"
#include "Payload.h"
#include "PayloadCommand.h"

namespace KELM {
namespace Payload {

int PlBase::rfControllerReset_63(PlBuf& buf) {
    plainCommand(buf, 0x63);
    return PL_EXCHANGE(buf);
}

int PlBase::systemReset_64(PlBuf& buf, unsigned char mode) {
    unsigned char* c = buf.request.m_data;
    *c++ = 0x64;
    *c++ = mode;
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

int PlBase::rfReset_69(PlBuf& buf) {
    plainCommand(buf, 0x69);
    return PL_EXCHANGE(buf);
}

int PlBase::rfOutput_6A(PlBuf& buf, unsigned char rfOutput) {
    unsigned char* c = buf.request.m_data;
    *c++ = 0x6A;
    *c++ = rfOutput;
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

int PlBase::getNoiseLevel_6D(PlBuf& buf, uint16_t& minimum, uint16_t& average, uint16_t& maximum) {
    plainCommand(buf, 0x6D);
    const int r = PL_EXCHANGE_FOR_DATA(buf, 6);
    if (r != 0) return r;
    const unsigned char* c = buf.response.m_cursor;
    minimum = static_cast<uint16_t>(ZkProt::value16(&c));
    average = static_cast<uint16_t>(ZkProt::value16(&c));
    maximum = static_cast<uint16_t>(ZkProt::value16(&c));
    buf.response.m_cursor += 6;
    return 0;
}

int PlBase::setOutput_72(PlBuf& buf, unsigned char mode, const std::vector<OutputSetting>& settings) {
    if (settings.empty() || settings.size() > 255) {
        KELM_PL_LOG_RESULT(*this, kErrCommandParameter);
        return kErrCommandParameter;
    }
    unsigned char* c = buf.request.m_data;
    *c++ = 0x72;
    *c++ = mode;
    *c++ = static_cast<unsigned char>(settings.size());
    for (const OutputSetting& s : settings) {
        *c++ = s.number;
        *c++ = s.mode;
        ZkProt::setValue16(s.time, &c);
    }
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

int PlBase::setOutput_72_04(PlBuf& buf, const std::vector<OutputSetting_04>& settings) {
    constexpr int kEntrySize = 16;
    if (settings.size() > 255) {
        KELM_PL_LOG_RESULT(*this, kErrCommandParameter);
        return kErrCommandParameter;
    }
    unsigned char* c = buf.request.m_data;
    *c++ = 0x72;
    *c++ = 0x04;
    *c++ = static_cast<unsigned char>(settings.size());
    for (const OutputSetting_04& s : settings) {
        unsigned char* const entry = c;
        // Byte 0 is the record's number, as the 4-byte entries of the other
        // form begin with theirs: the number names the output and no other
        // byte of the entry carries it (a record left at its default number
        // -1 sends 0xFF). Every field must fit its bytes as it is; a number,
        // mode or parameter that does not would name another output or
        // setting.
        *c++ = static_cast<unsigned char>(static_cast<uint32_t>(s.number) & 0xFFu);
        const auto fits = [](int32_t value, int32_t largest) { return value >= 0 && value <= largest; };
        if (s.type < 1 || s.type > 5 || !(s.number == -1 || fits(s.number, 255)) ||
            (s.type == 4 && !fits(s.param2, 65535)) || ((s.type == 4 || s.type == 5) && !fits(s.param1, 65535)) ||
            !fits(s.mode, 255)) {
            finishRequest(buf.request, c);
            KELM_PL_LOG_RESULT(*this, kErrPayloadBuild);
            return kErrPayloadBuild;
        }
        *c++ = static_cast<unsigned char>(s.type);
        ZkProt::setValue32(s.time, &c);
        if (s.type == 4) {
            ZkProt::setValue16(static_cast<uint32_t>(s.param2), &c);
            ZkProt::setValue16(static_cast<uint32_t>(s.param1), &c);
        } else if (s.type == 5) {
            ZkProt::setValue16(static_cast<uint32_t>(s.param1), &c);
        }
        *c++ = static_cast<unsigned char>(s.mode);
        while (c < entry + kEntrySize) *c++ = 0x00;
    }
    finishRequest(buf.request, c);
    return PL_EXCHANGE(buf);
}

int PlBase::getInput_74(PlBuf& buf, unsigned char& input) {
    plainCommand(buf, 0x74);
    const int r = PL_EXCHANGE_FOR_DATA(buf, 1);
    if (r != 0) return r;
    input = *buf.response.m_cursor++;
    return 0;
}

}  // namespace Payload
}  // namespace KELM
