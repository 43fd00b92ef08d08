// Demonstration session: a simulated reader on loopback, reached through
// KELM::ReaderModule in both request modes (two channels and one channel).
// Each session connects, which reads the reader information, prints the
// identification and the information report, runs raw commands and prints
// the texts of their results, then runs an inventory of the simulated
// reader's transponder field and reads blocks and the system information of
// the ISO 15693 transponder it finds. A third session finds a simulated
// network reader by UDP discovery on loopback, connects to it through the
// address of the record found and prints its information. The last
// session, the firmware update, makes the simulated reader play reader type
// 82, verifies the demonstration's update file against it and updates its
// RF controller through KELM::FwUpdateModule, printing every message of the
// update by its kind with the fields that kind carries, and the
// verification's texts.
//
// libquirn's frame log is printed between the results, after a legend of
// its form; thread ids are left out. Each frame is cut to its first bytes
// and its CRC, with its byte count, unless --frames asks for whole frames.
// The update engine's steps are printed once, as its listener hears them;
// the engine's own log goes to its update log file, which is kept in the
// build tree. A report that a later session gets again is not printed again,
// and a result of 0 takes one line.
//
// The build gives the program a run path to the build tree's library folder
// that also holds for the device libraries libquirn loads at run time (the
// UDP library stand-in of the discovery session), so it runs from the build
// tree without LD_LIBRARY_PATH.
//   kelm-demo [--frames | --help]
#include <dlfcn.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "FwUpdateErrorCode.h"
#include "FwUpdateModule.h"
#include "IFwUpdateListener.h"
#include "KelmErrorCode.h"
#include "LibInfo.h"
#include "ReaderModule.h"
#include "Th15693.h"
#include "UdpManager.h"
#include "quirn.h"
#include "simCommands.h"
#include "simNetReader.h"
#include "simReader.h"
#include "simRfcUpdate.h"

namespace {

// ---- the console

// Every line goes out through here: the demonstration's own lines from the
// main thread and the update listener's thread, and the library's log lines
// from whichever thread logs. The lock keeps each line (and each
// multi-line entry) whole. Never destroyed: a logger may still log while
// the process ends.
class Console {
public:
    static Console& instance() {
        static Console* const console = new Console();
        return *console;
    }
    bool wholeFrames = false;  // set before anything logs

    // Writes text and a line end; the lines of a text of several lines
    // after the first are indented by indent (empty ones stay empty).
    void write(const std::string& text, const char* indent = "") {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            out += text[i];
            const bool lineFollows = i + 1 < text.size() && text[i + 1] != '\n';
            if (text[i] == '\n' && lineFollows) out += indent;
        }
        out += '\n';
        std::lock_guard<std::mutex> lock(mutex);
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
    }

private:
    std::mutex mutex;
};

std::string formatList(const char* pattern, va_list args) {
    va_list again;
    va_copy(again, args);
    char buffer[512];
    const int length = std::vsnprintf(buffer, sizeof buffer, pattern, args);
    std::string text;
    if (length >= 0 && static_cast<size_t>(length) < sizeof buffer) {
        text.assign(buffer, static_cast<size_t>(length));
    } else if (length >= 0) {
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), pattern, again);
        text.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return text;
}

__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    std::string text = formatList(pattern, args);
    va_end(args);
    return text;
}

// One line of the demonstration; a text of several lines has the lines
// after its first indented.
__attribute__((format(printf, 1, 2))) void say(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    const std::string text = formatList(pattern, args);
    va_end(args);
    Console::instance().write(text, "  ");
}

// The heading of a session, after an empty line.
void heading(const std::string& title) { Console::instance().write("\n--- " + title); }

// A text of several lines below a heading, each line indented; "none" for
// an empty text.
void sayBlock(const char* heading, std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty()) {
        Console::instance().write(std::string(heading) + " none");
        return;
    }
    Console::instance().write(std::string(heading) + "\n" + text, "    ");
}

// ---- the frame log

// A frame of kCutFrom bytes or more would not fit a line: its first
// kHeadBytes and its last two (the CRC) are shown instead.
constexpr size_t kCutFrom = 25;
constexpr size_t kHeadBytes = 16;

bool isByteChar(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == '#'; }

// A frame line of the log ("<time> :: QUIRN RH=1 AppCh:Adv ::   >>   02 00
// 08 FF|66 FF|F0 1D", an answer followed by its status text) with its
// bytes cut to the first ones and the CRC, and their count added; every
// other line as it is. The bytes are two characters each (hexadecimal, or
// "##" for hidden data) with one separator between them.
std::string shortFrame(const std::string& line) {
    size_t at = line.find("  >>  ");
    if (at == std::string::npos) at = line.find("  <<  ");
    if (at == std::string::npos) return line;
    size_t begin = line.find_first_not_of(' ', at + 6);
    if (begin == std::string::npos) return line;
    static const std::string invalid = "INVALID PROTOCOL ";
    if (line.compare(begin, invalid.size(), invalid) == 0) begin += invalid.size();
    size_t count = 0;
    size_t end = begin;
    while (end + 1 < line.size() && isByteChar(line[end]) && isByteChar(line[end + 1])) {
        ++count;
        end += 2;
        const bool more = end + 2 < line.size() && (line[end] == ' ' || line[end] == '|') &&
                          isByteChar(line[end + 1]) && isByteChar(line[end + 2]);
        if (!more) break;
        ++end;
    }
    if (count < kCutFrom) return line;
    return line.substr(0, begin) + line.substr(begin, 3 * kHeadBytes - 1) + " ... " + line.substr(end - 5, 5) +
           " (" + std::to_string(count) + " bytes)" + line.substr(end);
}

// The header of a log line: the part before its second " :: ".
std::string logHeader(const std::string& line) {
    const size_t first = line.find(" :: ");
    if (first == std::string::npos) return std::string();
    const size_t second = line.find(" :: ", first + 4);
    return line.substr(0, second == std::string::npos ? line.size() : second);
}

// The thread id (" TID=<number>") taken out of a line's header.
std::string withoutThreadId(const std::string& line) {
    const size_t at = logHeader(line).find(" TID=");
    if (at == std::string::npos) return line;
    size_t end = at + 5;
    while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])) != 0) ++end;
    return line.substr(0, at) + line.substr(end);
}

// Every line of the library's log, from the thread that logs it, without
// its thread id. Lines of the update engine (header " APP<reader>") are
// left to the update log file: the listener prints each of its steps. A
// frame with masked bytes says so.
void onLogLine(void*, const char* line) {
    Console& console = Console::instance();
    const std::string raw = line;
    if (logHeader(raw).find(" APP") != std::string::npos) return;
    std::string text = withoutThreadId(console.wholeFrames ? raw : shortFrame(raw));
    const size_t last = text.find_last_not_of("\n\t ");
    if (last != std::string::npos && text.find('\n', last) != std::string::npos) text.erase(text.find('\n', last));
    if (text.find("##") != std::string::npos) text += "  (## = masked byte)";
    console.write(text, "    ");
}

// ---- results and their texts

// The text of a result code of the reader operations: the library's text
// of 0 ("Ok") and of a negative code, the reader status text of a positive
// one.
std::string resultText(int result) {
    if (result > 0)
        return format("reader status 0x%02X: %s", static_cast<unsigned>(result),
                      KELM::ReaderStatus::toString(result).c_str());
    return KELM::ErrorCode::toString(result);
}

// The text of a result of the update engine, chosen by the range of its
// code: the engine's own texts for 0 and -400 to -499, the reader status
// text of a positive code, the library's text of any other.
std::string updateResultText(int code) {
    if (code == 0 || (code <= -400 && code >= -499)) return KELM::FwUpdateErrorCode::toString(code);
    return resultText(code);
}

// A result of 0 takes one line, "result 0 (Ok)"; any other one a line with
// its code and its text, then the module's texts of it: for a library
// error its error, status and error/status texts; for a reader status its
// status and error/status texts (its error text only names the number, as
// "Error code (128)", since no library error is on hand).
void printResult(const std::string& what, int result, const KELM::ReaderModule& module) {
    say("%s: result %d (%s)", what.c_str(), result, resultText(result).c_str());
    if (result == 0) return;
    if (result < 0) say("  last error text ........ %s", module.lastErrorText().c_str());
    say("  last status text ....... %s", module.lastStatusText().c_str());
    say("  last error/status text . %s", module.lastErrorStatusText().c_str());
}

// A raw command as hexadecimal text: command byte and data in, command
// byte, status byte and data out.
void rawCommand(KELM::ReaderModule& module, const char* what, const std::string& request) {
    std::string response;
    const int r = module.transceive(request, response);
    printResult(format("%s (%s >> %s)", what, request.c_str(), response.empty() ? "no answer" : response.c_str()), r,
                module);
}

// The reader information report, once for each text: a session that gets
// the same report as an earlier one names that session instead.
void printReport(const std::string& session, const std::string& report) {
    static std::vector<std::pair<std::string, std::string>> printed;  // report, session; main thread only
    for (const auto& [text, where] : printed) {
        if (text == report) {
            say("reader information report: the same as in the %s session above", where.c_str());
            return;
        }
    }
    printed.emplace_back(report, session);
    std::string text = report;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    Console::instance().write("reader information report:\n" + text, "  ");
}

std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

// An inventory, then a block read and the system information of the first
// ISO 15693 transponder found.
int inventoryAndRead(KELM::ReaderModule& module) {
    const int found = module.hm.inventory(true, KELM::InventoryParam());
    printResult("inventory", found, module);
    if (found != 0) return 1;
    for (unsigned i = 0; i < module.hm.itemCount(); ++i) {
        const KELM::TagItem& item = module.hm.tagItem(i);
        const std::unique_ptr<KELM::TagHandler::ThBase> th = module.hm.createTagHandler(item);
        say("transponder %u: %s, IDD %s, handler type 0x%X", i, th->transponderName().c_str(),
            th->iddToHexString().c_str(), th->tagHandlerType());
    }
    std::unique_ptr<KELM::TagHandler::ThBase> th = module.hm.createTagHandler(module.hm.tagItem(0));
    auto* const iso15693 = dynamic_cast<KELM::TagHandler::ThIso15693*>(th.get());
    if (iso15693 == nullptr) return 1;
    size_t blockSize = 0;
    std::vector<uint8_t> data;
    const int read = iso15693->readMultipleBlocks(0, 4, blockSize, data);
    say("blocks 0 to 3 of %s (%s): %zu bytes each: %s", iso15693->iddToHexString().c_str(),
        iso15693->manufacturerName().c_str(), blockSize, hex(data).c_str());
    printResult("read multiple blocks", read, module);

    // The memory size comes as ISO/IEC 15693-3 codes it, each figure one
    // below the real one.
    KELM::TagHandler::ThIso15693::SystemInfo info;
    const int system = iso15693->getSystemInformation(info, false);
    if (system == 0)
        say("system information: %u blocks of %u bytes (sent as %u and %u), AFI 0x%02X, DSFID 0x%02X, IC reference 0x%02X",
            info.noOfBlocks + 1, info.blockSize + 1, info.noOfBlocks, info.blockSize, info.afi, info.dsfId, info.icRef);
    printResult("get system information", system, module);
    return read == 0 && system == 0 ? 0 : 1;
}

int session(KELM::RequestMode mode, sim::Mode simMode, const char* title) {
    heading(format("%s session", title));
    sim::SimReader reader(simMode);
    reader.updateState([](sim::ReaderState& state) {
        state.field.iso15693.push_back(sim::Iso15693Tag::make({0xE0, 0x04, 0x01, 0x10, 0x12, 0x34, 0x56, 0x78}));
    });
    KELM::Connector connector = KELM::Connector::createTcpConnector("127.0.0.1", reader.listenTcp());
    connector.readerInfoMode = 2;  // the entire reader information
    connector.postConnectDelay = 50;

    KELM::ReaderModule module(mode);
    const int connected = module.connect(connector);
    printResult("connect", connected, module);
    if (connected != 0) return 1;
    say("connected: %s, reader type %u (%s)", module.isConnected() ? "yes" : "no", module.readerType(),
        KELM::ReaderType::toString(module.readerType()).c_str());

    const int identified = module.readReaderIdentification();
    const KELM::ReaderIdentification id = module.identification();
    say("identification: result %d (%s), device id %s, firmware %s, receive buffer %u bytes", identified,
        resultText(identified).c_str(), id.deviceIdToHexString().c_str(), id.versionToString().c_str(),
        id.rxBufferSize);
    printReport(title, module.info().getReport());

    rawCommand(module, "RF reset", "69");
    rawCommand(module, "a command the reader does not know", "42");
    rawCommand(module, "not a payload", "6G");
    const int hostMode = inventoryAndRead(module);

    const int disconnected = module.disconnect();
    printResult("disconnect", disconnected, module);
    say("connected: %s", module.isConnected() ? "yes" : "no");
    return identified == 0 && hostMode == 0 ? 0 : 1;
}

// Wakes the demonstration each time a discovery event is queued.
class DiscoveryListener : public KELM::IUdpListener {
public:
    void onUdpEvent() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++events;
        changed.notify_all();
    }
    // Waits until more than seen events were queued, at most the timeout.
    bool waitBeyond(int seen, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return events > seen; });
    }
    int count() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int events = 0;
};

// The first new reader the discovery reports within ten seconds; a cleared
// record when none.
KELM::UdpNetConfig firstNewReader(DiscoveryListener& listener) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const int seen = listener.count();
        for (KELM::UdpNetConfig c = KELM::UdpManager::popDiscover(); c.isValid(); c = KELM::UdpManager::popDiscover())
            if (c.isNewReader()) return c;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !listener.waitBeyond(seen, left)) return KELM::UdpNetConfig();
    }
}

// The program's path as it was started, for the texts that say how to run
// it again.
std::string& programPath() {
    static std::string path = "kelm-demo";
    return path;
}

// The text of a discovery result: "Ok" for 0, as for every other result,
// else the discovery's own text of its last error.
std::string discoveryText(int result) {
    return result == 0 ? resultText(0) : KELM::UdpManager::lastErrorText();
}

// The device library of the discovery session, which libquirn loads at run
// time by its file name, and the result of a connect or start that could
// not load it.
constexpr const char* kUdpLibrary = "libzkudp.so";
constexpr int kCannotLoadLibrary = -5021;

// Says which library could not be loaded, why (the loader's own text, from
// a load of the same file name), and what to set.
void explainUnloadable(const char* library) {
    std::string why = "it loads here";
    if (void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL)) {
        ::dlclose(handle);
    } else if (const char* text = ::dlerror()) {
        why = text;
    }
    say("  %s, the device library of this session, could not be loaded (%s).", library, why.c_str());
    say("  It is looked for in %s (where the target kelm_standins builds it) and on LD_LIBRARY_PATH:",
        KELM_DEMO_LIBRARY_DIR);
    say("  build it, or name the folder that holds it: LD_LIBRARY_PATH=<folder> %s", programPath().c_str());
}

// A simulated reader on loopback whose network side answers UDP discovery on
// a loopback port of its own (handed to the UDP library by
// ZKUDP_DISCOVERY_PORT), announcing the reader's TCP address.
int discoverySession() {
    heading("network discovery session");
    sim::SimReader reader(sim::Mode::OnePort);
    sim::NetSettings settings;
    settings.deviceId = 0x00A1B2C3;
    settings.readerType = reader.state().readerType();
    settings.mac = "02:00:00:00:00:01";
    settings.ip = "127.0.0.1";
    settings.mask = "255.0.0.0";
    settings.hostname = "demo-reader";
    settings.tcpPort = static_cast<uint32_t>(reader.listenTcp("127.0.0.1"));
    std::unique_ptr<sim::SimNetReader> net;
    try {
        net = std::make_unique<sim::SimNetReader>(settings);
    } catch (const std::system_error& e) {
        say("no simulated network reader: %s", e.what());
        return 1;
    }
    ::setenv("ZKUDP_DISCOVERY_PORT", std::to_string(net->port()).c_str(), 1);

    DiscoveryListener listener;
    const int started = KELM::UdpManager::startDiscover(1, "127.0.0.1", &listener);
    say("start discovery: result %d (%s)", started, discoveryText(started).c_str());
    if (started == kCannotLoadLibrary) explainUnloadable(kUdpLibrary);
    if (started != 0) return 1;
    const KELM::UdpNetConfig found = firstNewReader(listener);
    const int stopped = KELM::UdpManager::stopDiscover();
    say("stop discovery: result %d (%s)", stopped, discoveryText(stopped).c_str());
    if (!found.isValid()) {
        say("no reader found within ten seconds");
        return 1;
    }
    say("found: device id %s, reader type %u (%s), %s:%d", found.deviceIdToHexString().c_str(), found.readerType,
        found.readerTypeToString().c_str(), found.ipAddress.c_str(), found.port);
    say("  record %s", found.toString().c_str());

    KELM::ReaderModule module(KELM::BiDirectional);
    KELM::Connector connector = found.connectorViaIpAddress();
    connector.readerInfoMode = 2;  // the entire reader information
    const int connected = module.connect(connector);
    printResult("connect via the IP address found", connected, module);
    if (connected != 0) return 1;
    say("connected: reader type %u (%s), device id %s", module.readerType(),
        KELM::ReaderType::toString(module.readerType()).c_str(), module.info().deviceIdToHexString().c_str());
    printReport("network discovery", module.info().getReport());
    const int disconnected = module.disconnect();
    printResult("disconnect", disconnected, module);
    return 0;
}

// ---- the firmware update

// The names of the message kinds, as FwUpdateMessage.h describes them.
const char* messageTypeName(int type) {
    switch (type) {
        case 1: return "event";
        case 2: return "controller";
        case 3: return "packets";
        case 4: return "text";
        case 5: return "error";
        default: return "unknown kind";
    }
}

// A message by its kind, with the fields that kind carries and no others:
// an event its id and the event's fixed text, a controller message the
// entry's place among the file's entries and the controller's name, a
// packet message the packets written of the upload's packets, a text
// message its text, an error its code, the code's text and the message's
// text. A kind this program does not know gets every field.
void printFwMessage(const KELM::FwUpdateMessage& m) {
    const char* kind = messageTypeName(m.type);
    switch (m.type) {
        case 1:
            say("  update message: %s %d: \"%s\"", kind, m.id, m.text.c_str());
            break;
        case 2:
            say("  update message: %s %d of %d: \"%s\"", kind, m.current, m.total, m.text.c_str());
            break;
        case 3:
            say("  update message: %s %d of %d written", kind, m.current, m.total);
            break;
        case 4:
            say("  update message: %s \"%s\"", kind, m.text.c_str());
            break;
        case 5:
            say("  update message: %s %d (%s): \"%s\"", kind, m.errorCode, updateResultText(m.errorCode).c_str(),
                m.text.c_str());
            break;
        default:
            say("  update message: type %d (%s), id %d, progress %d of %d, error %d (%s), text \"%s\"", m.type, kind,
                m.id, m.current, m.total, m.errorCode, updateResultText(m.errorCode).c_str(), m.text.c_str());
            break;
    }
}

// Prints every message of the update as the engine's delivery thread hands
// it over.
class PrintingFwListener : public KELM::IFwUpdateListener {
public:
    void onNewFwUpdMessage(const KELM::FwUpdateMessage& message) override { printFwMessage(message); }
};

// The simulated reader as an updatable reader of type 82: RF-controller
// firmware 2.10.1 on reader revision 1, on a CPU of manufacturer 3, chip 6,
// revision 3 with 512 KB of flash, restarting after the start of the
// flash loader (0x55) and after the reset of its RF controller (0x0F), and
// showing firmware 3.4.5 once that reset is done. Each restart keeps it away
// for downMs.
void playUpdatableReader(sim::SimReader& reader, const sim::RfcUpdateReader& rfc, int downMs) {
    reader.addCommands(sim::addFirmwareCommands);
    reader.addCommands(rfc.family());
    reader.updateState([downMs](sim::ReaderState& s) {
        s.useReaderType(82);
        s.readerRevision = 1;
        s.hwRevision = 0x00;  // no SAM sockets
        s.swMajor = 2;
        s.swMinor = 10;
        s.swDev = 1;
        s.syncInfoModes();
        s.infoModes[0x12] = {3, 0x00, 0x06, 3, 0x00, 0x00, 0x02, 0x00};  // the CPU record
        sim::FirmwareDestination& d = s.firmware.reader.destinations[3];
        d.packetSize = 1024;
        d.receiveTimeout = 1500;
        s.reboot.commands = {0x55, 0x0F};
        s.reboot.downMs = downMs;
    });
}

// The folder of the update log, in the build tree, kept after the run so
// that the engine's whole log can be read afterwards (each run replaces
// KelmService-last.log; a failed run's log is renamed by the engine). Empty
// when it cannot be made.
std::string updateLogFolder() {
    const std::filesystem::path folder = KELM_DEMO_LOG_DIR;
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    if (failed) {
        say("no update log: cannot make the folder %s (%s)", folder.c_str(), failed.message().c_str());
        return std::string();
    }
    return folder.string();
}

// The engine's own text of its last result, or the text of the code when it
// keeps none (as for 0).
std::string engineText(const KELM::FwUpdateModule& fw, int code) {
    const std::string text = fw.lastErrorText();
    return text.empty() ? updateResultText(code) : text;
}

// Runs without the listener: verifyResult reads the verification's messages
// from the queue, which the delivery thread would empty.
int verify(KELM::FwUpdateModule& fw, const std::string& file) {
    const int started = fw.startVerify(file);
    say("start verify: result %d (%s)", started, updateResultText(started).c_str());
    if (started != 0) return started;
    const int verified = fw.waitOnThread();
    std::string result, problems, summary;
    const int code = fw.verifyResult(result, problems, summary);
    say("verify: result %d (%s), verify result %d (%s)", verified, engineText(fw, verified).c_str(), code,
        updateResultText(code).c_str());
    sayBlock("  result:", result);
    sayBlock("  problems:", problems);
    sayBlock("  summary:", summary);
    return verified != 0 ? verified : code;
}

int update(KELM::FwUpdateModule& fw, const std::string& file) {
    PrintingFwListener listener;
    const int listening = fw.startMessenger(&listener);
    const int started = listening == 0 ? fw.startUpdate(file) : listening;
    say("start update: result %d (%s)", started, updateResultText(started).c_str());
    const int updated = started == 0 ? fw.waitOnThread() : started;
    fw.stopMessenger();  // hands over what is still queued first
    say("update: result %d (%s)", updated, engineText(fw, updated).c_str());
    return updated;
}

int firmwareUpdateSession(const std::string& file) {
    heading(format("firmware update session (%s)", file.c_str()));
    sim::SimReader reader(sim::Mode::OnePort);
    sim::RfcUpdateReader rfc;
    rfc.set([](sim::RfcUpdateBehaviour& b) { b.versionAfterReset = {{3, 4, 5}}; });
    playUpdatableReader(reader, rfc, 500);

    KELM::Connector connector = KELM::Connector::createTcpConnector("127.0.0.1", reader.listenTcp());
    connector.readerInfoMode = 2;  // the entire reader information
    KELM::ReaderModule module(KELM::BiDirectional);
    const int connected = module.connect(connector);
    printResult("connect", connected, module);
    if (connected != 0) return 1;
    say("connected: reader type %u (%s), RF-controller firmware %s", module.readerType(),
        KELM::ReaderType::toString(module.readerType()).c_str(), module.identification().versionToString().c_str());

    KELM::FwUpdateModule fw(&module);
    say("update engine %s", KELM::FwUpdateModule::libVersion().c_str());
    const std::string logs = updateLogFolder();
    fw.setLogOptions(!logs.empty(), logs);
    say("the engine's own log goes to the update log named below; the update's steps are printed as its listener hears them");
    const int verified = verify(fw, file);
    const int updated = verified == 0 ? update(fw, file) : verified;
    std::error_code noSize;
    const std::string log = fw.lastLogFile();
    if (!log.empty()) {
        const std::filesystem::path path = std::filesystem::absolute(log, noSize);
        say("update log (the engine's every step and frame; kept, the next run replaces it): %s, %ju bytes",
            path.c_str(), static_cast<uintmax_t>(std::filesystem::file_size(path, noSize)));
    }

    const int identified = module.readReaderIdentification();
    say("after the update: identification result %d (%s), RF-controller firmware %s, %u reboots", identified,
        resultText(identified).c_str(), module.identification().versionToString().c_str(), reader.reboots());
    const int disconnected = module.disconnect();
    printResult("disconnect", disconnected, module);
    return verified == 0 && updated == 0 ? 0 : 1;
}

}  // namespace

// How to read the lines that follow, once before the first session.
void printLegend() {
    Console::instance().write(
        "\nHow to read the lines below:\n"
        "  0000.289109 :: QUIRN RH=1 AppCh:Adv ::   >>   02 00 08 FF|66 FF|F0 1D\n"
        "    seconds since the start; RH=1 the reader's handle in libquirn; the channel (AppCh the application\n"
        "    channel of a two-channel reader, SingleCh the one channel of a one-channel reader) and the frame's\n"
        "    protocol (Adv advanced, Enh enhanced, with Req a request and Rsp a response); >> a frame sent to the\n"
        "    reader, << one received from it, followed by the text of its status byte. The frame's bytes are\n"
        "    hexadecimal: header | payload (command byte and data; in an answer the status byte after the command\n"
        "    byte) | CRC. ## is a masked byte: payloads that may hold keys or passwords (configuration pages\n"
        "    among them) are not written to the log, nor the CRC over them.\n"
        "  [52 00] is the line's own probe: libquirn sends it after a fault and every 16 commands to check that\n"
        "    host and reader are in step. The reader's answer to it (with many readers \"Unknown Command\") is no\n"
        "    fault.\n"
        "  RF reset (69 >> 6900): a raw command, its request payload >> the answer payload it got.\n"
        "  result 0 (Ok): a call's result and its text; above 0 a reader status, below 0 a library error.\n"
        "  update message: event 20: \"Start the flash loader of the reader...\": a message of the firmware update\n"
        "    by its kind (FwUpdateMessage.h lists the kinds and the event ids), with the fields that kind carries:\n"
        "    event <id> and the event's fixed text; controller <entry> of <entries> and the controller's name;\n"
        "    packets <written> of <packets> of an image upload; text and its text; error <code> (its text) and\n"
        "    the message's text.");
}

void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: kelm-demo [--frames | --help]\n"
                 "Runs four sessions against simulated readers on loopback: two-channel and one-channel\n"
                 "requests, network discovery, a firmware update. libquirn's log is printed between the\n"
                 "results, each frame cut to its first %zu bytes and its CRC, with its byte count.\n"
                 "  --frames  print every frame whole\n"
                 "  --help    print this text\n",
                 kHeadBytes);
}

int main(int argc, char** argv) {
    Console& console = Console::instance();
    if (argc > 0 && argv[0] != nullptr) programPath() = argv[0];
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--frames") {
            console.wholeFrames = true;
        } else if (option == "--help" || option == "-h") {
            usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "kelm-demo: unknown option %s\n", argv[i]);
            usage(stderr);
            return 2;
        }
    }
    // Before anything is logged: frames and reader events to the console,
    // through the demonstration's own printing.
    QUIRN_SetLoggingParameter("[OUTPUTTER]\nlogreltime=on\n[QUIRN]\nlogprotocol=on\n");
    QUIRN_SetLoggingCallback(nullptr, onLogLine);
    say("kelm-demo: four sessions with simulated readers on loopback: two-channel and one-channel requests,");
    say("network discovery, a firmware update; libquirn's frame log between the results, %s",
        console.wholeFrames ? "frames whole" : "frames shortened (--frames: whole)");
    say("libkelm %s, libquirn %s", KELM::Utility::LibInfo::libVersion().c_str(), QUIRN_GetVersion());
    printLegend();
    const int two = session(KELM::UniDirectional, sim::Mode::TwoPort, "two-channel (Uni-Directional)");
    const int one = session(KELM::BiDirectional, sim::Mode::OnePort, "one-channel (Bi-Directional)");
    const int found = discoverySession();
    const int updated = firmwareUpdateSession(KELM_DEMO_UPDATE_FILE);
    const bool well = one == 0 && two == 0 && found == 0 && updated == 0;
    Console::instance().write(std::string("\nkelm-demo: ") + (well ? "every session Ok" : "a session failed (see above)"));
    return well ? 0 : 1;
}
