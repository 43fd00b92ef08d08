// Demonstration session: a simulated reader on loopback, reached through
// KELM::ReaderModule in both request modes (two channels and one channel).
// Each session connects, which reads the reader information, prints the
// identification and the information report, runs raw commands and prints
// the texts of their results. libquirn's frame log goes to the console.
#include <cstdio>
#include <string>

#include "KelmErrorCode.h"
#include "LibInfo.h"
#include "ReaderModule.h"
#include "quirn.h"
#include "simReader.h"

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

int session(KELM::RequestMode mode, sim::Mode simMode, const char* title) {
    std::printf("--- %s session\n", title);
    sim::SimReader reader(simMode);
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

    const int disconnected = module.disconnect();
    printResult("disconnect", disconnected, module);
    std::printf("connected: %s\n", module.isConnected() ? "yes" : "no");
    return identified == 0 ? 0 : 1;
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
    return one != 0 || two != 0 ? 1 : 0;
}
