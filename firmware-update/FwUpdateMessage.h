// One message of the firmware update: every step of a connect, a serial
// detection, a verification or an update is reported as one of these, by
// value, to the application's listener or through popMessage.
//
// Types: 0 no message (what an empty queue gives), 1 an event of the run
// named by its id, 2 the progress over the controllers of the update file,
// 3 the packet progress of an image upload, 4 a free text, 5 an error with
// its result code.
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
