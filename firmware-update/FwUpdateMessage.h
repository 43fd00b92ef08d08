// One message of the firmware update: every step of a connect, a serial
// detection, a verification or an update is reported as one of these, by
// value, to the application's listener or through popMessage.
//
// Types: 0 no message (what an empty queue gives), 1 an event of the run
// named by its id, 2 the progress over the controllers of the update file,
// 3 the packet progress of an image upload, 4 a free text, 5 an error with
// its result code.
//
// Each type fills only its own fields; the others stay 0 or empty:
//   1 event       id and the event's fixed text
//   2 controller  current (the entry being updated, from 1) of total (the
//                 file's controller entries), text the controller's name
//   3 packets     current packets written of total packets (0 of total
//                 when the upload starts); no text
//   4 text        text
//   5 error       errorCode and the text of that result
//
// The ids of type 1, each with its fixed text:
//    1 "Update started"              2 "Update finished"
//    3 "Verify started"              4 "Verify finished"
//    5 "Summary begin"               6 "Summary end"
//    7 "Connect started"             8 "Connect finished"
//    9 "Detect serial started"      10 "Detect serial finished"
//   15 "Busy: Waiting..."           16 "Waiting for reconnect..."
//   20 "Start the flash loader of the reader..."
//   21 "Activate file upload..."    22 "Delete flash..."
//   23 "Upload and flash image data..."
//   24 the update must be cancelled; the reader may not work after power-up
//      (a text of several lines ending with the support address)
//   25 "Reset target..."            26 "Upload ready"
//   27 "Reboot reader..."
//   31 the configuration was set to factory defaults after a large firmware
//      step and the reader was reset (a text of several lines)
//   50 "Please press trigger button to continue..."
//   51 "Please press power on/off button to continue..."
#ifndef KELM_FW_UPDATE_MESSAGE_H
#define KELM_FW_UPDATE_MESSAGE_H

#include <cstdint>
#include <string>

namespace KELM {

struct FwUpdateMessage {
    int32_t type = 0;       // message type, see above
    int32_t id = 0;         // event id of type 1; 0 for every other type
    int32_t current = 0;    // progress position of types 2 and 3; 0 otherwise
    int32_t total = 0;      // progress end of types 2 and 3; 0 otherwise
    int32_t errorCode = 0;  // result code of type 5; 0 for every other type
    std::string text;       // message text
};

}  // namespace KELM

#endif
