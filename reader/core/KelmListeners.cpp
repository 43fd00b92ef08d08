// Default bodies of the listener interfaces and of the wrappers' interface:
// each does nothing, so an implementation overrides only what it needs.
#include "IReaderPrivate.h"
#include "KelmListeners.h"

namespace KELM {

IReaderListener::~IReaderListener() = default;
void IReaderListener::onNewRequest() {}

IConnectListener::~IConnectListener() = default;
void IConnectListener::onConnect(PeerInfo) {}
void IConnectListener::onDisconnect() {}

IComDetListener::~IComDetListener() = default;
void IComDetListener::onTryDetect(Connector) {}

namespace Internal {

IReaderPrivate::~IReaderPrivate() = default;
int IReaderPrivate::readerHandle() const { return 0; }
void IReaderPrivate::writeExternalLogMessage(const std::string&, const std::string&, const std::string&,
                                             const std::string&) {}

}  // namespace Internal
}  // namespace KELM
