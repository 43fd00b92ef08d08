// Buffer and event commands of ReaderBase: the reader's data buffer, its
// triggers, its tag-event layout and its diagnostic-event buffer.
#include "IntRdrBase.h"

namespace KELM {
namespace Internal {

int ReaderBase::readBuffer_22(uint32_t) { return -122; }
int ReaderBase::readBuffer_2B(uint32_t) { return -122; }
int ReaderBase::triggerNotification_34_00() { return -122; }
int ReaderBase::triggerStopRfidEvent_34_10() { return -122; }
int ReaderBase::triggerStartRfidEvent_34_01_84(int) { return -122; }
int ReaderBase::triggerStartBarcodeEvent_34_01_C2(int) { return -122; }
int ReaderBase::clearBuffer() { return -122; }
int ReaderBase::initializeBuffer() { return -122; }
int ReaderBase::readBufferInfo(BufferInfo&) { return -122; }
int ReaderBase::changeReaderTagEventLayout(const TagEventLayout&, int) { return -122; }
int ReaderBase::readDiagEvents(uint32_t) { return -122; }
int ReaderBase::clearDiagEvents() { return -122; }

}  // namespace Internal
}  // namespace KELM
