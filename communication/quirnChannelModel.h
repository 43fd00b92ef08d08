// The channel model of a reader object: one-port (one connection carries
// commands and the reader's own requests) or two-port (the application
// channel for commands, a reader channel that the reader opens to the host's
// listener for its requests).
#ifndef QUIRN_CHANNEL_MODEL_H
#define QUIRN_CHANNEL_MODEL_H

#include <cstdint>
#include <functional>

#include "quirnConnectionLock.h"

class QuirnStack;
class ZkProt;

class QuirnChannelModel {
public:
    virtual ~QuirnChannelModel() = default;

    // The stack that host connections and transceives use, and the stack that
    // the listener serves.
    virtual QuirnStack* hostStack() = 0;
    virtual QuirnStack* listenStack() = 0;
    // Log prefix: "1port" or "2port".
    virtual const char* name() const = 0;

    // The host stack's plug-in is connected and its port handle set: start.
    // 0, or the code of a start that failed; the connection has then ended
    // (plug-in removed, connection lock released) when this returns.
    virtual int32_t startHost() = 0;
    // Makes a running transceive return at once, and every transceive until
    // the next connection starts.
    virtual void interruptHost() = 0;
    // Ends the host connection; the reader has interrupted it and holds its
    // command order, so that no transceive is inside the plug-in and no
    // connect is half done. A model whose own threads end the connection
    // only asks them to and returns its end, which the reader waits for once
    // it has left its command order (an empty one when there is nothing to
    // wait for, or when called on one of those threads).
    virtual QuirnConnectionLock::Ending stopHost() = 0;

    // A listener has handed a connection over on the listen stack: start.
    virtual void startAccepted() = 0;
    // Ends a connection that a listener handed over, as stopHost() does but
    // outside the command order, since a reader-channel thread that is
    // waited for here may run a callback that commands.
    virtual QuirnConnectionLock::Ending stopAccepted() = 0;

    virtual int32_t transceive(const unsigned char* request, uint32_t length, unsigned char* answer,
                               uint32_t* answerLength) = 0;
    // The probe, checked: 0 when its answer is the first frame (see
    // QUIRN_CheckLine), else the code.
    virtual int32_t checkLine() = 0;
    // Ends waits and running connections (see terminate of the reader).
    virtual void terminate() = 0;
    // The host connection's line settings changed (a serial baud rate): what
    // went before on the line is no guide to it; it starts in step.
    virtual void lineChanged() = 0;
    virtual void setReceiveTimeout(int32_t milliseconds) = 0;
    virtual int32_t receiveTimeout() const = 0;
    // "SingleCh=Con", "AppCh=Con:RdrCh=Discon", ...
    virtual const char* connectState() const = 0;
    // Calls f for every frame buffer of the host connection that outlives an
    // exchange (the request sent, the answers received, those kept for
    // reuse), for checks that no exchange leaves a secret in one. Not while
    // a transceive runs.
    virtual void forEachFrame(const std::function<void(const ZkProt&)>& f) = 0;
};

#endif
