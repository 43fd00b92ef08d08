// Demonstration session: a simulated reader on loopback, reached through
// KELM::ReaderModule in both request modes (two channels and one channel).
// Each session connects, which reads the reader information, prints the
// identification and the information report, runs raw commands and prints
// the texts of their results, then runs an inventory of the simulated
// reader's transponder field and reads blocks of the ISO 15693 transponder
// it finds. libquirn's frame log goes to the console.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "KelmErrorCode.h"
#include "LibInfo.h"
#include "ReaderModule.h"
#include "Th15693.h"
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
