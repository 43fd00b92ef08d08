// Demonstration session: a simulated reader on loopback, reached through
// KELM::ReaderModule in both request modes (two channels and one channel).
// Each session connects, which reads the reader information, prints the
// identification and the information report, runs raw commands and prints
// the texts of their results, then runs an inventory of the simulated
// reader's transponder field and reads blocks of the ISO 15693 transponder
// it finds. A third session finds a simulated network reader by UDP
// discovery on loopback, connects to it through the address of the record
// found and prints its information. The last session, the firmware update,
// makes the simulated reader play reader type 82, verifies the
// demonstration's update file against it and updates its RF controller
// through KELM::FwUpdateModule, printing every message of the update and
// the verification's texts. libquirn's frame log goes to the console.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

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

void printResult(const char* what, int result, const KELM::ReaderModule& module) {
    std::printf("%s: result %d\n", what, result);
    std::printf("  last error text ........ %s\n", module.lastErrorText().c_str());
    std::printf("  last status text ....... %s\n", module.lastStatusText().c_str());
    std::printf("  last error/status text . %s\n", module.lastErrorStatusText().c_str());
}

// A raw command as hexadecimal text: command byte and data in, command
// byte, status byte and data out.
void rawCommand(KELM::ReaderModule& module, const char* what, const std::string& request) {
    std::string response;
    const int r = module.transceive(request, response);
    std::printf("%s: %s >> %s\n", what, request.c_str(), response.c_str());
    printResult(what, r, module);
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

// An inventory, then a block read of the first ISO 15693 transponder found.
int inventoryAndRead(KELM::ReaderModule& module) {
    const int found = module.hm.inventory(true, KELM::InventoryParam());
    printResult("inventory", found, module);
    if (found != 0) return 1;
    for (unsigned i = 0; i < module.hm.itemCount(); ++i) {
        const KELM::TagItem& item = module.hm.tagItem(i);
        const std::unique_ptr<KELM::TagHandler::ThBase> th = module.hm.createTagHandler(item);
        std::printf("transponder %u: %s, IDD %s, handler type 0x%X\n", i, th->transponderName().c_str(),
                    th->iddToHexString().c_str(), th->tagHandlerType());
    }
    std::unique_ptr<KELM::TagHandler::ThBase> th = module.hm.createTagHandler(module.hm.tagItem(0));
    auto* const iso15693 = dynamic_cast<KELM::TagHandler::ThIso15693*>(th.get());
    if (iso15693 == nullptr) return 1;
    size_t blockSize = 0;
    std::vector<uint8_t> data;
    const int read = iso15693->readMultipleBlocks(0, 4, blockSize, data);
    std::printf("blocks 0 to 3 of %s (%s): %zu bytes each: %s\n", iso15693->iddToHexString().c_str(),
                iso15693->manufacturerName().c_str(), blockSize, hex(data).c_str());
    printResult("read multiple blocks", read, module);
    return read == 0 ? 0 : 1;
}

int session(KELM::RequestMode mode, sim::Mode simMode, const char* title) {
    std::printf("--- %s session\n", title);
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
    std::printf("connected: %s, reader type %u (%s)\n", module.isConnected() ? "yes" : "no", module.readerType(),
                KELM::ReaderType::toString(module.readerType()).c_str());

    const int identified = module.readReaderIdentification();
    const KELM::ReaderIdentification id = module.identification();
    std::printf("identification: result %d, device id %s, firmware %s, receive buffer %u bytes\n", identified,
                id.deviceIdToHexString().c_str(), id.versionToString().c_str(), id.rxBufferSize);
    std::printf("reader information report:\n%s\n", module.info().getReport().c_str());

    rawCommand(module, "RF reset", "69");
    rawCommand(module, "a command the reader does not know", "42");
    rawCommand(module, "not a payload", "6G");
    const int hostMode = inventoryAndRead(module);

    const int disconnected = module.disconnect();
    printResult("disconnect", disconnected, module);
    std::printf("connected: %s\n", module.isConnected() ? "yes" : "no");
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

// A simulated reader on loopback whose network side answers UDP discovery on
// a loopback port of its own (handed to the UDP library by
// ZKUDP_DISCOVERY_PORT), announcing the reader's TCP address.
int discoverySession() {
    std::printf("--- network discovery session\n");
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
        std::printf("no simulated network reader: %s\n", e.what());
        return 1;
    }
    ::setenv("ZKUDP_DISCOVERY_PORT", std::to_string(net->port()).c_str(), 1);

    DiscoveryListener listener;
    const int started = KELM::UdpManager::startDiscover(1, "127.0.0.1", &listener);
    std::printf("start discovery: result %d (%s)\n", started, KELM::UdpManager::lastErrorText().c_str());
    if (started != 0) return 1;
    const KELM::UdpNetConfig found = firstNewReader(listener);
    const int stopped = KELM::UdpManager::stopDiscover();
    std::printf("stop discovery: result %d\n", stopped);
    if (!found.isValid()) {
        std::printf("no reader found\n");
        return 1;
    }
    std::printf("found: device id %s, reader type %u (%s), %s:%d\n  record %s\n", found.deviceIdToHexString().c_str(),
                found.readerType, found.readerTypeToString().c_str(), found.ipAddress.c_str(), found.port,
                found.toString().c_str());

    KELM::ReaderModule module(KELM::BiDirectional);
    KELM::Connector connector = found.connectorViaIpAddress();
    connector.readerInfoMode = 2;  // the entire reader information
    const int connected = module.connect(connector);
    printResult("connect via the IP address found", connected, module);
    if (connected != 0) return 1;
    std::printf("connected: reader type %u (%s), device id %s\n", module.readerType(),
                KELM::ReaderType::toString(module.readerType()).c_str(), module.info().deviceIdToHexString().c_str());
    std::printf("reader information report:\n%s\n", module.info().getReport().c_str());
    const int disconnected = module.disconnect();
    printResult("disconnect", disconnected, module);
    return 0;
}

// ---- the firmware update

void printFwMessage(const KELM::FwUpdateMessage& m) {
    std::printf("  message type %d, id %d, progress %d/%d, error %d: %s\n", m.type, m.id, m.current, m.total,
                m.errorCode, m.text.c_str());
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

// A folder of its own for the update log, removed again with the object.
class LogFolder {
public:
    LogFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelm-demo-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~LogFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    LogFolder(const LogFolder&) = delete;
    LogFolder& operator=(const LogFolder&) = delete;
    std::string path;  // empty when none could be made
};

// Runs without the listener: verifyResult reads the verification's messages
// from the queue, which the delivery thread would empty.
int verify(KELM::FwUpdateModule& fw, const std::string& file) {
    const int started = fw.startVerify(file);
    std::printf("start verify: result %d\n", started);
    if (started != 0) return started;
    const int verified = fw.waitOnThread();
    std::string result, problems, summary;
    const int code = fw.verifyResult(result, problems, summary);
    std::printf("verify: result %d, text \"%s\", verify result %d\n", verified, fw.lastErrorText().c_str(), code);
    std::printf("  result:\n%s\n  problems:\n%s  summary:\n%s", result.c_str(), problems.c_str(), summary.c_str());
    return verified != 0 ? verified : code;
}

int update(KELM::FwUpdateModule& fw, const std::string& file) {
    PrintingFwListener listener;
    const int listening = fw.startMessenger(&listener);
    const int started = listening == 0 ? fw.startUpdate(file) : listening;
    std::printf("start update: result %d\n", started);
    const int updated = started == 0 ? fw.waitOnThread() : started;
    fw.stopMessenger();  // hands over what is still queued first
    std::printf("update: result %d, text \"%s\"\n", updated, fw.lastErrorText().c_str());
    return updated;
}

int firmwareUpdateSession(const std::string& file) {
    std::printf("--- firmware update session (%s)\n", file.c_str());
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
    std::printf("connected: reader type %u (%s), RF-controller firmware %s\n", module.readerType(),
                KELM::ReaderType::toString(module.readerType()).c_str(),
                module.identification().versionToString().c_str());

    KELM::FwUpdateModule fw(&module);
    std::printf("update engine %s\n", KELM::FwUpdateModule::libVersion().c_str());
    LogFolder logs;
    fw.setLogOptions(!logs.path.empty(), logs.path);
    const int verified = verify(fw, file);
    const int updated = verified == 0 ? update(fw, file) : verified;
    std::error_code noSize;
    const std::string log = fw.lastLogFile();
    if (!log.empty())
        std::printf("update log: %s, %ju bytes\n", std::filesystem::path(log).filename().c_str(),
                    static_cast<uintmax_t>(std::filesystem::file_size(log, noSize)));

    const int identified = module.readReaderIdentification();
    std::printf("after the update: identification result %d, RF-controller firmware %s, %u reboots\n", identified,
                module.identification().versionToString().c_str(), reader.reboots());
    const int disconnected = module.disconnect();
    printResult("disconnect", disconnected, module);
    return verified == 0 && updated == 0 ? 0 : 1;
}

}  // namespace

int main() {
    // Before anything is logged: frames and reader events to the console.
    QUIRN_SetLoggingParameter("[OUTPUTTER]\nlogconsole=on\nlogreltime=on\n[QUIRN]\nlogprotocol=on\n");
    std::printf("libkelm %s, libquirn %s\n", KELM::Utility::LibInfo::libVersion().c_str(), QUIRN_GetVersion());
    std::printf("error -106 reads \"%s\", status 0x83 \"%s\"\n", KELM::ErrorCode::toString(-106).c_str(),
                KELM::ReaderStatus::toString(0x83).c_str());
    const int two = session(KELM::UniDirectional, sim::Mode::TwoPort, "two-channel (Uni-Directional)");
    const int one = session(KELM::BiDirectional, sim::Mode::OnePort, "one-channel (Bi-Directional)");
    const int found = discoverySession();
    const int updated = firmwareUpdateSession(KELM_DEMO_UPDATE_FILE);
    return one != 0 || two != 0 || found != 0 || updated != 0 ? 1 : 0;
}
