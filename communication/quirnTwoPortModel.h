// Two-port channel model: the application channel carries the host's
// commands and their responses on the calling thread; the reader opens a
// second connection to the host's listener for its own requests, served by
// the reader-channel thread. Both carry advanced frames.
#ifndef QUIRN_TWO_PORT_MODEL_H
#define QUIRN_TWO_PORT_MODEL_H

#include "quirnAppChannel2P.h"
#include "quirnChannelModel.h"
#include "quirnRdrChannel2P.h"
#include "quirnReceive.h"
#include "quirnStack.h"
#include "quirnTransmit.h"

class QuirnTwoPortModel : public QuirnChannelModel {
public:
    static constexpr int32_t kDefaultTimeoutMs = 5000;

    QuirnTwoPortModel();
    ~QuirnTwoPortModel() override;

    QuirnStack* hostStack() override { return &m_app; }
    QuirnStack* listenStack() override { return &m_rdr; }
    const char* name() const override { return "2port"; }
    int32_t startHost() override;
    void interruptHost() override { m_appReceive.terminate(); }
    QuirnConnectionLock::Ending stopHost() override;
    void startAccepted() override;
    QuirnConnectionLock::Ending stopAccepted() override;
    // A peer that closed the application channel ends the host connection
    // as a host disconnect would: this call answers -5012, later ones -5018.
    int32_t transceive(const unsigned char* request, uint32_t length, unsigned char* answer,
                       uint32_t* answerLength) override;
    void terminate() override;
    int32_t checkLine() override;
    void lineChanged() override { m_appChannel.reset(); }
    // The reader channel's heads wait as long as the application channel's
    // commands; the heads of the command under way keep the wait it started
    // with (the application channel sets its own per command).
    void setReceiveTimeout(int32_t milliseconds) override {
        m_appReceive.m_receiveTimeout = milliseconds;
        m_rdr.m_headWaitMs = milliseconds;
    }
    int32_t receiveTimeout() const override { return m_appReceive.m_receiveTimeout.load(); }
    const char* connectState() const override;
    void forEachFrame(const std::function<void(const ZkProt&)>& f) override { m_appChannel.forEachFrame(f); }

private:
    QuirnStack m_app;
    QuirnTransmit m_appTransmit{&m_app};
    QuirnReceive m_appReceive{&m_app};
    QuirnAppChannel2P m_appChannel{&m_app};
    QuirnStack m_rdr;
    QuirnTransmit m_rdrTransmit{&m_rdr};
    QuirnReceive m_rdrReceive{&m_rdr};
    QuirnRdrChannel2P m_rdrChannel{&m_rdr};
};

#endif
