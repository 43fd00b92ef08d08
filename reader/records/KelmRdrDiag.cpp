// The diagnostic record: clearing and the joined reports of its modes.
#include "KelmRdrDiag.h"

namespace KELM {

ReaderDiag::ReaderDiag() { clear(); }

ReaderDiag::~ReaderDiag() = default;

void ReaderDiag::clear() {
    diagStatus = DiagStatus();
    extMuxStatus.isRead = false;
    extMuxStatus.channelStates.clear();
    errorAndDecoderStatus = ErrorAndDecoderStatus();
    extMuxOutStatus.isRead = false;
    extMuxOutStatus.statusBytes.clear();
    zulaStatus = ZulaStatus();
    snk880Status = SNK880_Status();
    antTuningStatus = BV6100B_AntTuningStatus();
    hardwareSwitches = BVT770i_HardwareSwitches();
    batteryStatus = BatteryStatus();
    fwStatus.isRead = false;
    fwStatus.updateResult.clear();
    cfgChange = CfgChange();
}

std::string ReaderDiag::getPartialReport(int mode) const {
    // Taken as unsigned, so a negative mode is out of range as well.
    switch (static_cast<unsigned int>(mode)) {
    case 0x01:
        return diagStatus.toReport(readerType);
    case 0x03:
        return extMuxStatus.toReport();
    case 0x04:
        return errorAndDecoderStatus.toReport(readerType);
    case 0x05:
        return extMuxOutStatus.toReport(readerType);
    case 0x06:
        return zulaStatus.toReport(readerType);
    case 0x07:
        return snk880Status.toReport();
    case 0x09:
        return hardwareSwitches.toReport(readerType);
    case 0x10:
        return batteryStatus.toReport(readerType);
    case 0x20:
        return fwStatus.toReport();
    case 0x21:
        return cfgChange.toReport();
    default:
        return std::string();  // also 0x08: the antenna-tuning values have no report
    }
}

std::string ReaderDiag::getReport() const {
    static const int kModes[] = {0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x09, 0x10, 0x20, 0x21};
    std::string out;
    for (int mode : kModes) out += getPartialReport(mode);
    return out;
}

}  // namespace KELM
