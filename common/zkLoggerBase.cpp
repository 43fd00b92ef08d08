/*
 * Turns log statements into text lines and sends each line to the outputs switched on in the
 * configuration. A process-wide object takes over the preset or reads the configuration file once,
 * and holds what loggers share: the configuration, the file header, the callback and the locks for
 * console and shared file. Each logger reads its output settings from the OUTPUTTER section when
 * it is built. A statement then passes through logStatement, which builds the header,
 * writeLogMessage, which joins the line, and writeLogLine, which delivers it. Presets have to be
 * set before the first logger exists.
 */
#include "zkLoggerBase.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "zkHelper.h"
#include "zkParameter.h"
#include "zkProtocol.h"

namespace {

// A switch is off only for exactly "off" or "0"; any other value, also "OFF"
// and an empty one, switches it on.
bool switchOn(const std::string& value) { return value != "off" && value != "0"; }

// Decimal number of a configuration value; text that is no number counts as 0.
int numberValue(const std::string& value) {
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    // Where long is wider than int, a number outside the 32-bit range counts as 0 rather than
    // being cut: "99999999999" gives 0, while "12ab" gives 12.
    if (number < -2147483647L - 1 || number > 2147483647L) return 0;
    return static_cast<int>(number);
}

// Built while the library is loaded, so that the time reference is the load
// time and the preset exists before any application call.
[[maybe_unused]] const ZkLoggerTimeRef& g_loadTimeRef = ZkLoggerTimeRef::instance();
[[maybe_unused]] ZkLoggerPreset& g_loadPreset = ZkLoggerPreset::instance();

}  // namespace

// ---------------------------------------------------------------- ZkLoggerTimeRef

ZkLoggerTimeRef::ZkLoggerTimeRef() {
    long seconds = 0;
    // One clock reading supplies both members, so the start text and the start time name the same
    // moment.
    m_startTime = currentTime_usec(&seconds);
    m_startText = ZkLoggerBase::dateTimeString(seconds);
}

const ZkLoggerTimeRef& ZkLoggerTimeRef::instance() {
    static const ZkLoggerTimeRef timeRef;
    return timeRef;
}

// Seconds and microseconds come from the same reading, so a caller can join them without a jump at
// a second boundary. A reading of 5123456789 ns returns 5123456 and sets seconds to 5. Null is
// allowed when the seconds are not needed.
int64_t ZkLoggerTimeRef::currentTime_usec(long* seconds) {
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    if (seconds != nullptr) *seconds = static_cast<long>(ns / 1000000000);
    return ns / 1000;
}

// ---------------------------------------------------------------- ZkLoggerPreset

ZkLoggerPreset& ZkLoggerPreset::instance() {
    static ZkLoggerPreset preset;
    return preset;
}

// ---------------------------------------------------------------- ZkLoggerGlobal

void ZkLoggerGlobal::presetConfig(const char* text) {
    // The text waits here until the ZkLoggerGlobal constructor takes it, which happens once, so a
    // later preset does not change the configuration already in use. Null and an empty text both
    // mean no preset, and the configuration file is read instead.
    ZkLoggerPreset& preset = ZkLoggerPreset::instance();
    std::lock_guard<std::mutex> lock(preset.m_lock);
    if (text == nullptr)
        preset.m_configuration.clear();
    else
        preset.m_configuration = text;
}

void ZkLoggerGlobal::presetCallback(void* context, ZkLogLineCallback callback) {
    ZkLoggerPreset& preset = ZkLoggerPreset::instance();
    std::lock_guard<std::mutex> lock(preset.m_lock);
    // Function and context are stored under one lock, so the constructor cannot pick up the
    // function of one call with the context of another.
    preset.m_callback = callback;
    preset.m_context = context;
}

// The object is never destroyed: loggers of static objects may still log
// while the process ends. The function-local static makes the creation happen
// exactly once, whichever threads come first.
ZkLoggerGlobal* ZkLoggerGlobal::instance() {
    static ZkLoggerGlobal* const global = new ZkLoggerGlobal();
    return global;
}

ZkLoggerGlobal::ZkLoggerGlobal()
    : m_callback(nullptr), m_callbackContext(nullptr), m_sharedFileHeaderPending(true) {
    {
        // The lock is held while the preset is taken over, so a preset call from another thread
        // lands either completely before or completely after it.
        ZkLoggerPreset& preset = ZkLoggerPreset::instance();
        std::lock_guard<std::mutex> lock(preset.m_lock);
        m_callback = preset.m_callback;
        m_callbackContext = preset.m_context;
        // The preset is handed over, not copied: afterwards it holds neither callback nor text.
        preset.m_callback = nullptr;
        preset.m_context = nullptr;
        if (!preset.m_configuration.empty()) {
            // A preset replaces the file entirely; no file is read.
            m_configuration.swap(preset.m_configuration);
            preset.m_configuration.clear();
        } else {
            // A variable that names no readable file leaves logging off; the
            // default path is not tried then.
            const char* name = std::getenv(kConfigFileVariable);
            ZkParameter::readFromFile(name != nullptr ? name : kDefaultConfigFile, m_configuration);
        }
    }
    // Built here, before any logger can use the object, so it is only read later.
    m_header = "Log file of VARQ SDK\n\n" + getSystemInfo() + "\n\n";
}

std::string ZkLoggerGlobal::configurationSection(const std::string& name) const {
    return ZkParameter::getSection(m_configuration, name);
}

// Returns with the lock held, and the answer is valid only while it is. Each call needs a matching
// mutexSharedFileUnlock on every path out, which is why writeLogLine uses a guard object.
bool ZkLoggerGlobal::mutexSharedFileLock() {
    m_sharedFileLock.lock();
    return m_sharedFileHeaderPending;
}

void ZkLoggerGlobal::mutexSharedFileUnlock() {
    // Cleared before the lock is released, so the next thread to enter already sees that the
    // header is done. The flag belongs to the process, not to one logger.
    m_sharedFileHeaderPending = false;
    m_sharedFileLock.unlock();
}

void ZkLoggerGlobal::logCallback(const std::string& line) const {
    // The callback gets a pointer into line, so it has to copy the text if it needs it after
    // returning.
    if (m_callback != nullptr) m_callback(m_callbackContext, line.c_str());
}

std::string ZkLoggerGlobal::getSystemInfo() { return "Operating System: Linux"; }

// ---------------------------------------------------------------- ZkLoggerBase

ZkLoggerBase::ZkLoggerBase(const std::string& sectionName, int32_t readerHandle)
    : m_global(ZkLoggerGlobal::instance()),
      m_sectionName(toUpperString(sectionName)),
      m_readerHandle(readerHandle),
      m_logConditions(0),
      m_logErrorBit(0),
      m_fileHeaderPending(true),
      m_relativeTime(false),
      m_console(false),
      m_sharedFile(false),
      m_perReaderFile(false),
      m_androidLog(false) {
    // Section name and reader handle must be set by now, because they become part of the log file
    // name. The log conditions stay 0 here; their section is read by setLogConditions.
    setOutPutterParameter();
}

// The datagram socket belongs to this logger: closing it here keeps a process
// that creates and deletes many readers from running out of descriptors.
ZkLoggerBase::~ZkLoggerBase() { closeDatagramSocket(m_udpSocket); }

void ZkLoggerBase::setOutPutterParameter() { setOutPutterParameter(m_global->configuration()); }

// Starts by resetting every output, so it can be called again with another configuration and
// nothing of the former one remains. It takes no lock: no other thread may log through this logger
// meanwhile.
void ZkLoggerBase::setOutPutterParameter(const std::string& configuration) {
    // Closed first, since creating a new socket below would otherwise lose the old descriptor.
    closeDatagramSocket(m_udpSocket);
    m_logFileName.clear();
    m_relativeTime = false;
    m_console = false;
    m_sharedFile = false;
    m_perReaderFile = false;
    m_androidLog = false;

    std::string path = ".";
    std::string base;
    std::string udpAddress;
    int udpPort = -1;

    // Entries in their order, so the last entry of a tag wins.
    const std::string body = ZkParameter::getSection(configuration, "OUTPUTTER");
    std::string tag, value;
    // An entry is handled before the returned position is tested, so the last one, delivered
    // together with null, still counts.
    for (const char* p = body.c_str(); p != nullptr;) {
        const char* next = ZkParameter::parseSection(p, tag, value, '\n', true);
        if (tag == "logabstime") {
            // logabstime and logreltime set the same flag in opposite senses: logabstime=off has
            // the effect of logreltime=on.
            m_relativeTime = !switchOn(value);
        } else if (tag == "logreltime") {
            m_relativeTime = switchOn(value);
        } else if (tag == "logpath") {
            path = value;
        } else if (tag == "logfile") {
            base = value;
        } else if (tag == "logconsole") {
            m_console = switchOn(value);
        } else if (tag == "logfileshared") {
            m_sharedFile = switchOn(value);
            // One file name is kept per logger, so the two file modes exclude each other. With
            // logfileshared=on followed by logfileperreader=on the reader file is used; a later
            // logfileperreader=off does not bring the shared file back.
            if (m_sharedFile) m_perReaderFile = false;
        } else if (tag == "logfileperreader") {
            m_perReaderFile = switchOn(value);
            if (m_perReaderFile) m_sharedFile = false;
        } else if (tag == "androidlogcat") {
            m_androidLog = switchOn(value);
        } else if (tag == "logudpaddr") {
            udpAddress = value;
        } else if (tag == "logudpport") {
            udpPort = numberValue(value);
        }
        p = next;
    }

    // The default name carries the start text, not the present time, so loggers created at
    // different moments still use the same base name.
    if (base.empty()) base = "log-" + ZkLoggerTimeRef::instance().m_startText;
    // With path "/tmp", base "trace", section MAIN and handle 5, the shared file is
    // "/tmp/trace-MAIN.log" and the reader's own file "/tmp/trace-MAIN-RH5.log". Without either
    // mode the name stays empty and no file is written.
    const std::string directory = ZkHelper::pathToNativeSeparators(path);
    if (m_sharedFile)
        m_logFileName = directory + "/" + base + "-" + m_sectionName + ".log";
    else if (m_perReaderFile)
        m_logFileName = directory + "/" + base + "-" + m_sectionName + "-RH" + std::to_string(m_readerHandle) + ".log";

    if (!udpAddress.empty()) {
        m_udpSocket.m_socketType = SOCK_DGRAM;
        // A socket that cannot be set up is closed and cleared, which leaves the datagram output
        // off; the other outputs work on. The port is still -1 here if no entry has set it.
        if (m_udpSocket.createByAddress(udpAddress, udpPort) != 0) closeDatagramSocket(m_udpSocket);
    }
}

void ZkLoggerBase::setLogConditions() {
    // The section is looked up by the upper-case name stored by the constructor. The local string
    // keeps the text alive while its entries are read.
    const std::string body = m_global->configurationSection(m_sectionName);
    setLogConditions(body.c_str(), '\n');
}

void ZkLoggerBase::writeLogMessage(const std::string& time, const std::string& header,
                                   const std::string& message) {
    try {
        // The line is put together inside the try block because that allocates memory and can
        // throw too.
        writeLogLine(toLineString(time, header, message));
    } catch (...) {
        // Logging never fails the caller.
    }
}

// The outputs are served one after the other, each lock being released before the next output
// starts. An exception ends the delivery of this line, so the outputs behind it do not get it.
void ZkLoggerBase::writeLogLine(const std::string& line) {
    try {
        if (m_console) {
            // The lock belongs to the process and covers text and line end together, so lines of
            // different loggers do not mix on the console.
            std::lock_guard<std::mutex> lock(m_global->consoleLock());
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
            // Brings the line out at once, even if the process ends abnormally soon after.
            std::fflush(stdout);
        }
        if (m_sharedFile) {
            // The unlock also marks the header as written when the file could
            // not be opened: a file that appears later gets no header.
            struct SharedFileGuard {
                ZkLoggerGlobal* global;
                // Runs on an exception as well; without it a failed write would leave the lock
                // held and block every logger that uses the shared file.
                ~SharedFileGuard() { global->mutexSharedFileUnlock(); }
            };
            // The flag is read under the lock, so of several threads starting together only the
            // first writes the header, and no line gets in front of it.
            const bool headerPending = m_global->mutexSharedFileLock();
            SharedFileGuard guard{m_global};
            if (headerPending) writeLineToFile_OpenClose(m_logFileName, m_global->logHeader());
            writeLineToFile_OpenClose(m_logFileName, line);
        }
        if (m_perReaderFile) {
            // This lock belongs to the logger, as its file does, so readers with their own files
            // do not wait for each other.
            std::lock_guard<std::mutex> lock(m_fileLock);
            if (m_fileHeaderPending) {
                writeLineToFile_OpenClose(m_logFileName, m_global->logHeader());
                // Cleared after the first attempt, whether or not the file could be opened.
                m_fileHeaderPending = false;
            }
            writeLineToFile_OpenClose(m_logFileName, line);
        }
        // Neither the datagram nor the callback runs under a lock.
        if (m_udpSocket.m_descriptor >= 0) writeLineToUdpServer(line);
        m_global->logCallback(line);
    } catch (...) {
        // Logging never fails the caller.
    }
}

void ZkLoggerBase::logStatement(const std::string& time, const char* signature, int line, bool error,
                                const std::string& headerExtra, const std::string& message) {
    logStatement(time, signature, line, error, headerExtra, std::string(), message);
}

void ZkLoggerBase::logStatement(const std::string& time, const char* signature, int line, bool error,
                                const std::string& headerExtra, const std::string& headerTail,
                                const std::string& message) {
    std::string header = " RH=" + std::to_string(m_readerHandle);
    header += headerExtra;
    header += ' ';
    header += classFunction(signature);
    header += ':';
    header += std::to_string(line);
    header += headerTail;
    if (error) header += " ERROR";
    writeLogMessage(time, header, message);
}

std::string ZkLoggerBase::currentLogTime() const {
    long seconds = 0;
    const int64_t now = ZkLoggerTimeRef::currentTime_usec(&seconds);
    char buffer[96];
    if (m_relativeTime) {
        // Microseconds since the start time. 12345678 of them print as "0012.345678"; from 10000
        // seconds on the first part simply grows wider.
        const uint64_t elapsed =
            static_cast<uint64_t>(now) - static_cast<uint64_t>(ZkLoggerTimeRef::instance().m_startTime);
        std::snprintf(buffer, sizeof(buffer), "%04u.%06u", static_cast<unsigned>(elapsed / 1000000u),
                      static_cast<unsigned>(elapsed % 1000000u));
        return buffer;
    }
    std::string stamp = dateTimeString(seconds);
    // The fraction comes from the same clock reading as the seconds and is padded to six digits,
    // so 42 microseconds print as ".000042".
    std::snprintf(buffer, sizeof(buffer), ".%06u", static_cast<unsigned>(now % 1000000));
    stamp += buffer;
    return stamp;
}

std::string ZkLoggerBase::toLineString(const std::string& time, const std::string& header,
                                       const std::string& message) const {
    return toLineString(m_sectionName, time, header, message);
}

std::string ZkLoggerBase::toLineString(const std::string& sectionName, const std::string& time,
                                       const std::string& header, const std::string& message) {
    std::string line;
    // The 8 covers the two separators of four characters each, so the line is built with a single
    // allocation. A result looks like "0012.345678 :: MAIN RH=5 Foo::bar:42 :: started".
    line.reserve(time.size() + sectionName.size() + header.size() + message.size() + 8);
    line += time;
    line += " :: ";
    line += sectionName;
    line += header;
    line += " :: ";
    line += message;
    return line;
}

std::string ZkLoggerBase::dateTimeString(long seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    char buffer[64];
    // localtime_r fills the caller's own structure, whereas localtime would share one between all
    // logging threads.
    if (::localtime_r(&t, &local) == nullptr) return std::string();
    // The format has no slash, colon or blank because the text also becomes part of the default
    // log file name.
    const size_t n = std::strftime(buffer, sizeof(buffer), "%Y.%m.%d-%H.%M.%S", &local);
    return std::string(buffer, n);
}

std::string ZkLoggerBase::classFunction(const char* signature) {
    if (signature == nullptr) return std::string();
    const char* start = signature;
    const char* end = signature;
    // Stops at the first parenthesis and moves start behind each blank before it, which drops the
    // return type and qualifiers: "static bool Foo::bar(const char*)" gives "Foo::bar". Without a
    // parenthesis the last word is taken.
    for (; *end != '\0' && *end != '('; ++end)
        if (*end == ' ') start = end + 1;
    // Nothing lies between the last blank and the stop, as in an empty signature.
    if (end <= start) return std::string();
    return std::string(start, end);
}

std::string ZkLoggerBase::classFunction(const std::ostringstream& stream) {
    // The copy must be a named variable: str() returns a temporary, and the pointer taken from it
    // is used on the next line.
    const std::string text = stream.str();
    return classFunction(text.c_str());
}

std::string ZkLoggerBase::byteArrayLogString(const std::vector<unsigned char>& bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The blank goes in front of each byte except the first, so the text has none at its end,
        // and no bytes give an empty text.
        if (i > 0) text.push_back(' ');
        ZkProt::appendByteToHexString(bytes[i], text);
    }
    return text;
}

std::string ZkLoggerBase::toUpperString(const std::string& text) {
    std::string upper(text);
    // toupper is defined only for unsigned char values and EOF; without the cast a character above
    // 0x7F could arrive as a negative number.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

void ZkLoggerBase::writeLineToFile_OpenClose(const std::string& fileName, const std::string& text) {
    // Append mode keeps earlier lines, and "e" keeps the descriptor from being inherited by
    // programs the process starts. Opening for each line allows the file to be moved away between
    // lines; a file that cannot be opened loses the line silently.
    std::FILE* file = std::fopen(fileName.c_str(), "ae");
    if (file == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fputc('\n', file);
    std::fclose(file);
}

void ZkLoggerBase::writeLineToUdpServer(const std::string& line) { sendLineDatagram(m_udpSocket, line); }

void ZkLoggerBase::writeLineToAndroidLogCat(const std::string&) {}

// Line and '\n' leave as one datagram without copying the line. The send does
// not wait: a unix-domain receiver that stops reading would otherwise stall
// every thread that logs.
void ZkLoggerBase::sendLineDatagram(const ZkSocket& socket, const std::string& line) {
    if (socket.m_descriptor < 0) return;
    char newline = '\n';
    iovec parts[2];
    // The const is cast away only because iovec has no const form; sendmsg just reads the buffers.
    parts[0].iov_base = const_cast<char*>(line.data());
    parts[0].iov_len = line.size();
    parts[1].iov_base = &newline;
    parts[1].iov_len = 1;
    // Zeroed so that the fields not set below, such as the control data, are empty.
    msghdr message{};
    // The receiver is named with each datagram, so the socket does not have to be connected.
    message.msg_name = const_cast<sockaddr_storage*>(&socket.m_address);
    message.msg_namelen = socket.sockAddrLen();
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    (void)::sendmsg(socket.m_descriptor, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
}

void ZkLoggerBase::closeDatagramSocket(ZkSocket& socket) {
    // The close comes before clear, which drops the stored socket data. Calling this without an
    // open descriptor only clears the object.
    if (socket.m_descriptor >= 0) ::close(socket.m_descriptor);
    socket.clear();
}

const char* ZkLoggerBase::parseConditionEntry(const char* text, char separator, std::string& tag, std::string& value) {
    // Uses the same parser and last argument as the OUTPUTTER loop, so condition entries follow
    // the same syntax; only the separator is the caller's choice.
    return ZkParameter::parseSection(text, tag, value, separator, true);
}
