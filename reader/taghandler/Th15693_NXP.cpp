#include "Th15693_NXP.h"

#include <sstream>
#include <thread>

#include "IntRdrBase.h"
#include "IntThTag.h"
#include "KelmLogger.h"
#include "ThBaseOperation.h"
#include "ThPayload.h"

namespace KELM {
namespace TagHandler {

namespace {

constexpr uint8_t kOptNone = 0x00;
constexpr int kErrUnsupportedAddressMode = -105;

}  // namespace

ThIso15693_NXP::ThIso15693_NXP(Internal::ReaderBase* reader, const TagItem& item) : ThIso15693(reader, item) {
    thType = kTypeId;
}

ThIso15693_NXP::~ThIso15693_NXP() = default;

std::string ThIso15693_NXP::transponderName() const { return makerPrefix(); }

std::string ThIso15693_NXP::makerPrefix() const { return std::string("ISO 15693 : ") + "NXP Semiconductors"; }

std::string ThIso15693_NXP::maskedBytesLogString(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += i == 0 ? "##" : " ##";
    return text;
}

std::string ThIso15693_NXP::hexLogString(uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << std::nouppercase << value;
    return out.str();
}

bool ThIso15693_NXP::entryLogOn() const {
    return logger->isLogOn(Logger::KelmLogger::kLogApi | Logger::KelmLogger::kLogTagHandler);
}

void ThIso15693_NXP::logEntry(const LogSite& site, const std::string& message) const {
    if (!entryLogOn()) return;
    try {
        std::ostringstream extra;
        extra << " TID=" << std::this_thread::get_id();
        logger->logStatement(logger->currentLogTime(), site.signature, site.line, false, extra.str(),
                             " " + thTag->addrModeToLogString(), message);
    } catch (...) {
    }
}

void ThIso15693_NXP::logOk(const LogSite& site) const {
    if (!logger->isLogOn(Logger::KelmLogger::kLogTagHandler)) return;
    try {
        logger->logStatement(logger->currentLogTime(), site.signature, site.line, false, std::string(), "OK");
    } catch (...) {
    }
}

void ThIso15693_NXP::logError(const LogSite& site) const {
    if (!logger->isLogErrorOn(Logger::KelmLogger::kLogTagHandler)) return;
    try {
        logger->logStatement(logger->currentLogTime(), site.signature, site.line, true, std::string(),
                             reader->errorToLogString());
    } catch (...) {
    }
}

int ThIso15693_NXP::beginCustomCommand(bool parametersValid, bool refusesNonAddressed) {
    resetErrors();
    if (!parametersValid) return setLastError(Payload::kErrCommandParameter);
    if (refusesNonAddressed && isNonAddressed()) return setLastError(kErrUnsupportedAddressMode);
    const int addressing = thTag->addressingError();
    if (addressing != 0) return setLastError(addressing);
    return 0;
}

ThRequest ThIso15693_NXP::startCustomRequest(uint8_t maker, uint8_t code) const {
    ThRequest request(plBuf->request, {kCmdCustom, maker, code});
    thTag->addrModeToPayload(request.payload(), kOptNone);
    return request;
}

int ThIso15693_NXP::exchangeCustomCommand(const LogSite& site) {
    const int result = setLastError(transceiveAndCheckIsoError());
    if (result != 0) {
        logError(site);
        return result;
    }
    logOk(site);
    return result;
}

int ThIso15693_NXP::shortAnswer(const LogSite& site, bool withLine) {
    setLastError(Payload::kErrPayloadParser);
    if (withLine && logger->isLogErrorOn(Logger::KelmLogger::kLogPayload)) {
        try {
            logger->logStatement(logger->currentLogTime(), site.signature, site.line, false, std::string(),
                                 Payload::PlBuf::stateToLogString(Payload::kErrPayloadParser));
        } catch (...) {
        }
    }
    return Payload::kErrPayloadParser;
}

}  // namespace TagHandler
}  // namespace KELM
