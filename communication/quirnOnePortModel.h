// One-port channel model: one connection carries the host's commands, their
// responses and the reader's own requests, as enhanced frames with a
// direction byte. A receiver thread reads the connection; a callback thread
// serves the reader's requests.
#ifndef QUIRN_ONE_PORT_MODEL_H
#define QUIRN_ONE_PORT_MODEL_H

#include "quirnAppCallback1P.h"
#include "quirnAppTransceive1P.h"
#include "quirnChannelModel.h"
#include "quirnFramePool.h"
#include "quirnReceive.h"
#include "quirnReceiver1P.h"
#include "quirnStack.h"
#include "quirnTransmit.h"

class QuirnOnePortModel : public QuirnChannelModel {
public:
    static constexpr int32_t kDefaultTimeoutMs = 5000;

    QuirnOnePortModel();
    ~QuirnOnePortModel() override;

    QuirnStack* hostStack() override { return &m_stack; }
    QuirnStack* listenStack() override { return &m_stack; }
    const char* name() const override { return "1port"; }
    int32_t startHost() override;
    void interruptHost() override;
    QuirnConnectionLock::Ending stopHost() override;
    void startAccepted() override;
    QuirnConnectionLock::Ending stopAccepted() override;
    int32_t transceive(const unsigned char* request, uint32_t length, unsigned char* answer,
                       uint32_t* answerLength) override;
    void terminate() override;
    int32_t checkLine() override { return m_transceiver.checkLine(); }
    void lineChanged() override { m_transceiver.lineChanged(); }
    void setReceiveTimeout(int32_t milliseconds) override {
        // The heads of the command under way keep the wait it started with.
        m_transceiver.m_receiveTimeout = milliseconds;
    }
    int32_t receiveTimeout() const override { return m_transceiver.m_receiveTimeout.load(); }
    const char* connectState() const override;
    void forEachFrame(const std::function<void(const ZkProt&)>& f) override {
        m_transceiver.forEachFrame(f);
        m_pool.forEachKept(f);
    }

private:
    bool start(bool connectedByReader);

    QuirnStack m_stack;
    QuirnTransmit m_transmit{&m_stack};
    QuirnReceive m_receive{&m_stack};
    QuirnFramePool m_pool;
    QuirnAppTransceive1P m_transceiver{&m_stack, &m_pool};
    QuirnAppCallback1P m_callback{&m_stack, &m_pool};
    QuirnReceiver1P m_receiver{&m_stack, &m_transceiver, &m_callback, &m_pool};
};

#endif
