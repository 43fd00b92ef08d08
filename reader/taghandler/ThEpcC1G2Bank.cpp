// Word-addressed memory-bank read and write of the EPC handler (reader
// commands 0xB0 0x23 and 0xB0 0x24 in their bank form) and the EPC rewrite.
#include <ostream>

#include "IntRdrBase.h"
#include "IntThTag.h"
#include "Payload.h"
#include "ThEpcC1G2.h"
#include "ThEpcC1G2Common.h"
#include "ThEpcC1G2Parse.h"
#include "ThPayload.h"

namespace KELM {
namespace TagHandler {

using namespace EpcC1G2;

namespace {

// Words a whole-bank read may bring at most: a 16-bit word address space.
constexpr size_t kWholeBankWords = 0x10000;
// Bytes behind the password block of a write request besides the data:
// word address (2), word count (1), bytes per word (1).
constexpr size_t kWriteFieldBytes = 4;
constexpr uint8_t kBytesPerWord = 2;
// Longest EPC the PC word's five length bits announce: 31 words.
constexpr size_t kMaxEpcBytes = 62;
constexpr unsigned kPcLengthShift = 11;

// Bank byte and password block, shared by read and write requests.
bool appendBankAndPassword(ThRequest& request, ThEpcClass1Gen2::Bank bank, const std::vector<uint8_t>& password) {
    if (password.empty()) return request.byte(bankByte(bank));
    return request.byte(static_cast<uint8_t>(bankByte(bank) | kOptPassword)) &&
           request.byte(static_cast<uint8_t>(password.size())) && request.bytes(password);
}

}  // namespace

int ThEpcClass1Gen2::_readMultipleBlocks(Bank bank, size_t firstDataBlock, size_t noOfDataBlocks,
                                         std::vector<uint8_t>& data, const std::vector<uint8_t>& password,
                                         bool firstRequest, size_t limitBytes) {
    resetErrors();
    if (firstDataBlock > kMaxWordAddress || noOfDataBlocks > kMaxCount || password.size() > kMaxPassword ||
        !bankFits(bank))
        return setLastError(Payload::kErrCommandParameter);
    const int addressing = thTag->addressingError();
    if (addressing != 0) return setLastError(addressing);

    uint8_t mode = kModeOptionByte;
    if (firstDataBlock == 0 && noOfDataBlocks == 0) mode |= kModeWholeBank;
    if (!firstRequest) mode |= kModeContinuation;
    if (firstRequest) data.clear();

    ThRequest request(plBuf->request, {kCmdBlocks, kCodeReadBlocks});
    thTag->addrModeToPayload(request.payload(), mode);
    const bool built = appendBankAndPassword(request, bank, password) &&
                       request.value16(static_cast<uint32_t>(firstDataBlock)) &&
                       request.byte(static_cast<uint8_t>(noOfDataBlocks));
    if (!built) return setLastError(Payload::kErrPayloadBuild);

    const int status = transceiveAndCheckIsoError();
    if (status != ThEpcC1G2Parse::kStatusOk && status != ThEpcC1G2Parse::kStatusMoreData) return setLastError(status);
    // A read of a word count ends with exactly those words; a whole-bank
    // read with as many as the bank holds.
    const bool wholeBank = firstDataBlock == 0 && noOfDataBlocks == 0;
    const bool fill = status == ThEpcC1G2Parse::kStatusOk && !wholeBank;
    const int added = ThEpcC1G2Parse::bankWords(plBuf->response, data, kBytesPerWord, limitBytes, fill);
    if (added < 0) return setLastError(added);
    // A "more data" answer that brings nothing would repeat for ever.
    if (status == ThEpcC1G2Parse::kStatusMoreData && added == 0) return setLastError(Payload::kErrPayloadParser);
    return setLastError(status);
}

int ThEpcClass1Gen2::readMultipleBlocks(Bank bank, size_t firstDataBlock, size_t noOfDataBlocks,
                                        std::vector<uint8_t>& data, const std::vector<uint8_t>& password) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("bank=" << static_cast<unsigned>(bankByte(bank)) << " firstDataBlock=" << firstDataBlock
                             << " noOfDataBlocks=" << noOfDataBlocks << " password=" << maskedText(password));
    // The continuations end at the latest when the words asked for are there.
    const size_t words = (firstDataBlock == 0 && noOfDataBlocks == 0) ? kWholeBankWords : noOfDataBlocks;
    const size_t limitBytes = words * kBytesPerWord;
    int result = _readMultipleBlocks(bank, firstDataBlock, noOfDataBlocks, data, password, true, limitBytes);
    while (result == ThEpcC1G2Parse::kStatusMoreData)
        result = _readMultipleBlocks(bank, firstDataBlock, noOfDataBlocks, data, password, false, limitBytes);
    // One read for many exchanges: the line is checked where the result
    // passes, after a reader status too.
    KELM_EPC_FINISH(result, "OK: data=" << answerDataText(*plBuf, data, [bank](const std::vector<uint8_t>& d) {
                                return bankDataText(bank, d);
                            }));
}

int ThEpcClass1Gen2::readCompleteBank(Bank bank, std::vector<uint8_t>& data, const std::vector<uint8_t>& password) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("");
    // The read's verdict is this operation's: the line check follows it here.
    return setLastError(readMultipleBlocks(bank, 0, 0, data, password));
}

int ThEpcClass1Gen2::_writeMultipleBlocks(Bank bank, size_t& firstDataBlock, size_t& noOfDataBlocks,
                                          const std::vector<uint8_t>& data, const std::vector<uint8_t>& password,
                                          size_t& dataIndex) {
    resetErrors();
    const size_t maximum = reader->maxRxPayloadSizeOfReader();
    if (maximum == 0) return setLastError(Payload::kErrPayloadLength);
    if (firstDataBlock > kMaxWordAddress || noOfDataBlocks > kMaxCount || password.size() > kMaxPassword ||
        !bankFits(bank) || dataIndex > data.size() || data.size() - dataIndex < noOfDataBlocks * kBytesPerWord)
        return setLastError(Payload::kErrCommandParameter);
    const int addressing = thTag->addressingError();
    if (addressing != 0) return setLastError(addressing);

    ThRequest request(plBuf->request, {kCmdBlocks, kCodeWriteBlocks});
    thTag->addrModeToPayload(request.payload(), kModeOptionByte);
    if (!appendBankAndPassword(request, bank, password)) return setLastError(Payload::kErrPayloadBuild);

    // Words that fit into what the reader accepts behind the fields so far.
    const size_t used = plBuf->request.m_length + kWriteFieldBytes;
    const size_t fitting = maximum > used ? (maximum - used) / kBytesPerWord : 0;
    const size_t words = noOfDataBlocks < fitting ? noOfDataBlocks : fitting;
    // A request without words while words remain would be sent again and
    // again.
    if (words == 0 && noOfDataBlocks != 0) return setLastError(Payload::kErrPayloadBuild);

    const bool built = request.value16(static_cast<uint32_t>(firstDataBlock)) &&
                       request.byte(static_cast<uint8_t>(words)) && request.byte(kBytesPerWord) &&
                       request.bytes(data.data() + dataIndex, words * kBytesPerWord);
    if (!built) return setLastError(Payload::kErrPayloadBuild);
    dataIndex += words * kBytesPerWord;
    firstDataBlock += words;
    noOfDataBlocks -= words;

    // Status 0x95 carries the ISO error and the word address: read here.
    int status = transceive();
    if (status == ThEpcC1G2Parse::kStatusWriteFailed || status == ThEpcC1G2Parse::kStatusIsoError) {
        int isoError = 0;
        uint32_t errorWord = 0;
        status = ThEpcC1G2Parse::writeError(plBuf->response, status, errorWord, isoError);
        if (status > 0) {
            errBlockAddress = errorWord;
            if (status == ThEpcC1G2Parse::kStatusIsoError) setLastIsoError(isoError);
        }
    }
    return setLastError(status);
}

int ThEpcClass1Gen2::writeMultipleBlocks(Bank bank, size_t firstDataBlock, size_t noOfDataBlocks,
                                         const std::vector<uint8_t>& data, const std::vector<uint8_t>& password) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("bank=" << static_cast<unsigned>(bankByte(bank)) << " firstDataBlock=" << firstDataBlock
                             << " noOfDataBlocks=" << noOfDataBlocks << " data=" << bankDataText(bank, data)
                             << " password=" << maskedText(password));
    size_t first = firstDataBlock;
    size_t remaining = noOfDataBlocks;
    size_t dataIndex = 0;
    int result = 0;
    // Words past the last word address would be refused only once the
    // requests before them were written: the whole run is refused first.
    if (remaining > 0 && first <= kMaxWordAddress && remaining > kMaxWordAddress + 1 - first) {
        resetErrors();
        KELM_EPC_FINISH(Payload::kErrCommandParameter, "OK");
    }
    do {
        result = _writeMultipleBlocks(bank, first, remaining, data, password, dataIndex);
    } while (result == 0 && remaining != 0);
    // One result for many writes: the line is checked where the result
    // passes, after a reader status too.
    KELM_EPC_FINISH(result, "OK");
}

int ThEpcClass1Gen2::writeEPC(const std::vector<uint8_t>& newEpc, const std::vector<uint8_t>& password) {
    Operation op(*reader);
    KELM_TH_LOG_CALL("newEpc=" << bytesText(newEpc) << " password=" << maskedText(password));
    if (newEpc.empty() || newEpc.size() % 2 != 0 || newEpc.size() > kMaxEpcBytes) {
        resetErrors();
        setLastError(Payload::kErrCommandParameter);
        KELM_TH_LOG_ERROR();
        return Payload::kErrCommandParameter;
    }
    const size_t words = newEpc.size() / kBytesPerWord;
    // PC word: the length bits only; UMI, XI, toggle and the low byte 0.
    const uint32_t pc = static_cast<uint32_t>(words) << kPcLengthShift;
    std::vector<uint8_t> pcAndEpc;
    pcAndEpc.reserve(newEpc.size() + kBytesPerWord);
    pcAndEpc.push_back(static_cast<uint8_t>(pc >> 8));
    pcAndEpc.push_back(static_cast<uint8_t>(pc));
    pcAndEpc.insert(pcAndEpc.end(), newEpc.begin(), newEpc.end());
    // The write's verdict is this operation's: the line check follows it here.
    return setLastError(writeMultipleBlocks(Bank::Epc, 1, words + 1, pcAndEpc, password));
}

}  // namespace TagHandler
}  // namespace KELM
