#include "ThBase.h"

#include <sstream>

#include "IntRdrBase.h"
#include "IntThTag.h"
#include "Payload.h"
#include "ThBaseOperation.h"
#include "ThPayload.h"

namespace KELM {
namespace TagHandler {

namespace {

constexpr int kStatusIsoError = 0x95;
constexpr int kErrNotSupported = -122;

struct TypeName {
    int32_t trType;
    const char* name;
};

constexpr TypeName kTypeNames[] = {
    {0x00, "NXP I-Code1"},
    {0x03, "ISO 15693"},
    {0x04, "ISO 14443-A"},
    {0x05, "ISO 14443-B"},
    {0x08, "Jewel"},
    {0x09, "ISO 18000-3M3"},
    {0x0A, "STMicroelectronics SR176"},
    {0x0B, "STMicroelectronics SRIxx"},
    {0x0D, "Sony FeliCa"},
    {0x10, "Innovatron (ISO 14443B')"},
    {0x11, "ASK CTx"},
    {0x83, "EM4222"},
    {0x84, "EPC Class 1 Gen 2"},
    {0xC2, "Barcode"},
};

}  // namespace

ThBase::ThBase(Internal::ReaderBase* readerBase, const TagItem& item)
    : thType(kTypeId),
      tagItem(item),
      reader(readerBase),
      logger(readerBase->getLogger()),
      plBuf(&readerBase->getPlBuf()),
      thTag(new Internal::ThTag()),
      errBlockAddress(0) {
    thTag->setForItem(item);
}

ThBase::~ThBase() { delete thTag; }

std::string ThBase::transponderName() const {
    for (const TypeName& row : kTypeNames)
        if (row.trType == tagItem.trType) return row.name;
    return "Unknown transponder type (" + std::to_string(tagItem.trType) + ")";
}

std::string ThBase::iddToHexString() const { return tagItem.iddToHexString(); }

int ThBase::readMultipleBlocks(size_t, size_t, size_t&, std::vector<uint8_t>&) {
    Operation op(*reader);
    resetErrors();
    return setLastError(kErrNotSupported);
}

int ThBase::writeMultipleBlocks(size_t, size_t, size_t, const std::vector<uint8_t>&) {
    Operation op(*reader);
    resetErrors();
    return setLastError(kErrNotSupported);
}

int ThBase::lastIsoError() const { return static_cast<int>(reader->getLastIsoError()); }

bool ThBase::isAddressed() const { return thTag->isAddressed(); }
bool ThBase::isNonAddressed() const { return thTag->isNonAddressed(); }
bool ThBase::isSelected() const { return thTag->isSelected(); }

bool ThBase::setTagSelected() {
    if (tagItem.trType < 0) return false;
    thTag->setSelected();
    return true;
}

void ThBase::resetErrors() {
    reader->setLastResult(0);
    reader->setLastIsoError(0);
    errBlockAddress = 0;
}

int ThBase::transceive() {
    const int r = reader->getPayload().transceive(*plBuf);
    if (r < 0) return r;
    return plBuf->responseState(nullptr);
}

int ThBase::transceiveAndCheckIsoError() {
    const int r = transceive();
    if (r != kStatusIsoError) return r;
    ThAnswer answer(plBuf->response);
    if (answer.left() < 1) return Payload::kErrPayloadParser;
    setLastIsoError(answer.byte());
    return r;
}

int ThBase::setLastError(int result) {
    reader->setLastResult(result);
    return result;
}

void ThBase::setLastIsoError(int isoError) { reader->setLastIsoError(static_cast<uint32_t>(isoError)); }

}  // namespace TagHandler
}  // namespace KELM
