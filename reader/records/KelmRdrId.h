// What a reader says about itself in command 0x2A, and the display names of
// reader-type numbers.
#ifndef KELM_RDR_ID_H
#define KELM_RDR_ID_H

#include <cstdint>
#include <string>

#include "KelmCfgId.h"
#include "KelmDateTime.h"
#include "kelmExport.h"

namespace KELM {

class KELM_API ReaderIdentification {
public:
    ReaderIdentification();
    ~ReaderIdentification();
    void clear();

    // Reader type (readerAssembly * 256 + readerTypeLow) and device id both not 0.
    bool isValid() const;
    // Eight upper-case hex digits.
    std::string deviceIdToHexString() const;
    // swMajor.swMinor.swDev, each at least two digits: "02.10.00".
    std::string versionToString() const;

    DateTime dateTime;
    uint32_t deviceId;
    uint8_t swMajor;
    uint8_t swMinor;
    uint8_t swDev;
    uint8_t hwRevision;
    uint8_t readerTypeLow;
    uint16_t trTypes;
    uint32_t rxBufferSize;
    uint32_t txBufferSize;
    uint8_t readerRevision;
    uint8_t readerAssembly;  // high byte of the reader type
    uint8_t extension;       // stored without interpretation
    ConfigId configId;
    std::string scannerId;
    std::string text2;
    std::string text3;
    std::string text4;
};

namespace ReaderType {
// The model name of a reader-type number; empty for an unknown number.
KELM_API std::string toString(unsigned int readerType);
}  // namespace ReaderType

}  // namespace KELM

#endif
