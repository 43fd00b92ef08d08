// The reader module: a facade that logs each call, forwards it to the
// reader base and returns its result. Construction, destruction and connect
// carry logic of their own.
#include "ReaderModule.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "HexConvert.h"
#include "IntRdrBase.h"
#include "KelmErrorCode.h"
#include "LibInfo.h"

namespace KELM {

namespace {

using Internal::ReaderBase;
using Lock = std::lock_guard<std::recursive_mutex>;

constexpr int kReaderBusy = -106;

// A payload parsed from an application's hex text for a log line: on the
// heap, since it is large; the payload wipes itself when freed, since it may
// hold keys.
class ParsedPayload {
public:
    explicit ParsedPayload(const std::string& text) : m_payload(std::make_unique<ZkPayl>()) {
        m_valid = m_payload->fromString(text);
    }
    ParsedPayload(const ParsedPayload&) = delete;
    ParsedPayload& operator=(const ParsedPayload&) = delete;
    bool valid() const { return m_valid; }
    const ZkPayl& payload() const { return *m_payload; }

private:
    std::unique_ptr<ZkPayl> m_payload;
    bool m_valid = false;
};

// Payload text for a log line, secret bytes (by the byte table or marks)
// shown as "##"; a text that does not parse as a payload is given by its
// length only.
std::string maskedPayloadText(const std::string& text, const ZkSecretMarks* marks = nullptr) {
    const ParsedPayload parsed(text);
    if (!parsed.valid()) return "<" + std::to_string(text.size()) + " characters, not a payload>";
    std::string masked;
    parsed.payload().toString(masked, 0, marks);
    return masked;
}

// The secret bytes of the answer to a request given as text, as the byte
// table knows them (the passwords of an EPC Reserved-bank read).
ZkSecretMarks answerSecretsOf(const std::string& request) {
    const ParsedPayload parsed(request);
    if (!parsed.valid()) return ZkSecretMarks();
    const ZkPayl& p = parsed.payload();
    return ZkProt::tableSecrets(p.m_data, p.m_length).answer;
}

std::string hexText(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%x", static_cast<unsigned int>(value));
    return buffer;
}

}  // namespace

ReaderModule::ReaderModule(RequestMode mode) {
    base = new ReaderBase(mode);
    ReaderBase* const reader = base;
    async.reader = reader;
    brm.reader = reader;
    tagEvent.reader = reader;
    hm.reader = reader;
    config.reader = reader;
    clock.reader = reader;
    rf.reader = reader;
    io.reader = reader;
    log.reader = reader;
    diagnostic.reader = reader;
    smartCard.reader = reader;
    keyManagement.reader = reader;
    KELM_CORE_LOG_ENTRY(reader, "KELM Version: " << Utility::LibInfo::libVersion()
                                                 << " - Reader module created: RequestMode="
                                                 << (mode == UniDirectional ? "Uni-Directional" : "Bi-Directional"));
}

ReaderModule::~ReaderModule() {
    KELM_CORE_LOG_ENTRY(base, "Deleting reader module ...");
    delete base;  // waits for calls of other threads still inside
}

RequestMode ReaderModule::requestMode() const { return base->getRequestMode(); }

int ReaderModule::setReaderType(uint32_t readerType) {
    const ReaderBase::CallScope scope(*base);
    KELM_CORE_LOG_ENTRY(base, "New reader type " << readerType << " " << ReaderType::toString(readerType));
    return base->setReaderType(readerType);
}

uint32_t ReaderModule::readerType() const {
    const ReaderBase::CallScope scope(*base);
    const uint32_t type = base->getReaderType();
    KELM_CORE_LOG_ENTRY(base, "Current reader type " << type << " " << ReaderType::toString(type));
    return type;
}

int ReaderModule::connect(const Connector& connector) {
    const ReaderBase::CallScope scope(*base);
    // The whole sequence is one command: no other thread's command comes
    // between the connection and its reader-information read. That read is
    // not followed by the line check: a reader that knows no probe (a boot
    // loader after a firmware reset) must still be connected, and every
    // probe of the line to it would go unanswered. A new connection starts
    // in step; a repeat in the read is reported by the next check.
    const Lock lock(base->commandLock());
    KELM_CORE_LOG_ENTRY(base, "connector=" << connector.connectorToString());
    // A disconnect or terminate from now on ends the post-connect delay.
    const ReaderBase::ConnectionEnds ends = base->connectionEnds();
    const int r = base->connect(connector);
    if (r != 0) {
        KELM_CORE_LOG_ERROR(base);
        return r;
    }
    KELM_CORE_LOG_RESULT(base, "Connected");

    const int delay = connector.postConnectDelay;
    if (delay > 0) {
        KELM_CORE_LOG_RESULT(base, "Post connect delay " << delay << " msec");
        // Commands of other threads wait for the delay: a disconnect or
        // terminate ends it and the connect with it.
        const int ended = base->waitPostConnectDelay(delay, ends);
        if (ended != 0) {
            KELM_CORE_LOG_ERROR(base);
            base->disconnectWithoutError();
            return ended;
        }
    }

    int i;
    if (connector.readerInfoMode == 0) {
        KELM_CORE_LOG_RESULT(base, "No reader info read");
        return 0;
    } else if (connector.readerInfoMode == 1) {
        i = base->readReaderInfo(false);
        if (i == 0) {
            KELM_CORE_LOG_RESULT(base, "Got minimum reader info");
            return 0;
        }
    } else {
        i = base->readReaderInfo(true);
        if (i == 0) {
            KELM_CORE_LOG_RESULT(base, "Got entire reader info");
            return 0;
        }
    }

    // The reader closed the connection during the read: it serves another host.
    if (base->isDisconnectByPeerError()) {
        base->setLastResult(kReaderBusy);
        i = kReaderBusy;
    }
    KELM_CORE_LOG_ERROR(base);
    base->disconnectWithoutError();
    return i;
}

int ReaderModule::reconnect() {
    const ReaderBase::CallScope scope(*base);
    KELM_CORE_LOG_ENTRY(base, "connector=" << base->currentConnector().connectorToString());
    const int r = base->reconnect();
    if (r != 0)
        KELM_CORE_LOG_ERROR(base);
    else
        KELM_CORE_LOG_RESULT(base, "Re-Connected");
    return r;
}

int ReaderModule::disconnect() {
    const ReaderBase::CallScope scope(*base);
    KELM_CORE_LOG_ENTRY(base, "");
    const int r = base->disconnect();
    if (r != 0)
        KELM_CORE_LOG_ERROR(base);
    else
        KELM_CORE_LOG_RESULT(base, "OK");
    return r;
}

bool ReaderModule::isConnected() const {
    const ReaderBase::CallScope scope(*base);
    const bool connected = base->isConnected();
    KELM_CORE_LOG_ENTRY(base, "Return " << (connected ? 1 : 0));
    return connected;
}

Connector ReaderModule::currentConnector() const {
    const ReaderBase::CallScope scope(*base);
    Connector connector = base->currentConnector();
    KELM_CORE_LOG_ENTRY(base, "Return current connector=" << connector.connectorToString());
    return connector;
}

int ReaderModule::setReceiveTimeout(int milliseconds) {
    const ReaderBase::CallScope scope(*base);
    KELM_CORE_LOG_ENTRY(base, "timeout=" << milliseconds);
    return base->setReceiveTimeout(milliseconds);
}

int ReaderModule::receiveTimeout() {
    const ReaderBase::CallScope scope(*base);
    const int timeout = base->receiveTimeout();
    KELM_CORE_LOG_ENTRY(base, "Return " << timeout);
    return timeout;
}

int ReaderModule::transceive(const std::vector<unsigned char>& request, std::vector<unsigned char>& response) {
    ReaderBase::Operation operation(*base);
    KELM_CORE_LOG_ENTRY(base, "ReqSize=" << request.size());
    const int r = operation.result(base->transceive(request, response));
    if (r != 0)
        KELM_CORE_LOG_ERROR(base);
    else
        KELM_CORE_LOG_RESULT(base, "OK: RspSize=" << response.size());
    return r;
}

int ReaderModule::transceive(const std::string& request, std::string& response) {
    ReaderBase::Operation operation(*base);
    KELM_CORE_LOG_ENTRY(base, "ReqPaylString=" << maskedPayloadText(request));
    const int r = operation.result(base->transceive(request, response));
    if (r != 0)
        KELM_CORE_LOG_ERROR(base);
    else
        KELM_CORE_LOG_RESULT(base, "OK: RspPaylString=" << [&] {
            // Masked by what the request asks for and by the marks the
            // communication library logged the answer with, which tell
            // also when it was another request's.
            ZkSecretMarks marks = answerSecretsOf(request);
            marks.add(base->getPlBuf().answerSecrets);
            return maskedPayloadText(response, &marks);
        }());
    return r;
}

int ReaderModule::checkLine() {
    const ReaderBase::CallScope scope(*base);
    KELM_CORE_LOG_ENTRY(base, "");
    const int r = base->checkLine();
    if (r != 0)
        KELM_CORE_LOG_ERROR(base);
    else
        KELM_CORE_LOG_RESULT(base, "OK");
    return r;
}

void ReaderModule::terminate() {
    const ReaderBase::CallScope scope(*base);
    KELM_CORE_LOG_ENTRY(base, "");
    base->terminate();
}

int ReaderModule::readReaderIdentification() {
    ReaderBase::Operation operation(*base);
    KELM_CORE_LOG_ENTRY(base, "");
    return operation.result(base->readReaderId());
}

ReaderIdentification ReaderModule::identification() const {
    const ReaderBase::CallScope scope(*base);
    return base->readerId();
}

int ReaderModule::readReaderInfo() {
    ReaderBase::Operation operation(*base);
    KELM_CORE_LOG_ENTRY(base, "");
    return operation.result(base->readReaderInfo(true));
}

ReaderInfo ReaderModule::info() const {
    const ReaderBase::CallScope scope(*base);
    return base->readerInfo();
}

int ReaderModule::hardReset() {
    ReaderBase::Operation operation(*base);
    KELM_CORE_LOG_ENTRY(base, "");
    return operation.result(base->hardReset());
}

int ReaderModule::softReset() {
    ReaderBase::Operation operation(*base);
    KELM_CORE_LOG_ENTRY(base, "");
    return operation.result(base->rfControllerReset());
}

Internal::IReaderPrivate* ReaderModule::privateInterface() { return base; }

int ReaderModule::lastError() const {
    const ReaderBase::CallScope scope(*base);
    const int result = base->getLastResult();
    const int error = result < 0 ? result : 0;
    KELM_CORE_LOG_ENTRY(base, "Return " << error);
    return error;
}

int ReaderModule::lastStatus() const {
    const ReaderBase::CallScope scope(*base);
    const int result = base->getLastResult();
    const int status = result > 0 ? result : 0;
    KELM_CORE_LOG_ENTRY(base, "Return 0x" << hexText(status));
    return status;
}

int ReaderModule::lastIsoError() const {
    const ReaderBase::CallScope scope(*base);
    const int result = base->getLastResult();
    const int iso = result == 0x95 || result == 0x96 ? static_cast<int>(base->getLastIsoError()) : 0;
    KELM_CORE_LOG_ENTRY(base, "Return 0x" << hexText(iso));
    return iso;
}

std::string ReaderModule::lastErrorText() const {
    const ReaderBase::CallScope scope(*base);
    const std::string text = base->getLastErrorText();
    KELM_CORE_LOG_ENTRY(base, "Return " << text);
    return text;
}

std::string ReaderModule::lastStatusText() const {
    const ReaderBase::CallScope scope(*base);
    const int result = base->getLastResult();
    const std::string text = result < 0 ? std::string("No reader state available, a library error is on hand.")
                                        : "Reader state: " + ReaderStatus::toString(result);
    KELM_CORE_LOG_ENTRY(base, "Return " << text);
    return text;
}

std::string ReaderModule::lastErrorStatusText() const {
    const ReaderBase::CallScope scope(*base);
    const int result = base->getLastResult();
    const int iso = result == 0x95 || result == 0x96 ? static_cast<int>(base->getLastIsoError()) : 0;
    std::string text;
    if (result < 0)
        text = base->getLastErrorText();
    else if (iso != 0)
        text = "ISO error: 0x" + Utility::HexConvert::toString(static_cast<uint32_t>(iso), 4);
    else if (result > 0)
        text = "Reader state: " + ReaderStatus::toString(result);
    else
        text = "Ok";
    KELM_CORE_LOG_ENTRY(base, "Return " << text);
    return text;
}

int ReaderModule::detectSerial(const DetectorSerial& detector, IComDetListener* listener) {
    const ReaderBase::CallScope scope(*base);
    KELM_CORE_LOG_ENTRY(base, "detector=" << detector.toString() << " listener ptr=0x" << std::hex
                                          << reinterpret_cast<uintptr_t>(listener));
    int result = base->setDetectSerialListener(listener);
    if (result == 0) result = base->detectSerial(detector);
    // As after a connect, the reader information read is not followed by
    // the line check: the reader found may know no probe.
    if (result == 0) result = base->readReaderInfo(false);
    if (result != 0) {
        KELM_CORE_LOG_ERROR(base);
        return result;
    }
    KELM_CORE_LOG_RESULT(base, "Got short reader info");
    return 0;
}

int ReaderModule::startListenerThread(const ListenerParam& param, IConnectListener* listener) {
    const ReaderBase::CallScope scope(*base);
    KELM_CORE_LOG_ENTRY(base, "param=" << param.toString() << " connListener ptr=" << static_cast<void*>(listener));
    const int result = base->startListenerMode(param, listener);
    if (result != 0) KELM_CORE_LOG_ERROR(base);
    return result;
}

int ReaderModule::stopListenerThread() {
    const ReaderBase::CallScope scope(*base);
    KELM_CORE_LOG_ENTRY(base, "");
    const int result = base->stopListenerMode();
    if (result != 0) KELM_CORE_LOG_ERROR(base);
    return result;
}

}  // namespace KELM
