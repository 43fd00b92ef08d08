// Requests the reader sends on its own: the callback libquirn calls for
// each, the dispatch by command byte into the event queues, the answer to
// the reader, and the notice and signal for the application.
//
// All of this runs on libquirn's thread, one request at a time per reader,
// on the notification buffer; it never calls the application and never
// waits for a command of an application thread.
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <sstream>

#include "IntRdrBase.h"
#include "KelmErrorCode.h"
#include "quirn.h"

namespace KELM {
namespace Internal {

namespace {

constexpr int kErrParser = -104;
constexpr unsigned char kStatusGeneralError = 0x0E;

// Event kinds of the notices.
constexpr int kTypeIdentification = 1;
constexpr int kTypeDiagnostic = 2;
constexpr int kTypeTagEvent = 3;
constexpr int kTypeBuffer = 4;
constexpr int kTypeInput = 20;

std::string hexLower(unsigned int value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%x", value);
    return text;
}

void emptyPayload(ZkPayl& p) {
    p.m_length = 0;
    p.m_data[0] = 0;
    p.m_cursor = p.m_data;
}

}  // namespace

std::string EventInfo::toLogString() const {
    std::string text = "Type=" + std::to_string(type) + " Command=0x" + hexLower(command);
    if (state < 0)
        text += " LibError=" + std::to_string(state) + ": " + ErrorCode::toString(state);
    else if (state > 0)
        text += " RdrState=0x" + hexLower(static_cast<unsigned int>(state)) + ": " + ReaderStatus::toString(state);
    return text;
}

// The listener is stored first. When its thread cannot start, no callback
// stays registered (also none of an earlier start), so no request arrives
// for a listener that nobody would call; the communication library's error
// wins over the thread's.
//
// Start and stop each set the listener and the callback under the
// notification mutex, so that calls on several threads end wholly on or
// wholly off, never with the callback of one and the listener of another.
// The wait for a running call of the listener that was replaced or stopped
// comes after the mutex is released: that call may itself start or stop
// notification.
int ReaderBase::startNotification(IReaderListener* listener) {
    SignalNotification::Handover later;
    int result;
    {
        std::lock_guard<std::mutex> lock(notificationMutex);
        result = signalNotification.setListener(listener, &later);
        if (result == 0) {
            result = QUIRN_SetReaderRequestCallback(readerHandle(), this, &ReaderBase::cbReaderRequest);
        } else {
            const int removed = QUIRN_SetReaderRequestCallback(readerHandle(), nullptr, nullptr);
            if (removed != 0) result = removed;
        }
        lastResult.store(result);
    }
    signalNotification.awaitHandover(later);
    return result;
}

// The listener goes first: a request arriving meanwhile is still queued but
// signals nobody, and no call of the old listener runs once this returns.
int ReaderBase::stopNotification() {
    SignalNotification::Handover later;
    int result;
    {
        std::lock_guard<std::mutex> lock(notificationMutex);
        signalNotification.setListener(nullptr, &later);
        result = QUIRN_SetReaderRequestCallback(readerHandle(), nullptr, nullptr);
        lastResult.store(result);
    }
    signalNotification.awaitHandover(later);
    return result;
}

int32_t ReaderBase::cbReaderRequest(int32_t handle, void* context, const unsigned char* request,
                                    uint32_t requestLength, const unsigned char** answer, uint32_t* answerLength) {
    if (context == nullptr) return -1;
    ReaderBase& self = *static_cast<ReaderBase*>(context);
    // Nothing may leave this function towards the communication library: a
    // request that cannot be handled goes unanswered.
    try {
        // A request beyond the payload's room is not taken in part.
        if (request == nullptr || requestLength == 0 || requestLength > ZkPayl::kMaxPayload) return -1;
        Payload::PlBuf& buf = self.requestBuf;
        buf.request.setPayload(request, requestLength);
        buf.request.m_cursor = buf.request.m_data;
        Logger::KelmLogger* log = self.logger.get();
        ZK_LOG(log, Logger::KelmLogger::kLogPayload, " RH=" << handle, "  <<  " << [&buf] {
            std::string text;
            buf.request.toString(text, ' ');
            return text;
        }());
        emptyPayload(buf.response);
        if (self.readerRequestCommandDispatcher() < 0) {
            ZK_LOG(log, Logger::KelmLogger::kLogCallback, " RH=" << handle, "Request command error");
            return -1;
        }
        if (buf.response.m_length == 0) {
            ZK_LOG(log, Logger::KelmLogger::kLogCallback, " RH=" << handle, "No response to reader");
            return -1;
        }
        ZK_LOG(log, Logger::KelmLogger::kLogPayload, " RH=" << handle, "  >>  " << [&buf] {
            std::string text;
            buf.response.toString(text, ' ');
            return text;
        }());
        if (answer == nullptr || answerLength == nullptr) return -1;
        *answer = buf.response.m_data;
        *answerLength = buf.response.m_length;
        return 0;
    } catch (...) {
        return -1;
    }
}

int ReaderBase::readerRequestCommandDispatcher() {
    Payload::PlBuf& buf = requestBuf;
    EventInfo info;
    info.type = -1;
    info.command = buf.request.m_data[0];
    switch (info.command) {
    case 0x22: info.type = kTypeBuffer; info.state = cbNotification_22(); break;
    case 0x2A: info.type = kTypeIdentification; info.state = cbIdentification_2A(); break;
    case 0x2B: info.type = kTypeTagEvent; info.state = cbNotification_2B(); break;
    case 0x2C: info.type = kTypeInput; info.state = cbInputEvent_2C(); break;
    case 0x2D: info.type = kTypeDiagnostic; info.state = cbDiagEvent_2D(); break;
    case 0x6E: info.type = kTypeDiagnostic; info.state = cbDiagnosticStatus_6E(); break;
    case 0x74: info.type = kTypeInput; info.state = cbInputEvent_74(); break;
    default: {
        cbEvent_t handler;
        {
            std::lock_guard<std::mutex> lock(handlerMutex);
            const auto it = requestHandlers.find(info.command);
            if (it != requestHandlers.end()) handler = it->second;
        }
        if (handler.handler != nullptr) {
            buf.request.m_cursor = buf.request.m_data;
            info.state = handler.handler(handler.user, info, buf.request, buf.response);
        } else {
            info.type = 0;
            info.state = kErrParser;
            buf.response.setStandardResponse(info.command, kStatusGeneralError);
        }
    }
    }
    Logger::KelmLogger* log = logger.get();
    if (info.type != 0) {
        eventInfoQueue.push(info);
        signalNotification.emitSignal();
        ZK_LOG(log, Logger::KelmLogger::kLogCallback, "", "New event: " << info.toLogString());
    } else {
        ZK_LOG(log, Logger::KelmLogger::kLogCallback, "", "Unknown event: " << info.toLogString());
    }
    return 0;
}

// With the acknowledgement on, the reader is told to clear its buffer only
// when every data set reached the queue and none that was acknowledged
// before had to leave it: otherwise the reader keeps its data and sends it
// again.
int ReaderBase::cbNotification_22() {
    const bool acknowledge = ackBrmEvent22.load();
    const int state = payload.eventBuffer_22(requestBuf, brmItemQueue, acknowledge);
    if (!acknowledge || state < 0) emptyPayload(requestBuf.response);
    return state;
}

// A changed identification is stored like a read one, block by block as the
// request carried them; the reader type and its images change only when the
// identification block names another type.
int ReaderBase::cbIdentification_2A() {
    ReaderIdentification id;
    const int state = payload.eventReaderIdentification_2A(requestBuf, id);
    if (state == 0) setReaderId(id, identificationBlocks(requestBuf.request));
    return state;
}

int ReaderBase::cbNotification_2B() { return payload.eventTags_2B(requestBuf, tagEventQueue); }

int ReaderBase::cbInputEvent_2C() { return payload.eventInput_2C(requestBuf, inputEventQueue); }

int ReaderBase::cbDiagEvent_2D() { return payload.eventDiags_2D(requestBuf, diagEventQueue); }

int ReaderBase::cbDiagnosticStatus_6E() {
    return payload.eventReaderDiagAll_6E(requestBuf, diagEventQueue, readerType.load());
}

int ReaderBase::cbInputEvent_74() { return payload.eventInput_74(requestBuf, inputEventQueue); }

}  // namespace Internal
}  // namespace KELM
