/*
 * Sends the chip's four custom commands through one shared path. Each command method opens an
 * Operation on the reader, writes its entry line and hands its code and the address modes it
 * refuses to plainCommand, which checks, builds and exchanges the request. No data is parsed from
 * the answer, so the exchange's result is the method's result.
 */
#include "Th15693_Fujitsu_MB89R1xx.h"

#include <string>

#include "ThBaseOperation.h"
#include "ThPayload.h"
#include "Th15693Site.h"

namespace KELM {
namespace TagHandler {

namespace {

constexpr uint8_t kCodeEas = 0xA0;
constexpr uint8_t kCodeWriteEas = 0xA1;
constexpr uint8_t kCodeRefresh = 0xA2;
constexpr uint8_t kCodeKill = 0xA6;


const char kSuffix[] = " MB89R1xx";

}  // namespace

ThIso15693_Fujitsu_MB89R1xx::ThIso15693_Fujitsu_MB89R1xx(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_Fujitsu(reader, item) {
    thType = kTypeId;
}

ThIso15693_Fujitsu_MB89R1xx::~ThIso15693_Fujitsu_MB89R1xx() = default;

std::string ThIso15693_Fujitsu_MB89R1xx::transponderName() const { return makerPrefix() + kSuffix; }

std::string ThIso15693_Fujitsu_MB89R1xx::manufacturerName() const { return tagItem.manufacturerName() + kSuffix; }

int ThIso15693_Fujitsu_MB89R1xx::plainCommand(const LogSite& site, uint8_t code, Refuses refuses,
                                              const uint8_t* parameter) {
    // Turns the refused modes into the mask of accepted ones that beginCustomCommandIn takes.
    // Refuses::Addressed leaves kNonAddressed | kSelected, so eas() in addressed mode ends at the
    // check below, before a request is started.
    const unsigned accepted = refuses == Refuses::Addressed         ? kNonAddressed | kSelected
                              : refuses == Refuses::AllButAddressed ? kAddressed
                                                                    : kAnyMode;
    const int refused = beginCustomCommandIn(true, accepted);
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, code);
    // Null means that the command carries no parameter byte. Of the four commands only writeEas
    // passes one, a local that stays valid because it is read before plainCommand returns.
    if (parameter != nullptr) request.byte(*parameter);
    return exchangeCustomCommand(site);
}

int ThIso15693_Fujitsu_MB89R1xx::eas() {
    const Operation op(*reader);
    logEntry(KELM_15693_SITE, std::string());
    return plainCommand(KELM_15693_SITE, kCodeEas, Refuses::Addressed, nullptr);
}

int ThIso15693_Fujitsu_MB89R1xx::writeEas(bool setEasBit) {
    const Operation op(*reader);
    if (entryLogOn()) logEntry(KELM_15693_SITE, std::string("setEasBit=") + (setEasBit ? "1" : "0"));
    const uint8_t bit = setEasBit ? 0x01 : 0x00;
    return plainCommand(KELM_15693_SITE, kCodeWriteEas, Refuses::None, &bit);
}

int ThIso15693_Fujitsu_MB89R1xx::refresh() {
    const Operation op(*reader);
    logEntry(KELM_15693_SITE, std::string());
    return plainCommand(KELM_15693_SITE, kCodeRefresh, Refuses::None, nullptr);
}

int ThIso15693_Fujitsu_MB89R1xx::kill() {
    const Operation op(*reader);
    logEntry(KELM_15693_SITE, std::string());
    return plainCommand(KELM_15693_SITE, kCodeKill, Refuses::AllButAddressed, nullptr);
}

}  // namespace TagHandler
}  // namespace KELM
