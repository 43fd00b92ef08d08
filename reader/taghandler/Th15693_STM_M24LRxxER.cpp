/*
 * Adds one-byte configuration reads and writes to the sector-password handler. Each public method
 * opens an operation, logs its entry and calls readByte or writeByte with its command code. These
 * two begin the command, build the request and exchange it, in that order, so a refused parameter
 * stops before a request exists. The names depend on IDD byte 2.
 */
#include "Th15693_STM_M24LRxxER.h"

#include <string>

#include "Th15693Site.h"
#include "ThBaseOperation.h"
#include "ThPayload.h"

namespace KELM {
namespace TagHandler {

namespace {

constexpr uint8_t kCodeReadCfg = 0xA0;
constexpr uint8_t kCodeWriteEhCfg = 0xA1;
constexpr uint8_t kCodeSetRstEhEn = 0xA2;
constexpr uint8_t kCodeCheckEhEn = 0xA3;
constexpr uint8_t kCodeWriteDoCfg = 0xA4;

constexpr uint8_t kMaxEhCfg = 7;
constexpr uint8_t kRfWipMode = 0x08;

constexpr size_t kChipByte = 2;
constexpr uint8_t kChipMask = 0xFC;

const char* chipText(const std::vector<uint8_t>& idd) {
    // Covers manufacturerName, which calls this without a length test of its own; transponderName
    // has already turned short IDDs away.
    if (idd.size() <= kChipByte) return " M24LRxxE-R";
    // The mask leaves the upper six bits, so 0x5E counts as 0x5C and names the M24LR64E-R.
    switch (idd[kChipByte] & kChipMask) {
    case 0x58: return " M24LR04E-R";
    case 0x4C: return " M24LR16E-R";
    case 0x5C: return " M24LR64E-R";
    default: return " M24LRxxE-R";
    }
}

}  // namespace

ThIso15693_STM_M24LRxxER::ThIso15693_STM_M24LRxxER(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_STM_M24LR64R(reader, item) {
    thType = kTypeId;
}

ThIso15693_STM_M24LRxxER::~ThIso15693_STM_M24LRxxER() = default;

std::string ThIso15693_STM_M24LRxxER::transponderName() const {
    if (tagItem.idd.size() <= kChipByte) {
        logNameError(KELM_15693_SITE, shortIddMessage());
        // Goes past the direct base to the maker base, because the direct base would name the chip
        // an M24LR64-R.
        return ThIso15693_STM::transponderName();
    }
    return makerPrefix() + chipText(tagItem.idd);
}

std::string ThIso15693_STM_M24LRxxER::manufacturerName() const {
    return tagItem.manufacturerName() + chipText(tagItem.idd);
}

int ThIso15693_STM_M24LRxxER::readByte(const LogSite& site, uint8_t code, uint8_t& value) {
    const int refused = beginCustomCommand(true, false);
    if (refused != 0) return refused;
    // The returned request is not kept, as this command has no parameter bytes.
    startCustomRequest(kMakerCode, code);
    const int result = exchangeCustomCommand(site);
    if (result != 0) return result;
    ThAnswer answer(plBuf->response);
    // An exchange can succeed without data, so the length is tested before the byte is taken. The
    // caller's value changes only on success.
    if (answer.left() < 1) return shortAnswer(site, true);
    value = answer.byte();
    return setLastError(0);
}

int ThIso15693_STM_M24LRxxER::writeByte(const LogSite& site, uint8_t code, uint8_t value, bool valid) {
    const int refused = beginCustomCommand(valid, false);
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, code);
    request.byte(value);
    return exchangeCustomCommand(site);
}

int ThIso15693_STM_M24LRxxER::readCfg(uint8_t& cfg) {
    const Operation op(*reader);
    logEntry(KELM_15693_SITE, std::string());
    return readByte(KELM_15693_SITE, kCodeReadCfg, cfg);
}

int ThIso15693_STM_M24LRxxER::writeEHCfg(uint8_t data) {
    const Operation op(*reader);
    if (entryLogOn()) logEntry(KELM_15693_SITE, "data=" + hexLogString(data));
    // The range test travels as a flag and is acted on in beginCustomCommand: 7 is sent, 8 is
    // refused.
    return writeByte(KELM_15693_SITE, kCodeWriteEhCfg, data, data <= kMaxEhCfg);
}

int ThIso15693_STM_M24LRxxER::setRstEHEn(bool enabled) {
    const Operation op(*reader);
    if (entryLogOn()) logEntry(KELM_15693_SITE, std::string("enabled=") + (enabled ? "1" : "0"));
    return writeByte(KELM_15693_SITE, kCodeSetRstEhEn, enabled ? 0x01 : 0x00, true);
}

int ThIso15693_STM_M24LRxxER::checkEHEn(uint8_t& ehEnable) {
    const Operation op(*reader);
    logEntry(KELM_15693_SITE, std::string());
    return readByte(KELM_15693_SITE, kCodeCheckEhEn, ehEnable);
}

int ThIso15693_STM_M24LRxxER::writeDOCfg(bool enableRfWipMode) {
    const Operation op(*reader);
    if (entryLogOn()) logEntry(KELM_15693_SITE, std::string("enableRfWipMode=") + (enableRfWipMode ? "1" : "0"));
    // The flag becomes the whole byte, 0x08 or 0x00, so no other bit of this configuration can be
    // set here.
    return writeByte(KELM_15693_SITE, kCodeWriteDoCfg, enableRfWipMode ? kRfWipMode : 0x00, true);
}

}  // namespace TagHandler
}  // namespace KELM
