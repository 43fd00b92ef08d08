// What a reader reports about its own state in answer to command 0x6E: one
// sub-record per diagnostic mode, each with a read flag and, for most modes,
// a text report whose lines depend on the reader type.
#ifndef KELM_RDR_DIAG_H
#define KELM_RDR_DIAG_H

#include <cstdint>
#include <string>
#include <vector>

#include "kelmExport.h"

namespace KELM {

class KELM_API ReaderDiag {
public:
    // Mode 0x01: RF and alarm status. The bits mean different things per
    // reader family, hence one report per family.
    struct KELM_API DiagStatus {
        // By reader type: HF, SNK or UHF report; empty for other types and
        // while not read.
        std::string toReport(uint32_t readerType) const;
        std::string toHfReport(uint32_t readerType) const;
        std::string toBvUHFReport(uint32_t readerType) const;
        std::string toSnkReport() const;

        bool isRead = false;
        uint8_t statusA = 0;  // flags 0 to 7
        uint8_t statusB = 0;  // meaning by family
    };

    // Mode 0x04: hardware and configuration status.
    struct KELM_API ErrorAndDecoderStatus {
        // The wearable report for a low byte of 0x8C or 0x8E, else the
        // general one; empty while not read.
        std::string toReport(uint32_t readerType) const;
        std::string toWendraReport() const;
        std::string toMorvaReport(uint32_t readerType) const;

        bool isRead = false;
        uint8_t statusHigh = 0;  // flags 8 to 15 (flag 8 in bit 0)
        uint8_t statusLow = 0;   // flags 0 to 7
    };

    // Mode 0x03: one state byte per multiplexer channel.
    struct KELM_API ExtMuxStatus {
        std::string toReport() const;

        bool isRead = false;
        std::vector<uint8_t> channelStates;  // element k: channel k
    };

    // Mode 0x05: power and impedance state of an external multiplexer's
    // outputs; which bytes are used depends on the reader type.
    struct KELM_API ExtMuxOutStatus {
        std::string toReport(uint32_t readerType) const;

        bool isRead = false;
        std::vector<uint8_t> statusBytes;
    };

    // Mode 0x06: clock, table and event-table status of one reader family.
    struct KELM_API ZulaStatus {
        std::string toReport(uint32_t readerType) const;

        bool isRead = false;
        uint16_t errorFlags = 0;
        uint32_t eventTableSize = 0;    // a 16-bit field of the block
        uint32_t eventTableLength = 0;  // a 16-bit field of the block
    };

    // Mode 0x07: LED states of one reader model.
    struct KELM_API SNK880_Status {
        std::string toReport() const;

        bool isRead = false;
        uint8_t rfAndTagLeds = 0;  // RF-on in bits 0-1, tag detected in bits 4-5
        uint8_t sfLeds = 0;        // special function in bits 0-1, its tag detected in bits 4-5
        uint8_t wifiLed = 0;       // bits 0-1
        uint8_t batteryLed = 0;    // whole-byte state code
        uint8_t modeLed = 0;       // whole-byte state code
    };

    // Mode 0x08: antenna-tuning values of one reader model; no report.
    struct KELM_API BV6100B_AntTuningStatus {
        bool isRead = false;
        uint16_t tuningValue1 = 0;
        uint16_t tuningValue2 = 0;
        uint16_t tuningValue3 = 0;
        uint16_t tuningValue4 = 0;
    };

    // Mode 0x09: DIP switches and detections of one reader family.
    struct KELM_API BVT770i_HardwareSwitches {
        std::string toReport(uint32_t readerType) const;

        bool isRead = false;
        uint8_t dipSwitches = 0;  // switch n in bit n-1, n = 1 to 4
        uint8_t detections = 0;   // bit 0 open detection, bit 1 PoE detection
    };

    // Mode 0x10: battery voltage.
    struct KELM_API BatteryStatus {
        std::string toReport(uint32_t readerType) const;

        bool isRead = false;
        uint16_t voltage = 0;  // mV
    };

    // Mode 0x20: result of the last firmware update.
    struct KELM_API FwStatus {
        std::string toReport() const;

        bool isRead = false;
        std::string updateResult;  // at most 30 characters
    };

    // Mode 0x21: whether the configuration changed.
    struct KELM_API CfgChange {
        std::string toReport() const;

        bool isRead = false;
        uint8_t changeState = 0;  // 0 unchanged, 1 changed after a firmware update
    };

    ReaderDiag();
    ~ReaderDiag();

    // Every sub-record back to not read with its cleared values; the byte
    // vectors and the text keep their capacity. readerType is kept.
    void clear();

    // The report of one mode; empty for modes without a report (0x08 among
    // them), for modes outside 0x00 to 0x21 and for modes not read.
    std::string getPartialReport(int mode) const;
    // The reports of the modes 0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x09,
    // 0x10, 0x20 and 0x21, in this order, joined without separators.
    std::string getReport() const;

    // Reader type the reports choose their lines by; the owner of the record
    // sets it, construction and clear leave it alone (a new record has 0).
    uint32_t readerType = 0;
    DiagStatus diagStatus;                        // 0x01
    ExtMuxStatus extMuxStatus;                    // 0x03
    ErrorAndDecoderStatus errorAndDecoderStatus;  // 0x04
    ExtMuxOutStatus extMuxOutStatus;              // 0x05
    ZulaStatus zulaStatus;                        // 0x06
    SNK880_Status snk880Status;                   // 0x07
    BV6100B_AntTuningStatus antTuningStatus;      // 0x08
    BVT770i_HardwareSwitches hardwareSwitches;    // 0x09
    BatteryStatus batteryStatus;                  // 0x10
    FwStatus fwStatus;                            // 0x20
    CfgChange cfgChange;                          // 0x21
};

}  // namespace KELM

#endif
