// RF decoder (mode 0x03) and firmware function (mode 0x04) sub-records of
// ReaderInfo: one report per decoder or reader family.
//
// The bytes are reported at fixed positions. An answer that ended early
// leaves fewer than 30 bytes: a value whose bytes are not all there is left
// out (its label stands alone), and a line that depends on a missing byte
// is not written.
#include <algorithm>
#include <initializer_list>

#include "KelmRdrInfo.h"
#include "KelmReportText.h"
#include "zkLibVersion.h"

namespace KELM {

namespace {

using Internal::hexText;
using Bytes = std::vector<uint8_t>;

bool has(const Bytes& data, size_t count) { return data.size() >= count; }

// data[first] to data[first + count - 1], each as two hex digits joined by
// separator; empty unless all of them are there.
std::string hexBytes(const Bytes& data, size_t first, size_t count, const std::string& separator) {
    if (!has(data, first + count)) return std::string();
    std::string out;
    for (size_t i = first; i < first + count; ++i) {
        if (i > first) out += separator;
        out += hexText(data[i], 2);
    }
    return out;
}

// data[first] up to the last byte, two hex digits each, no separator.
std::string hexFrom(const Bytes& data, size_t first) {
    return first < data.size() ? hexBytes(data, first, data.size() - first, std::string()) : std::string();
}

// data[0] to data[4] as "0x.." joined by " - ".
std::string nxpDecoderBytes(const Bytes& data) {
    if (!has(data, 5)) return std::string();
    std::string out;
    for (size_t i = 0; i < 5; ++i) {
        if (i > 0) out += " - ";
        out += "0x" + hexText(data[i], 2);
    }
    return out;
}

// True when data holds byte index and it equals value.
bool byteIs(const Bytes& data, size_t index, uint8_t value) { return index < data.size() && data[index] == value; }

bool isOneOf(uint32_t value, std::initializer_list<uint32_t> list) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

const char* const kFwFunctionsHeading = "Additional Firmware Functions:\n";

}  // namespace

// ---------------------------------------------------------------- RfDecoder

std::string ReaderInfo::RfDecoder::toReport(uint32_t readerType) const {
    if (!isRead) return std::string();
    if (isOneOf(readerType, {43, 44, 94, 140, 396, 398, 652, 654})) return fpga_decoder(readerType);
    if (isOneOf(readerType, {91, 101, 130, 131, 351, 607, 863})) return impinj_decoder();
    if (isOneOf(readerType, {82, 83, 84, 85, 89, 100, 111, 113, 114, 115})) return nxp_asic_decoder();
    return std::string();
}

std::string ReaderInfo::RfDecoder::fpga_decoder(uint32_t readerType) const {
    std::string r = "RF-Decoder information:\n";
    r += "\tSoftware Version:...";
    if (readerType == 43) {
        r += hexBytes(data, 0, 2, ".") + "\n";
        r += "\tFPGA-Type:............." + hexBytes(data, 2, 1, "") + "\n";
    } else if (isOneOf(readerType, {140, 396, 398, 652, 654})) {
        if (has(data, 3)) r += ZkLibVersion(data[0], data[1], data[2], std::string()).toString(2);
        r += "\n";
    } else {
        r += hexBytes(data, 0, 4, ".") + "\n";
    }
    r += "\n";
    return r;
}

std::string ReaderInfo::RfDecoder::impinj_decoder() const {
    std::string r = "RF-Decoder information:\n";
    r += "\tSoftware Version:..." + hexBytes(data, 0, 2, ".") + "\n";
    r += "\tType:..............." + hexBytes(data, 2, 1, "") + "\n";
    r += "\tXOR CSUM:..........." + hexBytes(data, 3, 1, "") + "\n";
    r += "\tID:................." + hexBytes(data, 4, 4, "") + "\n";
    return r;  // no empty line
}

std::string ReaderInfo::RfDecoder::nxp_asic_decoder() const {
    std::string r = "RF-Decoder information:\n";
    r += "\tDecoder Information:..." + nxpDecoderBytes(data) + "\n";
    r += "\tSelf Test:.............";
    if (has(data, 6)) r += data[5] == 1 ? "OK" : "NOK";
    r += "\n\n";
    return r;
}

std::string ReaderInfo::RfDecoder::nxp_old_decoder() const {
    return "RF-Decoder information:\n\t" + nxpDecoderBytes(data);  // no line feed at the end
}

// ---------------------------------------------------------------- FwFunction

std::string ReaderInfo::FwFunction::toReport(uint32_t readerType) const {
    if (!isRead) return std::string();
    if (readerType == 50) return je71FwFunctions();
    if (readerType == 61 || readerType == 77) return templateFwFunctions();
    if (isOneOf(readerType, {82, 83, 84, 85, 86, 89, 100, 111, 113, 114, 115})) return tavoFwFunctions();
    if (readerType == 94) return bvt990FwFunctions();
    return defFwFunctions();
}

std::string ReaderInfo::FwFunction::tavoFwFunctions() const {
    struct Feature {
        size_t index;
        uint8_t bit;
        const char* line;
    };
    static const Feature kFeatures[] = {
        {1, 0x01, "\t   - with support for T=CL\n"},
        {1, 0x02, "\t   - with support for MAD\n"},
        {1, 0x04, "\t   - with support for DESFire Crypto\n"},
        {1, 0x08, "\t   - with support for MIFARE Plus Crypto\n"},
        {1, 0x10, "\t   - with support for Kovio\n"},
        {1, 0x40, "\t   - with support for T=CL with APDU-Length and EXT-MODE\n"},
        {1, 0x80, "\t   - with support for ZULA (Access Control)\n"},
        {2, 0x01, "\t   - with support for EMVco\n"},
        {2, 0x02, "\t   - with support for EMV Slot1\n"},
        {2, 0x04, "\t   - with support for EMV Slot2\n"},
        {2, 0x08, "\t   - with support for EMV Slot3\n"},
        {2, 0x10, "\t   - with support for EMV Slot4\n"},
        {3, 0x01, "\t   - with support for SAM Presence Polling\n"},
    };
    std::string r = kFwFunctionsHeading;
    r += "\tTemplate:.............." + hexBytes(data, 0, 1, "") + "\n";
    r += "\tFunctions:............." + hexBytes(data, 1, 3, " ") + "\n";
    for (const Feature& f : kFeatures) {
        if (f.index < data.size() && (data[f.index] & f.bit) != 0) r += f.line;
    }
    r += "\tFirmware-Identifier...." + hexFrom(data, 9) + "\n";
    return r;  // no empty line
}

std::string ReaderInfo::FwFunction::templateFwFunctions() const {
    std::string r = kFwFunctionsHeading;
    r += "\tTemplate:.............." + hexBytes(data, 0, 1, "") + "\n";
    r += "\tFunctions:............." + hexBytes(data, 1, 1, "") + "\n";
    r += "\n";
    return r;
}

std::string ReaderInfo::FwFunction::je71FwFunctions() const {
    std::string r = kFwFunctionsHeading;
    r += "\t" + hexFrom(data, 0) + "\n";
    if (byteIs(data, 10, 0)) r += "\t   - RFC Standard Firmware\n";
    r += "\n";
    return r;
}

std::string ReaderInfo::FwFunction::bvt990FwFunctions() const {
    std::string r = kFwFunctionsHeading;
    r += "\t" + hexFrom(data, 0) + "\n";
    if (byteIs(data, 1, 0x80)) r += "\tSpecial Firmware\r\n";
    if (byteIs(data, 10, 0)) {
        r += "\t   - RFC Standard Firmware\n";
    } else if (byteIs(data, 10, 1)) {
        r += "\t   - RFC Firmware for ST Freedom\n";
    } else if (byteIs(data, 10, 2)) {
        r += "\t   - RFC Firmware for NXP\n";
    }
    if (byteIs(data, 2, 0)) r += "\t   - ACC Standard Firmware\n";
    return r;  // no empty line
}

std::string ReaderInfo::FwFunction::defFwFunctions() const {
    return std::string(kFwFunctionsHeading) + "\t" + hexFrom(data, 0) + "\n";  // no empty line
}

}  // namespace KELM
