// Root of every transponder handler. A handler stands for one transponder in
// front of one reader: it keeps a copy of the transponder's record, knows how
// the transponder is addressed (non-addressed, by its UID, or selected),
// builds each transponder command into the reader's one command buffer,
// sends it and leaves the outcome in the reader's last result and last ISO
// error, where the reader's error queries and texts find it.
//
// Handlers are created by the reader (ReaderModule::hm and the groups) and
// handed out as owning pointers; a handler must be deleted before its reader
// module. Operations may come from any thread: each runs under the reader's
// command lock, so it is never interleaved with another command of the same
// reader.
#ifndef KELM_TH_BASE_H
#define KELM_TH_BASE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KelmTagItem.h"
#include "kelmExport.h"

// Which bytes of a request are secret; the handlers fill it (zkSecrets.h).
class ZkSecretMarks;

namespace KELM {

namespace Internal {
class ReaderBase;
class ThTag;
}  // namespace Internal
namespace Logger {
class KelmLogger;
}
namespace Payload {
class PlBuf;
}

namespace TagHandler {

class KELM_API ThBase {
public:
    // Handler type id of the plain base handler.
    static constexpr uint32_t kTypeId = 1;

    ThBase(Internal::ReaderBase* reader, const TagItem& item);
    ThBase(const ThBase&) = delete;
    ThBase& operator=(const ThBase&) = delete;

    // The virtual operations are declared in the order of their slots,
    // which derived handlers extend behind the last one.

    // Display name of the record's transponder type.
    virtual std::string transponderName() const;
    // The record's IDD as upper-case hex without separator.
    virtual std::string iddToHexString() const;
    // Generic block read (0xB0 0x23): noOfDataBlocks blocks from
    // firstDataBlock, fetched with continuation requests while the reader
    // answers 0x94. data is emptied when the first request is built and gets
    // the blocks of every answer, each in the caller's byte order; blockSize
    // is the block size of the last answer. 0, the reader status, or an
    // error code (-120 for a block number or count above 255 or an
    // unaddressable handler, nothing sent and data left alone; -104 for an
    // answer shorter than its counts, a continuation that adds no block or
    // more blocks than asked). A failing read keeps the blocks of the
    // answers before the failure.
    virtual int readMultipleBlocks(size_t firstDataBlock, size_t noOfDataBlocks, size_t& blockSize,
                                   std::vector<uint8_t>& data);
    // Generic block write (0xB0 0x24) of the first noOfDataBlocks blocks of
    // data, in as many requests as the reader's receive buffer demands. 0,
    // the reader status of the failing request (0x03 and 0x95 set the error
    // block address), or an error code: -120 for data shorter than the
    // blocks, a block size of 0, a number above 255 or an unaddressable
    // handler; -102 while the reader's identification (and so its receive
    // buffer) is unknown; -103 when not one block fits into a request.
    // Blocks of requests already answered with success stay written.
    virtual int writeMultipleBlocks(size_t firstDataBlock, size_t noOfDataBlocks, size_t blockSize,
                                    const std::vector<uint8_t>& data);
    virtual ~ThBase();

    // The id of the handler's class (1, 10, 100, 20..99, 0xE0......).
    uint32_t tagHandlerType() const { return thType; }
    // Block address a failed write or lock reported; 0 otherwise.
    uint32_t errorBlockAddress() const { return errBlockAddress; }
    // The reader's last ISO error, whatever the last result is.
    int lastIsoError() const;

    bool isAddressed() const;
    bool isNonAddressed() const;
    bool isSelected() const;
    // Switches to selected mode when the record names a transponder (type 0
    // or more) and returns true; otherwise changes nothing and returns false.
    bool setTagSelected();

protected:
    // The reader's last result, last ISO error and the error block address
    // become 0.
    virtual void resetErrors();
    // Sends the request built in the reader's buffer: a negative exchange
    // result as it is, else the answer's status (-102, -104 for an answer too
    // short or for another command) with the response cursor behind it.
    virtual int transceive();
    // As transceive; on status 0x95 the next byte becomes the last ISO error
    // and the cursor moves past it (-104 when that byte is missing). Every
    // other status, 0x96 and 0x97 included, comes back as transceive gives it.
    virtual int transceiveAndCheckIsoError();

    // One read request of the generic block read: the first one (data
    // emptied, address-mode base 0x00) or a continuation (data kept, base
    // 0x80). Appends the answer's blocks to data and sets blockSize; returns
    // 0, 0x94 when the reader holds more, or the failure, also stored as the
    // reader's last result. An answer of more than noOfDataBlocks blocks,
    // or a continuation's of another block size than blockSize, gives -104.
    int _readMultipleBlocks(size_t firstDataBlock, size_t noOfDataBlocks, size_t& blockSize,
                            std::vector<uint8_t>& data, bool firstRequest);
    // One write request of the generic block write: as many of the
    // noOfDataBlocks blocks left as the reader's receive limit allows, from
    // block blockIndex of data on, to block firstDataBlock on. Advances
    // firstDataBlock and blockIndex and lowers noOfDataBlocks by the blocks
    // sent; returns 0, the reader status or an error code, also stored as
    // the reader's last result.
    int _writeMultipleBlocks(size_t& firstDataBlock, size_t& noOfDataBlocks, size_t blockSize,
                             const std::vector<uint8_t>& data, size_t& blockIndex);

    int setLastError(int result);
    void setLastIsoError(int isoError);

    // Marks the bytes of a block that hold keys or passwords on the chip
    // the handler addresses (block number block of blockSize bytes, in the
    // caller's byte order), at offset at of marks; null for a chip without
    // key blocks. The block write masks them in its call line and marks
    // them in its requests.
    using SecretBlockBytes = void (*)(size_t block, size_t blockSize, uint32_t at, ZkSecretMarks& marks);
    SecretBlockBytes secretBlockBytes = nullptr;
    // The caller's data of blocks from firstDataBlock as a log text, secret
    // block bytes as "##".
    std::string blockDataLogString(size_t firstDataBlock, size_t blockSize, const std::vector<uint8_t>& data) const;

    // Holds the reader's command lock and keeps the reader from being
    // deleted for one handler operation.
    class Operation;

    uint32_t thType;
    TagItem tagItem;
    Internal::ReaderBase* reader;
    Logger::KelmLogger* logger;
    Payload::PlBuf* plBuf;
    Internal::ThTag* thTag;
    // Written by a running operation, read by errorBlockAddress() from any
    // thread.
    std::atomic<uint32_t> errBlockAddress;

private:
    // _readMultipleBlocks, also giving the number of blocks the answer
    // carried (0 unless the answer was read). An answer may carry at most
    // blocksLeft blocks, and one with status 0 at least blocksDue; a
    // continuation's blocks must have the size already in blockSize.
    int readBlocksRequest(size_t firstDataBlock, size_t noOfDataBlocks, size_t& blockSize,
                          std::vector<uint8_t>& data, bool firstRequest, size_t blocksLeft, size_t blocksDue,
                          uint32_t& answerBlocks);
};

}  // namespace TagHandler
}  // namespace KELM

#endif
