// The reader object: construction and destruction, host connections,
// transceive, terminate, plug-in and listener creation, listener mode, and
// the events its stacks report. Serial detection is in quirnReaderDetect.cpp.
#include "quirnReader.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "quirnLogger.h"
#include "quirnOnePortModel.h"
#include "quirnTransports.h"
#include "quirnTwoPortModel.h"
#include "zkParameter.h"

// Both macros take a chain of stream parts, such as "a" << n, and use m_logger, so they work only
// inside members of the reader.
#define READER_LOG(message) QUIRN_LOG(m_logger.get(), QuirnLogger::kLogReader, message)
#define READER_ERROR(message) QUIRN_LOG_ERROR(m_logger.get(), QuirnLogger::kLogReader, message)

namespace {
// Length the request callback finds in its length argument on entry. The callback has to overwrite
// it with the length of its answer, since the value found there afterwards is used as that length.
constexpr uint32_t kAnswerRoom = 32760;
}  // namespace

// Handles run from 1 to 0x0FFFFFFF, so they are positive as int32_t. The counter itself keeps
// running and only the result is masked: when it reaches 0x10000000 the masked value would be 0,
// so it steps on to 0x10000001 and hands out 1 again.
int32_t QuirnReader::nextReaderHandle() {
    static std::mutex mutex;
    static uint32_t current = 0;
    std::lock_guard<std::mutex> lock(mutex);
    ++current;
    // The masked value 0 is never handed out.
    if ((current & 0x0FFFFFFFu) == 0) ++current;
    return static_cast<int32_t>(current & 0x0FFFFFFFu);
}

QuirnReader::QuirnReader(int32_t mode, const char* connector)
    : m_mode(mode), m_readerHandle(nextReaderHandle()), m_logger(new QuirnLogger(m_readerHandle)) {
    READER_LOG(" QUIRN Version: " << Quirn::versionText() << " - Creating module ...");
    if (isOnePort())
        m_model.reset(new QuirnOnePortModel());
    else
        m_model.reset(new QuirnTwoPortModel());
    // The stacks keep plain pointers to this object and its logger, so neither may go before the
    // model. Where one stack serves both roles, the second pass just repeats the same assignments.
    for (QuirnStack* s : {hostStack(), listenStack()}) {
        s->m_readerHandle = m_readerHandle;
        s->m_events = this;
        s->m_logger = m_logger.get();
    }
    // A null connector leaves the text the stack already has, which is also the one logged below.
    if (connector != nullptr) hostStack()->setConnector(connector);
    READER_LOG("... " << m_model->name() << " module created - frameType="
                      << ZkProt::generationToString(hostStack()->m_generation)
                      << " connector=" << hostStack()->connector());
}

// The order matters: waits and running commands are ended first, then the listener, so that no new
// connection comes in while the host's own is closed. The logger goes last because the model's
// stacks log through a plain pointer to it.
QuirnReader::~QuirnReader() {
    READER_LOG("Deleting module ...");
    terminate();
    stopListener();
    disconnectByHost();
    m_model.reset();
    READER_LOG("... Module deleted");
    m_logger.reset();
}

// Builds the text only when error logging is on. It does not touch m_lastError; callers set that
// themselves.
void QuirnReader::errorLine(QuirnStack* stack, int32_t code) {
    QuirnLogger* logger = m_logger.get();
    if (logger != nullptr && logger->isLogErrorOn(QuirnLogger::kLogReader)) {
        const std::string text = stack->errorText(code);
        READER_ERROR(text);
    }
}

int32_t QuirnReader::connectByHost(const char* connector) {
    QuirnTicketLock::Guard order(m_commands);
    return connectLocked(connector);
}

// The caller must hold the command order. The steps are: take the connection lock, create the
// plug-in, connect, start the model. A failure before the model starts undoes here what was done
// so far, so that a later connect finds the lock free.
int32_t QuirnReader::connectLocked(const char* connector) {
    QuirnStack* stack = hostStack();
    m_lastError = 0;
    // Does not wait: while another connection holds the lock, or is still being ended, the connect
    // fails at once.
    if (!stack->m_connectionLock.tryTake()) {
        m_lastError = QUIRN_ERR_CONNECT_FAILED;
        errorLine(stack, QUIRN_ERR_CONNECT_FAILED);
        return QUIRN_ERR_CONNECT_FAILED;
    }
    const int32_t created = createPlugin(stack, connector);
    m_lastError = created;
    if (created != 0) {
        errorLine(stack, created);
        stack->m_connectionLock.release();
        return created;
    }
    const std::string text = stack->connector();
    READER_LOG(m_model->name() << (isOnePort() ? " connect: " : " app channel connect: ") << text);
    // A result of 0 or more is the port handle of the new connection, a negative one the error
    // code.
    const int32_t r = stack->m_plugin->pliConnect(text.c_str());
    if (r < 0) {
        m_lastError = r;
        errorLine(stack, r);
        // The plug-in goes while the lock is still held; once the lock is free, another connection
        // may put its own plug-in into the stack.
        stack->removePlugin();
        stack->m_connectionLock.release();
        return r;
    }
    stack->m_portHandle = r;
    // Gives the connection a new number, by which transceive recognises requests meant for an
    // earlier one.
    m_connectionSerial.fetch_add(1);
    const int32_t started = m_model->startHost();
    if (started != 0) {
        // The model has ended the connection already.
        m_lastError = started;
        errorLine(stack, started);
        return started;
    }
    return 0;
}

void QuirnReader::disconnectByHost() {
    READER_LOG((isOnePort() ? "Shutdown bi-dir connection by host ..." : "Disconnect uni-dir app channel by host ..."));
    endWaits(QUIRN_ERR_DETECTION_FAILED);
    // Called before queueing for the command order, because a transceive holds that order for its
    // whole wait. Asked for only after the guard, the interruption could not come until that
    // command had finished by itself.
    m_model->interruptHost();
    // In the command order, so that a connect is never half done here; the
    // wait for channel threads ending the connection comes after it, since
    // their callbacks may command.
    QuirnConnectionLock::Ending ending;
    bool connected = false;
    {
        QuirnTicketLock::Guard order(m_commands);
        QuirnStack* stack = hostStack();
        // Read before stopHost changes the state; it decides only whether the closing log line is
        // written. The stop itself runs in either case.
        connected = stack->m_connectionLock.isHeld() && stack->m_portHandle.load() >= 0;
        ending = m_model->stopHost();
    }
    ending.wait();
    if (connected)
        READER_LOG((isOnePort() ? "... bi-dir disconnected by host" : "... uni-dir app channel disconnected by host"));
}

// True means the command must not go on; the last error is then set and logged, and the caller
// only returns the code. The caller holds the command order, so no other command can connect or
// disconnect between this test and its own work.
bool QuirnReader::refuseUnconnected(QuirnStack* stack) {
    // A connection whose port is already gone is being ended by its channel
    // thread: as good as not connected.
    if (stack->m_connectionLock.isHeld() && stack->m_portHandle.load() >= 0) return false;
    m_lastError = QUIRN_ERR_NOT_CONNECTED;
    errorLine(stack, QUIRN_ERR_NOT_CONNECTED);
    return true;
}

// Sends one request and waits for its answer, holding the command order throughout, so requests of
// several threads go out one after another. A connection of 0 accepts whatever is connected now.
// Any other value must equal the current number: a request taken under 3 is refused once a new
// connection has made it 4.
int32_t QuirnReader::transceive(const unsigned char* request, uint32_t length, unsigned char* answer,
                                uint32_t* answerLength, const ZkSecrets* secrets, ZkSecretMarks* answerMarks,
                                uint64_t connection) {
    QuirnStack* stack = hostStack();
    QuirnTicketLock::Guard order(m_commands);
    // Cleared before the first refusal can return, so that after any error the caller holds no
    // marks of an earlier answer.
    if (answerMarks != nullptr) answerMarks->clear();
    if (refuseUnconnected(stack)) return QUIRN_ERR_NOT_CONNECTED;
    // Bytes taken for one reader never reach another that was accepted or
    // connected while the request waited for its turn.
    if (connection != 0 && connection != m_connectionSerial.load()) {
        m_lastError = QUIRN_ERR_NOT_CONNECTED;
        READER_ERROR("Request for a connection that has ended: not sent");
        return QUIRN_ERR_NOT_CONNECTED;
    }
    stack->m_handedMarks.clear();
    // Noted under the command order: the request's marks apply to its own
    // frame; its answer's join those the line keeps once the channel sends
    // it, after its drain and barrier, and stay while its answers may come.
    // A receive without a request takes a further answer of the request
    // before, whose marks it adds to.
    const bool sending = request != nullptr && length != 0;
    // Three cases: a request with bytes is noted with the given secrets, or with those looked up
    // from its own bytes, plus its first byte. Without a request, given secrets are noted with -1
    // in place of that byte. With neither, nothing is noted and the earlier marks stand.
    if (sending)
        stack->noteRequest(secrets != nullptr ? *secrets : ZkProt::tableSecrets(request, length), request[0]);
    else if (secrets != nullptr)
        stack->noteRequest(*secrets, -1);
    READER_LOG(m_model->name() << " transceive >> " << length << " bytes");
    const int32_t r = m_model->transceive(request, length, answer, answerLength);
    m_lastError = r;
    if (r != 0) {
        errorLine(stack, r);
        return r;
    }
    READER_LOG(m_model->name() << " transceive << " << *answerLength << " bytes");
    // Marks are handed over only after success, and the stack's copy is cleared so that they
    // cannot be taken for those of a later answer.
    if (answerMarks != nullptr) *answerMarks = stack->m_handedMarks;
    stack->m_handedMarks.clear();
    return 0;
}

// Follows the same rules as transceive but carries no connection number, so it checks whatever
// connection is up when its turn comes.
int32_t QuirnReader::checkLine() {
    QuirnStack* stack = hostStack();
    QuirnTicketLock::Guard order(m_commands);
    if (refuseUnconnected(stack)) return QUIRN_ERR_NOT_CONNECTED;
    READER_LOG(m_model->name() << " check line");
    const int32_t r = m_model->checkLine();
    m_lastError = r;
    if (r != 0) errorLine(stack, r);
    return r;
}

// Takes no command order, so it can reach a command that is still running. The flag is set before
// the waits are ended; from then on connectionAccepted turns new connections away.
void QuirnReader::terminate() {
    READER_LOG("TERMINATE");
    m_terminate = true;
    endWaits(QUIRN_ERR_TERMINATED);
    m_model->terminate();
}

// Raises the count and stores the reason under one lock, so that a woken pause reads both
// together. Counting, instead of setting a flag, means nothing has to be reset before the next
// wait.
void QuirnReader::endWaits(int32_t code) {
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        ++m_waitEnds;
        m_waitEndCode = code;
    }
    m_waitEnded.notify_all();
}

// To be read before the work that will later call pause; the value marks the point from which an
// end counts.
uint64_t QuirnReader::waitEnds() {
    std::lock_guard<std::mutex> lock(m_waitMutex);
    return m_waitEnds;
}

// Returns 0 when the time has passed undisturbed, otherwise the code of the latest end. An end
// that came before the call is not lost: with 4 read earlier and terminate having raised the count
// to 5, pause returns QUIRN_ERR_TERMINATED without waiting. Zero or negative milliseconds only ask
// whether an end has come.
int32_t QuirnReader::pause(int32_t milliseconds, uint64_t ends) {
    std::unique_lock<std::mutex> lock(m_waitMutex);
    const auto ended = [&] { return m_waitEnds != ends; };
    if (milliseconds > 0) m_waitEnded.wait_for(lock, std::chrono::milliseconds(milliseconds), ended);
    return ended() ? m_waitEndCode : 0;
}

void QuirnReader::setReceiveTimeout(int32_t milliseconds) {
    READER_LOG("Set receive timeout " << milliseconds << " msec");
    m_model->setReceiveTimeout(milliseconds);
}

int32_t QuirnReader::getReceiveTimeout() const { return m_model->receiveTimeout(); }

const char* QuirnReader::getConnectState() const { return m_model->connectState(); }

std::string QuirnReader::getConnector() const { return m_model->hostStack()->connector(); }

std::string QuirnReader::stackConnector() const { return m_model->hostStack()->connector(); }

void QuirnReader::setStackConnector(const std::string& connector) { hostStack()->setConnector(connector); }

unsigned char QuirnReader::stackFrameType() const { return m_model->hostStack()->m_generation; }

// Both stacks are set, so that host commands and accepted connections use the same generation;
// stackFrameType can therefore read the host stack alone.
void QuirnReader::setStackFrameType(unsigned char generation) {
    hostStack()->m_generation = generation;
    listenStack()->m_generation = generation;
}

int32_t QuirnReader::portHandle() const { return m_model->hostStack()->m_portHandle.load(); }

std::string QuirnReader::getLastErrorText() { return hostStack()->errorText(m_lastError.load()); }

void QuirnReader::setAppLoggingFilename(const char* path) { m_logger->setAppLogFilePath(path); }

void QuirnReader::setAppLoggingUdpDest(const char* address, int32_t port) { m_logger->setAppLogUdpDest(address, port); }

void QuirnReader::setAppLoggingCallback(void* context, QuirnAppLogCallbackFn callback) {
    m_logger->setAppLogCallback(context, callback);
}

// Formats the line once and writes it to both the reader's log and the application's, so the two
// carry the same time. A null text gives a line with an empty message.
void QuirnReader::appendLogMessage(const char* text) {
    try {
        std::ostringstream header;
        header << " APP" << m_readerHandle << " TID=" << std::this_thread::get_id();
        const std::string line = m_logger->toLineString(m_logger->currentLogTime(), header.str(), text != nullptr ? text : "");
        m_logger->writeLogLine(line);
        m_logger->writeAppLogLine(line);
    } catch (...) {
        // Logging never disturbs the caller.
    }
}

void QuirnReader::initCallbacks() {
    setReaderConnectedCallbacks(nullptr, nullptr, nullptr);
    setReaderRequestCallback(nullptr, nullptr);
    setDetectSerialCallback(nullptr, nullptr);
    setReaderAcceptedCallback(nullptr, nullptr);
    setConnectionEndedCallback(nullptr, nullptr);
}

int32_t QuirnReader::createPlugin(QuirnStack* stack, const char* connector) {
    // Stored before the transport is looked up, so the new text stays in the stack even when no
    // plug-in can be made for it. Null means connecting again with the text already there.
    if (connector != nullptr) stack->setConnector(connector);
    stack->clearPluginError();
    QuirnTransport transport;
    const std::string text = stack->connector();
    // A transport that can only listen has no plug-in factory and counts as an invalid type here,
    // just like an unknown one.
    if (!QuirnTransports::findForConnector(text.c_str(), transport) || transport.createPlugin == nullptr)
        return QUIRN_ERR_INVALID_PLUGIN_TYPE;
    std::unique_ptr<QuirnPlugin> plugin = transport.createPlugin(stack);
    if (!plugin) return QUIRN_ERR_CREATE;
    stack->setPlugin(std::move(plugin));
    return 0;
}

// Applies the name and value pairs in text one by one and returns how many were taken, or the code
// of the first one refused. Pairs before the refused one stay in force: if the second of three
// fails, the first is set and the third is never tried. The command order is taken before the
// transmit mutex.
int32_t QuirnReader::paramPlugin(QuirnStack* stack, const char* text) {
    if (text == nullptr) return 0;
    QuirnTicketLock::Guard order(m_commands);
    int32_t count = 0;
    int32_t failed = 0;
    {
        // A one-port connection that the reader closes is ended by its own
        // thread, which removes the plug-in under the transmit mutex.
        std::lock_guard<std::mutex> pluginLock(stack->m_transmitter->m_mutex);
        // Tested under the mutex, which is then kept for the whole loop; otherwise the plug-in
        // could be removed between this test and its use.
        if (!stack->m_plugin) return QUIRN_ERR_NOT_CONNECTED;
        const char* p = text;
        std::string tag, value;
        do {
            p = ZkParameter::parseSection(p, tag, value, ':', true);
            const int32_t r = stack->m_plugin->pliPutParam(stack->m_portHandle.load(), tag.c_str(), value.c_str());
            m_lastError = r;
            if (r < 0) {
                failed = r;
                break;
            }
            ++count;
        } while (p != nullptr);
    }
    if (failed < 0) {
        errorLine(stack, failed);
        return failed;
    }
    // Serial detection changes the baud rate between its probes: nothing
    // from before is awaited at the new settings.
    if (stack == m_model->hostStack()) m_model->lineChanged();
    return count;
}

int32_t QuirnReader::createListener(QuirnStack* stack, const char* text) {
    if (text == nullptr) return QUIRN_ERR_LISTENER_PARAMETER;
    // A stack has at most one listener. A second start is refused here and leaves the running one
    // untouched.
    if (stack->m_listener) return QUIRN_ERR_LISTENER_RUNNING;
    QuirnTransport transport;
    if (!QuirnTransports::findForConnector(text, transport) || transport.createListener == nullptr)
        return QUIRN_ERR_INVALID_LISTENER_TYPE;
    stack->m_listener = transport.createListener(stack);
    return stack->m_listener ? 0 : QUIRN_ERR_CREATE;
}

// ---------------------------------------------------------------- listener mode

int32_t QuirnReader::startListener(const char* text) {
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    m_lastError = 0;
    QuirnStack* stack = listenStack();
    const int32_t created = createListener(stack, text);
    if (created != 0) {
        m_lastError = created;
        errorLine(stack, created);
        return created;
    }
    READER_LOG(m_model->name() << (isOnePort() ? " listen: " : " reader channel listen: ") << text);
    const int32_t r = stack->m_listener->start(text);
    m_lastError = r;
    if (r < 0) {
        errorLine(stack, r);
        // Without this the listener that failed to start would stay in the stack, and every later
        // start would be refused as already running.
        stack->removeListener();
        return r;
    }
    return 0;
}

// Also works without a listener, and then only ends an accepted connection. It holds the listener
// mutex but not the command order: a one-port hand-over needs that order, and the listener's stop
// waits for the hand-over, so holding it here would block both.
int32_t QuirnReader::stopListener() {
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    QuirnStack* stack = listenStack();
    READER_LOG((isOnePort() ? "Shutdown 1port connection and listener ..."
                            : "Shutdown 2port reader channel connection and listener ..."));
    // The listener goes first, so that no new connection is handed over while
    // the live one is being stopped: its stop waits for a hand-over under
    // way. Only then is it certain what the listener handed over, and that
    // connection is ended; the host's own connection of a one-port reader
    // stays (the model tells the two apart itself).
    QuirnListener* listener = stack->m_listener.get();
    if (listener != nullptr) listener->stop();
    m_model->stopAccepted().wait();
    stack->removeListener();
    READER_LOG((isOnePort() ? "... 1port listener stopped" : "... 2port reader channel listener stopped"));
    return 0;
}

// ---------------------------------------------------------------- stack events

int32_t QuirnReader::connectionAccepted(QuirnStack* stack, std::unique_ptr<QuirnPlugin> plugin, int32_t portHandle,
                                        const std::string& peer) {
    if (m_terminate.load()) {
        READER_LOG("Terminating: connection request canceled");
        return QUIRN_ERR_TERMINATING;
    }
    if (!plugin || portHandle < 0) return QUIRN_ERR_NULL_POINTER;
    // In one-port mode the listener serves the host stack, where commands run.
    std::unique_ptr<QuirnTicketLock::Guard> order;
    if (stack == hostStack()) order.reset(new QuirnTicketLock::Guard(m_commands));
    READER_LOG(m_model->name() << (isOnePort() ? " accept: " : " reader channel accept: ") << peer);
    stack->clearPluginError();
    // A plug-in type of 0 is recorded as -1.
    stack->m_acceptedPluginType = plugin->m_type != 0 ? plugin->m_type : -1;
    stack->setPlugin(std::move(plugin));
    // Must be stored before startAccepted, since connectedByReader reads it to tell the
    // application who has connected.
    stack->m_acceptedPeer = peer;
    stack->m_portHandle = portHandle;
    // Only host-stack connections are numbered, because transceive compares the number for that
    // stack alone.
    if (order) m_connectionSerial.fetch_add(1);
    // Still in the command order: the host's commands reach this connection
    // only once the application has heard of it.
    if (order) {
        m_acceptedSlot.invoke([&](const ZkCallback<QUIRN_ReaderAcceptedCallback>& target) {
            target.function(stack->m_readerHandle.load(), target.context);
        });
    }
    m_model->startAccepted();
    return 0;
}

// Passes the request's payload to the application and builds the answer frame from what it
// returns. The result is 0 only when answer holds a frame to send; the channel thread sends
// nothing on -1.
int32_t QuirnReader::readerRequest(QuirnStack* stack, const ZkProt* request, ZkProt* answer) {
    QuirnLogger* logger = m_logger.get();
    unsigned int requestLength = 0;
    const unsigned char* requestPayload = request->payload(requestLength);
    QUIRN_LOG(logger, QuirnLogger::kLogReader, "Reader request << " << requestLength << " bytes");
    int32_t result = -1;
    const bool called = m_requestSlot.invoke([&](const ZkCallback<QUIRN_ReaderRequestCallback>& target) {
        const unsigned char* answerPayload = nullptr;
        uint32_t answerLength = kAnswerRoom;
        QUIRN_LOG(logger, QuirnLogger::kLogReader, "Enter reader-request-CALLBACK");
        const int32_t r = target.function(stack->m_readerHandle.load(), target.context, requestPayload, requestLength,
                                          &answerPayload, &answerLength);
        QUIRN_LOG(logger, QuirnLogger::kLogReader, "Returned from reader-request-CALLBACK");
        // Any one of the three means no answer: a result other than 0, a null pointer or a length
        // of 0.
        if (r != 0 || answerPayload == nullptr || answerLength == 0) {
            QUIRN_LOG(logger, QuirnLogger::kLogReader, "Reader request >> no app response");
            return;
        }
        QUIRN_LOG(logger, QuirnLogger::kLogReader, "Reader request >> " << answerLength << " bytes");
        unsigned char generation = request->generation();
        // The answer goes out in the generation of the request, except that a standard request is
        // answered with an advanced frame.
        if (generation == ZkProt::kGenStandard) generation = ZkProt::kGenAdvanced;
        if (!answer->setPayload(answerPayload, answerLength, generation, ZkProt::kDirResponse, stack->m_busAddress)) {
            QUIRN_LOG_ERROR(logger, QuirnLogger::kLogReader, "Reader request: response length error >> no response");
            return;
        }
        result = 0;
    });
    if (!called) QUIRN_LOG_ERROR(logger, QuirnLogger::kLogReader, "Reader request: no app callback >> no response");
    return result;
}

void QuirnReader::connectedByReader(QuirnStack* stack) {
    // Copied so that the text passed below stays valid for the whole callback, even if the stack's
    // peer changes meanwhile. The pointer is good only until the callback returns.
    const std::string peer = stack->m_acceptedPeer;
    m_connectedSlot.invoke([&](const ConnectedTarget& target) {
        // The slot holds two functions, so it can be in use for the disconnect alone; each is
        // tested before it is called.
        if (target.connected == nullptr) return;
        READER_LOG("Enter connected-by-reader-CALLBACK");
        target.connected(stack->m_readerHandle.load(), target.context, peer.c_str());
        READER_LOG("Returned from connected-by-reader-CALLBACK");
    });
}

void QuirnReader::disconnectedByReader(QuirnStack* stack) {
    m_connectedSlot.invoke([&](const ConnectedTarget& target) {
        if (target.disconnected == nullptr) return;
        READER_LOG("Enter disconnected-by-reader-CALLBACK");
        target.disconnected(stack->m_readerHandle.load(), target.context);
        READER_LOG("Returned from disconnected-by-reader-CALLBACK");
    });
}

void QuirnReader::setReaderRequestCallback(void* context, QUIRN_ReaderRequestCallback callback) {
    m_requestSlot.set({callback, context});
}

void QuirnReader::setReaderAcceptedCallback(void* context, QUIRN_ReaderAcceptedCallback accepted) {
    m_acceptedSlot.set({accepted, context});
}

// Reports only connections on the host stack. The end of a two-port reader channel is reported
// through disconnectedByReader instead.
void QuirnReader::connectionEndedByReader(QuirnStack* stack) {
    if (stack != hostStack()) return;
    m_endedSlot.invoke([&](const ZkCallback<QUIRN_ReaderDisconnectedCallback>& target) {
        target.function(stack->m_readerHandle.load(), target.context);
    });
}

void QuirnReader::setConnectionEndedCallback(void* context, QUIRN_ReaderDisconnectedCallback ended) {
    m_endedSlot.set({ended, context});
}

// The two functions share one slot and one context and are replaced together: passing null for one
// drops it rather than keeping the earlier one.
void QuirnReader::setReaderConnectedCallbacks(void* context, QUIRN_ReaderConnectedCallback connected,
                                              QUIRN_ReaderDisconnectedCallback disconnected) {
    m_connectedSlot.set({connected, disconnected, context});
}

void QuirnReader::setDetectSerialCallback(void* context, QuirnDetectSerialCallback callback) {
    m_detectSlot.set({callback, context});
}
