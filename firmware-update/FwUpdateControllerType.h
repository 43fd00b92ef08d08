// The controller types of update-file entries and their names.
#ifndef KELM_FW_UPDATE_CONTROLLER_TYPE_H
#define KELM_FW_UPDATE_CONTROLLER_TYPE_H

#include <string>

namespace KELM {
namespace Internal {

class ControllerType {
public:
    static constexpr unsigned int Fpga = 1;
    static constexpr unsigned int Rfc = 2;
    static constexpr unsigned int Acc = 3;
    static constexpr unsigned int BootLoader = 4;
    static constexpr unsigned int Pcc = 6;   // people-counter controller
    static constexpr unsigned int ExternWlan = 8;
    static constexpr unsigned int Ledc = 9;  // LED controller
    static constexpr unsigned int BarcodeEngine = 11;
    static constexpr unsigned int FirstGeneric = 128;  // this and above: generic controllers

    // "FPGA", "RFC", ...; "Controller Type <n>" for every other type.
    static std::string toString(unsigned int type);
};

}  // namespace Internal
}  // namespace KELM

#endif
