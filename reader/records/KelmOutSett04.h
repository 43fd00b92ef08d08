// One output of a kind (digital output, LED, relay, buzzer, vibrator) for the
// extended set-outputs command 0x72 0x04.
#ifndef KELM_OUT_SETT04_H
#define KELM_OUT_SETT04_H

#include <cstdint>

#include "kelmExport.h"

namespace KELM {

class KELM_API OutputSetting_04 {
public:
    // type 0 (none, refused by the command builder), number -1, mode 0,
    // time 0, param1 -1, param2 -1.
    OutputSetting_04();

    static OutputSetting_04 settingDigital(int number, int mode, unsigned int time);
    static OutputSetting_04 settingLed(int number, int mode, unsigned int time);
    static OutputSetting_04 settingRelais(int number, int mode, unsigned int time);
    static OutputSetting_04 settingBuzzer(int number, int mode, int param1, int param2, unsigned int time);
    static OutputSetting_04 settingVibrator(int number, int mode, int param1, unsigned int time);

    int32_t type;    // 1 digital output, 2 LED, 3 relay, 4 buzzer, 5 vibrator; 0 none
    int32_t number;
    int32_t mode;    // sent as one byte
    uint32_t time;   // sent as 32 bits
    int32_t param1;  // buzzer and vibrator
    int32_t param2;  // buzzer
};

}  // namespace KELM

#endif
