// Connects to a reader over TCP/IP, reads its information, runs one
// inventory and prints the transponders found.
//   inventory <address> <port>
#include <cstdio>
#include <cstdlib>

#include <kelm/KelmErrorCode.h>
#include <kelm/LibInfo.h>
#include <kelm/ReaderModule.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <address> <port>\n", argv[0]);
        return 2;
    }
    std::printf("libkelm %s\n", KELM::Utility::LibInfo::libVersion().c_str());

    KELM::ReaderModule reader(KELM::BiDirectional);  // one channel for both directions
    const int connected = reader.connect(KELM::Connector::createTcpConnector(argv[1], std::atoi(argv[2])));
    if (connected != 0) {
        std::printf("connect failed: %d (%s)\n", connected, reader.lastErrorText().c_str());
        return 1;
    }
    std::printf("reader type: %s\n", KELM::ReaderType::toString(reader.readerType()).c_str());

    // 0 when transponders answered; a positive result is the reader's status.
    const int found = reader.hm.inventory(true, KELM::InventoryParam());
    std::printf("inventory: %d (%s)\n", found, reader.lastErrorStatusText().c_str());
    for (unsigned i = 0; found == 0 && i < reader.hm.itemCount(); ++i) {
        const KELM::TagItem& item = reader.hm.tagItem(i);
        std::printf("transponder %u: %s %s\n", i, item.iddToHexString().c_str(), item.manufacturerName().c_str());
    }
    reader.disconnect();
    return found == 0 ? 0 : 1;
}
