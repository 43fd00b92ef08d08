// Connects to a reader over TCP/IP, reads one configuration parameter by its
// name and sets it to a new value in the reader's EEPROM.
//   configParameter <address> <port> <new value>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <kelm/KelmErrorCode.h>
#include <kelm/ReaderConfigPara.h>
#include <kelm/ReaderModule.h>

// A result with its text: a library error (negative) or the reader's status.
static void show(const char* what, int result) {
    const std::string text =
        result > 0 ? KELM::ReaderStatus::toString(result) : KELM::ErrorCode::toString(result);
    std::printf("%s: %d (%s)\n", what, result, text.c_str());
}

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <address> <port> <new value>\n", argv[0]);
        return 2;
    }
    KELM::ReaderModule reader(KELM::BiDirectional);
    const int connected = reader.connect(KELM::Connector::createTcpConnector(argv[1], std::atoi(argv[2])));
    if (connected != 0) {
        std::printf("connect failed: %d (%s)\n", connected, reader.lastErrorText().c_str());
        return 1;
    }
    // Names come from the access-ID map of the connected reader's type; the
    // constants of ReaderConfigPara.h hold every name of every type.
    const std::string& name = KELM::ReaderConfig::AirInterface::TimeLimit;
    const bool persistent = true;  // the EEPROM image; false: the RAM image

    KELM::ConfigParamInfo where;
    if (!reader.config.hasConfigPara(name, where)) {
        // -113 for every get and set by this name on this reader type.
        std::printf("%s: not a parameter of this reader type\n", name.c_str());
        return 1;
    }
    std::printf("%s: page %u, byte %u, %u bytes\n", name.c_str(), where.pageAddr, where.startByte, where.byteLength);

    // Gets and sets work on the host's copy of the configuration: before its
    // page was read from the reader, a get gives -113 as for an unknown name.
    uint32_t value = 0;
    show("get before the page was read", reader.config.getConfigPara(name, value, persistent));

    const int read = reader.config.readConfigurationPage(where.pageAddr, persistent);
    show("read page", read);
    if (read != 0) return 1;
    int result = reader.config.getConfigPara(name, value, persistent);
    show("get", result);
    if (result != 0) return 1;
    std::printf("%s = %u\n", name.c_str(), value);

    // setConfigPara changes the host's copy only (1 changed, 0 the same value);
    // changeConfigPara also writes the page to the reader: 1 when written, 0
    // when the reader holds the value already (nothing sent), else the
    // failure: a library error, or the reader's status when it refused the
    // page (a retry then sends the page again).
    // A number wider than the parameter is refused with -113 and nothing
    // changes, which cannot be told from an unknown name: check it first.
    const uint32_t wanted = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0));
    const uint32_t bits = where.byteLength != 0 ? 8 * where.byteLength : where.bitLength;
    if (bits < 32 && (wanted >> bits) != 0) {
        std::printf("%u does not fit the parameter's %u bits\n", wanted, bits);
        return 2;
    }
    result = reader.config.changeConfigPara(name, wanted, persistent);
    if (result == 1 || result == 0)
        std::printf("change: %d (%s)\n", result, result == 1 ? "written to the reader" : "already set, nothing sent");
    else
        show("change", result);
    if (result != 0 && result != 1) return 1;

    // Read back from the reader.
    result = reader.config.readConfigurationPage(where.pageAddr, persistent);
    if (result == 0) result = reader.config.getConfigPara(name, value, persistent);
    show("read back", result);
    if (result == 0) std::printf("%s = %u\n", name.c_str(), value);
    reader.disconnect();
    return result == 0 && value == wanted ? 0 : 1;
}
