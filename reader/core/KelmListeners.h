// Listener interfaces an application implements to hear from a reader. The
// bodies do nothing; override the operations you need. Each interface's
// listener operations come first in its table of virtual operations, the
// destructor after them, so that the operations keep their places.
#ifndef KELM_LISTENERS_H
#define KELM_LISTENERS_H

#include "KelmConnector.h"
#include "KelmPeerInfo.h"
#include "kelmExport.h"

namespace KELM {

// Told that the reader sent something on its own (see Async).
class KELM_API IReaderListener {
public:
    virtual void onNewRequest();
    virtual ~IReaderListener();
};

// Told of the connections of listener mode.
class KELM_API IConnectListener {
public:
    virtual void onConnect(PeerInfo peer);
    virtual void onDisconnect();
    virtual ~IConnectListener();
};

// Told of every connector a serial detection tries.
class KELM_API IComDetListener {
public:
    virtual void onTryDetect(Connector connector);
    virtual ~IComDetListener();
};

}  // namespace KELM

#endif
