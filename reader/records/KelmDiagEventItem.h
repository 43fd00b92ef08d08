// One diagnostic event: date and time, the error, alert and warning flag
// sectors and the antenna states, with a text report. Each flag sector holds
// the flag bits next to the mask of flags the reader supports, so a flag is
// not supported, supported and off ("Ok"), or supported and on ("Fail").
#ifndef KELM_DIAG_EVENT_ITEM_H
#define KELM_DIAG_EVENT_ITEM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KelmDateTime.h"
#include "kelmExport.h"

namespace KELM {

class KELM_API DiagEventItem {
public:
    class KELM_API FlagState {
    public:
        FlagState();  // not supported, off
        explicit FlagState(bool on);  // supported
        bool isSupportedByReader() const;
        bool isNotSupportedByReader() const;
        bool isOn() const;   // supported and on
        bool isOff() const;  // always !isOn()

        bool supported;
        bool on;
    };

    // Layout shared by the three sectors: flag bits and support mask, byte 0 first.
    class KELM_API FlagSector {
    public:
        FlagSector();
        void clear();
        // At least 4 flag bytes.
        bool isValid() const;
        // Both vectors to max(n, 4) zero bytes.
        void reset(unsigned int n);

        std::vector<uint8_t> flags;
        std::vector<uint8_t> supported;

    protected:
        FlagState flag(size_t index, uint8_t mask) const;
        bool anyFlagSet() const;
    };

    class KELM_API SectorError : public FlagSector {
    public:
        bool isAnyError() const;
        FlagState eeprom1() const;
        FlagState eeprom2() const;
        FlagState hardwareMismatch() const;
        FlagState filter() const;
        FlagState rfDecoder() const;
        FlagState adc() const;
        FlagState dac() const;
        FlagState rtc() const;
        FlagState ledC() const;
        FlagState pcC() const;
        FlagState ioExp() const;
        FlagState dcOut() const;
        FlagState usbIMax() const;
        FlagState init() const;
        FlagState hardware() const;
        std::string toReport() const;
    };

    class KELM_API SectorAlert : public FlagSector {
    public:
        bool isAnyAlert() const;
        FlagState temperature() const;
        FlagState batteryEmpty() const;
        FlagState batteryVeryLow() const;
        FlagState batteryLow() const;
        std::string toReport() const;
    };

    class KELM_API SectorWarning : public FlagSector {
    public:
        bool isAnyWarning() const;
        FlagState hfHardware() const;
        FlagState hfNoise() const;
        FlagState hfImpedance() const;
        FlagState hfPower() const;
        FlagState temperature() const;
        FlagState hfSync() const;
        FlagState hfMux() const;
        FlagState hfDat() const;
        std::string toReport() const;
    };

    class KELM_API AntennaState {
    public:
        AntennaState();
        void clear();
        bool isValid() const;
        // "   Antenna[1-3] ........... Ok\n".
        std::string toReport() const;

        uint32_t antennaNumbers;  // up to four numbers, lowest byte first, ended by a zero byte
        uint32_t state;
    };

    DiagEventItem();
    void clear();
    std::string toReport() const;

    DateTime dateTime;
    SectorError error;
    SectorAlert alert;
    SectorWarning warning;
    std::vector<AntennaState> antennaStates;
};

}  // namespace KELM

#endif
