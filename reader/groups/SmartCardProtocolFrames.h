// APDU blocks of the smart-card slot: requests cut into blocks and the
// assembly of the response from the reader's answers.
//
// A request block holds one piece of a command APDU as the reader takes it
// behind [0xC0][slot][timeout]: 0xBF, the mode byte and the piece (with T=0
// extended commands, wrapped in an ENVELOPE header). An answer block holds
// the payload of one reader answer [type][sequence, 16 bits][payload].
#ifndef KELM_SMART_CARD_PROTOCOL_FRAMES_H
#define KELM_SMART_CARD_PROTOCOL_FRAMES_H

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "kelmExport.h"

namespace KELM {
namespace SmartCardIso7816 {

class SmartCardSlot;

class KELM_API SmartCardApduPayloadBlock {
public:
    // Answer types of the reader.
    static constexpr int kTypeRequest = 0;
    static constexpr int kTypeWtx = 1;
    static constexpr int kTypeData = 2;
    static constexpr int kTypeAbort = 3;
    static constexpr int kTypeIfs = 4;
    static constexpr int kTypeOther = 255;

    SmartCardApduPayloadBlock();
    // type not 0: an answer block; source is the answer behind the status
    // byte ([type][sequence][payload]), remaining its length (at least 3);
    // offset and remaining stay. type 0: a request block taking its piece
    // from source at offset as the slot's protocol and case say; offset and
    // remaining advance by the piece. data is null when it cannot be
    // allocated.
    SmartCardApduPayloadBlock(const SmartCardSlot& slot, int sequence, int status, int type, unsigned char mode,
                              const unsigned char* source, int& offset, int& remaining);
    // Wipes the data before it is freed: a block may hold a PIN or a key.
    virtual ~SmartCardApduPayloadBlock();
    SmartCardApduPayloadBlock(const SmartCardApduPayloadBlock&) = delete;
    SmartCardApduPayloadBlock& operator=(const SmartCardApduPayloadBlock&) = delete;

    bool operator>(const SmartCardApduPayloadBlock& other) const { return sequence > other.sequence; }
    bool operator==(const SmartCardApduPayloadBlock& other) const { return sequence == other.sequence; }

    // Overwrites the data with zeros by a write the compiler keeps.
    void wipe();

    int type = 0;
    int status = 0;
    int sequence = 0;
    int length = 0;
    unsigned char* data = nullptr;  // owned; length bytes (one byte for an empty answer)
};

// The request blocks of one command, in sending order.
class KELM_API SmartCardApduRequest {
public:
    SmartCardApduRequest();
    virtual ~SmartCardApduRequest();
    SmartCardApduRequest(const SmartCardApduRequest&) = delete;
    SmartCardApduRequest& operator=(const SmartCardApduRequest&) = delete;

    void addProtocolBlock(SmartCardApduPayloadBlock* block);  // takes ownership
    // index below blockCount(); null otherwise.
    SmartCardApduPayloadBlock* getProtocolBlock(int index) const;
    void setBlockCount(int count) { blockCount = count; }
    // Wipes and deletes every block.
    void clearProtocol();

    int getBlockCount() const { return blockCount; }
    int getTotalLength() const { return totalLength; }

private:
    std::vector<std::unique_ptr<SmartCardApduPayloadBlock>> blocks;
    int blockCount = 0;
    int totalLength = 0;
};

// The answer blocks collected for one request block, the first answer
// first and the later ones in ascending sequence order.
class KELM_API SmartCardApduResponse {
public:
    SmartCardApduResponse();
    virtual ~SmartCardApduResponse();
    SmartCardApduResponse(const SmartCardApduResponse&) = delete;
    SmartCardApduResponse& operator=(const SmartCardApduResponse&) = delete;

    // Takes ownership; returns whether the response is complete now.
    bool addProtocolBlock(SmartCardApduPayloadBlock* block);
    bool checkComplete();
    // Drops every block that is not a data block.
    void filterResponse();
    void clearResponse();
    // out: the data of every block in order; 0 when complete and as long as
    // the data blocks added, else -102.
    int getResponse(std::vector<unsigned char>& out) const;

    bool isComplete() const { return complete; }
    bool isLastBlockSeen() const { return lastBlockSeen; }
    bool hasDuplicate() const { return duplicate; }
    int getBlockCount() const { return blockCount; }
    int getDataBlockCount() const { return dataBlockCount; }
    int getDataLength() const { return dataLength; }
    // The sequence numbers of the blocks in list order.
    std::vector<int> sequences() const;

private:
    std::list<std::unique_ptr<SmartCardApduPayloadBlock>> blocks;
    bool complete = false;
    bool lastBlockSeen = false;
    bool duplicate = false;
    int blockCount = 0;
    int dataBlockCount = 0;
    int dataLength = 0;
};

}  // namespace SmartCardIso7816
}  // namespace KELM

#endif
