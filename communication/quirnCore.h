// Communication core of libquirn: error codes, the plug-in and listener
// interfaces, the per-channel stack with its connection lock, frame
// transmission and reception, and the library's static helpers.
#ifndef QUIRN_CORE_H
#define QUIRN_CORE_H

#include <cstdint>
#include <string>

#include "quirnConnectionLock.h"
#include "quirnError.h"
#include "quirnListener.h"
#include "quirnPlugin.h"
#include "quirnProtQueue.h"
#include "quirnReceive.h"
#include "quirnStack.h"
#include "quirnStackEvents.h"
#include "quirnTransmit.h"

// Static helpers of the library.
class Quirn {
public:
    static std::string errorText(int32_t code);
    static std::string versionText();
    static std::string toLowerString(const char* text);
    static std::string toUpperString(const char* text);
    // Wall-clock microseconds since the epoch, for time stamps. Deadlines use
    // the monotonic clock instead, so that setting the system time moves none.
    static int64_t currentTime_usec(long* seconds);
    // The plug-in type of the transport that the connector's first section names.
    static int32_t pluginTypeFromConnector(const char* connector);
};

#endif
