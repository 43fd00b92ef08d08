#include "Th14443_4.h"

#include <algorithm>

#include "IntRdrBase.h"
#include "IntThTag.h"
#include "PayloadIso14443.h"
#include "Th14443Log.h"
#include "ThPayload.h"

namespace KELM {
namespace TagHandler {

namespace {
constexpr uint8_t kCmdIso14443 = 0xB2;
constexpr uint8_t kCodeTransponderInfo = 0x2B;
constexpr int kStatusMore = 0x94;
constexpr int kStatusIsoError = 0x96;
// The communication library's receive timeout.
constexpr int kErrReceiveTimeout = -5015;
constexpr uint32_t kHeader = 3;
// Waiting answers in a row after which one block is given up.
constexpr int kMaxWaitingAnswers = 100;
// The longest response APDU of ISO/IEC 7816-4: 65536 data bytes and SW1 SW2.
constexpr size_t kMaxResponse = 65538;

using Payload::Iso14443ApduTclResponse;
using Payload::Iso14443TclApduCommand;
using Payload::PayloadIso14443;

// The reader's receive timeout of one exchange: the one in force when the
// exchange began is set again on every way out, unless the application set
// one of its own meanwhile.
class TimeoutGuard {
public:
    explicit TimeoutGuard(Internal::ReaderBase& reader) : timeout(reader), inForce(timeout.saved()) {}
    TimeoutGuard(const TimeoutGuard&) = delete;
    TimeoutGuard& operator=(const TimeoutGuard&) = delete;

    void set(int ms) {
        if (ms == inForce || ms < 0) return;
        timeout.set(ms);
        inForce = ms;
    }
    // The saved timeout may be 0 or less (no limit): it goes back as it was.
    void restore() {
        if (inForce == timeout.saved()) return;
        timeout.restore();
        inForce = timeout.saved();
    }

private:
    Internal::ReaderBase::CommandTimeout timeout;
    int inForce;
};

// Only an information answer (kind 2) carries response data: bytes behind
// the fields of a waiting-time extension or a busy answer belong to no
// response and make the answer one of another amount.
bool strayData(const Iso14443ApduTclResponse& record, int dataBytes) {
    return (record.isWtxm() || record.isBusy()) && dataBytes > 0;
}
}  // namespace

ThIso14443_4::ThIso14443_4(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo)
    : ThIso14443_3(reader, item, cardInfo) {
    thType = kTypeId;
}

ThIso14443_4::~ThIso14443_4() = default;

std::string ThIso14443_4::transponderName() const {
    if (tagItem.trType == kTrIso14443A) return "ISO 14443-4 Type A";
    if (tagItem.trType == kTrIso14443B) return "ISO 14443-4 Type B";
    return ThIso14443_3::transponderName();
}

int ThIso14443_4::apdu(const std::vector<uint8_t>& request, std::vector<uint8_t>& response) {
    // The command lock stays held from the first block to the last answer,
    // so another thread's command cannot take one of these answers.
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    resetErrors();
    // One reading of the switches for the whole exchange.
    const int cidByte = cidOn ? cidValue.load() : -1;
    const int nadByte = nadOn ? nadValue.load() : -1;
    const uint32_t header = kHeader + (cidByte >= 0 ? 1u : 0u) + (nadByte >= 0 ? 1u : 0u);
    const uint32_t limit = reader->maxRxPayloadSizeOfReader();
    if (limit != 0 && limit <= header) return setLastError(Payload::kErrPayloadBuild);
    // Limit 0 (no identification cached): the APDU goes in one block.
    size_t room = limit == 0 ? request.size() : limit - header;
    // The longest block is the first: refused before anything is sent when
    // it does not fit the request buffer.
    if (header + std::min(room, request.size()) > ZkPayl::kMaxPayload) return setLastError(Payload::kErrPayloadBuild);

    auto at = request.begin();
    bool first = true;
    while (static_cast<size_t>(request.end() - at) > room) {
        const auto end = at + static_cast<long>(room);
        PayloadIso14443::buildApduTclPayloadWithData_B2BE(plBuf->request, Iso14443TclApduCommand::Apdu, first, true,
                                                          first ? cidByte : -1, first ? nadByte : -1, at, end);
        const int result = transceiveChainedApduRequest();
        if (result == kStatusIsoError) {
            ThAnswer answer(plBuf->response);
            if (answer.left() >= 1) setLastIsoError(answer.byte());
            return setLastError(result);
        }
        if (result != 0) return setLastError(result);
        at = end;
        if (first) {
            first = false;
            room = limit - kHeader;
        }
    }
    PayloadIso14443::buildApduTclPayloadWithData_B2BE(plBuf->request, Iso14443TclApduCommand::Apdu, first, false,
                                                      first ? cidByte : -1, first ? nadByte : -1, at, request.end());
    response.clear();
    const int result = transceiveApdu(response);
    // A request chained over several blocks, or a response in several
    // answers, is one result for many exchanges: the line is checked at its
    // end.
    return setLastError(result);
}

int ThIso14443_4::deselect() {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    return control(static_cast<int32_t>(Iso14443TclApduCommand::Deselect));
}

int ThIso14443_4::ping() {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    return control(static_cast<int32_t>(Iso14443TclApduCommand::Ping));
}

int ThIso14443_4::control(int32_t kind) {
    resetErrors();
    PayloadIso14443::buildApduTclPayload_B2BE(plBuf->request, static_cast<Iso14443TclApduCommand>(kind), true, false,
                                              cidOn ? cidValue.load() : -1, -1);
    std::vector<uint8_t> dropped;
    return setLastError(transceiveApdu(dropped));
}

int ThIso14443_4::getTransponderInfo(Iso14443_4_TransponderInfo& info) {
    Operation op(*reader);
    KELM_TH14443_LOG_CALL("");
    resetErrors();
    const int addressing = addressingCheck();
    if (addressing != 0) return setLastError(addressing);
    ThRequest request(plBuf->request, {kCmdIso14443, kCodeTransponderInfo});
    thTag->addrModeToPayload(request.payload(), 0x00);
    const int result = transceiveAndCheckIsoError();
    if (result < 0) return setLastError(result);
    const int status = plBuf->responseState(nullptr);
    if (status != 0) {
        KELM_TH14443_LOG_STATUS(status);
        return setLastError(status);
    }
    ThAnswer answer(plBuf->response);
    if (answer.left() < 6) return setLastError(Payload::kErrPayloadParser);
    info.clear();
    info.info0 = answer.byte();
    info.info1 = answer.byte();
    info.info2 = answer.byte();
    info.info3 = answer.byte();
    info.info4 = answer.byte();
    info.info5 = answer.byte();
    return 0;
}

int ThIso14443_4::transceiveChainedApduRequest() {
    TimeoutGuard timeout(*reader);
    PayloadIso14443 parser;
    parser.setLogger(logger);
    for (int answers = 1;; ++answers) {
        const int result = transceive();
        if (result < 0 && answers > 1) return givenUp(result);
        if (result != kStatusMore) return result;
        Iso14443ApduTclResponse record;
        const int dataBytes = parser.parseApduTclResponse_B2BE(plBuf->response, record);
        if (dataBytes < 0 || strayData(record, dataBytes)) return givenUp(Payload::kErrPayloadParser);
        if (record.isWtxm())
            timeout.set(record.getWtxmTimeoutMilliseconds());
        else if (record.isBusy())
            timeout.restore();
        else
            return givenUp(Payload::kErrPayloadParser);
        // The reader holds the block: its further answers are only received.
        plBuf->request.m_length = 0;
        if (answers >= kMaxWaitingAnswers) return givenUp(Payload::kErrPayloadParser);
    }
}

int ThIso14443_4::givenUp(int result) {
    // The reader may still be answering the block: the line check at the
    // operation's end drops what it sends, so that the next request does not
    // take it for its own answer.
    reader->answersMayFollow();
    return result;
}

int ThIso14443_4::transceiveApdu(std::vector<uint8_t>& response) {
    TimeoutGuard timeout(*reader);
    PayloadIso14443 parser;
    parser.setLogger(logger);
    bool firstData = true;
    int emptyInRow = 0;
    for (;;) {
        const int result = transceive();
        // Every later answer to this block is only received.
        const bool received = plBuf->request.m_length == 0;
        plBuf->request.m_length = 0;
        // A part lost or cut short: the parts behind it may still come. A
        // block that got no answer at all leaves nothing to drop.
        if (result < 0) return received || result != kErrReceiveTimeout ? givenUp(result) : result;
        Iso14443ApduTclResponse record;
        const int dataBytes = parser.parseApduTclResponse_B2BE(plBuf->response, record);
        if (dataBytes < 0) return givenUp(Payload::kErrPayloadParser);
        if (record.status == kStatusIsoError) {
            setLastIsoError(record.isoError);
            return kStatusIsoError;
        }
        if (record.status != kStatusMore && record.status != 0) return record.status;
        if (strayData(record, dataBytes)) return givenUp(Payload::kErrPayloadParser);
        const size_t n = static_cast<size_t>(dataBytes);
        if (n > 0 && firstData) {
            firstData = false;
            response.reserve(response.size() + (record.status == kStatusMore ? 2 * n : n));
        }
        ThAnswer(plBuf->response).bytes(n, response);
        if (response.size() > kMaxResponse) return givenUp(Payload::kErrPayloadParser);
        if (record.status == 0) {
            setLastIsoError(0);
            return 0;
        }
        if (record.isWtxm())
            timeout.set(record.getWtxmTimeoutMilliseconds());
        else
            timeout.restore();
        emptyInRow = n == 0 ? emptyInRow + 1 : 0;
        if (emptyInRow >= kMaxWaitingAnswers) return givenUp(Payload::kErrPayloadParser);
    }
}

}  // namespace TagHandler
}  // namespace KELM
