// Listener interfaces an application implements to hear from a reader. The
// bodies do nothing; override the operations you need.
#ifndef KELM_LISTENERS_H
#define KELM_LISTENERS_H

#include "KelmConnector.h"
#include "KelmPeerInfo.h"
#include "kelmExport.h"

namespace KELM {

// Told that the reader sent something on its own (see Async).
class KELM_API IReaderListener {
public:
    virtual ~IReaderListener();
    virtual void onNewRequest();
};

// Told of the connections of listener mode.
class KELM_API IConnectListener {
public:
    virtual ~IConnectListener();
    virtual void onConnect(PeerInfo peer);
    virtual void onDisconnect();
};

// Told of every connector a serial detection tries.
class KELM_API IComDetListener {
public:
    virtual ~IComDetListener();
    virtual void onTryDetect(Connector connector);
};

}  // namespace KELM

#endif
