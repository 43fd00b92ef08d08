/*
 * Builds each reader command in request, sends it through the reader module and parses the answer
 * in response. A command method writes its bytes between begin and finish, then has finishCommand
 * judge the result of transceive or transceiveWithRetries. The direct and the 0x9F path both hand
 * an answer they could unpack to responseState, which compares it with request and leaves the
 * cursor at the first data byte. The buffers are shared by all commands, so answer data must be
 * read before the next exchange.
 */
#include "PaylFwUpdate.h"

#include <cstdio>
#include <cstring>

#include "ReaderModule.h"
#include "zkProtocol.h"

namespace KELM {
namespace Payload {

namespace {

constexpr uint8_t kCmdFlashLoader = 0x55;
constexpr uint8_t kCmdFileUpload = 0x0F;
constexpr uint8_t kCmdConfigReset = 0x8C;
constexpr uint8_t kCmdPeopleCounter = 0x77;
constexpr uint8_t kCmdPiggyback = 0x9F;

constexpr uint8_t kSubActivate = 0x01;
constexpr uint8_t kSubDelete = 0x02;
constexpr uint8_t kSubWritePacket = 0x03;
constexpr uint8_t kSubReset = 0x04;
constexpr uint8_t kSubReadData = 0x05;
constexpr uint8_t kSubInternalUpdate = 0x06;
constexpr uint8_t kSubVersions = 0x0A;

// Set on each packet but the last, for which writePacket_0F sends 0x00 instead.
constexpr uint8_t kMorePackets = 0x80;
constexpr unsigned kMaxDestination = 0xFF;
constexpr size_t kMaxPacketNumber = 0xFFFF;
constexpr int kErrNoReaderModule = -400;
// The reader module's error for an answer that has no status byte; it hands
// the bytes out all the same.
constexpr int kErrModulePayloadLength = -102;

std::string lowerHex(int code) {
    char text[16];
    std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>(code));
    return text;
}

}  // namespace

PlFwUpd::PlFwUpd(ReaderModule* module) : readerModule(module) {
    // The inner frame is read through its header before its length is known
    // to be sane; no byte of it may be left undefined.
    std::memset(frame.m_protocol, 0, sizeof frame.m_protocol);
}

void PlFwUpd::setPiggypackOn(uint8_t byte1, uint8_t byte2, uint8_t byte3, uint8_t busAddress) {
    piggybackByte1 = byte1;
    piggybackByte2 = byte2;
    piggybackByte3 = byte3;
    piggybackBusAddress = busAddress;
    piggybackOn = true;
}

void PlFwUpd::setPiggypackOff() {
    piggybackOn = false;
    piggybackByte1 = piggybackByte2 = piggybackByte3 = piggybackBusAddress = 0;
}

void PlFwUpd::writeLogMessage(const std::string& text) {
    if (readerModule != nullptr) readerModule->log.appendLogMessage(text);
}

void PlFwUpd::logState(int state) {
    if (logging) writeLogMessage(stateToLogString(state));
}

std::string PlFwUpd::stateToLogString(int state) {
    if (state < 1) return "LibError=" + std::to_string(state);
    const std::string hex = lowerHex(state);
    std::string text = "RdrState=0x" + hex + ": ";
    // A code above 0xFF skips the lookup, because statusText takes a single byte and the cast
    // would fold 0x105 onto 0x05.
    const char* known = state <= 0xFF ? ZkProt::statusText(static_cast<unsigned char>(state)) : nullptr;
    return text + (known != nullptr ? std::string(known) : "Reader status 0x" + hex);
}

// For the answer 0F 00 12 34 to a 0x0F request this returns 0 with the cursor at index 2, so
// dataLeft gives 2. The command byte is handed out before it is compared, so command is filled on
// a mismatch too, but not when the answer is too short.
int PlFwUpd::responseState(uint8_t* command) {
    if (response.m_length < 2) return kErrPayloadLength;
    response.m_cursor = response.m_data + 1;
    if (command != nullptr) *command = response.m_data[0];
    if (request.m_length == 0 || response.m_data[0] != request.m_data[0]) return kErrPayloadParser;
    return *response.m_cursor++;
}

size_t PlFwUpd::dataLeft() const {
    const unsigned char* end = response.m_data + response.m_length;
    if (response.m_cursor < response.m_data || response.m_cursor >= end) return 0;
    return static_cast<size_t>(end - response.m_cursor);
}

// ---- exchange ------------------------------------------------------------------

int PlFwUpd::exchangeBytes(const std::vector<unsigned char>& bytes, std::vector<unsigned char>& answer) {
    if (readerModule == nullptr) return kErrNoReaderModule;
    answer.clear();
    const int r = readerModule->transceive(bytes, answer);
    // An answer too short to carry a status still is the reader's answer:
    // it is checked like any other, so that it reads as a length error.
    if (r == kErrModulePayloadLength && !answer.empty() && answer.size() < 2) return 0;
    if (r < 0 && logging)
        writeLogMessage("Transceive returned " + std::to_string(r) + ": " + readerModule->lastErrorText());
    return r;
}

int PlFwUpd::exchangeDirect() {
    wireRequest.assign(request.m_data, request.m_data + request.m_length);
    std::vector<unsigned char>& answer = wireAnswer;
    const int r = exchangeBytes(wireRequest, answer);
    if (r < 0) return r;
    if (!response.fromVector(answer)) return kErrPayloadLength;
    response.m_cursor = response.m_data;
    return responseState();
}

int PlFwUpd::exchangePiggyback() {
    if (request.m_length == 0 || request.m_length > kMaxPiggybackPayload) return refuse();
    if (!frame.setPayload(request.m_data, request.m_length, ZkProt::kGenAdvanced, 0, piggybackBusAddress))
        return refuse();
    unsigned int frameLength = 0;
    const unsigned char* inner = frame.protocol(frameLength);
    // The inner frame is copied behind the four leading bytes before the exchange, since frame is
    // reused below for the peripheral's answer. Each attempt therefore wraps request afresh.
    std::vector<unsigned char>& bytes = wireRequest;
    bytes.clear();
    bytes.push_back(kCmdPiggyback);
    bytes.push_back(piggybackByte1);
    bytes.push_back(piggybackByte2);
    bytes.push_back(piggybackByte3);
    bytes.insert(bytes.end(), inner, inner + frameLength);

    std::vector<unsigned char>& answer = wireAnswer;
    const int r = exchangeBytes(bytes, answer);
    if (r < 0) return r;
    if (answer.size() < 2) return kErrPayloadLength;
    const uint8_t status = answer[1];
    if (status != 0x00) {
        // On a wrapper error no peripheral frame is parsed. response is rewritten all the same,
        // because readData_0F reads it after any result that is not negative and must not find the
        // previous answer there.
        response.setStandardResponse(request.m_data[0], status);
        return status;
    }
    const size_t innerLength = answer.size() - 2;
    if (innerLength > ZkProt::kMaxFrameSize) return kErrPayloadLength;
    if (innerLength > 0) std::memcpy(frame.m_protocol, answer.data() + 2, innerLength);
    frame.m_length = static_cast<uint32_t>(innerLength);
    if (!frame.isValidProtocol()) {
        if (logging) writeLogMessage("Invalid piggypack response protocol");
        return kErrPayloadParser;
    }
    unsigned int payloadLength = 0;
    const unsigned char* payload = frame.payload(payloadLength);
    if (payloadLength > ZkPayl::kMaxPayload) return kErrPayloadLength;
    response.setPayload(payload, payloadLength);
    response.m_cursor = response.m_data;
    return responseState();
}

int PlFwUpd::transceive() { return piggybackOn ? exchangePiggyback() : exchangeDirect(); }

// With retries = 2 the request is tried at most three times; 0 or a negative count means one
// attempt. A status byte ends the loop at once, while parser and length errors are repeated like
// module errors, since they are negative too. A command can thus be sent again although the reader
// has already answered it.
int PlFwUpd::transceiveWithRetries(int retries) {
    for (int attempt = 0;;) {
        const int r = transceive();
        if (r >= 0) return r;
        if (++attempt > retries) return r;
        if (logging) writeLogMessage("Transceive retry " + std::to_string(attempt));
    }
}

// ---- building and finishing ---------------------------------------------------------

unsigned char* PlFwUpd::begin(uint8_t command) {
    // The caller goes on writing through the returned pointer, and finish derives the length from
    // where that pointer ends. Variable-length data must be limited beforehand, as writePacket_0F
    // does with maxPacketData.
    request.m_data[0] = command;
    return request.m_data + 1;
}

void PlFwUpd::finish(const unsigned char* end) {
    request.m_length = static_cast<uint32_t>(end - request.m_data);
    request.m_cursor = request.m_data + request.m_length;
}

int PlFwUpd::refuse() {
    logState(kErrCommandParameter);
    return kErrCommandParameter;
}

// dataNeeded counts the bytes behind the status byte. The status is tested first, so an error
// answer without data is reported by its status and not as short data. Surplus data is accepted.
int PlFwUpd::finishCommand(int state, size_t dataNeeded) {
    if (state < 0) return state;
    if (state > 0) {
        logState(state);
        return state;
    }
    if (dataLeft() < dataNeeded) {
        logState(kErrPayloadParser);
        return kErrPayloadParser;
    }
    return 0;
}

// ---- commands -------------------------------------------------------------------------

int PlFwUpd::startFlashLoader_55() {
    finish(begin(kCmdFlashLoader));
    return finishCommand(transceive(), 0);
}

int PlFwUpd::activate(unsigned destination, PlActivateParam& param, bool valueAlways) {
    if (destination > kMaxDestination || param.requestValue > 0xFFFF || param.readerAssembly > 0xFF ||
        param.readerRevision > 0xFF)
        return refuse();
    const bool value = param.requestValue >= 0;
    const uint8_t presence = static_cast<uint8_t>((param.readerRevision >= 0 ? 0x01 : 0) |
                                                  (param.readerAssembly >= 0 ? 0x02 : 0));
    unsigned char* c = begin(kCmdFileUpload);
    *c++ = static_cast<unsigned char>(destination);
    *c++ = kSubActivate;
    *c++ = static_cast<unsigned char>((value ? 0x02 : 0) | (presence != 0 ? 0x01 : 0));
    // With only readerRevision = 3 given, the flags and presence bytes are both 0x01: activate_0F
    // sends 0F dd 01 01 00 00 01 03, dd being the destination, and activate_0F_ndc sends 0F dd 01
    // 01 01 03. With no input at all both send 0F dd 01 00 00 00, because presence == 0 forces the
    // value bytes.
    if (value || valueAlways || presence == 0) ZkProt::setValue16(value ? param.requestValue : 0, &c);
    if (presence != 0) {
        *c++ = presence;
        if (param.readerRevision >= 0) *c++ = static_cast<unsigned char>(param.readerRevision);
        if (param.readerAssembly >= 0) *c++ = static_cast<unsigned char>(param.readerAssembly);
    }
    finish(c);
    // The four bytes are the two 16-bit outputs; demanding them here lets value16 read twice
    // without a further length check, and a failed call leaves the outputs untouched.
    const int r = finishCommand(transceive(), 4);
    if (r != 0) return r;
    const unsigned char* at = response.m_cursor;
    param.maxPacketSize = ZkProt::value16(&at);
    param.receiveTimeout = static_cast<int>(ZkProt::value16(&at));
    return 0;
}

int PlFwUpd::activate_0F(unsigned destination, PlActivateParam& param) { return activate(destination, param, true); }

int PlFwUpd::activate_0F_ndc(unsigned destination, PlActivateParam& param) {
    return activate(destination, param, false);
}

// Stops after a flags byte of 0, so the request has four bytes against the six of an activate_0F
// without inputs. The input fields of param are ignored.
int PlFwUpd::activate_0F_short(unsigned destination, PlActivateParam& param) {
    if (destination > kMaxDestination) return refuse();
    unsigned char* c = begin(kCmdFileUpload);
    *c++ = static_cast<unsigned char>(destination);
    *c++ = kSubActivate;
    *c++ = 0x00;
    finish(c);
    const int r = finishCommand(transceive(), 4);
    if (r != 0) return r;
    const unsigned char* at = response.m_cursor;
    param.maxPacketSize = ZkProt::value16(&at);
    param.receiveTimeout = static_cast<int>(ZkProt::value16(&at));
    return 0;
}

// Only builds the request; 0 means that it is ready to send. Each caller chooses between a plain
// and a retried exchange itself.
int PlFwUpd::plainSubCommand(unsigned destination, uint8_t subCommand) {
    if (destination > kMaxDestination) return refuse();
    unsigned char* c = begin(kCmdFileUpload);
    *c++ = static_cast<unsigned char>(destination);
    *c++ = subCommand;
    *c++ = 0x00;
    *c++ = 0x00;
    *c++ = 0x00;
    finish(c);
    return 0;
}

int PlFwUpd::deleteFlash_0F(unsigned destination) {
    const int r = plainSubCommand(destination, kSubDelete);
    return r != 0 ? r : finishCommand(transceive(), 0);
}

int PlFwUpd::writePacket_0F(unsigned destination, size_t packetNumber, const uint8_t* data, size_t length,
                            bool lastPacket, int retries) {
    // The copy below relies on this limit: the header takes six bytes, so 200 data bytes make a
    // request of 206.
    const size_t maxData = maxPacketData();
    if (destination > kMaxDestination || packetNumber > kMaxPacketNumber || length > maxData ||
        (data == nullptr && length > 0))
        return refuse();
    unsigned char* c = begin(kCmdFileUpload);
    *c++ = static_cast<unsigned char>(destination);
    *c++ = kSubWritePacket;
    *c++ = lastPacket ? 0x00 : kMorePackets;
    ZkProt::setValue16(static_cast<uint32_t>(packetNumber), &c);
    if (length > 0) std::memcpy(c, data, length);
    finish(c + length);
    // A retry repeats the same packet number, as an exchange does not change request.
    return finishCommand(transceiveWithRetries(retries), 0);
}

int PlFwUpd::resetDestination_0F(unsigned destination) {
    const int r = plainSubCommand(destination, kSubReset);
    return r != 0 ? r : finishCommand(transceive(), 0);
}

int PlFwUpd::readData_0F(unsigned destination, std::vector<uint8_t>& data, int retries) {
    if (plainSubCommand(destination, kSubReadData) != 0) return kErrCommandParameter;
    const int r = transceiveWithRetries(retries);
    if (r < 0) return r;
    // Copied before the status is judged, so that data sent with an error status reaches the
    // caller too. A negative result has already returned and left data as it was.
    data.assign(response.m_cursor, response.m_cursor + dataLeft());
    return finishCommand(r, 0);
}

int PlFwUpd::startInternalUpdate_0F(unsigned destination) {
    const int r = plainSubCommand(destination, kSubInternalUpdate);
    return r != 0 ? r : finishCommand(transceive(), 0);
}

int PlFwUpd::readDestinationVersions(std::map<unsigned, ZkLibVersion>& versions) {
    plainSubCommand(0x00, kSubVersions);
    const int r = finishCommand(transceive(), 1);
    if (r != 0) return r;
    const unsigned char* at = response.m_cursor;
    const size_t count = *at++;
    // finishCommand has made sure of at least one byte, so the subtraction cannot wrap. The
    // response cursor still stands on the count byte, hence the 1: three entries need 12 bytes, so
    // dataLeft() must be at least 13.
    if (dataLeft() - 1 < 4 * count) {
        logState(kErrPayloadParser);
        return kErrPayloadParser;
    }
    versions.clear();
    // Each entry is a destination byte and three version bytes. emplace keeps the first entry when
    // a destination comes twice, so the map can end up smaller than count.
    for (size_t i = 0; i < count; ++i, at += 4)
        versions.emplace(at[0], ZkLibVersion(at[1], at[2], at[3], ""));
    return 0;
}

int PlFwUpd::resetCompleteConfig_8C(uint8_t byte1, uint8_t byte2, bool flag) {
    unsigned char* c = begin(kCmdConfigReset);
    *c++ = byte1;
    *c++ = byte2;
    *c++ = flag ? 0x41 : 0x40;
    *c++ = 0x00;
    *c++ = 0x00;
    *c++ = 0x00;
    finish(c);
    return finishCommand(transceive(), 0);
}

int PlFwUpd::getPeopleCounterValue(unsigned& value1, unsigned& value2, unsigned& value3, unsigned& value4) {
    unsigned char* c = begin(kCmdPeopleCounter);
    *c++ = 0x00;
    finish(c);
    // Sixteen bytes cover the four 32-bit counters, which value32 reads in turn while moving the
    // pointer forward.
    const int r = finishCommand(transceive(), 16);
    if (r != 0) return r;
    const unsigned char* at = response.m_cursor;
    value1 = ZkProt::value32(&at);
    value2 = ZkProt::value32(&at);
    value3 = ZkProt::value32(&at);
    value4 = ZkProt::value32(&at);
    return 0;
}

}  // namespace Payload
}  // namespace KELM
