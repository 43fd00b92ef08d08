// The abstract transport plug-in of a stack.
#ifndef QUIRN_PLUGIN_H
#define QUIRN_PLUGIN_H

#include <atomic>
#include <cstdint>

#include "quirnError.h"

class QuirnStack;

// Answer frames a plug-in that cuts frames out of a byte stream has given up
// since it was made (see ZkFrameSplitter::answersSpoiled): whole ones with a
// wrong CRC, and heads that never became whole.
struct QuirnLostAnswers {
    uint64_t spoiled = 0;
    uint64_t cut = 0;
};

// A returned text belongs to the plug-in and stays valid until the next call
// on it; callers copy it at once.
//
// pliReceive must deliver exactly one whole frame per successful call, or
// QUIRN_NO_DATA after a short wait of its own when none has arrived; -5012
// means the peer closed the connection. A plug-in whose wait is a poll() also
// polls the stack's wake descriptor (QuirnStack::wakeDescriptor) and returns
// QUIRN_NO_DATA at once when it becomes readable, so that terminate, stop and
// disconnect need not wait out the window. pliReceive and pliTransmit may run
// at the same time on two threads; transmits never overlap.
//
// A listener hands over a plug-in whose connection is already open: it builds
// the plug-in for the accepted connection and calls pliAccept, which returns
// the port handle.
class QuirnPlugin {
public:
    explicit QuirnPlugin(QuirnStack* stack) : m_stack(stack) {}
    virtual ~QuirnPlugin() = default;
    QuirnPlugin(const QuirnPlugin&) = delete;
    QuirnPlugin& operator=(const QuirnPlugin&) = delete;

    virtual const char* pliErrorText(int32_t code);
    virtual const char* pliLibraryVersion();
    virtual int32_t pliConnect(const char* connector) = 0;
    virtual int32_t pliAccept();
    virtual int32_t pliDisconnect(int32_t port) = 0;
    virtual int32_t pliTransmit(int32_t port, const unsigned char* bytes, uint32_t length) = 0;
    virtual int32_t pliReceive(int32_t port, unsigned char* buffer, uint32_t size) = 0;
    // A whole frame that has already arrived, without waiting; QUIRN_NO_DATA
    // when there is none. Used to drop what is left of an earlier command. A
    // plug-in that cannot tell without waiting answers QUIRN_NO_DATA.
    virtual int32_t pliReceivePending(int32_t port, unsigned char* buffer, uint32_t size);
    // A whole frame that is already on the line, in the plug-in or in the
    // transport below it (a device library's own buffer, the kernel's), read
    // with the shortest wait the transport allows; QUIRN_NO_DATA when there
    // is none. Asked only right before a request goes out, when everything
    // there is left from earlier commands, so it may give up the bytes of an
    // incomplete frame. The base answers as pliReceivePending: right for a
    // plug-in whose pending read already looks at the line.
    virtual int32_t pliReceiveLeftover(int32_t port, unsigned char* buffer, uint32_t size) {
        return pliReceivePending(port, buffer, size);
    }
    // The line is out of step and a barrier request goes out next: the bytes
    // of an incomplete frame held now can only be left of earlier answers.
    // Called on the command's thread, also while another thread is inside
    // pliReceive; a plug-in that reassembles frames itself gives those bytes
    // up at its next read, so that the barrier's answer does not wait behind
    // a broken frame head until it goes stale.
    virtual void pliHeldIsStale(int32_t port) { (void)port; }
    // The answer frames given up so far (see QuirnLostAnswers), read on any
    // thread. A plug-in that receives whole frames only loses none.
    virtual QuirnLostAnswers pliLostAnswers(int32_t port) const {
        (void)port;
        return {};
    }
    // As pliReceive, but waits no longer than timeoutMs (nor than its own
    // window), so that a caller with a deadline can receive itself.
    // QUIRN_ERR_NOT_IMPLEMENTED when the plug-in cannot bound its wait.
    virtual int32_t pliReceiveWithin(int32_t port, unsigned char* buffer, uint32_t size, int timeoutMs) {
        (void)port;
        (void)buffer;
        (void)size;
        (void)timeoutMs;
        return QUIRN_ERR_NOT_IMPLEMENTED;
    }
    // Whether pliReceiveWithin is served: a plug-in that serves it answers
    // true, so that a command may receive in place of a receiving thread.
    // Without it, a command never waits for that thread to let go of the
    // line: it could not read in its place anyway.
    virtual bool pliReceivesWithin() const { return false; }
    // As pliReceive, but waits no longer than timeoutMs (nor than its own
    // window): for a receive with a deadline, so that a receive timeout
    // lasts its own length, not the next multiple of the window. Unlike
    // pliReceiveWithin it does not offer the caller to receive in place of
    // a receiving thread, which a plug-in whose waits nothing can cut short
    // (a device library's) cannot serve. The base waits as pliReceive.
    virtual int32_t pliReceiveBounded(int32_t port, unsigned char* buffer, uint32_t size, int timeoutMs) {
        (void)timeoutMs;
        return pliReceive(port, buffer, size);
    }
    // The descriptor that becomes readable (or hangs up) when the next byte
    // arrives, given while the plug-in holds no byte of an incomplete frame;
    // -1 when it holds one or cannot tell. A receive without a time limit
    // then sleeps on it (and the stack's wake descriptor) between two calls
    // of pliReceive instead of asking again at the end of every window. Asked
    // on the receiving thread only, right after pliReceive gave QUIRN_NO_DATA.
    virtual int pliIdleDescriptor(int32_t port) {
        (void)port;
        return -1;
    }
    virtual int32_t pliPutParam(int32_t port, const char* name, const char* value);
    virtual int32_t pliGetParam(int32_t port, const char* name, char* buffer, uint32_t size);
    virtual int32_t pliLastError(int32_t port);

    int32_t m_type = QUIRN_PLUGIN_NONE;
    QuirnStack* m_stack;
    bool m_libraryLoaded = false;
    bool m_versionAccepted = false;
    std::atomic<int32_t> m_lastError{0};
};

#endif
