#include "SmartCardSlot.h"

#include <string.h>

#include <algorithm>
#include <new>
#include <optional>

#include "IntRdrBase.h"
#include "Payload.h"
#include "zkProtocol.h"

namespace KELM {
namespace SmartCardIso7816 {

namespace {

constexpr int kRequestParameter = -120;
constexpr int kPayloadLength = -102;
constexpr int kPayloadParser = -104;
constexpr int kNoMemory = -123;
constexpr int kMoreData = 0x94;
constexpr int kStatusWordBytes = 2;  // SW1 SW2, which end every response APDU
constexpr int kSessionTimeout = 5000;             // activation and deactivation
constexpr unsigned char kSessionTimeoutByte = 50;  // the same in units of 100 ms

constexpr int32_t kDiTable[16] = {65535, 1, 2, 4, 8, 16, 32, 64, 12, 20, 65535, 65535, 65535, 65535, 65535, 65535};
// Fi by FI, then fmax in whole MHz by FI.
constexpr int32_t kFiTable[32] = {372, 372, 558, 744, 1116, 1488, 1860, 65535, 65535, 512, 768,  1024, 1536,
                                  2048, 65535, 65535, 4, 5,   6,    8,    12,   16,   20,   65535, 65535, 5,
                                  7,    10,   15,   20,  65535, 65535};

// A byte copy that is wiped by a write the compiler keeps before it is
// freed: it may hold a PIN or a key.
class WipedBytes {
public:
    ~WipedBytes() {
        if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
    }
    std::vector<unsigned char> bytes;
};

void wipeRequest(Payload::PlBuf& buffer) {
    const uint32_t length = std::min<uint32_t>(buffer.request.m_length, ZkPayl::kMaxPayload);
    if (length != 0) explicit_bzero(buffer.request.m_data, length);
}

unsigned char timeoutByte(int milliseconds) {
    return static_cast<unsigned char>(std::min(std::max(milliseconds / 100, 0), 255));
}

}  // namespace

// The reader's receive timeout while one APDU is sent: the one in force at
// its start goes back at its end. Every raise and restore of the APDU's
// blocks and answers goes through it, so that a timeout the application
// sets meanwhile is neither replaced by one of the APDU's nor put back.
class SmartCardSlot::ApduTimeout {
public:
    explicit ApduTimeout(SmartCardSlot& slot_)
        : slot(slot_), outer(slot_.apduTimeout), timeout(*slot_.reader), inForce(timeout.saved()) {
        slot.apduTimeout = this;
    }
    ~ApduTimeout() { slot.apduTimeout = outer; }
    ApduTimeout(const ApduTimeout&) = delete;
    ApduTimeout& operator=(const ApduTimeout&) = delete;

    int saved() const { return timeout.saved(); }
    int current() const { return inForce; }
    int set(int ms) {
        if (ms < 0 || ms == inForce) return 0;
        const int result = timeout.set(ms);
        if (result == 0) inForce = ms;
        return result;
    }
    // Back to the timeout of the APDU's start, also one of 0 or less.
    int restore() {
        const int result = timeout.restore();
        if (result == 0) inForce = timeout.saved();
        return result;
    }
    // Back to a value in force before, the saved one included.
    int setBack(int ms) { return ms == saved() ? restore() : set(ms); }

private:
    SmartCardSlot& slot;
    ApduTimeout* const outer;
    Internal::ReaderBase::CommandTimeout timeout;
    int inForce;
};

SmartCardSlot::SmartCardSlot(Internal::ReaderBase* reader_, int slotNumber_, int nad_)
    : reader(reader_),
      slotNumber(static_cast<uint8_t>(slotNumber_)),
      nad(static_cast<uint8_t>(nad_)),
      nadUsed(nad_ > 0) {}

SmartCardSlot::~SmartCardSlot() = default;

int SmartCardSlot::setResult(int result) {
    reader->setLastResult(result);
    return result;
}

// Whether an ATR holds every interface byte that T0 and each TDi announce
// and the historical bytes T0 counts. A check byte behind them is not
// needed: the reader may leave it out.
static bool atrHoldsItsBytes(const unsigned char* bytes, unsigned long length) {
    if (bytes == nullptr || length < 2) return false;
    unsigned char indicator = bytes[1];  // T0, then each TDi
    unsigned long next = 2;
    while (true) {
        next += ((indicator >> 4) & 1) + ((indicator >> 5) & 1) + ((indicator >> 6) & 1);
        if ((indicator & 0x80) == 0) break;
        if (next >= length) return false;
        indicator = bytes[next++];
    }
    return next + (bytes[1] & 0x0F) <= length;
}

int SmartCardSlot::init() {
    const int timeout = getTimeout();
    defaultTimeout = currentTimeout = timeout;
    int result = timeout;
    if (timeout >= 0) {
        request.reset(new (std::nothrow) SmartCardApduRequest);
        response.reset(new (std::nothrow) SmartCardApduResponse);
        result = request && response ? 0 : kNoMemory;
    }
    return setResult(result);
}

int SmartCardSlot::activate(const std::vector<unsigned char>& parameters, std::vector<unsigned char>& out) {
    if (parameters.empty() || (parameters[0] & 0x07) == 0) return setResult(kRequestParameter);
    Payload::PlBuf& buffer = reader->getPlBuf();
    int result = reader->getPayload().buildSamActivate_C001(buffer, slotNumber, kSessionTimeoutByte, parameters);
    out.clear();
    if (result != 0) {
        protocol = -1;
        return setResult(result);
    }
    result = sessionExchange(buffer);
    const unsigned char* answer = buffer.response.m_data + 2;
    const uint32_t answerLength = buffer.response.m_length > 2 ? buffer.response.m_length - 2 : 0;
    if (result == 0) result = setATR(answer, answerLength);
    if (result == 0) {
        switch (parameters[0] & 0x07) {
        case 1: case 5: protocol = 0; break;
        case 3: case 7: protocol = 1; break;
        case 4: case 6: protocol = firstProtocol; break;
        default: protocol = -1; break;
        }
    } else {
        protocol = -1;
    }
    if (answerLength != 0 && buffer.response.m_length >= 2) out.assign(answer, answer + answerLength);
    return setResult(result);
}

int SmartCardSlot::deactivate() {
    Payload::PlBuf& buffer = reader->getPlBuf();
    reader->getPayload().buildSamDeactivate_C001(buffer, slotNumber, kSessionTimeoutByte);
    const int result = sessionExchange(buffer);
    if (result == 0) protocol = -1;
    return setResult(result);
}

// Activation and deactivation wait up to the session timeout: it is in force
// for their exchange only, and the timeout before goes back after it, unless
// the application set one of its own meanwhile.
int SmartCardSlot::sessionExchange(Payload::PlBuf& buffer) {
    Internal::ReaderBase::CommandTimeout timeout(*reader);
    if (timeout.saved() != kSessionTimeout) timeout.set(kSessionTimeout);
    return transceive(buffer);
}

int SmartCardSlot::setATR(const unsigned char* bytes, unsigned long length) {
    atr.clear();
    atrLength = 0;
    fi = 372;
    di = 1;
    fiIndex = 1;
    t0Supported = t1Supported = false;
    firstProtocol = 0;
    ifsc = 32;
    bwi = 4;
    bwtTimeout = 5000;
    // An ATR cut short is none: nothing of it is kept or evaluated.
    if (!atrHoldsItsBytes(bytes, length)) return kPayloadParser;
    atr.assign(bytes, bytes + length);
    atrLength = static_cast<uint32_t>(std::min<unsigned long>(length, UINT32_MAX));
    auto within = [&](unsigned long at) { return at < length; };

    const unsigned char t0 = bytes[1];
    const unsigned long historical = t0 & 0x0F;
    if (t0 & 0x10) {
        if (length == 2) return kPayloadParser;
        const unsigned char ta1 = bytes[2];
        di = kDiTable[ta1 & 0x0F];
        fiIndex = ta1 >> 4;
        fi = kFiTable[fiIndex];
    }
    unsigned long at = 1 + ((t0 >> 4) & 1) + ((t0 >> 5) & 1) + ((t0 >> 6) & 1);
    if ((t0 & 0x80) == 0) {
        t0Supported = true;
        firstProtocol = 0;
        return 0;
    }
    ++at;
    if (!within(at)) return kPayloadParser;
    const unsigned char td1 = bytes[at];
    firstProtocol = td1 & 0x0F;
    if (firstProtocol == 0) t0Supported = true;
    if (firstProtocol == 1) t1Supported = true;
    if (firstProtocol == 15) return kPayloadParser;
    at += ((td1 >> 4) & 1) + ((td1 >> 5) & 1) + ((td1 >> 6) & 1);
    if ((td1 & 0x80) == 0) return 0;
    ++at;
    if (!within(at)) return kPayloadParser;
    // From TD2 on. The IFSC and the BWI are the TA and TB after a TD that
    // names T=1; the bytes after a TD with T=15 are global ones (clock stop,
    // class) and are skipped like those of any other protocol.
    while (true) {
        const unsigned char td = bytes[at];
        const unsigned char t = td & 0x0F;
        if (t == 1) t1Supported = true;
        if (t == 0 && t1Supported) return kPayloadParser;
        const bool forT1 = t == 1;
        unsigned long p = at;
        bool finished = false;
        if (td & 0x10) {
            ++p;
            if (forT1) {
                if (!within(p)) return kPayloadParser;
                if (bytes[p] >= 1 && bytes[p] <= 254) ifsc = bytes[p];
                if (td & 0x20) {
                    ++p;
                    if (!within(p)) return kPayloadParser;
                    if ((bytes[p] >> 4) <= 9) bwi = bytes[p] >> 4;
                    finished = true;
                }
            }
        }
        if (!finished && (td & 0x20)) {
            ++p;
            if (forT1) {
                if (!within(p)) return kPayloadParser;
                if ((bytes[p] >> 4) <= 9) bwi = bytes[p] >> 4;
                finished = true;
            }
        }
        if (finished) break;
        if (td & 0x40) ++p;
        if ((td & 0x80) == 0) break;
        at = p + 1;
        if (at + historical > 31) break;
        if (!within(at)) return kPayloadParser;
    }
    bwtTimeout = static_cast<int32_t>(calcT1DataExchangeTimeout(1));
    return 0;
}

int64_t SmartCardSlot::calcT1DataExchangeTimeout(unsigned long multiplier) const {
    const int64_t fmax = kFiTable[16 + (fiIndex & 0x0F)];
    const int64_t n = static_cast<int64_t>(multiplier);
    const int64_t timeout = 2000 * n * (11 * int64_t(fi) + (int64_t(1) << bwi) * 960 * 372 * int64_t(di)) /
                            (int64_t(di) * fmax * 1000000);
    return timeout < 5000 ? 5000 : timeout;
}

int SmartCardSlot::getTimeout() const { return reader->receiveTimeout(); }

int SmartCardSlot::setTimeout(int milliseconds) {
    const int ms = std::min(milliseconds, kMaxTimeout);
    if (defaultTimeout < ms) {
        if (apduTimeout != nullptr)
            apduTimeout->set(ms);
        else
            reader->setReceiveTimeout(ms);
    }
    return 0;
}

int SmartCardSlot::restoreTimeout() {
    return apduTimeout != nullptr ? apduTimeout->restore() : reader->setReceiveTimeout(defaultTimeout);
}

int SmartCardSlot::setWTXTimeout(uint8_t multiplier) {
    if (multiplier == 0) {
        currentTimeout = defaultTimeout;
        return 0;
    }
    const int t = static_cast<int>(std::min<int64_t>(int64_t(multiplier) * bwtTimeout, kMaxTimeout));
    if (defaultTimeout >= t) return 0;
    const int result = apduTimeout != nullptr ? apduTimeout->set(t) : reader->setReceiveTimeout(t);
    if (result != 0) return result;
    currentTimeout = t;
    return 0;
}

unsigned char SmartCardSlot::buildModeByte(unsigned int remaining, int index) const {
    unsigned char mode = index != 0 ? 0x80 : 0x00;
    if (protocol == 1) {
        if (nadUsed) mode |= 0x04;
        if (remaining > static_cast<unsigned int>(ifsc)) mode |= 0x40;
    }
    return mode;
}

int SmartCardSlot::transceive(Payload::PlBuf& buffer) {
    ++exchanges;
    const int result = reader->getPayload().transceive(buffer);
    if (result < 0) return result;
    return buffer.responseState(nullptr);
}

std::vector<unsigned char> SmartCardSlot::getAtr() const { return atr; }

// ---- APDU exchange

uint8_t SmartCardSlot::getAPDUCase(const unsigned char* bytes, unsigned int n) {
    if (bytes == nullptr || n <= 3) return 0;
    if (n == 4) return 1;
    if (n == 5) return 2;
    const unsigned int b4 = bytes[4];
    if (b4 != 0) {
        if (n == b4 + 5) return 3;
        if (n == b4 + 6) return 4;
        return 0;
    }
    if (n == 6) return 0;
    if (n == 7) return 5;
    const unsigned int l = static_cast<unsigned int>(bytes[5]) << 8 | bytes[6];
    if (n == l + 7) return 6;
    if (n == l + 9) return 7;
    return 0;
}

int SmartCardSlot::convertT0(const unsigned char* bytes, int n, std::vector<unsigned char>& data) {
    apduCase = getAPDUCase(bytes, static_cast<unsigned int>(n));
    auto value16 = [&](int at) { return static_cast<int>(bytes[at]) << 8 | bytes[at + 1]; };
    switch (apduCase) {
    case 1:
        data.assign(bytes, bytes + 4);
        data.push_back(0x00);
        return 0;
    case 2: case 3: case 4:
        data.assign(bytes, bytes + n);
        return 0;
    case 5: {
        const int le = value16(5);
        expectedLength = le == 0 ? 65536 : le;
        apduCase = 2;
        data.assign(bytes, bytes + 4);
        data.push_back(expectedLength <= 256 ? static_cast<unsigned char>(expectedLength & 0xFF) : 0x00);
        return 0;
    }
    case 6: case 7: {
        commandLength = value16(5);
        if (apduCase == 7) {
            const int le = value16(n - 2);
            expectedLength = le == 0 ? 65536 : le;
        }
        if (commandLength <= 255) {
            data.assign(bytes, bytes + 4);
            data.push_back(static_cast<unsigned char>(commandLength));
            data.insert(data.end(), bytes + 7, bytes + 7 + commandLength);
            apduCase = 3;
        } else {
            data.assign(bytes, bytes + n);
        }
        return 0;
    }
    default:
        return kPayloadParser;
    }
}

int SmartCardSlot::buildProtocol(const unsigned char* bytes, int n) {
    if (bytes == nullptr || n <= 0) return kRequestParameter;
    request->clearProtocol();
    WipedBytes send;
    if (protocol == 1) {
        if (nadUsed) send.bytes.push_back(nad);
        send.bytes.insert(send.bytes.end(), bytes, bytes + n);
    } else if (protocol == 0) {
        const int r = convertT0(bytes, n, send.bytes);
        if (r != 0) return r;
    } else {
        return kPayloadParser;
    }
    int offset = 0;
    int remaining = static_cast<int>(send.bytes.size());
    for (int index = 0; remaining > 0; ++index) {
        const unsigned char mode = buildModeByte(static_cast<unsigned int>(remaining), index);
        auto* block = new (std::nothrow)
            SmartCardApduPayloadBlock(*this, index, 0, SmartCardApduPayloadBlock::kTypeRequest, mode,
                                      send.bytes.data(), offset, remaining);
        if (block == nullptr) return kNoMemory;
        if (block->data == nullptr) {
            delete block;
            return kNoMemory;
        }
        request->addProtocolBlock(block);
    }
    if (protocol == 0 && (apduCase == 6 || apduCase == 7)) {
        // The empty ENVELOPE that ends the command: built like a case 2
        // command, so that it carries no ENVELOPE header of its own.
        const unsigned char empty[5] = {bytes[0], 0xC2, 0x00, 0x00, 0x00};
        const uint8_t kept = apduCase;
        apduCase = 2;
        int emptyOffset = 0;
        int emptyRemaining = 5;
        auto* block = new (std::nothrow) SmartCardApduPayloadBlock(
            *this, request->getBlockCount(), 0, SmartCardApduPayloadBlock::kTypeRequest,
            buildModeByte(5, request->getBlockCount()), empty, emptyOffset, emptyRemaining);
        apduCase = kept;
        if (block == nullptr) return kNoMemory;
        if (block->data == nullptr) {
            delete block;
            return kNoMemory;
        }
        request->addProtocolBlock(block);
    }
    return 0;
}

int SmartCardSlot::sendProtocol() {
    ApduTimeout timeout(*this);
    defaultTimeout = timeout.saved();
    restarts = 0;
    exchanges = 0;
    lineCheck = 0;
    int count = request->getBlockCount();
    for (int index = 0; index < count; ++index) {
        responseReady = false;
        response->clearResponse();
        const int r = sendProtocolBlock(index, count);
        if (r != 0) {
            restoreTimeout();
            return r;
        }
    }
    const int restored = restoreTimeout();
    // One response for many exchanges (blocks, more data): the line is
    // checked at its end, and a failure there fails the APDU.
    lineCheck = reader->operationResult(0);
    return lineCheck != 0 ? lineCheck : restored;
}

int SmartCardSlot::sendProtocolBlock(int& index, int& count) {
    unsigned char timeout = 0;
    int host = 0;
    if (protocol == 0) {
        timeout = 255;
        host = kMaxTimeout;
    } else if (protocol == 1) {
        host = bwtTimeout;
        timeout = timeoutByte(bwtTimeout);
    } else {
        return kPayloadParser;
    }
    setTimeout(host);
    currentTimeout = getTimeout();
    moreDataAnswers = 0;

    const SmartCardApduPayloadBlock* block = request->getProtocolBlock(index);
    if (block == nullptr) return kPayloadParser;
    Payload::PlBuf& buffer = reader->getPlBuf();
    int r = reader->getPayload().buildSamApduExchange_C0BF(buffer, slotNumber, timeout, block->data,
                                                           static_cast<size_t>(block->length));
    if (r != 0) return r;
    r = transceive(buffer);
    if (r < 0 || (r > 0 && r != kMoreData)) return r;
    const int left = static_cast<int>(Payload::bytesLeft(buffer.response));
    if (left < 3) return kPayloadLength;
    const unsigned char* answer = buffer.response.m_cursor;
    const int type = answer[0];
    int zero = 0;
    int remaining = left;
    if (r == 0) {
        if (type != SmartCardApduPayloadBlock::kTypeData) return kPayloadParser;
        if (!response->addProtocolBlock(
                new SmartCardApduPayloadBlock(*this, 0, 0x00, type, 0, answer, zero, remaining)))
            return kPayloadParser;
        if (response->getDataLength() > kMaxResponseData) return kPayloadParser;
        if (left >= 5) {
            const unsigned char sw1 = answer[left - 2];
            const unsigned char sw2 = answer[left - 1];
            const bool stops = sw1 == 0x64 || sw1 == 0x65 || sw1 == 0x66 || sw1 == 0x68 || sw1 == 0x69 ||
                               sw1 == 0x6A || sw1 == 0x6C ||
                               ((sw1 == 0x67 || sw1 == 0x6B || sw1 == 0x6D || sw1 == 0x6E || sw1 == 0x6F) && sw2 == 0);
            if (stops) {
                request->clearProtocol();
                index = 0;
                count = 0;
            }
        }
        return 0;
    }
    bool acknowledge = false;
    const bool hasByte = left > 3;
    switch (type) {
    case SmartCardApduPayloadBlock::kTypeWtx:
        // Without its multiplier byte the request changes nothing.
        if (hasByte) {
            const int w = setWTXTimeout(answer[3]);
            if (w != 0) return w;
        }
        break;
    case SmartCardApduPayloadBlock::kTypeData:
    case SmartCardApduPayloadBlock::kTypeOther:
        break;
    case SmartCardApduPayloadBlock::kTypeAbort:
        if (restarts >= kMaxRestarts) return kPayloadParser;
        ++restarts;
        response->clearResponse();
        index = -1;
        acknowledge = true;
        break;
    case SmartCardApduPayloadBlock::kTypeIfs:
        // Only the sizes ISO/IEC 7816-3 allows: 0 would cut no byte per block.
        if (hasByte && answer[3] >= 1 && answer[3] <= 254) ifsc = answer[3];
        break;
    default:
        return kMoreData;
    }
    if (response->addProtocolBlock(new SmartCardApduPayloadBlock(*this, 0, kMoreData, type, 0, answer, zero, remaining)))
        return kPayloadParser;
    if (response->getDataLength() > kMaxResponseData) return kPayloadParser;
    return getMoreData(acknowledge);
}

int SmartCardSlot::getMoreData(bool acknowledgeAbort) {
    const unsigned char timeout = timeoutByte(currentTimeout);
    // The answers come within currentTimeout, which a waiting time
    // extension raises; the timeout before goes back at the end, unless the
    // application set one of its own meanwhile. Within an APDU that is the
    // APDU's timeout, else one of this call's own.
    std::optional<ApduTimeout> own;
    if (apduTimeout == nullptr) own.emplace(*this);
    ApduTimeout& receiveTimeout = *apduTimeout;
    const int before = receiveTimeout.current();
    int result = 0;
    Payload::PlBuf& buffer = reader->getPlBuf();
    while (true) {
        if (++moreDataAnswers > kMaxMoreDataAnswers) {
            result = kPayloadParser;
            break;
        }
        // The request is built afresh each time: the exchange wipes what it
        // holds of a secret, and the recursion for an abort builds its own.
        if (acknowledgeAbort)
            reader->getPayload().buildSamAckAbortRequestC023(buffer, slotNumber, timeout);
        else
            reader->getPayload().buildSamGetMoreData_C022(buffer, slotNumber, timeout);
        if (currentTimeout > 0) receiveTimeout.set(currentTimeout);
        const int r = transceive(buffer);
        if (r < 0) {
            result = r;
            break;
        }
        if (r > 0 && r != kMoreData) {
            result = kPayloadParser;
            break;
        }
        const int left = static_cast<int>(Payload::bytesLeft(buffer.response));
        if (left < 3) {
            result = kPayloadLength;
            break;
        }
        const unsigned char* cursor = buffer.response.m_cursor;
        const int type = cursor[0];
        const unsigned char* at = cursor + 1;
        const int sequence = static_cast<int>(ZkProt::value16(&at));
        bool ends = false;
        int pending = 0;
        if (type == SmartCardApduPayloadBlock::kTypeAbort) {
            if (!acknowledgeAbort) {
                // The card gave up its response chain in the middle: the
                // abort is acknowledged as the reader expects, and the
                // response, which misses the rest of its data and its status
                // word, is dropped, so that the APDU fails as every
                // incomplete response does.
                pending = getMoreData(true);
                response->clearResponse();
                result = pending < 0 ? pending : kPayloadLength;
                break;
            }
            pending = kPayloadParser;
            ends = true;
        }
        int zero = 0;
        int remaining = left;
        const bool complete =
            response->addProtocolBlock(new SmartCardApduPayloadBlock(*this, sequence, r, type, 0, cursor, zero, remaining));
        if (response->getDataLength() > kMaxResponseData) {
            result = kPayloadParser;
            break;
        }
        if (complete || ends) {
            result = pending;
            break;
        }
    }
    receiveTimeout.setBack(before);
    return result;
}

int SmartCardSlot::getResponseData(std::vector<unsigned char>& out) {
    if (!responseReady) return kPayloadParser;
    // A response past its bound, whichever block passed it (the last one
    // too), is no response to hand over.
    if (response->getDataLength() > kMaxResponseData) {
        out.clear();
        return kPayloadParser;
    }
    const int r = response->getResponse(out);
    if (r != 0) return r;
    // A response APDU ends in SW1 SW2: without them it says nothing of the
    // command's outcome.
    if (response->getDataLength() < kStatusWordBytes) return kPayloadLength;
    return response->getDataLength();
}

int SmartCardSlot::buildSendGetResponse(const unsigned char* bytes, unsigned int count,
                                        std::vector<unsigned char>& out) {
    const int r = buildProtocol(bytes, static_cast<int>(std::min<unsigned int>(count, INT32_MAX)));
    if (r != 0) return r;
    responseReady = false;
    sendProtocol();
    responseReady = true;
    if (lineCheck != 0) return lineCheck;
    return getResponseData(out);
}

int SmartCardSlot::apduSync(const std::vector<unsigned char>& command, std::vector<unsigned char>& out) {
    if (!request || !response) return setResult(kPayloadParser);
    int result = buildSendGetResponse(command.data(), static_cast<unsigned int>(command.size()), out);
    if (result >= 0) {
        result = 0;
        if (protocol == 0 && apduCase == 7 && out.size() >= 2) {
            const unsigned char sw1 = out[out.size() - 2];
            const unsigned char sw2 = out[out.size() - 1];
            bool send = true;
            unsigned char le = 0;
            if (sw1 == 0x90 && sw2 == 0x00)
                le = expectedLength <= 256 ? command.back() : 0x00;
            else if (sw1 == 0x61)
                le = sw2;
            else
                send = false;
            if (send) {
                const unsigned char getResponse[5] = {command[0], 0xC0, 0x00, 0x00, le};
                const int g = buildSendGetResponse(getResponse, 5, out);
                result = g < 0 ? g : 0;
            }
        }
    }
    // A failed APDU hands no part of a response over: what was collected
    // of an incomplete or repeated response is no response of the card.
    if (result < 0) out.clear();
    // The command's copies go: the blocks are wiped as they are freed, and
    // the request payload loses what the last exchange left of it.
    request->clearProtocol();
    wipeRequest(reader->getPlBuf());
    return setResult(result);
}

}  // namespace SmartCardIso7816
}  // namespace KELM
