/*
 * Logs a built frame, then passes its bytes to the stack's plug-in with the transmit mutex held
 * for that call alone.
 */
#include "quirnTransmit.h"

#include "quirnError.h"
#include "quirnLogger.h"
#include "quirnStack.h"

int32_t QuirnTransmit::transmitProtocol(const ZkProt* frame, const ZkSecretMarks* marks) {
    QuirnLogger* logger = m_stack->m_logger;
    if (logger != nullptr) {
        // The protocol log takes precedence, so a frame is logged once even when both levels are
        // on.
        if (logger->isLogOn(QuirnLogger::kLogProtocol))
            logger->logTransmitProtocol(m_stack, frame, marks);
        else if (logger->isLogOn(QuirnLogger::kLogPayload))
            logger->logTransmitPayload(m_stack, frame, marks);
    }
    unsigned int length = 0;
    const unsigned char* bytes = frame->protocol(length);
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "Lock mutex");
    int32_t result;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Tested under the mutex because removePlugin moves the plug-in out under it; an earlier
        // test could be stale by now.
        if (!m_stack->m_plugin)
            result = QUIRN_ERR_NOT_CONNECTED;
        else
            result = m_stack->m_plugin->pliTransmit(m_stack->m_portHandle.load(), bytes, length);
    }
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "Mutex unlocked");
    return result;
}
