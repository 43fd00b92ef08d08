// ISO 7816 smart-card slot of a reader: activation, answer to reset and the
// APDU exchange over reader command 0xC0.
//
// The reader runs the electrical interface and the transmission protocol
// towards the card; the slot cuts each command APDU into blocks (T=1) or
// carries it as T=0 commands, follows the reader's answers (more data,
// waiting time extension, abort and IFS requests) and assembles the
// response. It raises the reader's receive timeout for its own exchanges
// only and sets it back afterwards; a timeout the application sets
// meanwhile stays, and the exchanges leave it alone. Outside an APDU the
// timeout setters set the application's timeout. It writes no log lines.
//
// Bounds against a reader that never completes a response: per request
// block at most 1024 get-more-data answers and 65538 data bytes (Ne 65536
// and SW1 SW2), per APDU at most 3 restarts after abort requests; past a
// bound the block gives -104.
#ifndef KELM_SMART_CARD_SLOT_H
#define KELM_SMART_CARD_SLOT_H

#include <cstdint>
#include <memory>
#include <vector>

#include "SmartCardProtocolFrames.h"
#include "kelmExport.h"

namespace KELM {

namespace Internal {
class ReaderBase;
}
namespace Payload {
class PlBuf;
}

namespace SmartCardIso7816 {

class KELM_API SmartCardSlot {
public:
    static constexpr int kMaxMoreDataAnswers = 1024;
    static constexpr int kMaxResponseData = 65538;
    static constexpr int kMaxRestarts = 3;
    static constexpr int kMaxTimeout = 25500;  // ms: 255 units of 100 ms

    // slotNumber and nad go out as one byte each; the group checks them.
    SmartCardSlot(Internal::ReaderBase* reader, int slotNumber, int nad);
    virtual ~SmartCardSlot();
    SmartCardSlot(const SmartCardSlot&) = delete;
    SmartCardSlot& operator=(const SmartCardSlot&) = delete;

    int init();
    int activate(const std::vector<unsigned char>& parameters, std::vector<unsigned char>& atr);
    int deactivate();
    int setATR(const unsigned char* bytes, unsigned long length);
    int64_t calcT1DataExchangeTimeout(unsigned long multiplier) const;

    int getTimeout() const;
    int setTimeout(int milliseconds);
    int restoreTimeout();
    int setWTXTimeout(uint8_t multiplier);
    unsigned char buildModeByte(unsigned int remaining, int index) const;
    int transceive(Payload::PlBuf& buffer);
    int sessionExchange(Payload::PlBuf& buffer);

    // APDU exchange.
    int apduSync(const std::vector<unsigned char>& command, std::vector<unsigned char>& response);
    int buildSendGetResponse(const unsigned char* bytes, unsigned int count, std::vector<unsigned char>& out);
    static uint8_t getAPDUCase(const unsigned char* bytes, unsigned int count);
    int buildProtocol(const unsigned char* bytes, int count);
    int sendProtocol();
    int sendProtocolBlock(int& index, int& count);
    int getMoreData(bool acknowledgeAbort);
    int getResponseData(std::vector<unsigned char>& out);

    // State, for the block classes and for inspection.
    int getProtocol() const { return protocol; }
    uint8_t getApduCase() const { return apduCase; }
    int getExpectedLength() const { return expectedLength; }
    int getCommandLength() const { return commandLength; }
    int getIfsc() const { return ifsc; }
    uint8_t getSlotNumber() const { return slotNumber; }
    uint8_t getNad() const { return nad; }
    bool isNadUsed() const { return nadUsed; }
    int getDefaultTimeout() const { return defaultTimeout; }
    int getCurrentTimeout() const { return currentTimeout; }
    bool isT0Supported() const { return t0Supported; }
    bool isT1Supported() const { return t1Supported; }
    uint8_t getFirstProtocol() const { return firstProtocol; }
    int getFi() const { return fi; }
    int getDi() const { return di; }
    int getFiIndex() const { return fiIndex; }
    int getBwi() const { return bwi; }
    int getBwtTimeout() const { return bwtTimeout; }
    std::vector<unsigned char> getAtr() const;
    const SmartCardApduRequest* getRequest() const { return request.get(); }
    const SmartCardApduResponse* getResponse() const { return response.get(); }

private:
    // The receive timeout of the APDU being sent (see SmartCardSlot.cpp).
    class ApduTimeout;

    int setResult(int result);
    int convertT0(const unsigned char* bytes, int count, std::vector<unsigned char>& data);

    Internal::ReaderBase* reader;
    bool responseReady = false;
    int protocol = -1;
    uint8_t apduCase = 0;
    int expectedLength = 0;
    int commandLength = 0;
    int ifsc = 32;
    uint8_t slotNumber;
    uint8_t nad;
    bool nadUsed;
    int defaultTimeout = 0;
    int currentTimeout = 0;
    std::unique_ptr<SmartCardApduRequest> request;
    std::unique_ptr<SmartCardApduResponse> response;
    std::vector<unsigned char> atr;
    uint32_t atrLength = 0;
    bool t0Supported = false;
    bool t1Supported = false;
    uint8_t firstProtocol = 0;
    int fi = 372;
    int di = 1;
    int fiIndex = 1;
    int bwi = 4;
    int bwtTimeout = 5000;
    // Bounds of the running APDU and request block.
    int restarts = 0;
    int moreDataAnswers = 0;
    int exchanges = 0;  // reader exchanges of the APDU being sent
    int lineCheck = 0;  // the failure of the line check at its end, else 0
    ApduTimeout* apduTimeout = nullptr;  // while an APDU is sent
};

}  // namespace SmartCardIso7816
}  // namespace KELM

#endif
