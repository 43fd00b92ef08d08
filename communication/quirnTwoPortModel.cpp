/*
 * Wires two stacks, each to its own transmitter and receiver, and runs the host's commands on one
 * and the reader's connection on the other. Host calls run on the calling thread, which also ends
 * the host connection when the peer has closed it. The reader channel has a thread of its own,
 * stopped before its stack is torn down or a new connection is served.
 */
#include "quirnTwoPortModel.h"

#include "quirnError.h"

QuirnTwoPortModel::QuirnTwoPortModel() {
    m_app.m_channelName = "AppCh";
    m_rdr.m_channelName = "RdrCh";
    for (QuirnStack* s : {&m_app, &m_rdr}) s->m_generation = ZkProt::kGenAdvanced;
    m_app.m_transmitter = &m_appTransmit;
    m_app.m_receiver = &m_appReceive;
    m_rdr.m_transmitter = &m_rdrTransmit;
    m_rdr.m_receiver = &m_rdrReceive;
}

QuirnTwoPortModel::~QuirnTwoPortModel() {
    m_rdrChannel.stop();
    for (QuirnStack* s : {&m_app, &m_rdr}) {
        // endConnection locks the transmitter's mutex, so it must run before the pointers are
        // cleared. They are cleared because members are destroyed in reverse order: each
        // transmitter and receiver is gone before its stack's destructor runs.
        if (s->m_connectionLock.isHeld()) s->endConnection();
        s->m_transmitter = nullptr;
        s->m_receiver = nullptr;
    }
}

int32_t QuirnTwoPortModel::startHost() {
    // Each new host connection starts from the default of 5000 ms, for both channels; a timeout
    // set earlier does not carry over.
    setReceiveTimeout(kDefaultTimeoutMs);
    // A terminate of an earlier connection does not reach into this one.
    m_appReceive.reset();
    m_appChannel.reset();
    return 0;
}

void QuirnTwoPortModel::startAccepted() {
    // The thread of the previous reader connection releases its lock as its
    // last step and may not have returned yet: wait for it.
    m_rdrChannel.stop();
    m_rdrChannel.start();
}

QuirnConnectionLock::Ending QuirnTwoPortModel::stopHost() {
    // Without a held lock there is no connection to end, so a repeated stop does nothing.
    if (!m_app.m_connectionLock.isHeld()) return QuirnConnectionLock::Ending();
    m_app.endConnection();
    // Released last, once port and plug-in are gone, so the next holder finds a cleared stack. The
    // Ending returned is empty because nothing is left to wait for.
    m_app.m_connectionLock.release();
    return QuirnConnectionLock::Ending();
}

QuirnConnectionLock::Ending QuirnTwoPortModel::stopAccepted() {
    m_rdrChannel.stop();
    return QuirnConnectionLock::Ending();
}

int32_t QuirnTwoPortModel::transceive(const unsigned char* request, uint32_t length, unsigned char* answer,
                                      uint32_t* answerLength) {
    const int32_t r = m_appChannel.transceive(request, length, answer, answerLength);
    if (r == QUIRN_ERR_DISCONNECTED_BY_PEER) stopHost();
    return r;
}

int32_t QuirnTwoPortModel::checkLine() {
    const int32_t r = m_appChannel.checkLine();
    if (r == QUIRN_ERR_DISCONNECTED_BY_PEER) stopHost();
    return r;
}

void QuirnTwoPortModel::terminate() {
    m_appReceive.terminate();
    m_rdrChannel.terminate();
}

const char* QuirnTwoPortModel::connectState() const {
    // endConnection sets the port handle to -1, so zero or above counts as connected.
    const bool app = m_app.m_portHandle.load() >= 0;
    const bool rdr = m_rdr.m_portHandle.load() >= 0;
    if (app) return rdr ? "AppCh=Con:RdrCh=Con" : "AppCh=Con:RdrCh=Discon";
    return rdr ? "AppCh=Discon:RdrCh=Con" : "AppCh=Discon:RdrCh=Discon";
}
