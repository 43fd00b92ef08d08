#include "ThEpcC1G2.h"

#include "IntThTag.h"

namespace KELM {
namespace TagHandler {

namespace {
constexpr uint16_t kPcToggle = 0x0100;  // set: ISO-coded numbering (AFI), clear: GS1-coded EPC
constexpr uint32_t kIddEpcAndTid = 2;
}  // namespace

ThEpcClass1Gen2::ThEpcClass1Gen2(Internal::ReaderBase* reader, const TagItem& item) : ThBase(reader, item) {
    thType = kTypeId;
    // The base addresses a valid record by its whole IDD (or not at all when
    // the IDD is empty). A record with EPC and TID is addressed by its TID,
    // which survives a rewrite of the EPC; when the record carries no TID
    // bytes the whole IDD stays the address, so that the handler never falls
    // back to reaching any transponder in the field.
    if (item.trType >= 0 && static_cast<uint32_t>(item.iddType) == kIddEpcAndTid) {
        const std::vector<uint8_t> tid = item.epcC1G2_TidFromIdd();
        if (!tid.empty()) thTag->setAddressed(tid);
    }
}

ThEpcClass1Gen2::~ThEpcClass1Gen2() = default;

std::string ThEpcClass1Gen2::transponderName() const {
    return (tagItem.epcC1G2_Pc & kPcToggle) != 0 ? "UHF / RAIN RFID ISO-coded" : "UHF / RAIN RFID GS1-coded";
}

std::string ThEpcClass1Gen2::iddToHexString() const { return tagItem.iddToHexString(); }

int ThEpcClass1Gen2::readMultipleBlocks(size_t firstDataBlock, size_t noOfDataBlocks, size_t& blockSize,
                                        std::vector<uint8_t>& data) {
    return ThBase::readMultipleBlocks(firstDataBlock, noOfDataBlocks, blockSize, data);
}

int ThEpcClass1Gen2::writeMultipleBlocks(size_t firstDataBlock, size_t noOfDataBlocks, size_t blockSize,
                                         const std::vector<uint8_t>& data) {
    return ThBase::writeMultipleBlocks(firstDataBlock, noOfDataBlocks, blockSize, data);
}

uint16_t ThEpcClass1Gen2::protocolControl() const { return tagItem.epcC1G2_Pc; }

bool ThEpcClass1Gen2::isExtendedProtocolControlW1() const { return tagItem.epcC1G2_IsExtendedPC_W1(); }

uint16_t ThEpcClass1Gen2::extendedProtocolControlW1() { return tagItem.epcC1G2_XpcW1; }

bool ThEpcClass1Gen2::isEpcAndTid() const { return static_cast<uint32_t>(tagItem.iddType) == kIddEpcAndTid; }

std::string ThEpcClass1Gen2::epcToHexString() const { return tagItem.epcC1G2_EpcToHexString(); }

std::string ThEpcClass1Gen2::tidToHexString() const { return tagItem.epcC1G2_TidToHexString(); }

int32_t ThEpcClass1Gen2::tagModelNumber() const { return tagItem.epcC1G2_TagModelNumber(); }

int32_t ThEpcClass1Gen2::maskDesignerID() const { return tagItem.epcC1G2_MaskDesignerID(); }

std::string ThEpcClass1Gen2::maskDesignerName() const { return tagItem.epcC1G2_MaskDesignerName(); }

}  // namespace TagHandler
}  // namespace KELM
