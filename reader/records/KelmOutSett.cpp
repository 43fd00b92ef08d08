/*
 * Builds one output record, from given values or from the defaults in clear().
 */
#include "KelmOutSett.h"

namespace KELM {

OutputSetting::OutputSetting() { clear(); }

OutputSetting::OutputSetting(uint8_t number_, uint8_t mode_, uint16_t time_)
    : number(number_), mode(mode_), time(time_) {}

void OutputSetting::clear() {
    number = 0;
    mode = 0;
    time = 0xFFFF;
}

}  // namespace KELM
