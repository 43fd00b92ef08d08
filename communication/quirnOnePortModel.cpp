/*
 * Wires one stack to its transmitter, receiver and frame pool, then forwards calls to the
 * transceiver or the receiver thread. Host and accepted connections share that stack and one start
 * path, told apart by a flag.
 */
#include "quirnOnePortModel.h"

#include "quirnError.h"

QuirnOnePortModel::QuirnOnePortModel() {
    m_stack.m_channelName = "SingleCh";
    m_stack.m_generation = ZkProt::kGenEnhanced;
    m_stack.m_transmitter = &m_transmit;
    m_stack.m_receiver = &m_receive;
    m_stack.m_framePool = &m_pool;
}

QuirnOnePortModel::~QuirnOnePortModel() {
    // The thread must end first, since it works on the stack whose pointers are cleared next.
    m_receiver.stopAndJoin();
    m_stack.m_transmitter = nullptr;
    m_stack.m_receiver = nullptr;
    m_stack.m_framePool = nullptr;
}

bool QuirnOnePortModel::start(bool connectedByReader) {
    // Each start puts both waits back to 5000 ms, so a timeout set earlier does not carry over.
    setReceiveTimeout(kDefaultTimeoutMs);
    m_stack.m_headWaitMs = kDefaultTimeoutMs;
    return m_receiver.start(connectedByReader);
}

int32_t QuirnOnePortModel::startHost() { return start(false) ? 0 : QUIRN_ERR_CREATE; }

void QuirnOnePortModel::startAccepted() { start(true); }

// Unlike terminate, this leaves the receiver alone.
void QuirnOnePortModel::interruptHost() { m_transceiver.terminate(QUIRN_ERR_TERMINATED); }

QuirnConnectionLock::Ending QuirnOnePortModel::stopHost() { return m_receiver.stop(); }

QuirnConnectionLock::Ending QuirnOnePortModel::stopAccepted() { return m_receiver.stop(true); }

int32_t QuirnOnePortModel::transceive(const unsigned char* request, uint32_t length, unsigned char* answer,
                                      uint32_t* answerLength) {
    return m_transceiver.transceive(request, length, answer, answerLength);
}

void QuirnOnePortModel::terminate() {
    m_receiver.terminate();
    // A transceive that waits ends at once, also when no receiver runs.
    m_transceiver.terminate(QUIRN_ERR_TERMINATED);
}

const char* QuirnOnePortModel::connectState() const {
    // Port handle 0 counts as connected; a negative one does not.
    return m_stack.m_portHandle.load() >= 0 ? "SingleCh=Con" : "SingleCh=Discon";
}
