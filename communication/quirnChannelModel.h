// The channel model of a reader object: one-port (one connection carries
// commands and the reader's own requests) or two-port (the application
// channel for commands, a reader channel that the reader opens to the host's
// listener for its requests).
#ifndef QUIRN_CHANNEL_MODEL_H
#define QUIRN_CHANNEL_MODEL_H

#include <cstdint>

class QuirnStack;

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
    virtual void startHost() = 0;
    // Makes a running transceive return at once, and every transceive until
    // the next connection starts.
    virtual void interruptHost() = 0;
    // Ends the host connection. The reader has interrupted it first; when
    // hostEndsOnChannelThread() is false the reader also holds its command
    // order, so that no transceive is inside the plug-in.
    virtual void stopHost() = 0;
    // True when the host connection is ended by the model's own threads, which
    // stopHost() waits for (except when called on one of them: then it only
    // asks them to end it, after the running callback has returned).
    virtual bool hostEndsOnChannelThread() const = 0;

    // A listener has handed a connection over on the listen stack: start.
    virtual void startAccepted() = 0;
    // Ends a connection that a listener handed over (waits for the channel
    // thread, unless called on it).
    virtual void stopAccepted() = 0;

    virtual int32_t transceive(const unsigned char* request, uint32_t length, unsigned char* answer,
                               uint32_t* answerLength) = 0;
    // Ends waits and running connections (see terminate of the reader).
    virtual void terminate() = 0;
    virtual void setReceiveTimeout(int32_t milliseconds) = 0;
    virtual int32_t receiveTimeout() const = 0;
    // "SingleCh=Con", "AppCh=Con:RdrCh=Discon", ...
    virtual const char* connectState() const = 0;
};

#endif
