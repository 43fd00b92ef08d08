/*
 * Builds output records through one factory for each kind of output. They share make(), which
 * starts from the default record and fills in type, number, mode and time, so param1 and param2
 * stay -1 unless a factory sets them afterwards.
 */
#include "KelmOutSett04.h"

namespace KELM {

namespace {

OutputSetting_04 make(int32_t type, int number, int mode, unsigned int time) {
    OutputSetting_04 s;
    s.type = type;
    s.number = number;
    s.mode = mode;
    s.time = time;
    return s;
}

}  // namespace

OutputSetting_04::OutputSetting_04() : type(0), number(-1), mode(0), time(0), param1(-1), param2(-1) {}

OutputSetting_04 OutputSetting_04::settingDigital(int number, int mode, unsigned int time) {
    return make(1, number, mode, time);
}

OutputSetting_04 OutputSetting_04::settingLed(int number, int mode, unsigned int time) {
    return make(2, number, mode, time);
}

OutputSetting_04 OutputSetting_04::settingRelais(int number, int mode, unsigned int time) {
    return make(3, number, mode, time);
}

OutputSetting_04 OutputSetting_04::settingBuzzer(int number, int mode, int param1, int param2, unsigned int time) {
    OutputSetting_04 s = make(4, number, mode, time);
    s.param1 = param1;
    s.param2 = param2;
    return s;
}

OutputSetting_04 OutputSetting_04::settingVibrator(int number, int mode, int param1, unsigned int time) {
    // Only param1 is set here; param2 keeps the -1 of the default record.
    OutputSetting_04 s = make(5, number, mode, time);
    s.param1 = param1;
    return s;
}

}  // namespace KELM
