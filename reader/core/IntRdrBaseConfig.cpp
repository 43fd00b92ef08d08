// Configuration page transfer of ReaderBase: the RAM and EEPROM images, the
// command generation of the reader type, single pages, the pages the reader
// permits, the whole configuration and the configuration file.
//
// Every command operation holds the command lock, so that a page transfer
// of several exchanges is never interleaved with another thread's command.
// Each use of an image takes the configuration lock, and only for that use:
// an identification the reader sends may change the reader type (and so
// the images) between two exchanges. The permissions are copies of the
// cached reader information, taken under its own lock.
#include <cstdint>
#include <mutex>
#include <vector>

#include "IntCfgXml.h"
#include "IntRdrBase.h"
#include "PayloadAmount.h"
#include "KelmCustomXmlData.h"

namespace KELM {
namespace Internal {

namespace {

constexpr int kErrPageDoesNotFit = -110;
constexpr int kErrNoReadablePages = -111;
constexpr int kErrNoWritablePages = -112;
constexpr int kErrNoImage = -114;
constexpr int kErrParameter = -120;
constexpr int kErrNotConnected = -5018;  // the communication library's code

// Reader statuses after which the reader takes no further page.
constexpr int kStatusLoginRequest = 0x13;
constexpr int kStatusCryptoError = 0x19;

// A reader status refuses one page, and a page answer the image cannot take
// (-110) concerns that page alone: a complete read or write goes on after
// them. Any other negative result is a failed exchange (no answer, the
// connection gone, a cut answer or one meant for another request): a page
// sent after it would fare no better or be answered out of step, so the run
// stops there and reports it.
bool stopsTransfer(int result) {
    return result == kStatusLoginRequest || result == kStatusCryptoError ||
           (result < 0 && result != kErrPageDoesNotFit);
}

// Whether the reader may have reset its pages: it took the reset (0), or
// the exchange failed after the request may have gone (no answer, a cut or
// foreign answer). Only a reader status and a request the payload layer
// refused before sending (-120) leave the reader's pages as they were. The
// image then no longer holds what the reader holds: the reset pages leave
// the valid set (and the modified one), until they are read again.
bool mayHaveReset(int result) { return result <= 0 && result != kErrParameter; }

// Start of a complete or modified write: the image must have a geometry and
// the writable pages must be known (read from the reader when they are not).
// 0, or the failure, also stored as the last result.
int prepareWrite(ReaderBase& base, bool eeprom) {
    base.setLastResult(0);
    int r = base.isValidConfigMemory(eeprom) ? 0 : kErrNoImage;
    if (r == 0 && !base.wrCfgInfo().isRead) r = base.readWrCfgInfo();
    if (r != 0) base.setLastResult(r);
    return r;
}

// The permitted pages of cfg from 0 on, in ascending order.
template <typename Accept>
void permittedPages(const ReaderInfo::CfgInfo& cfg, std::vector<uint32_t>& pages, Accept accept) {
    pages.clear();
    // Pages beyond the permission mask are never permitted.
    const uint64_t maskPages = static_cast<uint64_t>(cfg.permissionMask.size()) * 8;
    const uint64_t last = cfg.noOfCfgPages < maskPages ? cfg.noOfCfgPages : maskPages;
    for (uint32_t page = 0; page < last; ++page)
        if (cfg.isPagePermitted(page) && accept(page)) pages.push_back(page);
}

}  // namespace

// ---------------------------------------------------------------- images and command generation

ConfigMemory& ReaderBase::getConfigMemory(bool eeprom) { return eeprom ? eepromImage : ramImage; }

const ConfigMemory& ReaderBase::getConfigMemory(bool eeprom) const { return eeprom ? eepromImage : ramImage; }

bool ReaderBase::isValidConfigMemory(bool eeprom) const {
    std::lock_guard<std::mutex> lock(configMutex);
    const ConfigMemory& image = getConfigMemory(eeprom);
    return image.pageCount != 0 && image.pageSize != 0;
}

bool ReaderBase::isConfigCommand_8A_8B_8C() const {
    switch (getReaderType()) {
        case 43: case 44: case 94: case 140: case 303: case 396: case 398: case 652: case 654: return true;
        default: return false;
    }
}

bool ReaderBase::isConfigStartCommitSupport() const { return getReaderType() == 303; }

// ---------------------------------------------------------------- single pages

int ReaderBase::readConfigurationPage(uint32_t page, bool eeprom) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    setLastResult(0);
    if (!isValidConfigMemory(eeprom)) {
        setLastResult(kErrNoImage);
        return kErrNoImage;
    }
    // The page may hold the reader's password: its copies are wiped when freed.
    ZkWipedBytes data;
    // The page is read for the connection the image belongs to now: another
    // reader accepted meanwhile neither gets the request nor has the answer
    // put into its image.
    const uint64_t connection = imageConnection();
    plBuf.connection = connection;
    int r = isConfigCommand_8A_8B_8C() ? payload.readConfig_8A(plBuf, page, data, eeprom)
                                       : payload.readConfig_80(plBuf, page, data, eeprom);
    plBuf.connection = 0;  // also when the request was refused before it was sent
    setLastResult(r);
    if (r != 0) return r;
    std::lock_guard<std::mutex> guard(configMutex);
    if (connection != imageConnection()) {
        ownCode.store(kErrNotConnected);
        setLastResult(kErrNotConnected);
        return kErrNotConnected;
    }
    ConfigMemory& image = getConfigMemory(eeprom);
    // A page is stored whole or not at all: an answer of another length than
    // the image's pages would leave the rest of the page as it was, marked
    // valid, and a later write would send those bytes as the reader's.
    if (Payload::Amount::exactly(data.size(), image.pageSize) != 0 || !image.putPage(page, data)) {
        setLastResult(kErrPageDoesNotFit);
        return kErrPageDoesNotFit;
    }
    image.setPageValid(page);
    notePage(eeprom, page, false);
    return 0;
}

int ReaderBase::writeConfigurationPage(uint32_t page, bool eeprom, bool start, bool commit) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    setLastResult(0);
    if (!isValidConfigMemory(eeprom)) {
        setLastResult(kErrNoImage);
        return kErrNoImage;
    }
    ZkWipedBytes data;
    {
        // A page the image holds no data for would overwrite the reader's
        // page with nothing, or with zeros.
        std::lock_guard<std::mutex> guard(configMutex);
        if (!getConfigMemory(eeprom).getPage(page, data)) {
            setLastResult(kErrParameter);
            return kErrParameter;
        }
        // The bytes go only over the connection they were read for: a
        // reader accepted or connected before the request's turn gets
        // nothing (-5018).
        plBuf.connection = imageConnection();
        notePage(eeprom, page, true);
    }
    if (!isConfigStartCommitSupport()) start = commit = false;
    const int r = isConfigCommand_8A_8B_8C() ? payload.writeConfig_8B(plBuf, page, data, eeprom, start, commit)
                                             : payload.writeConfig_81(plBuf, page, data, eeprom);
    plBuf.connection = 0;  // also when the request was refused before it was sent
    setLastResult(r);
    if (r == 0) {
        // A set on another thread may have changed the page while it was on
        // its way: the reader then does not hold that change, and the page
        // stays modified.
        std::lock_guard<std::mutex> guard(configMutex);
        ConfigMemory& image = getConfigMemory(eeprom);
        ZkWipedBytes now;
        if (image.getPage(page, now) && now == data) image.modifiedPages.erase(page);
    }
    return r;
}

int ReaderBase::resetConfigurationPage(uint32_t page, bool eeprom) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    setLastResult(0);
    if (!isValidConfigMemory(eeprom)) {
        setLastResult(kErrNoImage);
        return kErrNoImage;
    }
    const int r = isConfigCommand_8A_8B_8C() ? payload.resetConfig_8C(plBuf, page, eeprom)
                                             : payload.resetConfig_83(plBuf, page, eeprom);
    setLastResult(r);
    if (mayHaveReset(r)) {
        std::lock_guard<std::mutex> guard(configMutex);
        getConfigMemory(eeprom).dropPage(page);
    }
    return r;
}

int ReaderBase::resetCompleteConfiguration(bool eeprom) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    setLastResult(0);
    if (!isValidConfigMemory(eeprom)) {
        setLastResult(kErrNoImage);
        return kErrNoImage;
    }
    const int r = isConfigCommand_8A_8B_8C() ? payload.resetCompleteConfig_8C(plBuf, eeprom)
                                             : payload.resetCompleteConfig_83(plBuf, eeprom);
    setLastResult(r);
    if (mayHaveReset(r)) {
        std::lock_guard<std::mutex> guard(configMutex);
        getConfigMemory(eeprom).clear();
    }
    return r;
}

// ---------------------------------------------------------------- permitted pages

bool ReaderBase::getReadableConfigPages(std::vector<uint32_t>& pages) const {
    const ReaderInfo::CfgInfo cfg = rdCfgInfo();
    if (!cfg.isRead) return false;
    permittedPages(cfg, pages, [](uint32_t) { return true; });
    return true;
}

bool ReaderBase::getWritableConfigPages(std::vector<uint32_t>& pages, bool eeprom, bool modifiedOnly) const {
    const ReaderInfo::CfgInfo cfg = wrCfgInfo();
    if (!cfg.isRead) return false;
    std::lock_guard<std::mutex> lock(configMutex);
    const ConfigMemory& image = getConfigMemory(eeprom);
    permittedPages(cfg, pages, [&image, modifiedOnly](uint32_t page) {
        return image.isPageValid(page) && (!modifiedOnly || image.modifiedPages.count(page) != 0);
    });
    return true;
}

// ---------------------------------------------------------------- whole configuration

int ReaderBase::readCompleteConfiguration(bool eeprom) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    setLastResult(0);
    if (!isValidConfigMemory(eeprom)) {
        setLastResult(kErrNoImage);
        return kErrNoImage;
    }
    if (!rdCfgInfo().isRead) {
        const int r = readRdCfgInfo();
        if (r != 0) {
            setLastResult(r);
            return r;
        }
    }
    std::vector<uint32_t> pages;
    if (!getReadableConfigPages(pages) || pages.empty()) {
        setLastResult(kErrNoReadablePages);
        return kErrNoReadablePages;
    }
    {
        std::lock_guard<std::mutex> guard(configMutex);
        getConfigMemory(eeprom).clear();
    }
    // A page the reader refuses does not keep the others from being read,
    // but the result reports the first page that did not arrive, so that 0
    // means the image holds every readable page.
    int firstFailure = 0;
    for (uint32_t page : pages) {
        const int r = readConfigurationPage(page, eeprom);
        if (r != 0 && firstFailure == 0) firstFailure = r;
        if (stopsTransfer(r)) break;
    }
    // A repeated answer taken for another page's would go unseen: the
    // operation ends with a checked probe.
    if (firstFailure == 0) firstFailure = payload.checkLine(plBuf);
    setLastResult(firstFailure);
    return firstFailure;
}

int ReaderBase::writeCompleteConfiguration(bool eeprom) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    if (const int r = prepareWrite(*this, eeprom)) return r;
    std::vector<uint32_t> pages;
    if (!getWritableConfigPages(pages, eeprom, false) || pages.empty()) {
        setLastResult(kErrNoWritablePages);
        return kErrNoWritablePages;
    }
    // A refused page does not keep the others from being written, but the
    // result reports the first page that did not reach the reader.
    int firstFailure = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        const int r = writeConfigurationPage(pages[i], eeprom, i == 0, i + 1 == pages.size());
        if (r != 0 && firstFailure == 0) firstFailure = r;
        if (stopsTransfer(r)) break;
    }
    // A page's answer names no page: a repeated one taken for the next
    // page's would hide a refusal. The operation ends with a checked probe.
    if (firstFailure == 0) firstFailure = payload.checkLine(plBuf);
    setLastResult(firstFailure);
    return firstFailure;
}

int ReaderBase::writeModifiedConfiguration(bool eeprom) {
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    if (const int r = prepareWrite(*this, eeprom)) return r;
    std::vector<uint32_t> pages;
    if (!getWritableConfigPages(pages, eeprom, true)) {
        setLastResult(kErrNoWritablePages);
        return kErrNoWritablePages;
    }
    if (pages.empty()) return 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        const int r = writeConfigurationPage(pages[i], eeprom, i == 0, i + 1 == pages.size());
        if (r != 0) return r;
    }
    if (const int r = payload.checkLine(plBuf)) {
        setLastResult(r);
        return r;
    }
    // 1 tells the caller that pages went to the reader; the last result
    // stays that of the last page, 0.
    setLastResult(0);
    return 1;
}

// ---------------------------------------------------------------- configuration file

int ReaderBase::serializeToFile(const std::string& fileName, const CustomXmlData& customData) {
    // No exchange runs meanwhile; the images are read under the
    // configuration lock.
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    std::lock_guard<std::mutex> images(configLock());
    setLastResult(0);
    ConfigXml file;
    const int r = file.serializeReaderConfigToFile(*this, fileName, customData);
    setLastResult(r);
    return r;
}

int ReaderBase::deserializeFromFile(const std::string& fileName, CustomXmlData& customData) {
    // No exchange runs meanwhile. Taking over the file's reader type takes
    // the configuration lock itself, so the file object takes it for the
    // images only after that.
    std::lock_guard<std::recursive_mutex> lock(commandLock());
    setLastResult(0);
    ConfigXml file;
    const int r = file.deserializeReaderConfigFromFile(*this, fileName, customData);
    setLastResult(r);
    return r;
}

}  // namespace Internal
}  // namespace KELM
