// Process-wide logger state (configuration, line callback, shared locks) and the
// abstract base of every logger object, with the macros that form log statements.
#ifndef ZK_LOGGER_BASE_H
#define ZK_LOGGER_BASE_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "zkSocket.h"

// Receives every finished line of the library, NUL-terminated and without '\n'.
// May be called from several threads at once.
using ZkLogLineCallback = void (*)(void* context, const char* line);

// Time reference of the library, taken when the library is loaded: origin of
// relative time stamps and of the default log-file name.
class ZkLoggerTimeRef {
public:
    static const ZkLoggerTimeRef& instance();
    // Wall-clock microseconds since the epoch; stores the whole seconds of the
    // same reading in *seconds when seconds is not null.
    static int64_t currentTime_usec(long* seconds);

    int64_t m_startTime;      // microseconds since the epoch
    std::string m_startText;  // the same instant as local time "%Y.%m.%d-%H.%M.%S"

private:
    ZkLoggerTimeRef();
};

// What the application hands over before the first logger exists. Read once,
// when the process-wide state is built; later presets are stored but unused.
class ZkLoggerPreset {
public:
    static ZkLoggerPreset& instance();

    std::mutex m_lock;            // guards the fields below
    std::string m_configuration;  // empty = read the configuration file
    ZkLogLineCallback m_callback = nullptr;
    void* m_context = nullptr;
};

// One per library, built on first use (exactly once, also when several threads
// build their first loggers at the same moment) and kept until the process ends.
class ZkLoggerGlobal {
public:
    static constexpr const char* kConfigFileVariable = "KELM_LOGGER_CONGIG_FILE";
    static constexpr const char* kDefaultConfigFile = "/etc/varq/kelm.conf";

    // A null text clears the preset text. Effective only before the first logger.
    static void presetConfig(const char* text);
    // A null callback means none. Effective only before the first logger.
    static void presetCallback(void* context, ZkLogLineCallback callback);
    static ZkLoggerGlobal* instance();

    ZkLoggerGlobal(const ZkLoggerGlobal&) = delete;
    ZkLoggerGlobal& operator=(const ZkLoggerGlobal&) = delete;

    const std::string& configuration() const { return m_configuration; }
    // Body of the first section [name]; empty when absent.
    std::string configurationSection(const std::string& name) const;

    // Locks the shared-file lock; returns whether the header is still to be written.
    bool mutexSharedFileLock();
    // Marks the header as written and releases the shared-file lock.
    void mutexSharedFileUnlock();
    std::mutex& consoleLock() { return m_consoleLock; }

    // Hands the line to the application's callback, if any. No lock is held.
    void logCallback(const std::string& line) const;

    static std::string getSystemInfo();
    const std::string& logHeader() const { return m_header; }

private:
    ZkLoggerGlobal();

    // Fixed once the object is built, so they are read without a lock.
    std::string m_configuration;
    ZkLogLineCallback m_callback;
    void* m_callbackContext;
    std::string m_header;

    std::mutex m_consoleLock;
    std::mutex m_sharedFileLock;
    bool m_sharedFileHeaderPending;  // guarded by m_sharedFileLock
};

// Abstract base of every logger object. A logger reads its output settings from
// the [OUTPUTTER] section when it is constructed; the derived class reads its
// log conditions from its own section (named after the logger) by calling
// ZkLoggerBase::setLogConditions() at the end of its constructor, which hands
// the section body to the pure virtual setLogConditions(text, separator).
// A derived class that overrides setLogConditions(text, separator) hides the
// argument-less overload; add "using ZkLoggerBase::setLogConditions;".
//
// Log statements are written with ZK_LOG and ZK_LOG_ERROR (end of this file).
class ZkLoggerBase {
public:
    ZkLoggerBase(const std::string& sectionName, int32_t readerHandle);
    virtual ~ZkLoggerBase();
    ZkLoggerBase(const ZkLoggerBase&) = delete;
    ZkLoggerBase& operator=(const ZkLoggerBase&) = delete;

    // Builds the line with toLineString and hands it to writeLogLine.
    virtual void writeLogMessage(const std::string& time, const std::string& header,
                                 const std::string& message);
    // Console, shared file, own file, datagram, then the application callback.
    virtual void writeLogLine(const std::string& line);
    // Reads the log conditions from the body of this logger's section.
    virtual void setLogConditions(const char* text, char separator) = 0;

    void setLogConditions();
    // One tag=value entry of a condition text; the rest of the text, or null.
    static const char* parseConditionEntry(const char* text, char separator, std::string& tag, std::string& value);

    // A condition keyword of a logger's section and its bit.
    struct Condition {
        const char* keyword;
        uint32_t bit;
    };
    // Calls apply(bit, on) for every entry of text whose tag is one of the
    // rows' keywords, in order; a value of exactly "off" or "0" is off.
    template <size_t N, typename Apply>
    static void forEachCondition(const char* text, char separator, const Condition (&rows)[N], Apply apply) {
        std::string tag, value;
        for (const char* p = text; p != nullptr;) {
            p = parseConditionEntry(p, separator, tag, value);
            for (const Condition& row : rows)
                if (tag == row.keyword) apply(row.bit, value != "off" && value != "0");
        }
    }

    // The statement tests of ZK_LOG and ZK_LOG_ERROR: one test of the condition word.
    bool isLogOn(uint32_t bits) const {
        return (m_logConditions.load(std::memory_order_relaxed) & bits) != 0;
    }
    bool isLogErrorOn(uint32_t bits) const {
        return (m_logConditions.load(std::memory_order_relaxed) & (bits | m_logErrorBit)) != 0;
    }
    // Forms the header " RH=<handle>" + extra + " " + class::function + ":" + line
    // (+ " ERROR") and writes the message with writeLogMessage.
    void logStatement(const std::string& time, const char* signature, int line, bool error,
                      const std::string& headerExtra, const std::string& message);
    // The same with headerTail placed behind the source line (before " ERROR").
    void logStatement(const std::string& time, const char* signature, int line, bool error,
                      const std::string& headerExtra, const std::string& headerTail, const std::string& message);

    // Time stamp for a line now, absolute or relative as configured.
    std::string currentLogTime() const;
    std::string toLineString(const std::string& time, const std::string& header,
                             const std::string& message) const;
    static std::string toLineString(const std::string& sectionName, const std::string& time,
                                    const std::string& header, const std::string& message);

    static std::string dateTimeString(long seconds);
    // Class and function name out of a signature as the compiler spells it:
    // the text after the last blank before the first '('.
    static std::string classFunction(const char* signature);
    static std::string classFunction(const std::ostringstream& stream);
    static std::string byteArrayLogString(const std::vector<unsigned char>& bytes);
    static std::string toUpperString(const std::string& text);

    // Appends text and '\n' to the file, opening and closing it; a file that
    // cannot be opened loses the text silently.
    static void writeLineToFile_OpenClose(const std::string& fileName, const std::string& text);
    // Sends line + '\n' as one datagram to this logger's destination.
    void writeLineToUdpServer(const std::string& line);
    // No log service of that kind on Linux: does nothing.
    void writeLineToAndroidLogCat(const std::string& line);

    // Datagram helpers for derived loggers with destinations of their own.
    // sendLineDatagram never blocks and ignores failures.
    static void sendLineDatagram(const ZkSocket& socket, const std::string& line);
    static void closeDatagramSocket(ZkSocket& socket);

    const std::string& sectionName() const { return m_sectionName; }
    int32_t readerHandle() const { return m_readerHandle; }
    uint32_t logConditions() const { return m_logConditions.load(std::memory_order_relaxed); }
    const std::string& logFileName() const { return m_logFileName; }
    bool isRelativeTime() const { return m_relativeTime; }
    bool isConsole() const { return m_console; }
    bool isSharedFile() const { return m_sharedFile; }
    bool isPerReaderFile() const { return m_perReaderFile; }
    bool isAndroidLog() const { return m_androidLog; }
    const ZkSocket& udpSocket() const { return m_udpSocket; }

protected:
    // Output settings and file name from [OUTPUTTER]; called by the constructor.
    void setOutPutterParameter();
    // The same from the [OUTPUTTER] section of the given configuration text.
    void setOutPutterParameter(const std::string& configuration);

    ZkLoggerGlobal* m_global;
    std::string m_sectionName;
    int32_t m_readerHandle;
    // Condition bits, meanings owned by the derived class; 0 at construction.
    std::atomic<uint32_t> m_logConditions;
    // The derived class's "logerror" bit: error statements pass when it is set.
    uint32_t m_logErrorBit;

private:
    std::string m_logFileName;
    std::mutex m_fileLock;     // serialises this logger's own file
    bool m_fileHeaderPending;  // guarded by m_fileLock
    bool m_relativeTime;
    bool m_console;
    bool m_sharedFile;
    bool m_perReaderFile;
    bool m_androidLog;
    ZkSocket m_udpSocket;  // datagram destination; descriptor -1 = no datagram output
};

// Log statements. logger is a pointer (raw or smart) to a ZkLoggerBase, and must
// not be null; it is evaluated once. conditionBit is a bit of the logger's
// condition word. headerExtra and message are stream expressions (for example
// " TID=" << std::this_thread::get_id(), or "" when there is nothing to add);
// put one in parentheses when it holds a comma.
//
// When the condition is off the statement costs one test of the condition word:
// neither headerExtra nor message is evaluated. When it is on the line
//   <time> :: <SECTION> RH=<handle><headerExtra> <Class::function>:<line>[ ERROR] :: <message>
// is written. An error statement also passes when the logger's logerror bit is set.
// Nothing thrown while the line is built escapes the statement.
//
//   ZK_LOG(m_logger, kLogTcp, " PH=0x" << std::hex << portHandle, "connect to " << host);
//   ZK_LOG_ERROR(m_logger, kLogReader, " TID=" << std::this_thread::get_id(), "thread already started");
#define ZK_LOG_STATEMENT_(logger, passes, isError, headerExtra, headerTail, message)          \
    do {                                                                                     \
        auto&& zkLogger_ = (logger);                                                         \
        if (__builtin_expect(static_cast<bool>(zkLogger_->passes), 0)) {                      \
            try {                                                                            \
                const std::string zkTime_ = zkLogger_->currentLogTime();                     \
                std::ostringstream zkExtra_;                                                 \
                zkExtra_ << headerExtra;                                                     \
                std::ostringstream zkTail_;                                                  \
                zkTail_ << headerTail;                                                       \
                std::ostringstream zkMessage_;                                               \
                zkMessage_ << message;                                                       \
                zkLogger_->logStatement(zkTime_, __PRETTY_FUNCTION__, __LINE__, isError,     \
                                        zkExtra_.str(), zkTail_.str(), zkMessage_.str());    \
            } catch (...) {                                                                  \
            }                                                                                \
        }                                                                                    \
    } while (0)

#define ZK_LOG(logger, conditionBit, headerExtra, message) \
    ZK_LOG_STATEMENT_(logger, isLogOn(conditionBit), false, headerExtra, "", message)

#define ZK_LOG_ERROR(logger, conditionBit, headerExtra, message) \
    ZK_LOG_STATEMENT_(logger, isLogErrorOn(conditionBit), true, headerExtra, "", message)

// ZK_LOG with headerTail written behind the source line of the header.
#define ZK_LOG_TAIL(logger, conditionBit, headerExtra, headerTail, message) \
    ZK_LOG_STATEMENT_(logger, isLogOn(conditionBit), false, headerExtra, headerTail, message)

#endif
