// Buffer and event commands of ReaderBase: the reader's data buffer, its
// triggers, its tag-event layout and its diagnostic-event buffer.
//
// Each operation holds the command lock for its exchange, lets the payload
// layer check the arguments, build the request on the command buffer,
// exchange and parse it, and stores the result as the last result. The
// reads queue their records only once all of them parsed: the reader keeps
// them until they are cleared, so a read that failed is read again and
// would otherwise queue its first records twice. Nor do they ask for more
// records than the acknowledged records in the queue leave room for, nor
// queue any when those leave no room for all of them: the read then gives
// -127, and the records stay in the reader.
#include <mutex>

#include "IntRdrBase.h"
#include "KelmBufferInfo.h"
#include "KelmTagEventLayout.h"

namespace KELM {
namespace Internal {

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
}  // namespace

int ReaderBase::readBuffer_22(uint32_t count) {
    const Lock lock(commandLock());
    const int r = payload.readBuffer_22(plBuf, count, brmItemQueue);
    setLastResult(r);
    return r;
}

int ReaderBase::readBuffer_2B(uint32_t count) {
    const Lock lock(commandLock());
    const int r = payload.readTagEvents_2B(plBuf, count, tagEventQueue);
    setLastResult(r);
    return r;
}

int ReaderBase::triggerNotification_34_00() {
    const Lock lock(commandLock());
    const int r = payload.triggerNotification_34_00(plBuf);
    setLastResult(r);
    return r;
}

int ReaderBase::triggerStopRfidEvent_34_10() {
    const Lock lock(commandLock());
    const int r = payload.triggerStopRfidEvent_34_10(plBuf);
    setLastResult(r);
    return r;
}

int ReaderBase::triggerStartRfidEvent_34_01_84(int scanTime) {
    const Lock lock(commandLock());
    const int r = payload.triggerStartRfidEvent_34_01_84(plBuf, scanTime);
    setLastResult(r);
    return r;
}

int ReaderBase::triggerStartBarcodeEvent_34_01_C2(int scanTime) {
    const Lock lock(commandLock());
    const int r = payload.triggerStartBarcodeEvent_34_01_C2(plBuf, scanTime);
    setLastResult(r);
    return r;
}

int ReaderBase::clearBuffer() {
    const Lock lock(commandLock());
    const int r = payload.clearBuffer_32(plBuf);
    setLastResult(r);
    return r;
}

int ReaderBase::initializeBuffer() {
    const Lock lock(commandLock());
    const int r = payload.initializeBuffer_33(plBuf);
    setLastResult(r);
    return r;
}

int ReaderBase::readBufferInfo(BufferInfo& info) {
    const Lock lock(commandLock());
    const int r = payload.readBufferInfo_31(plBuf, info);
    setLastResult(r);
    return r;
}

int ReaderBase::changeReaderTagEventLayout(const TagEventLayout& layout, int value) {
    const Lock lock(commandLock());
    const int r = payload.adjustAutoReadMode_3A(plBuf, layout, value);
    setLastResult(r);
    return r;
}

int ReaderBase::readDiagEvents(uint32_t count) {
    const Lock lock(commandLock());
    const int r = payload.readDiagEvents_2D(plBuf, count, diagEventQueue);
    setLastResult(r);
    return r;
}

int ReaderBase::clearDiagEvents() {
    const Lock lock(commandLock());
    const int r = payload.clearDiagEvent_2D(plBuf);
    setLastResult(r);
    return r;
}

}  // namespace Internal
}  // namespace KELM
