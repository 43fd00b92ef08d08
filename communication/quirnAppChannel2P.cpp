#include "quirnAppChannel2P.h"

#include <cstring>

#include "quirnError.h"
#include "quirnLogger.h"
#include "quirnReceive.h"
#include "quirnStack.h"
#include "quirnTransmit.h"

int32_t QuirnAppChannel2P::transceive(const unsigned char* request, uint32_t length, unsigned char* answer,
                                      uint32_t* answerLength) {
    if (answer == nullptr || answerLength == nullptr) return QUIRN_ERR_NULL_POINTER;
    QuirnReceive* receiver = m_stack->m_receiver;
    if (receiver->isTerminated()) return QUIRN_ERR_TERMINATED;
    if (request != nullptr && length != 0) {
        if (!m_request.setPayload(request, length, m_stack->m_generation, ZkProt::kDirRequest, m_stack->m_busAddress))
            return QUIRN_ERR_PAYLOAD_TOO_LARGE;
        if (m_dropPending) {
            receiver->dropPending(&m_response, kMaxDroppedFrames);
            m_dropPending = false;
        }
        m_stack->noteRequest(request, length);
        const int32_t sent = m_stack->m_transmitter->transmitProtocol(&m_request);
        m_request.wipeSecretPayload();
        if (sent < 0) return sent;
    } else {
        QUIRN_LOG(m_stack->m_logger, QuirnLogger::kLogReader, "Transmit skipped");
    }
    const int32_t r = receiver->receiveProtocol(&m_response);
    if (r < 0) {
        if (r == QUIRN_ERR_RECEIVE_TIMEOUT || r == QUIRN_ERR_TERMINATED || r == QUIRN_ERR_INVALID_FRAME)
            m_dropPending = true;
        return r;
    }
    unsigned int payloadLength = 0;
    const unsigned char* payload = m_response.payload(payloadLength);
    if (*answerLength < payloadLength) return QUIRN_ERR_PAYLOAD_TOO_LARGE;
    std::memcpy(answer, payload, payloadLength);
    *answerLength = payloadLength;
    return QUIRN_OK;
}
