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

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KelmTagItem.h"
#include "kelmExport.h"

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
    virtual ~ThBase();
    ThBase(const ThBase&) = delete;
    ThBase& operator=(const ThBase&) = delete;

    // Display name of the record's transponder type.
    virtual std::string transponderName() const;
    // The record's IDD as upper-case hex without separator.
    virtual std::string iddToHexString() const;
    // Generic block read and write; not available in this release: -122.
    virtual int readMultipleBlocks(size_t firstDataBlock, size_t noOfDataBlocks, size_t& blockSize,
                                   std::vector<uint8_t>& data);
    virtual int writeMultipleBlocks(size_t firstDataBlock, size_t noOfDataBlocks, size_t blockSize,
                                    const std::vector<uint8_t>& data);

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
    // and the cursor moves past it (-104 when that byte is missing).
    virtual int transceiveAndCheckIsoError();

    int setLastError(int result);
    void setLastIsoError(int isoError);

    // Holds the reader's command lock and keeps the reader from being
    // deleted for one handler operation.
    class Operation;

    uint32_t thType;
    TagItem tagItem;
    Internal::ReaderBase* reader;
    Logger::KelmLogger* logger;
    Payload::PlBuf* plBuf;
    Internal::ThTag* thTag;
    uint32_t errBlockAddress;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
