/*
 * Claims the stack's connection lock, then moves an accepted plug-in to the stack.
 */
#include "quirnDeviceListener.h"

#include "quirnLogger.h"

bool QuirnDeviceListener::takeLock() {
    if (m_stack->m_connectionLock.takeFor(kLockWaitMs)) return true;
    QUIRN_LOG_ERROR(m_stack->m_logger, m_logCondition, "Already started");
    return false;
}

int32_t QuirnDeviceListener::handOver(std::unique_ptr<QuirnPlugin> plugin, const char* peer) {
    try {
        const int32_t port = plugin->pliAccept();
        // Returning here destroys the plug-in, since plugin still owns it.
        if (port < 0) return port;
        return m_stack->handOver(std::move(plugin), port, peer);
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}
