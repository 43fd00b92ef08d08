#include "GroupConfig.h"

#include <mutex>
#include <thread>

#include "IntCfgMem.h"
#include "IntCfgPos.h"
#include "IntRdrBase.h"

namespace KELM {

using Internal::ConfigMemory;
using Internal::ConfigPosition;
using Internal::ReaderBase;

namespace {

constexpr int kErrConfigParam = -113;  // "Configuration parameter error"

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
    enum Failure { None, Name, Memory } failure = None;
    int result = 0;
    std::string position;  // the position text, for the result and memory lines
};

#define CFG_LOG_OUTCOME(base, kind, o, name, okMessage)                                     \
    do {                                                                                    \
        if ((o).failure == Outcome::Name)                                                   \
            CFG_LOG_ERROR(base, tagOf(kind), nameErrorOf(kind) << (name));                  \
        else if ((o).failure == Outcome::Memory)                                            \
            CFG_LOG_ERROR(base, tagOf(kind), "Config memory error: " << (o).position);      \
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
    o.position = pos.toLogString();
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
    o.position = pos.toLogString();
    bool modified = false;
    if (!writeNumber(base->getConfigMemory(persistent), pos, kind, value, modified)) {
        o.failure = Outcome::Memory;
        o.result = failed(base);
        return o;
    }
    o.result = modified ? 1 : 0;
    return o;
}

// A set's 1 is followed by the write of the parameter's pages.
int afterSet(Config& config, int setResult, const std::string& name, bool persistent) {
    if (setResult <= 0) return setResult;
    const int r = config.writeCfgPageOfParam(name, persistent);
    return r == 0 ? 1 : r;
}

}  // namespace

Config::Config() = default;

Config::~Config() = default;

// ---------------------------------------------------------------- place

bool Config::hasConfigPara(const std::string& name, ConfigParamInfo& info) const {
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
    KELM_CORE_LOG_ENTRY(reader, "BOOL: param=" << name << " persistent=" << persistent);
    uint32_t v = 0;
    const Outcome o = getNumber(reader, name, NumberKind::Bool, v, persistent);
    CFG_LOG_OUTCOME(reader, NumberKind::Bool, o, name, o.position << " -> data=##");
    if (o.failure == Outcome::None) value = v != 0;
    return o.result;
}

int Config::getConfigPara(const std::string& name, uint8_t& value, bool persistent) const {
    KELM_CORE_LOG_ENTRY(reader, "BYTE: param=" << name << " persistent=" << persistent);
    uint32_t v = 0;
    const Outcome o = getNumber(reader, name, NumberKind::Byte, v, persistent);
    CFG_LOG_OUTCOME(reader, NumberKind::Byte, o, name, o.position << " -> data=##");
    if (o.failure == Outcome::None) value = static_cast<uint8_t>(v & 0xFFu);
    return o.result;
}

int Config::getConfigPara(const std::string& name, uint32_t& value, bool persistent) const {
    KELM_CORE_LOG_ENTRY(reader, "UINT32: param=" << name << " persistent=" << persistent);
    const Outcome o = getNumber(reader, name, NumberKind::Uint32, value, persistent);
    CFG_LOG_OUTCOME(reader, NumberKind::Uint32, o, name, o.position << " -> data=##");
    return o.result;
}

int Config::getConfigPara(const std::string& name, std::vector<unsigned char>& value, bool persistent) const {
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
    KELM_CORE_LOG_ENTRY(reader, "BOOL: param=" << name << " persistent=" << persistent << " data=##");
    const Outcome o = setNumber(reader, name, NumberKind::Bool, value ? 1u : 0u, persistent);
    CFG_LOG_OUTCOME(reader, NumberKind::Bool, o, name, "Return " << o.result);
    return o.result;
}

int Config::setConfigPara(const std::string& name, uint8_t value, bool persistent) {
    KELM_CORE_LOG_ENTRY(reader, "BYTE: param=" << name << " persistent=" << persistent << " data=##");
    const Outcome o = setNumber(reader, name, NumberKind::Byte, value, persistent);
    CFG_LOG_OUTCOME(reader, NumberKind::Byte, o, name, "Return " << o.result);
    return o.result;
}

int Config::setConfigPara(const std::string& name, uint32_t value, bool persistent) {
    KELM_CORE_LOG_ENTRY(reader, "UINT32: param=" << name << " persistent=" << persistent << " data=##");
    const Outcome o = setNumber(reader, name, NumberKind::Uint32, value, persistent);
    CFG_LOG_OUTCOME(reader, NumberKind::Uint32, o, name, "Return " << o.result);
    return o.result;
}

int Config::setConfigPara(const std::string& name, const std::vector<unsigned char>& value, bool persistent) {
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
    KELM_CORE_LOG_ENTRY(reader, "STRING: param=" << name << " persistent=" << persistent << " data=##");
    if (name == kAll) {
        CFG_LOG_ERROR(reader, "", "Invalid param " << name);
        return failed(reader);
    }
    return setConfigPara(name, ConfigMemory::stringToByteVector(value), persistent);
}

// ---------------------------------------------------------------- change

int Config::changeConfigPara(const std::string& name, bool value, bool persistent) {
    KELM_CORE_LOG_ENTRY(reader, "BOOL: Change param=" << name << " persistent=" << persistent);
    return afterSet(*this, setConfigPara(name, value, persistent), name, persistent);
}

int Config::changeConfigPara(const std::string& name, uint8_t value, bool persistent) {
    KELM_CORE_LOG_ENTRY(reader, "BYTE: Change param=" << name << " persistent=" << persistent);
    return afterSet(*this, setConfigPara(name, value, persistent), name, persistent);
}

int Config::changeConfigPara(const std::string& name, uint32_t value, bool persistent) {
    KELM_CORE_LOG_ENTRY(reader, "UINT32: Change param=" << name << " persistent=" << persistent);
    return afterSet(*this, setConfigPara(name, value, persistent), name, persistent);
}

int Config::changeConfigPara(const std::string& name, const std::vector<unsigned char>& value, bool persistent) {
    KELM_CORE_LOG_ENTRY(reader, "BYTE-ARRAY: Change param=" << name << " persistent=" << persistent);
    return afterSet(*this, setConfigPara(name, value, persistent), name, persistent);
}

int Config::changeConfigPara(const std::string& name, const std::string& value, bool persistent) {
    KELM_CORE_LOG_ENTRY(reader, "STRING: Change param=" << name << " persistent=" << persistent);
    return afterSet(*this, setConfigPara(name, value, persistent), name, persistent);
}

// ---------------------------------------------------------------- page write

int Config::writeCfgPageOfParam(const std::string& name, bool persistent) {
    uint32_t firstPage = 0;
    uint32_t lastPage = 0;
    {
        std::lock_guard<std::mutex> lock(reader->configLock());
        ConfigPosition& pos = reader->getConfigPosition();
        if (!pos.fromLogicalString(name)) {
            CFG_LOG_ERROR(reader, "", "Invalid param " << name);
            return kErrConfigParam;
        }
        firstPage = lastPage = pos.page;
        // A byte range may run on into following pages: they go too.
        const uint32_t pageSize = reader->getConfigMemory(persistent).pageSize;
        if (!pos.isByteFractValue() && pageSize != 0) {
            const uint64_t last = (static_cast<uint64_t>(pos.startByte) + pos.byteLength - 1) / pageSize;
            lastPage = static_cast<uint32_t>(firstPage + last);
        }
    }
    // The lock is not held across the exchanges.
    for (uint64_t page = firstPage; page <= lastPage; ++page) {
        const int r = reader->writeConfigurationPage(static_cast<uint32_t>(page), persistent, true, true);
        if (r != 0) return r;
    }
    return 0;
}

}  // namespace KELM
