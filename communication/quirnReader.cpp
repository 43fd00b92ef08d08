#include "quirnReader.h"

#include <chrono>
#include <cstring>

#include "quirnLogger.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr uint32_t kAnswerRoom = 32760;
// Pause after a receive error other than a disconnect, so that a plug-in
// failing without waiting cannot keep a channel thread busy.
constexpr int kErrorPauseMs = 10;
// Frames read and dropped at most before the next command of a two-port channel.
constexpr int kMaxDiscardedFrames = 64;

QuirnLogger* loggerOf(const QuirnStack* stack) { return stack->m_logger; }

}  // namespace

void quirnEndConnection(QuirnStack* stack) {
    if (stack->m_plugin) stack->m_plugin->pliDisconnect(stack->m_portHandle.load());
    stack->m_portHandle = -1;
    stack->m_acceptedPeer.clear();
    stack->m_acceptedPluginType = 0;
    stack->removePlugin();
}

// ---------------------------------------------------------------- QuirnReader

void QuirnReader::setReaderRequestCallback(void* context, QUIRN_ReaderRequestCallback callback) {
    std::lock_guard<std::mutex> lock(m_requestSlotMutex);
    m_requestContext = context;
    m_requestCallback = callback;
}

void QuirnReader::setReaderConnectedCallbacks(void* context, QUIRN_ReaderConnectedCallback connected,
                                              QUIRN_ReaderDisconnectedCallback disconnected) {
    std::lock_guard<std::mutex> lock(m_connectedSlotMutex);
    m_connectedContext = context;
    m_connectedCallback = connected;
    m_disconnectedCallback = disconnected;
}

int32_t QuirnReader::readerRequest(QuirnStack* stack, const ZkProt* request, ZkProt* answer) {
    QuirnLogger* logger = loggerOf(stack);
    unsigned int requestLength = 0;
    const unsigned char* requestPayload = request->payload(requestLength);
    const unsigned char* answerPayload = nullptr;
    uint32_t answerLength = kAnswerRoom;
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "Reader request << " << requestLength << " bytes");

    void* context;
    QUIRN_ReaderRequestCallback callback;
    {
        std::lock_guard<std::mutex> lock(m_requestSlotMutex);
        context = m_requestContext;
        callback = m_requestCallback;
    }
    if (callback == nullptr) {
        QUIRN_LOG_ERROR(logger, QuirnLogger::kLogReader, "Reader request: no app callback >> no response");
        return -1;
    }
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "Enter reader-request-CALLBACK");
    const int32_t r = callback(stack->m_readerHandle.load(), context, requestPayload, requestLength, &answerPayload,
                               &answerLength);
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "Returned from reader-request-CALLBACK");
    if (r != 0 || answerPayload == nullptr || answerLength == 0) {
        QUIRN_LOG(logger, QuirnLogger::kLogReader, "Reader request >> no app response");
        return -1;
    }
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "Reader request >> " << answerLength << " bytes");
    unsigned char generation = request->generation();
    if (generation == ZkProt::kGenStandard) generation = ZkProt::kGenAdvanced;
    if (!answer->setPayload(answerPayload, answerLength, generation, ZkProt::kDirResponse, stack->m_busAddress)) {
        QUIRN_LOG_ERROR(logger, QuirnLogger::kLogReader, "Reader request: response length error >> no response");
        return -1;
    }
    return 0;
}

void QuirnReader::connectedByReader(QuirnStack* stack) {
    void* context;
    QUIRN_ReaderConnectedCallback callback;
    {
        std::lock_guard<std::mutex> lock(m_connectedSlotMutex);
        context = m_connectedContext;
        callback = m_connectedCallback;
    }
    if (callback == nullptr) return;
    QuirnLogger* logger = loggerOf(stack);
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "Enter connected-by-reader-CALLBACK");
    const std::string peer = stack->m_acceptedPeer;
    callback(stack->m_readerHandle.load(), context, peer.c_str());
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "Returned from connected-by-reader-CALLBACK");
}

void QuirnReader::disconnectedByReader(QuirnStack* stack) {
    void* context;
    QUIRN_ReaderDisconnectedCallback callback;
    {
        std::lock_guard<std::mutex> lock(m_connectedSlotMutex);
        context = m_connectedContext;
        callback = m_disconnectedCallback;
    }
    if (callback == nullptr) return;
    QuirnLogger* logger = loggerOf(stack);
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "Enter disconnected-by-reader-CALLBACK");
    callback(stack->m_readerHandle.load(), context);
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "Returned from disconnected-by-reader-CALLBACK");
}

// ---------------------------------------------------------------- QuirnAppTransceive1P

void QuirnAppTransceive1P::reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_terminate = false;
    // A response slot left from the last connection points into buffers that
    // the receiver clears when it starts; forget it.
    m_responseSlot = nullptr;
}

void QuirnAppTransceive1P::terminate() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_terminate = true;
    }
    m_responseCondition.notify_all();
}

bool QuirnAppTransceive1P::putRdrResponse(ZkProt* buffer) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_responseSlot != nullptr) QuirnReceiver1P::freeBuffer(m_responseSlot);
        m_responseSlot = buffer;
    }
    m_responseCondition.notify_all();
    return true;
}

int32_t QuirnAppTransceive1P::transceive(const unsigned char* request, uint32_t length, unsigned char* answer,
                                         uint32_t* answerLength) {
    QuirnLogger* logger = loggerOf(m_stack);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_terminate) return QUIRN_ERR_TERMINATED;
    if (answer == nullptr || answerLength == nullptr || request == nullptr) return QUIRN_ERR_NULL_POINTER;
    if (length == 0) return QUIRN_ERR_PAYLOAD_TOO_LARGE;
    if (!m_request.setPayload(request, length, m_stack->m_generation, ZkProt::kDirRequest, m_stack->m_busAddress))
        return QUIRN_ERR_PAYLOAD_TOO_LARGE;
    if (m_responseSlot != nullptr) {
        QuirnReceiver1P::freeBuffer(m_responseSlot);
        m_responseSlot = nullptr;
    }
    const int32_t sent = m_stack->m_transmitter->transmitProtocol(&m_request);
    if (sent < 0) return sent;

    const int32_t timeout = m_receiveTimeout.load();
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "Tout=" << static_cast<int64_t>(timeout) * 1000);
    if (timeout <= 0) return QUIRN_ERR_RECEIVE_TIMEOUT;
    const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(timeout);
    while (true) {
        if (m_responseSlot != nullptr) {
            ZkProt* response = m_responseSlot;
            m_responseSlot = nullptr;
            unsigned int payloadLength = 0;
            const unsigned char* payload = response->payload(payloadLength);
            int32_t result = QUIRN_ERR_PAYLOAD_TOO_LARGE;
            if (*answerLength >= payloadLength) {
                std::memcpy(answer, payload, payloadLength);
                *answerLength = payloadLength;
                result = QUIRN_OK;
            }
            QuirnReceiver1P::freeBuffer(response);
            return result;
        }
        if (m_terminate) return QUIRN_ERR_TERMINATED;
        if (m_responseCondition.wait_until(lock, deadline) == std::cv_status::timeout && m_responseSlot == nullptr)
            return m_terminate ? QUIRN_ERR_TERMINATED : QUIRN_ERR_RECEIVE_TIMEOUT;
    }
}

// ---------------------------------------------------------------- QuirnAppCallback1P

QuirnAppCallback1P::~QuirnAppCallback1P() { stop(); }

bool QuirnAppCallback1P::start(bool connectedByReader) {
    if (m_thread && !m_stopped.load()) {
        QUIRN_LOG_ERROR(loggerOf(m_stack), QuirnLogger::kLogReader, "1port application callback: thread already started");
        return false;
    }
    if (m_thread) {
        m_thread->join();
        m_thread.reset();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_terminate = false;
        m_disconnectedByReader = false;
        m_connectedByReader = connectedByReader;
        m_requestSlot = nullptr;
    }
    m_stopped = false;
    m_thread.reset(new std::thread(&QuirnAppCallback1P::run, this));
    return true;
}

void QuirnAppCallback1P::terminate(bool disconnectedByReader) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_terminate = true;
        if (disconnectedByReader) m_disconnectedByReader = true;
    }
    m_requestCondition.notify_all();
    m_slotFreed.notify_all();
}

void QuirnAppCallback1P::stop() {
    if (!m_thread) return;
    terminate(false);
    m_thread->join();
    m_stopped = true;
    m_thread.reset();
}

bool QuirnAppCallback1P::putRdrRequest(ZkProt* buffer) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Never overwrite a request the callback thread has not taken yet.
    m_slotFreed.wait(lock, [this] { return m_requestSlot == nullptr || m_terminate; });
    if (m_terminate) {
        QuirnReceiver1P::freeBuffer(buffer);
        return false;
    }
    m_requestSlot = buffer;
    lock.unlock();
    m_requestCondition.notify_all();
    return true;
}

void QuirnAppCallback1P::run() {
    QuirnLogger* logger = loggerOf(m_stack);
    bool connectedByReader;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        connectedByReader = m_connectedByReader;
    }
    if (connectedByReader) {
        QUIRN_LOG(logger, QuirnLogger::kLogReader, "1port application callback thread started: connected by reader");
        if (m_stack->m_reader != nullptr) m_stack->m_reader->connectedByReader(m_stack);
    } else {
        QUIRN_LOG(logger, QuirnLogger::kLogReader, "1port application callback thread started: connected by host");
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_terminate) {
        m_requestCondition.wait(lock, [this] { return m_requestSlot != nullptr || m_terminate; });
        if (m_requestSlot == nullptr) continue;
        ZkProt* request = m_requestSlot;
        const int32_t r = m_stack->m_reader != nullptr ? m_stack->m_reader->readerRequest(m_stack, request, &m_answer)
                                                       : -1;
        QuirnReceiver1P::freeBuffer(request);
        m_requestSlot = nullptr;
        m_slotFreed.notify_all();
        if (r >= 0 && !m_terminate) m_stack->m_transmitter->transmitProtocol(&m_answer);
    }
    // A request still waiting in the slot is not answered any more.
    if (m_requestSlot != nullptr) {
        QuirnReceiver1P::freeBuffer(m_requestSlot);
        m_requestSlot = nullptr;
    }
    const bool disconnectedByReader = m_disconnectedByReader;
    lock.unlock();
    m_slotFreed.notify_all();
    if (disconnectedByReader && m_stack->m_reader != nullptr) m_stack->m_reader->disconnectedByReader(m_stack);
    quirnEndConnection(m_stack);
    if (disconnectedByReader)
        QUIRN_LOG(logger, QuirnLogger::kLogReader, "1port application callback thread stopped: disconnected by reader");
    else
        QUIRN_LOG(logger, QuirnLogger::kLogReader, "1port application callback thread stopped: disconnected by host");
    m_stopped = true;
    m_stack->m_connectionLock.release();
}

// ---------------------------------------------------------------- QuirnReceiver1P

std::mutex QuirnReceiver1P::s_bufferMutex;

QuirnReceiver1P::~QuirnReceiver1P() { stop(); }

void QuirnReceiver1P::freeBuffer(ZkProt* buffer) {
    std::lock_guard<std::mutex> lock(s_bufferMutex);
    buffer->m_length = 0;
    buffer->m_protocol[0] = 0;
}

void QuirnReceiver1P::clearProtBuffers() {
    for (int i = 0; i < kBufferCount; ++i) freeBuffer(&m_buffers[i]);
}

ZkProt* QuirnReceiver1P::unusedProtBuffer() {
    std::lock_guard<std::mutex> lock(s_bufferMutex);
    for (int i = 0; i < kBufferCount; ++i)
        if (m_buffers[i].m_length == 0) {
            // Claim it at once so that nobody else takes it while it is filled.
            m_buffers[i].m_length = 1;
            return &m_buffers[i];
        }
    return nullptr;
}

bool QuirnReceiver1P::start(bool connectedByReader) {
    m_transceiver->reset();
    m_callback->start(connectedByReader);
    if (m_thread && !m_stopped.load()) {
        QUIRN_LOG_ERROR(loggerOf(m_stack), QuirnLogger::kLogReader, "1port receiver: thread already started");
        return false;
    }
    if (m_thread) {
        m_thread->join();
        m_thread.reset();
    }
    m_terminate = false;
    m_stopped = false;
    if (m_stack->m_receiver != nullptr) m_stack->m_receiver->reset();
    m_thread.reset(new std::thread(&QuirnReceiver1P::run, this));
    return true;
}

void QuirnReceiver1P::terminate() {
    m_terminate = true;
    if (m_stack->m_receiver != nullptr) m_stack->m_receiver->terminate();
}

void QuirnReceiver1P::stop() {
    if (!m_thread) return;
    terminate();
    m_thread->join();
    m_stopped = true;
    m_thread.reset();
    m_callback->stop();
}

void QuirnReceiver1P::run() {
    QuirnLogger* logger = loggerOf(m_stack);
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "1port receiver thread started");
    clearProtBuffers();
    bool disconnected = false;
    QuirnReceive* receiver = m_stack->m_receiver;
    while (!m_terminate.load()) {
        ZkProt* buffer = unusedProtBuffer();
        if (buffer == nullptr) {
            QUIRN_LOG_ERROR(logger, QuirnLogger::kLogReader, "No unused receive buffer available");
            receiver->pause(200);
            continue;
        }
        const int32_t r = receiver->receiveProtocol(buffer);
        if (r == QUIRN_ERR_DISCONNECTED_BY_PEER) {
            freeBuffer(buffer);
            disconnected = true;
            QUIRN_LOG(logger, QuirnLogger::kLogReader, "Detected disconnect by reader");
            break;
        }
        if (r < 0) {
            freeBuffer(buffer);
            if (r != QUIRN_ERR_INVALID_FRAME && r != QUIRN_ERR_TERMINATED) receiver->pause(kErrorPauseMs);
            continue;
        }
        if (m_terminate.load()) {
            freeBuffer(buffer);
            break;
        }
        const unsigned char generation = buffer->generation();
        if (generation == ZkProt::kGenEnhanced) {
            const unsigned char direction = buffer->directionOfProtocol();
            if (direction & 0x01) {
                QUIRN_LOG(logger, QuirnLogger::kLogReader, "Protocol generation enhanced reader request to app");
                m_callback->putRdrRequest(buffer);
            } else if (direction & 0x02) {
                QUIRN_LOG(logger, QuirnLogger::kLogReader, "Protocol generation enhanced reader response to app");
                m_transceiver->putRdrResponse(buffer);
            } else {
                QUIRN_LOG_ERROR(logger, QuirnLogger::kLogReader, "Protocol generation enhanced with unexpected trail");
                freeBuffer(buffer);
            }
        } else {
            if (generation == ZkProt::kGenAdvanced)
                QUIRN_LOG_ERROR(logger, QuirnLogger::kLogReader, "Protocol generation advanced is not supported");
            else if (generation == ZkProt::kGenStandard)
                QUIRN_LOG_ERROR(logger, QuirnLogger::kLogReader, "Protocol generation standard is not supported");
            else
                QUIRN_LOG_ERROR(logger, QuirnLogger::kLogReader, "Unknown protocol generation");
            freeBuffer(buffer);
        }
    }
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "1port receiver thread stopped");
    m_stopped = true;
    m_transceiver->terminate();
    m_callback->terminate(disconnected);
}

// ---------------------------------------------------------------- QuirnAppChannel2P

void QuirnAppChannel2P::discardPending() {
    QuirnPlugin* plugin = m_stack->m_plugin.get();
    if (plugin == nullptr) return;
    for (int i = 0; i < kMaxDiscardedFrames; ++i) {
        const int32_t r = plugin->pliReceive(m_stack->m_portHandle.load(), m_response.m_protocol, ZkProt::kMaxFrameSize);
        if (r < 0) break;  // nothing more under way (or an error the next receive reports)
    }
    m_response.m_length = 0;
    m_discardPending = false;
}

int32_t QuirnAppChannel2P::transceive(const unsigned char* request, uint32_t length, unsigned char* answer,
                                      uint32_t* answerLength) {
    if (answer == nullptr || answerLength == nullptr) return QUIRN_ERR_NULL_POINTER;
    if (request != nullptr && length != 0) {
        if (!m_request.setPayload(request, length, m_stack->m_generation, ZkProt::kDirRequest, m_stack->m_busAddress))
            return QUIRN_ERR_PAYLOAD_TOO_LARGE;
        if (m_discardPending) discardPending();
        const int32_t sent = m_stack->m_transmitter->transmitProtocol(&m_request);
        if (sent < 0) return sent;
    } else {
        QUIRN_LOG(loggerOf(m_stack), QuirnLogger::kLogReader, "Transmit skipped");
    }
    const int32_t r = m_stack->m_receiver->receiveProtocol(&m_response);
    if (r < 0) {
        if (r == QUIRN_ERR_RECEIVE_TIMEOUT || r == QUIRN_ERR_TERMINATED || r == QUIRN_ERR_INVALID_FRAME)
            m_discardPending = true;
        return r;
    }
    unsigned int payloadLength = 0;
    const unsigned char* payload = m_response.payload(payloadLength);
    if (*answerLength < payloadLength) return QUIRN_ERR_PAYLOAD_TOO_LARGE;
    std::memcpy(answer, payload, payloadLength);
    *answerLength = payloadLength;
    return QUIRN_OK;
}

// ---------------------------------------------------------------- QuirnRdrChannel2P

QuirnRdrChannel2P::~QuirnRdrChannel2P() { stop(); }

bool QuirnRdrChannel2P::start() {
    if (m_thread && !m_stopped.load()) {
        QUIRN_LOG_ERROR(loggerOf(m_stack), QuirnLogger::kLogReader, "2port reader channel: thread already started");
        return false;
    }
    if (m_thread) {
        m_thread->join();
        m_thread.reset();
    }
    m_terminate = false;
    m_stopped = false;
    if (m_stack->m_receiver != nullptr) m_stack->m_receiver->reset();
    m_thread.reset(new std::thread(&QuirnRdrChannel2P::run, this));
    return true;
}

void QuirnRdrChannel2P::terminate() {
    m_terminate = true;
    if (m_stack->m_receiver != nullptr) m_stack->m_receiver->terminate();
}

void QuirnRdrChannel2P::stop() {
    if (!m_thread) return;
    terminate();
    m_thread->join();
    m_stopped = true;
    m_thread.reset();
}

void QuirnRdrChannel2P::run() {
    QuirnLogger* logger = loggerOf(m_stack);
    QuirnReceive* receiver = m_stack->m_receiver;
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "2port reader channel thread started");
    if (m_stack->m_reader != nullptr) m_stack->m_reader->connectedByReader(m_stack);
    while (!m_terminate.load()) {
        const int32_t r = receiver->receiveProtocol(&m_request);
        if (r == QUIRN_ERR_DISCONNECTED_BY_PEER) break;
        if (r < 0) {
            if (r != QUIRN_ERR_INVALID_FRAME && r != QUIRN_ERR_TERMINATED) receiver->pause(kErrorPauseMs);
            continue;
        }
        if (m_terminate.load()) break;
        if (m_request.commandOfProtocol() == 0x77) {
            m_request.copyBusAddrToEndOfPayload();
            QUIRN_LOG(logger, QuirnLogger::kLogReader, "0x77-handicraft done");
        }
        const int32_t answered =
            m_stack->m_reader != nullptr ? m_stack->m_reader->readerRequest(m_stack, &m_request, &m_answer) : -1;
        if (answered < 0) continue;
        if (m_terminate.load()) break;
        if (m_stack->m_transmitter->transmitProtocol(&m_answer) == QUIRN_ERR_DISCONNECTED_BY_PEER) break;
    }
    if (m_stack->m_reader != nullptr) m_stack->m_reader->disconnectedByReader(m_stack);
    quirnEndConnection(m_stack);
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "2port reader channel thread stopped");
    m_stopped = true;
    m_stack->m_connectionLock.release();
}
