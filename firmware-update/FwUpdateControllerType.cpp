/*
 * Maps a controller type number to its name through one switch. The numbers have gaps, so 5, 7 and
 * 10 reach the default and read, for example, "Controller Type 5".
 */
#include "FwUpdateControllerType.h"

namespace KELM {
namespace Internal {

std::string ControllerType::toString(unsigned int type) {
    switch (type) {
    case Fpga:
        return "FPGA";
    case Rfc:
        return "RFC";
    case Acc:
        return "ACC";
    case BootLoader:
        return "Boot Loader";
    case Pcc:
        return "PCC";
    case ExternWlan:
        return "Extern WLAN";
    case Ledc:
        return "LEDC";
    case BarcodeEngine:
        return "Barcode Engine";
    default:
        return "Controller Type " + std::to_string(type);
    }
}

}  // namespace Internal
}  // namespace KELM
