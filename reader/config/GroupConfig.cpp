#include "GroupConfig.h"

#include <mutex>
#include <set>
#include <thread>

#include "IntCfgMem.h"
#include "IntCfgPos.h"
#include "IntRdrBase.h"
#include "groups/GroupFrame.h"

namespace KELM {

using Internal::ConfigMemory;
using Internal::ConfigPosition;
using Internal::ReaderBase;

// Every operation holds a call scope, so that deleting the reader module on
// another thread waits until it has left. A group outside a reader module
// has no reader core: its operations report that no image is available.
#define CFG_ENTER(noReader)                                        \
    if (reader == nullptr) return noReader;                        \
    const Internal::ReaderBase::CallScope callScope(*reader)
// An operation that sends requests is a group operation
// (KELM_GROUP_OPERATION): the command lock for all of them, and the line
// check after them once there were more than one (KELM_GROUP_RESULT).

namespace {

constexpr int kErrConfigParam = -113;  // "Configuration parameter error"
constexpr int kErrNoImage = -114;      // "Configuration memory (RAM) not available"

const char* const kAll = "All";

// Result line of a parameter operation: the value-type tag stands behind
// the source line of the header.
#define CFG_LOG_RESULT(base, tag, message) \
    ZK_LOG_TAIL((base)->getLogger(), ::KELM::Logger::KelmLogger::kLogApi, "", ((tag)[0] ? " " : "") << (tag), message)
// Error line, marked " ERROR", written under logapi or logerror.
#define CFG_LOG_ERROR(base, tag, message)                                                                        \
    ZK_LOG_STATEMENT_((base)->getLogger(), isLogErrorOn(::KELM::Logger::KelmLogger::kLogApi), true, "", \
                      ((tag)[0] ? " " : "") << (tag), message)

// Reports a failed get or set: the reader's last result becomes -113.
int failed(ReaderBase* base) {
    base->setLastResult(kErrConfigParam);
    return kErrConfigParam;
}

enum class NumberKind { Bool, Byte, Uint32 };

const char* tagOf(NumberKind kind) {
    switch (kind) {
        case NumberKind::Bool: return "BOOL";
        case NumberKind::Byte: return "BYTE";
        default: return "UINT32";
    }
}

const char* nameErrorOf(NumberKind kind) {
    return kind == NumberKind::Bool ? "Invalid or no boolean param " : "Invalid param ";
}

// The configuration lock is held. Looks the name up for a number of the
// kind; false when the name is unknown or its position does not take the
// kind at all.
bool lookUpNumber(ConfigPosition& pos, const std::string& name, NumberKind kind) {
    if (!pos.fromLogicalString(name)) return false;
    return kind != NumberKind::Bool || pos.isBoolValue();
}

// The configuration lock is held and the position looked up.
bool readNumber(const ConfigMemory& image, const ConfigPosition& pos, NumberKind kind, uint32_t& value) {
    if (pos.isByteFractValue()) {
        if (kind == NumberKind::Byte && pos.bitLength > 8) return false;
        return image.getParam(pos.page, pos.startByte, pos.startBit, pos.bitLength, value);
    }
    if (kind == NumberKind::Byte && !pos.isByteValue()) return false;
    return image.getParam(pos.page, pos.startByte, pos.byteLength, value);
}

// Whether a value fits the bits of its place; the image would keep only its
// low bits, another value than the application gave.
bool fitsPlace(const ConfigPosition& pos, uint32_t value) {
    const uint32_t width = pos.isByteFractValue() ? pos.bitLength : 8 * pos.byteLength;
    return width >= 32 || (value >> width) == 0;
}

bool writeNumber(ConfigMemory& image, const ConfigPosition& pos, NumberKind kind, uint32_t value, bool& modified) {
    if (pos.isByteFractValue()) {
        if (kind == NumberKind::Byte && pos.bitLength > 8) return false;
        return image.putParam(pos.page, pos.startByte, pos.startBit, pos.bitLength, value, modified);
    }
    if (kind == NumberKind::Byte && !pos.isByteValue()) return false;
    return image.putParam(pos.page, pos.startByte, pos.byteLength, value, modified);
}

// What a number get or set came to; the operation itself writes its log
// lines, so that they name it.
struct Outcome {
    enum Failure { None, Name, Memory, Value } failure = None;
    int result = 0;
    // The position looked up, for the result and memory lines: kept as
    // numbers, the text is made only when such a line is written.
    uint32_t page = 0, startByte = 0, byteLength = 0, startBit = 0, bitLength = 0;

    void keepPosition(const ConfigPosition& pos) {
        page = pos.page;
        startByte = pos.startByte;
        byteLength = pos.byteLength;
        startBit = pos.startBit;
        bitLength = pos.bitLength;
    }
    std::string position() const {
        return ConfigPosition::toLogString(page, startByte, byteLength, startBit, bitLength);
    }
};

#define CFG_LOG_OUTCOME(base, kind, o, name, okMessage)                                     \
    do {                                                                                    \
        if ((o).failure == Outcome::Name)                                                   \
            CFG_LOG_ERROR(base, tagOf(kind), nameErrorOf(kind) << (name));                  \
        else if ((o).failure == Outcome::Memory)                                            \
            CFG_LOG_ERROR(base, tagOf(kind), "Config memory error: " << (o).position());      \
        else if ((o).failure == Outcome::Value)                                             \
            CFG_LOG_ERROR(base, tagOf(kind), "Value does not fit " << (o).position());         \
        else                                                                                \
            CFG_LOG_RESULT(base, tagOf(kind), okMessage);                                   \
    } while (0)

Outcome getNumber(ReaderBase* base, const std::string& name, NumberKind kind, uint32_t& value, bool persistent) {
    Outcome o;
    std::lock_guard<std::mutex> lock(base->configLock());
    ConfigPosition& pos = base->getConfigPosition();
    if (!lookUpNumber(pos, name, kind)) {
        o.failure = Outcome::Name;
        o.result = failed(base);
        return o;
    }
    o.keepPosition(pos);
    uint32_t read = 0;
    if (!readNumber(base->getConfigMemory(persistent), pos, kind, read)) {
        o.failure = Outcome::Memory;
        o.result = failed(base);
        return o;
    }
    value = read;
    return o;
}

Outcome setNumber(ReaderBase* base, const std::string& name, NumberKind kind, uint32_t value, bool persistent) {
    Outcome o;
    std::lock_guard<std::mutex> lock(base->configLock());
    ConfigPosition& pos = base->getConfigPosition();
    if (!lookUpNumber(pos, name, kind)) {
        o.failure = Outcome::Name;
        o.result = failed(base);
        return o;
    }
    o.keepPosition(pos);
    if (!fitsPlace(pos, value)) {
        o.failure = Outcome::Value;
        o.result = failed(base);
        return o;
    }
    bool modified = false;
    if (!writeNumber(base->getConfigMemory(persistent), pos, kind, value, modified)) {
        o.failure = Outcome::Memory;
        o.result = failed(base);
        return o;
    }
    o.result = modified ? 1 : 0;
    return o;
}

// The configuration lock is held. The pages a parameter's place touches:
// the page of its start byte, and the following pages a byte range runs on
// into. False for a name not in the map.
bool pagesOfParam(ReaderBase* base, const std::string& name, bool persistent, uint32_t& firstPage,
                  uint32_t& lastPage) {
    ConfigPosition& pos = base->getConfigPosition();
    if (!pos.fromLogicalString(name)) return false;
    firstPage = lastPage = pos.page;
    const uint32_t pageSize = base->getConfigMemory(persistent).pageSize;
    if (!pos.isByteFractValue() && pageSize != 0) {
        const uint64_t last = (static_cast<uint64_t>(pos.startByte) + pos.byteLength - 1) / pageSize;
        const uint64_t page = firstPage + last;
        lastPage = page > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(page);
    }
    return true;
}

// Whether a page of the parameter holds a change the reader has not taken:
// one whose write was refused or failed, or a set not written yet.
bool pageStillModified(ReaderBase* base, const std::string& name, bool persistent) {
    std::lock_guard<std::mutex> lock(base->configLock());
    uint32_t firstPage = 0, lastPage = 0;
    if (!pagesOfParam(base, name, persistent, firstPage, lastPage)) return false;
    const std::set<uint32_t>& modified = base->getConfigMemory(persistent).modifiedPages;
    const auto it = modified.lower_bound(firstPage);
    return it != modified.end() && *it <= lastPage;
}

// A change: the set, and the write of the parameter's pages when the set
// changed the image or the image still holds a change of those pages that
// the reader never took, so that 0 means the reader holds the value. The
// caller holds the command lock for both, so that no page read or write of
// another thread comes between them.
int afterSet(Config& config, ReaderBase* base, int setResult, const std::string& name, bool persistent) {
    if (setResult < 0) return setResult;
    if (setResult == 0 && !pageStillModified(base, name, persistent)) return 0;
    const int r = config.writeCfgPageOfParam(name, persistent);
    return r == 0 ? 1 : r;
}

}  // namespace

Config::Config() = default;

Config::~Config() = default;

// ---------------------------------------------------------------- place

bool Config::hasConfigPara(const std::string& name, ConfigParamInfo& info) const {
    CFG_ENTER(false);
    KELM_CORE_LOG_ENTRY(reader, "param=" << name);
    std::lock_guard<std::mutex> lock(reader->configLock());
    ConfigPosition& pos = reader->getConfigPosition();
    if (!pos.fromLogicalString(name)) {
        CFG_LOG_ERROR(reader, "", "Invalid config param " << name);
        return false;
    }
    CFG_LOG_RESULT(reader, "", pos.toLogString());
    if (pos.isByteFractValue())
        info = ConfigParamInfo(pos.page, pos.startByte, pos.startBit, pos.bitLength);
    else
        info = ConfigParamInfo(pos.page, pos.startByte, pos.byteLength);
    return true;
}

// ---------------------------------------------------------------- get

int Config::getConfigPara(const std::string& name, bool& value, bool persistent) const {
    CFG_ENTER(kErrNoImage);
    KELM_CORE_LOG_ENTRY(reader, "BOOL: param=" << name << " persistent=" << persistent);
    uint32_t v = 0;
    const Outcome o = getNumber(reader, name, NumberKind::Bool, v, persistent);
    CFG_LOG_OUTCOME(reader, NumberKind::Bool, o, name, o.position() << " -> data=##");
    if (o.failure == Outcome::None) value = v != 0;
    return o.result;
}

int Config::getConfigPara(const std::string& name, uint8_t& value, bool persistent) const {
    CFG_ENTER(kErrNoImage);
    KELM_CORE_LOG_ENTRY(reader, "BYTE: param=" << name << " persistent=" << persistent);
    uint32_t v = 0;
    const Outcome o = getNumber(reader, name, NumberKind::Byte, v, persistent);
    CFG_LOG_OUTCOME(reader, NumberKind::Byte, o, name, o.position() << " -> data=##");
    if (o.failure == Outcome::None) value = static_cast<uint8_t>(v & 0xFFu);
    return o.result;
}

int Config::getConfigPara(const std::string& name, uint32_t& value, bool persistent) const {
    CFG_ENTER(kErrNoImage);
    KELM_CORE_LOG_ENTRY(reader, "UINT32: param=" << name << " persistent=" << persistent);
    const Outcome o = getNumber(reader, name, NumberKind::Uint32, value, persistent);
    CFG_LOG_OUTCOME(reader, NumberKind::Uint32, o, name, o.position() << " -> data=##");
    return o.result;
}

int Config::getConfigPara(const std::string& name, std::vector<unsigned char>& value, bool persistent) const {
    CFG_ENTER(kErrNoImage);
    static const char* const tag = "BYTE-ARRAY";
    KELM_CORE_LOG_ENTRY(reader, tag << ": param=" << name << " persistent=" << persistent);
    std::lock_guard<std::mutex> lock(reader->configLock());
    const ConfigMemory& image = reader->getConfigMemory(persistent);
    if (name == kAll) {
        if (image.getAllConfig(value)) {
            CFG_LOG_RESULT(reader, tag, "all-data=##");
            return 0;
        }
        CFG_LOG_ERROR(reader, tag, "Config memory error: no valid pages");
        return failed(reader);
    }
    ConfigPosition& pos = reader->getConfigPosition();
    if (!pos.fromLogicalString(name) || pos.isByteFractValue()) {
        CFG_LOG_ERROR(reader, tag, "Invalid or multi bit param " << name);
        return failed(reader);
    }
    std::vector<unsigned char> read;
    if (!image.getParam(pos.page, pos.startByte, pos.byteLength, read)) {
        CFG_LOG_ERROR(reader, tag, "Config memory error: " << pos.toLogString());
        return failed(reader);
    }
    value.swap(read);
    CFG_LOG_RESULT(reader, tag, pos.toLogString() << " -> data=##");
    return 0;
}

int Config::getConfigPara(const std::string& name, std::string& value, bool persistent) const {
    CFG_ENTER(kErrNoImage);
    static const char* const tag = "STRING";
    KELM_CORE_LOG_ENTRY(reader, tag << ": param=" << name << " persistent=" << persistent);
    if (name == kAll) {
        CFG_LOG_ERROR(reader, "", "Invalid param " << name);
        return failed(reader);
    }
    std::vector<unsigned char> bytes;
    const int r = getConfigPara(name, bytes, persistent);
    if (r != 0) return r;
    value = ConfigMemory::byteVectorToString(bytes);
    CFG_LOG_RESULT(reader, tag, "data=##");
    return 0;
}

// ---------------------------------------------------------------- set

int Config::setConfigPara(const std::string& name, bool value, bool persistent) {
    CFG_ENTER(kErrNoImage);
    KELM_CORE_LOG_ENTRY(reader, "BOOL: param=" << name << " persistent=" << persistent << " data=##");
    const Outcome o = setNumber(reader, name, NumberKind::Bool, value ? 1u : 0u, persistent);
    CFG_LOG_OUTCOME(reader, NumberKind::Bool, o, name, "Return " << o.result);
    return o.result;
}

int Config::setConfigPara(const std::string& name, uint8_t value, bool persistent) {
    CFG_ENTER(kErrNoImage);
    KELM_CORE_LOG_ENTRY(reader, "BYTE: param=" << name << " persistent=" << persistent << " data=##");
    const Outcome o = setNumber(reader, name, NumberKind::Byte, value, persistent);
    CFG_LOG_OUTCOME(reader, NumberKind::Byte, o, name, "Return " << o.result);
    return o.result;
}

int Config::setConfigPara(const std::string& name, uint32_t value, bool persistent) {
    CFG_ENTER(kErrNoImage);
    KELM_CORE_LOG_ENTRY(reader, "UINT32: param=" << name << " persistent=" << persistent << " data=##");
    const Outcome o = setNumber(reader, name, NumberKind::Uint32, value, persistent);
    CFG_LOG_OUTCOME(reader, NumberKind::Uint32, o, name, "Return " << o.result);
    return o.result;
}

int Config::setConfigPara(const std::string& name, const std::vector<unsigned char>& value, bool persistent) {
    CFG_ENTER(kErrNoImage);
    static const char* const tag = "BYTE-ARRAY";
    KELM_CORE_LOG_ENTRY(reader, tag << ": param=" << name << " persistent=" << persistent << " data=##");
    std::lock_guard<std::mutex> lock(reader->configLock());
    ConfigMemory& image = reader->getConfigMemory(persistent);
    if (name == kAll) {
        // The whole image: every page with data goes to the reader again.
        if (!image.putAllConfig(value)) {
            CFG_LOG_ERROR(reader, tag, "Config memory size mismatch");
            return failed(reader);
        }
        image.modifiedPages = image.validPages;
        CFG_LOG_RESULT(reader, tag, "Return " << 1);
        return 1;
    }
    ConfigPosition& pos = reader->getConfigPosition();
    if (!pos.fromLogicalString(name) || pos.isByteFractValue()) {
        CFG_LOG_ERROR(reader, tag, "Invalid or multi bit param " << name);
        return failed(reader);
    }
    bool modified = false;
    if (!image.putParam(pos.page, pos.startByte, pos.byteLength, value, modified)) {
        CFG_LOG_ERROR(reader, tag, "Config memory error: " << pos.toLogString());
        return failed(reader);
    }
    const int result = modified ? 1 : 0;
    CFG_LOG_RESULT(reader, tag, "Return " << result);
    return result;
}

int Config::setConfigPara(const std::string& name, const std::string& value, bool persistent) {
    CFG_ENTER(kErrNoImage);
    KELM_CORE_LOG_ENTRY(reader, "STRING: param=" << name << " persistent=" << persistent << " data=##");
    if (name == kAll) {
        CFG_LOG_ERROR(reader, "", "Invalid param " << name);
        return failed(reader);
    }
    // The reader ends the text at its first zero byte: one inside would
    // store a shorter text than the application gave.
    if (value.find('\0') != std::string::npos) {
        CFG_LOG_ERROR(reader, "", "Zero byte inside the text of param " << name);
        return failed(reader);
    }
    return setConfigPara(name, ConfigMemory::stringToByteVector(value), persistent);
}

// ---------------------------------------------------------------- change

int Config::changeConfigPara(const std::string& name, bool value, bool persistent) {
    KELM_GROUP_OPERATION(kErrNoImage);
    KELM_CORE_LOG_ENTRY(reader, "BOOL: Change param=" << name << " persistent=" << persistent);
    return KELM_GROUP_RESULT(afterSet(*this, reader, setConfigPara(name, value, persistent), name, persistent));
}

int Config::changeConfigPara(const std::string& name, uint8_t value, bool persistent) {
    KELM_GROUP_OPERATION(kErrNoImage);
    KELM_CORE_LOG_ENTRY(reader, "BYTE: Change param=" << name << " persistent=" << persistent);
    return KELM_GROUP_RESULT(afterSet(*this, reader, setConfigPara(name, value, persistent), name, persistent));
}

int Config::changeConfigPara(const std::string& name, uint32_t value, bool persistent) {
    KELM_GROUP_OPERATION(kErrNoImage);
    KELM_CORE_LOG_ENTRY(reader, "UINT32: Change param=" << name << " persistent=" << persistent);
    return KELM_GROUP_RESULT(afterSet(*this, reader, setConfigPara(name, value, persistent), name, persistent));
}

int Config::changeConfigPara(const std::string& name, const std::vector<unsigned char>& value, bool persistent) {
    KELM_GROUP_OPERATION(kErrNoImage);
    KELM_CORE_LOG_ENTRY(reader, "BYTE-ARRAY: Change param=" << name << " persistent=" << persistent);
    return KELM_GROUP_RESULT(afterSet(*this, reader, setConfigPara(name, value, persistent), name, persistent));
}

int Config::changeConfigPara(const std::string& name, const std::string& value, bool persistent) {
    KELM_GROUP_OPERATION(kErrNoImage);
    KELM_CORE_LOG_ENTRY(reader, "STRING: Change param=" << name << " persistent=" << persistent);
    return KELM_GROUP_RESULT(afterSet(*this, reader, setConfigPara(name, value, persistent), name, persistent));
}

// ---------------------------------------------------------------- page write

int Config::writeCfgPageOfParam(const std::string& name, bool persistent) {
    // The pages go one after the other, with no other thread's command
    // between them.
    KELM_GROUP_OPERATION(kErrNoImage);
    uint32_t firstPage = 0;
    uint32_t lastPage = 0;
    {
        // A byte range may run on into following pages: they go too.
        std::lock_guard<std::mutex> lock(reader->configLock());
        if (!pagesOfParam(reader, name, persistent, firstPage, lastPage)) {
            CFG_LOG_ERROR(reader, "", "Invalid param " << name);
            return kErrConfigParam;
        }
    }
    // The configuration lock is not held across the exchanges.
    for (uint64_t page = firstPage; page <= lastPage; ++page) {
        const int r = reader->writeConfigurationPage(static_cast<uint32_t>(page), persistent, true, true);
        if (r != 0) return KELM_GROUP_RESULT(r);
    }
    return KELM_GROUP_RESULT(0);
}

// ---------------------------------------------------------------- pages and the complete configuration

namespace {

// Page numbers beyond 32 bits are beyond every command family: they reach
// the reader core as a number it refuses.
uint32_t pageNumber(size_t page) {
    return page > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(page);
}

}  // namespace

int Config::readConfigurationPage(size_t page, bool persistent) {
    KELM_GROUP_OPERATION(kErrNoImage);
    KELM_CORE_LOG_ENTRY(reader, "page=" << page << " persistent=" << (persistent ? 1 : 0));
    return KELM_GROUP_RESULT(reader->readConfigurationPage(pageNumber(page), persistent));
}

int Config::writeConfigurationPage(size_t page, bool persistent) {
    KELM_GROUP_OPERATION(kErrNoImage);
    KELM_CORE_LOG_ENTRY(reader, "page=" << page << " persistent=" << (persistent ? 1 : 0));
    return KELM_GROUP_RESULT(reader->writeConfigurationPage(pageNumber(page), persistent, true, true));
}

int Config::resetConfigurationPage(size_t page, bool persistent) {
    KELM_GROUP_OPERATION(kErrNoImage);
    KELM_CORE_LOG_ENTRY(reader, "page=" << page << " persistent=" << (persistent ? 1 : 0));
    return KELM_GROUP_RESULT(reader->resetConfigurationPage(pageNumber(page), persistent));
}

int Config::readCompleteConfiguration(bool persistent) {
    KELM_GROUP_OPERATION(kErrNoImage);
    KELM_CORE_LOG_ENTRY(reader, "persistent=" << (persistent ? 1 : 0));
    return KELM_GROUP_RESULT(reader->readCompleteConfiguration(persistent));
}

int Config::writeCompleteConfiguration(bool persistent) {
    KELM_GROUP_OPERATION(kErrNoImage);
    KELM_CORE_LOG_ENTRY(reader, "persistent=" << (persistent ? 1 : 0));
    return KELM_GROUP_RESULT(reader->writeCompleteConfiguration(persistent));
}

int Config::resetCompleteConfiguration(bool persistent) {
    KELM_GROUP_OPERATION(kErrNoImage);
    KELM_CORE_LOG_ENTRY(reader, "persistent=" << (persistent ? 1 : 0));
    return KELM_GROUP_RESULT(reader->resetCompleteConfiguration(persistent));
}

int Config::applyConfiguration(bool persistent) {
    KELM_GROUP_OPERATION(kErrNoImage);
    KELM_CORE_LOG_ENTRY(reader, "persistent=" << (persistent ? 1 : 0));
    return KELM_GROUP_RESULT(reader->writeModifiedConfiguration(persistent));
}

// ---------------------------------------------------------------- login

// The call lines carry no message: neither the reader id nor the user name
// nor the password may appear in a log.
int Config::readerLogin(const std::string& readerId) {
    KELM_GROUP_OPERATION(kErrNoImage);
    KELM_CORE_LOG_ENTRY(reader, "");
    return KELM_GROUP_RESULT(reader->readerLogin(readerId));
}

int Config::readerLogin(const std::string& user, const std::string& password) {
    KELM_GROUP_OPERATION(kErrNoImage);
    KELM_CORE_LOG_ENTRY(reader, "");
    return KELM_GROUP_RESULT(reader->readerLogin(user, password));
}

// ---------------------------------------------------------------- configuration file

int Config::serializeToFile(const std::string& fileName, const CustomXmlData& customData) {
    CFG_ENTER(kErrNoImage);
    KELM_CORE_LOG_ENTRY(reader, "fileName=" << fileName << " appName=" << customData.appName
                                            << " appVersion=" << customData.appVersion
                                            << " comment=" << customData.comment);
    const int r = reader->serializeToFile(fileName, customData);
    if (r != 0)
        CFG_LOG_ERROR(reader, "", reader->errorToLogString());
    else
        CFG_LOG_RESULT(reader, "", "OK");
    return r;
}

int Config::deserializeFromFile(const std::string& fileName, CustomXmlData& customData) {
    CFG_ENTER(kErrNoImage);
    KELM_CORE_LOG_ENTRY(reader, "fileName=" << fileName);
    const int r = reader->deserializeFromFile(fileName, customData);
    if (r != 0)
        CFG_LOG_ERROR(reader, "", reader->errorToLogString());
    else
        CFG_LOG_RESULT(reader, "", "OK: appName=" << customData.appName << " appVersion=" << customData.appVersion
                                                  << " comment=" << customData.comment);
    return r;
}

int Config::transferReaderCfgToXmlFile(const std::string& fileName, const CustomXmlData& customData) {
    CFG_ENTER(kErrNoImage);
    // One operation: no other thread's page transfer or change comes between its steps.
    const std::lock_guard<std::recursive_mutex> commands(reader->commandLock());
    int r = readCompleteConfiguration(true);
    if (r != 0) return r;
    // A reader type without a RAM configuration has only its EEPROM
    // configuration to read, also when a file-to-reader transfer has given
    // its RAM image pages: the reader would refuse every RAM page.
    uint32_t ramPages = 0, eepromPages = 0, pageSize = 0;
    const bool known = ReaderBase::pageGeometry(reader->getReaderType(), ramPages, eepromPages, pageSize);
    if (!(known && ramPages == 0) && reader->isValidConfigMemory(false)) {
        r = readCompleteConfiguration(false);
        if (r != 0) return r;
    }
    return serializeToFile(fileName, customData);
}

int Config::transferXmlFileToReaderCfg(const std::string& fileName) {
    CFG_ENTER(kErrNoImage);
    // One operation: no other thread's page transfer or change comes between its steps.
    const std::lock_guard<std::recursive_mutex> commands(reader->commandLock());
    CustomXmlData items;  // the file's application items are not handed back
    int r = deserializeFromFile(fileName, items);
    if (r != 0) return r;
    // The complete write reports the first page that did not reach the
    // reader, so 0 here means the whole EEPROM configuration is there.
    r = writeCompleteConfiguration(true);
    if (r != 0) return r;
    // The RAM image mirrors what the reader now holds in EEPROM, whatever
    // it held before, also where the type keeps no RAM image. The reader's
    // RAM still holds what it held: every page counts as one it does not
    // hold yet, so a RAM change or apply sends it.
    std::lock_guard<std::mutex> lock(reader->configLock());
    ConfigMemory& ram = reader->getConfigMemory(false);
    ram = reader->getConfigMemory(true);
    ram.modifiedPages = ram.validPages;
    return 0;
}

#undef CFG_ENTER

}  // namespace KELM
