// Reconnecting after the reader restarted (a reset, the start of its flash
// loader): the connection of the run is closed and opened again in the way
// that suits its connector type. The changes made here to the connector
// (receive timeout, reader-information mode) stay in it for later
// reconnects of the run.
#include <algorithm>
#include <cstdint>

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

// Connects the reader module with the worker's connector until a connect
// succeeds (true) or the deadline has passed (false). The first attempt has
// the whole time, each later one what is left of it, handed to setLimit
// before the attempt; a failed attempt is followed by a pause of
// kAttemptMs, shorter when less time is left.
template <typename SetLimit>
bool connectUntil(FwUpdateThread& w, FwUpdateClock::Clock::time_point deadline, int timeoutMs, SetLimit setLimit) {
    for (int limit = timeoutMs;;) {
        setLimit(limit);
        if (w.readerModule->connect(w.connector) >= 0) return true;
        w.readerModule->disconnect();
        const int64_t left = FwUpdateClock::remainingMs(deadline);
        if (left == 0) return false;
        FwUpdateClock::sleepFor(std::min(left, kAttemptMs));
        const int64_t afterPause = FwUpdateClock::remainingMs(deadline);
        if (afterPause == 0) return false;
        limit = static_cast<int>(afterPause);
    }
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

// A reader that restarts refuses connections until it is up again: the
// connects go on until the time given is over, as the serial and USB ones
// do. Each attempt may take what is left of that time; the connector keeps
// its own connect timeout for later connects.
int FwUpdateThread::reconnectTcp(int timeoutMs, int delayBeforeMs, int delayAfterMs) {
    if (readerModule == nullptr) return FwErr::NoReaderModule;
    readerModule->disconnect();
    FwUpdateClock::sleepFor(delayBeforeMs);
    const int formerConnectTimeout = connector.tcpConnectTimeout;
    connector.readerInfoMode = kMinimumReaderInfo;
    const bool back = connectUntil(*this, FwUpdateClock::deadlineAfter(timeoutMs), timeoutMs,
                                   [this](int leftMs) { connector.tcpConnectTimeout = leftMs; });
    connector.tcpConnectTimeout = formerConnectTimeout;
    if (!back) return FwErr::ReconnectTimeout;
    return connected(*this, delayAfterMs);
}

// Connects until the time given is over; the device library bounds each
// attempt on its own.
int FwUpdateThread::reconnectBthLe(int timeoutMs, int delayBeforeMs, int delayAfterMs) {
    if (readerModule == nullptr) return FwErr::NoReaderModule;
    readerModule->disconnect();
    FwUpdateClock::sleepFor(delayBeforeMs);
    connector.readerInfoMode = kMinimumReaderInfo;
    if (!connectUntil(*this, FwUpdateClock::deadlineAfter(timeoutMs), timeoutMs, [](int) {}))
        return FwErr::ReconnectTimeout;
    return connected(*this, delayAfterMs);
}

}  // namespace Internal
}  // namespace KELM
