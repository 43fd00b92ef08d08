// Reconnecting after the reader restarted (a reset, the start of its flash
// loader): the connection of the run is closed and opened again in the way
// that suits its connector type. The changes made here to the connector
// (receive timeout, reader-information mode) stay in it for later
// reconnects of the run.
#include "FwUpdateClock.h"
#include "FwUpdateResult.h"
#include "FwUpdateThread.h"
#include "ReaderModule.h"

namespace KELM {
namespace Internal {

namespace {

// Every failed attempt of the looping reconnects costs this much of the
// time given, and is followed by a pause of the same length.
constexpr int64_t kAttemptMs = 1000;
// The receive timeout of a serial reconnect: short, since a reader that is
// still restarting does not answer at all.
constexpr int kSerialReceiveTimeoutMs = 1000;
// Reader-information mode of a reconnect: the minimum.
constexpr int kMinimumReaderInfo = 1;
// The receive timeout the run goes on with after a reconnect.
constexpr int kAfterReconnectReceiveTimeoutMs = 5000;

// The common end of every reconnect that worked: the reader gets its time,
// then the run goes on with the receive timeout of a reconnected reader.
int connected(FwUpdateThread& worker, int delayAfterMs) {
    FwUpdateClock::sleepFor(delayAfterMs);
    worker.changeReceiveTimeout(kAfterReconnectReceiveTimeoutMs);
    return 0;
}

}  // namespace

int FwUpdateThread::reconnect(int timeoutMs, int delayBeforeMs, int delayAfterMs) {
    switch (connector.type) {
    case kSerial:
        return reconnectCom(timeoutMs, delayBeforeMs, delayAfterMs);
    case kUsb:
        return reconnectUsb(timeoutMs, delayBeforeMs, delayAfterMs);
    case kTcp:
        return reconnectTcp(timeoutMs, delayBeforeMs, delayAfterMs);
    case kBluetoothLe:
        return reconnectBthLe(timeoutMs, delayBeforeMs, delayAfterMs);
    default:
        return FwErr::NeverShouldHappen;
    }
}

// Any result of 0 or above ends the loop: a reader status means the reader
// answered, so it is back.
int FwUpdateThread::reconnectCom(int timeoutMs, int delayBeforeMs, int delayAfterMs) {
    if (readerModule == nullptr) return FwErr::NoReaderModule;
    readerModule->disconnect();
    FwUpdateClock::sleepFor(delayBeforeMs);
    connector.receiveTimeout = kSerialReceiveTimeoutMs;
    connector.readerInfoMode = kMinimumReaderInfo;
    int64_t remaining = timeoutMs;
    while (readerModule->connect(connector) < 0) {
        remaining -= kAttemptMs;
        readerModule->disconnect();
        FwUpdateClock::sleepFor(kAttemptMs);
        if (remaining < 1) return FwErr::ReconnectTimeout;
    }
    return connected(*this, delayAfterMs);
}

// The reader module connects again with its current connector; anything
// but 0 is a failed attempt.
int FwUpdateThread::reconnectUsb(int timeoutMs, int delayBeforeMs, int delayAfterMs) {
    if (readerModule == nullptr) return FwErr::NoReaderModule;
    readerModule->disconnect();
    FwUpdateClock::sleepFor(delayBeforeMs);
    int64_t remaining = timeoutMs;
    while (readerModule->reconnect() != 0) {
        remaining -= kAttemptMs;
        FwUpdateClock::sleepFor(kAttemptMs);
        if (remaining < 1) return FwErr::ReconnectTimeout;
    }
    return connected(*this, delayAfterMs);
}

// One connect, bounded by timeoutMs; the connector keeps its own connect
// timeout for later connects.
int FwUpdateThread::reconnectTcp(int timeoutMs, int delayBeforeMs, int delayAfterMs) {
    if (readerModule == nullptr) return FwErr::NoReaderModule;
    readerModule->disconnect();
    FwUpdateClock::sleepFor(delayBeforeMs);
    const int formerConnectTimeout = connector.tcpConnectTimeout;
    connector.tcpConnectTimeout = timeoutMs;
    connector.readerInfoMode = kMinimumReaderInfo;
    const int r = readerModule->connect(connector);
    connector.tcpConnectTimeout = formerConnectTimeout;
    if (r < 0) return FwErr::ReconnectTimeout;
    return connected(*this, delayAfterMs);
}

// One connect; timeoutMs does not bound it.
int FwUpdateThread::reconnectBthLe(int /*timeoutMs*/, int delayBeforeMs, int delayAfterMs) {
    if (readerModule == nullptr) return FwErr::NoReaderModule;
    readerModule->disconnect();
    FwUpdateClock::sleepFor(delayBeforeMs);
    connector.readerInfoMode = kMinimumReaderInfo;
    if (readerModule->connect(connector) < 0) return FwErr::ReconnectTimeout;
    return connected(*this, delayAfterMs);
}

}  // namespace Internal
}  // namespace KELM
