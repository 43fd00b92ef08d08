// Connector strings: arbitrary texts read with connectorFromString, and
// connectors built from fields cut out of the input. Whatever a text reads
// into writes a string that reads back into the same connector, and so does
// every connector whose numbers fit their fields; one whose texts hold a
// double quote or a zero byte (which the string cannot carry) writes none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KelmConnector.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// What connectorFromString reads: the serial, USB and TCP/IP fields. The
// three settings around a connection never travel in the string.
void checkSameTransport(const KELM::Connector& a, const KELM::Connector& b) {
    check(a.type == b.type);
    switch (a.type) {
    case 1:
        check(a.comDevice == b.comDevice && a.comFrame == b.comFrame);
        check(a.comBaud == b.comBaud && a.busAddress == b.busAddress);
        break;
    case 2: check(a.usbDeviceId == b.usbDeviceId); break;
    case 3:
        check(a.tcpIpAddress == b.tcpIpAddress && a.tcpPort == b.tcpPort);
        check(a.tcpConnectTimeout == b.tcpConnectTimeout);
        break;
    default: break;
    }
    check(b.postConnectDelay == 0 && b.receiveTimeout == 5000 && b.readerInfoMode == 2);
}

// The numbers connectorFromString takes as their fields' whole values.
bool numbersFit(const KELM::Connector& c) {
    switch (c.type) {
    case 1: return c.comBaud >= 0 && c.busAddress >= 0 && c.busAddress <= 255;
    case 3: return c.tcpPort >= 0 && c.tcpPort <= 65535;
    default: return true;
    }
}

void checkWrittenReadsBack(const KELM::Connector& c, bool carried = true) {
    const std::string text = c.connectorToString();
    check(text.empty() == (c.type < 1 || c.type > 5 || !carried));
    if (c.type < 1 || c.type > 3 || !carried) return;
    KELM::Connector back;
    back.connectorFromString(text);
    if (!numbersFit(c)) {
        check(back.type == 0);
        return;
    }
    checkSameTransport(c, back);
    check(back.connectorToString() == text);
}

// Cuts the input into pieces at 0xFF bytes.
struct Pieces {
    const uint8_t* p;
    const uint8_t* end;
    std::string text() {
        const uint8_t* stop = static_cast<const uint8_t*>(std::memchr(p, 0xFF, static_cast<size_t>(end - p)));
        if (stop == nullptr) stop = end;
        std::string piece(reinterpret_cast<const char*>(p), static_cast<size_t>(stop - p));
        p = stop == end ? end : stop + 1;
        return piece;
    }
    uint32_t number() {
        uint32_t n = 0;
        for (int i = 0; i < 4 && p < end; ++i) n = n << 8 | *p++;
        return n;
    }
};

// Texts that the string can carry: no double quote, and no zero byte, at
// which the communication library's C text would end.
bool carried(const std::string& text) { return text.find_first_of(std::string("\"\0", 2)) == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    KELM::Connector read;
    read.postConnectDelay = 7;
    read.connectorFromString(text);
    check(read.type >= 0 && read.type <= 3);
    check(read.postConnectDelay == 0);
    checkWrittenReadsBack(read);

    // A connector of every transport from fields of the input.
    Pieces pieces{data, data + size};
    const uint32_t first = pieces.number();
    const std::string a = pieces.text(), b = pieces.text();
    const int n1 = static_cast<int>(pieces.number()), n2 = static_cast<int>(pieces.number());
    KELM::Connector built;
    switch (first % 4) {
    case 0:
        built.setCom(a, b, n1, n2);
        checkWrittenReadsBack(built, carried(a) && carried(b));
        break;
    case 1:
        built.setUsb(first);
        checkWrittenReadsBack(built);
        break;
    case 2:
        built.setTcp(a, n1);
        built.tcpConnectTimeout = n2;
        checkWrittenReadsBack(built, carried(a));
        break;
    default:
        built.setUsb(a);
        checkWrittenReadsBack(built);
        break;
    }
    return 0;
}
