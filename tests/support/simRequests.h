// Payloads of the requests a reader sends on its own, for
// SimReader::sendRequest. Each builder returns [command][status][data] as the
// reader lays it down; every multi-byte number is big-endian.
//
// The builders are written from the reader protocol's byte layouts alone and
// never call the SDK, so a layout fault in the SDK's parsers cannot hide
// behind the same fault here. They lay down exactly the fields that the
// layout bits of a record announce; fields a layout does not announce are
// ignored. Each record also has a raw escape hatch for malformed input, and
// each list builder can announce a count other than the number of records
// given.
#ifndef KELM_SIM_REQUESTS_H
#define KELM_SIM_REQUESTS_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simTypes.h"

namespace sim {
namespace requests {

// Command bytes of the reader-initiated requests.
constexpr uint8_t kBufferedData = 0x22;
constexpr uint8_t kIdentification = 0x2A;
constexpr uint8_t kTagEvents = 0x2B;
constexpr uint8_t kInputEvents = 0x2C;
constexpr uint8_t kDiagEvents = 0x2D;
constexpr uint8_t kDiagnosticStatus = 0x6E;
constexpr uint8_t kInputChange = 0x74;

// Date field of the event records (0x22, 0x2B, 0x2C, 0x2D): 4 bytes,
// century, year within the century, month, day.
struct Date {
    uint16_t year = 2024;  // century * 100 + year within the century
    uint8_t month = 1;
    uint8_t day = 1;
};

// Time field: 4 bytes, hour, minute, milliseconds within the minute (2 bytes).
struct Time {
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint16_t msOfMinute = 0;  // second * 1000 + millisecond
};

// ------------------------------------------------------------ 0x22 buffered data

// Layout header of a 0x22 payload. byte2 is laid down only when byte1 has bit
// 0x80; without that bit it also selects nothing in the data sets.
struct BrmLayout {
    uint8_t byte1 = 0;
    uint8_t byte2 = 0;
};

// One RSSI entry of a data set: 6 bytes, antenna, RSSI, phase (2 bytes), a
// further value (2 bytes).
struct BrmRssi {
    uint8_t antenna = 0;
    uint8_t rssi = 0;
    uint16_t phase = 0;
    uint16_t extra = 0;
};

// One data set. Its sectors, laid down in this order, each only when the
// layout announces it:
//   always                   length (2 bytes, counting itself)
//   byte1 0x01  transponder  trType, iddType, IDD length n, the n bytes of iddPart
//   byte1 0x02  data blocks  block count (2), block size (1), the data bytes
//   byte1 0x20  time         4 bytes
//   byte1 0x40  date         4 bytes
//   byte1 0x10  antenna      antenna byte; with byte2 0x08 also extWord (2),
//                            extByte1, extByte2 and the 4 bytes of extSkipped
//   byte2 0x01  input        input, inputExt
//   byte2 0x02  MAC          6 bytes
//   byte2 0x04  scanner id   idType, length k, k characters; left out for a
//                            transponder of type 0x03, whose iddPart then
//                            carries the ISO 15693 extension instead
//   byte2 0x20  direction    1 byte
//   byte2 0x10  RSSI         entry count m, m entries of 6 bytes
struct BrmDataSet {
    // When set, these bytes are the whole data set, length field included,
    // and every other field is ignored.
    std::optional<Bytes> raw;
    // When set, the length field holds this instead of the set's size.
    std::optional<uint16_t> length;

    uint8_t trType = 0x00;
    uint8_t iddType = 0x00;
    Bytes iddPart;  // the bytes behind the IDD length (see epcIddPart, iso15693IddPart)
    std::optional<uint8_t> iddLength;  // announced n; iddPart.size() when unset

    uint16_t blockCount = 0;
    uint8_t blockSize = 0;
    Bytes blockData;  // laid down as given, whatever count and size say

    Time time;
    Date date;

    uint8_t antenna = 0;
    uint16_t extWord = 0;
    uint8_t extByte1 = 0;
    uint8_t extByte2 = 0;
    uint32_t extSkipped = 0;

    uint8_t input = 0;
    uint8_t inputExt = 0;
    std::array<uint8_t, 6> mac{};
    uint8_t scannerIdType = 0;
    std::string scannerId;
    uint8_t direction = 0;
    std::vector<BrmRssi> rssi;
};

// IDD part of an EPC transponder (types 0x09 and 0x84): the PC word, the XPC
// word W1 when given (a reader sends it when PC bit 9 is set), then the EPC.
Bytes epcIddPart(uint16_t pc, std::optional<uint16_t> xpcW1, const Bytes& epc);
// IDD part of an ISO 15693 transponder with the extension (type 0x03, layout
// byte 2 bit 0x04): the 2 or 4 extension bytes, then the 8 IDD bytes.
Bytes iso15693IddPart(const Bytes& extension, const Bytes& idd8);

// One data set as it appears in the payload.
Bytes brmDataSet(const BrmLayout& layout, const BrmDataSet& set);
// [22][status][byte1][byte2 if byte1 & 0x80][count (2)][data sets]; count
// defaults to the number of sets.
Bytes bufferedData(const BrmLayout& layout, const std::vector<BrmDataSet>& sets, uint8_t status = 0x00,
                   std::optional<uint16_t> count = std::nullopt);

// ------------------------------------------------------------ 0x2A identification

// Identification of the reader. The flag word announces what is present:
// bit 0 date (5 bytes: century, year within the century, month, day, one more
// byte), bit 1 time (4 bytes), bit 25 the 34-byte identification block,
// bits 27 to 30 scanner id, text2, text3, text4 (a length byte and the
// characters each); extraFlags is or-ed in and announces nothing.
// The identification block: swMajor, swMinor, swDev, hwRevision,
// readerTypeLow, trTypes (2), rxBufferSize (2), txBufferSize (2), 2 skipped
// bytes, readerRevision, readerAssembly (the reader type's high byte),
// extension, configId (4), 10 skipped bytes, deviceId (4).
struct Identification {
    uint8_t lead[2] = {0x00, 0x00};  // the two bytes before the flag word
    uint32_t extraFlags = 0;

    std::optional<Date> date;
    uint8_t dateFifth = 0x00;  // the fifth byte of the date field
    std::optional<Time> time;

    bool block = true;
    uint8_t swMajor = 1;
    uint8_t swMinor = 0;
    uint8_t swDev = 0;
    uint8_t hwRevision = 0;
    uint8_t readerTypeLow = 100;
    uint16_t trTypes = 0;
    uint16_t rxBufferSize = 1024;
    uint16_t txBufferSize = 1024;
    uint16_t skipped11 = 0;
    uint8_t readerRevision = 0;
    uint8_t readerAssembly = 0;
    uint8_t extension = 0;
    uint32_t configId = 0;
    uint8_t skippedFiller = 0;  // each of the 10 skipped bytes
    uint32_t deviceId = 0x00000001;

    std::optional<std::string> scannerId;
    std::optional<std::string> text2;
    std::optional<std::string> text3;
    std::optional<std::string> text4;

    // Sets readerTypeLow and readerAssembly from a reader type number.
    void setReaderType(uint16_t type) {
        readerTypeLow = static_cast<uint8_t>(type & 0xFF);
        readerAssembly = static_cast<uint8_t>(type >> 8);
    }
};

// [2A][status][identification data].
Bytes identification(const Identification& id, uint8_t status = 0x00);

// ------------------------------------------------------------ 0x2B tag events

// A data-block sector of a tag-event record: first value (2), block count
// (2), block size (1), the data bytes (laid down as given).
struct TagDataBlocks {
    uint16_t first = 0;
    uint16_t count = 0;
    uint8_t size = 0;
    Bytes data;
};

// One tag-event record: its 32-bit layout word, then, each only when its bit
// is set, in this order:
//   0x0001 date (4)           0x0002 time (4)
//   0x0004 trType and trPart (see trPart00 ... trPartBarcode)
//   0x0010 blocks10, 0x0020 blocks20, 0x0040 blocks40 (data-block sectors)
//   0x0200 antenna entry: antenna, rssi, phase (2), 2 more bytes
//   0x1000 input, inputExt    0x2000 direction    0x4000 value (4)
// Other bits are laid down in the layout word and add nothing.
struct TagEventRecord {
    std::optional<Bytes> raw;  // when set: the whole record
    uint32_t layout = 0;
    Date date;
    Time time;
    uint8_t trType = 0x00;
    Bytes trPart;
    TagDataBlocks blocks10;
    TagDataBlocks blocks20;
    TagDataBlocks blocks40;
    uint8_t antenna = 0;
    uint8_t rssi = 0;
    uint16_t phase = 0;
    uint16_t antennaExtra = 0;
    uint8_t input = 0;
    uint8_t inputExt = 0;
    uint8_t direction = 0;
    uint32_t value = 0;
};

// Transponder parts behind the type byte of a tag-event record.
Bytes trPart00(const Bytes& idd);                                   // [n][idd]
Bytes trPart03(uint8_t byte0, uint8_t dsfid, const Bytes& idd);    // [byte0][dsfid][n][idd]
// [iddType][n][PC (2)][XPC W1 (2), when given][epc], n counting PC, XPC and epc.
Bytes trPartEpc(uint8_t iddType, uint16_t pc, std::optional<uint16_t> xpcW1, const Bytes& epc);
Bytes trPartBarcode(const Bytes& data);                             // [n (2)][data]

Bytes tagEventRecord(const TagEventRecord& record);
// [2B][status][count (2)][records].
Bytes tagEvents(const std::vector<TagEventRecord>& records, uint8_t status = 0x00,
                std::optional<uint16_t> count = std::nullopt);

// ------------------------------------------------------------ 0x2C input events

// One input-event record: layout word (4); 0x01 date (4); 0x02 time (4);
// 0x1000 the two input words (4 each).
struct InputEventRecord {
    std::optional<Bytes> raw;
    uint32_t layout = 0;
    Date date;
    Time time;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
};

Bytes inputEventRecord(const InputEventRecord& record);
// [2C][status][count (2)][records].
Bytes inputEvents(const std::vector<InputEventRecord>& records, uint8_t status = 0x00,
                  std::optional<uint16_t> count = std::nullopt);

// ------------------------------------------------------------ 0x2D diagnostic events

// Flag sector: [lead][n][n state bytes][n supported-mask bytes], n the size
// of states unless given; supported is laid down as given.
struct FlagSector {
    uint8_t lead = 0x00;
    std::optional<uint8_t> n;
    Bytes states;
    Bytes supported;
};

struct AntennaState {
    uint32_t antenna = 0;
    uint8_t state = 0;
};

// One diagnostic-event record: layout word (4); 0x01 date (4); 0x02 time (4);
// 0x04 error, 0x08 alert, 0x10 warning flag sectors; 0x20 antenna states
// [antennaLead][m][m entries of antenna (4) and state (1)].
struct DiagEventRecord {
    std::optional<Bytes> raw;
    uint32_t layout = 0;
    Date date;
    Time time;
    FlagSector error;
    FlagSector alert;
    FlagSector warning;
    uint8_t antennaLead = 0x00;
    std::vector<AntennaState> antennas;
};

Bytes diagEventRecord(const DiagEventRecord& record);
// [2D][status][count (2)][records].
Bytes diagEvents(const std::vector<DiagEventRecord>& records, uint8_t status = 0x00,
                 std::optional<uint16_t> count = std::nullopt);

// ------------------------------------------------------------ 0x6E, 0x74, unknown

// [6E][status][b0][b1][trailing]: the two diagnostic-status bytes.
Bytes diagnosticStatus(uint8_t b0, uint8_t b1, uint8_t status = 0x00, const Bytes& trailing = {});
// [74][status][input byte].
Bytes inputChange(uint8_t input, uint8_t status = 0x00);
// [command][status]: a command byte the host has no handler for (0x99 by default).
Bytes unknown(uint8_t command = 0x99, uint8_t status = 0x00);

}  // namespace requests
}  // namespace sim

#endif
