// The application's listener of the firmware update: a thread of the update
// engine calls onNewFwUpdMessage once per message, in the order the messages
// were posted, one call at a time. The default body does nothing.
#ifndef KELM_IFW_UPDATE_LISTENER_H
#define KELM_IFW_UPDATE_LISTENER_H

#include "FwUpdateMessage.h"
#include "kelmServiceExport.h"

namespace KELM {

class KELM_SERVICE_API IFwUpdateListener {
public:
    virtual void onNewFwUpdMessage(const FwUpdateMessage& message);
    virtual ~IFwUpdateListener();
};

}  // namespace KELM

#endif
