// The logger's reading of its configuration text: the output settings of
// [OUTPUTTER] (switches, file names, the datagram address and its port
// number) and the log conditions of the communication library's [QUIRN]
// section, from arbitrary texts. Nothing is logged, so no file is written and
// no datagram sent; the settings read must agree with one another.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "quirnLogger.h"
#include "zkLoggerBase.h"
#include "zkParameter.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// A logger that reads its output settings from the text it is given.
class OutputReader : public ZkLoggerBase {
public:
    OutputReader() : ZkLoggerBase("FUZZ", 3) {}
    void setLogConditions(const char*, char) override {}
    void read(const std::string& configuration) { setOutPutterParameter(configuration); }
};

constexpr uint32_t kQuirnConditions =
    QuirnLogger::kLogProtocol | QuirnLogger::kLogPayload | QuirnLogger::kLogReader | QuirnLogger::kLogTcp |
    QuirnLogger::kLogUsb | QuirnLogger::kLogCom | QuirnLogger::kLogBle | QuirnLogger::kLogGadget |
    QuirnLogger::kLogCust | QuirnLogger::kLogUdpManager | QuirnLogger::kLogUsbManager |
    QuirnLogger::kLogComManager | QuirnLogger::kLogBleManager | QuirnLogger::kLogError;

}  // namespace

// The process-wide configuration stays empty: a file name that names no file.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv(ZkLoggerGlobal::kConfigFileVariable, "", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    OutputReader outputs;
    // Read twice: a second reading starts again from the defaults and closes
    // the first reading's datagram socket.
    for (int round = 0; round < 2; ++round) {
        outputs.read(text);
        check(!(outputs.isSharedFile() && outputs.isPerReaderFile()));
        check(outputs.logFileName().empty() == !(outputs.isSharedFile() || outputs.isPerReaderFile()));
        if (!outputs.logFileName().empty()) {
            const std::string& name = outputs.logFileName();
            const std::string tail = outputs.isSharedFile() ? "-FUZZ.log" : "-FUZZ-RH3.log";
            check(name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0);
        }
        const ZkSocket& udp = outputs.udpSocket();
        if (udp.m_descriptor >= 0) {
            check(udp.m_socketType == SOCK_DGRAM);
            check(udp.isIPv4() || udp.isIPv6() || udp.isUnixDomain());
            if (!udp.isUnixDomain()) check(udp.port() >= 1 && udp.port() <= 65535);
        }
    }
    outputs.read(std::string());
    check(outputs.udpSocket().m_descriptor < 0 && outputs.logFileName().empty());
    check(!outputs.isConsole() && !outputs.isRelativeTime());

    QuirnLogger quirn(1);
    check(quirn.logConditions() == 0);
    quirn.setLogConditions(ZkParameter::getSection(text, "QUIRN").c_str(), '\n');
    const uint32_t word = quirn.logConditions();
    check((word & ~kQuirnConditions) == 0);
    // Whole frames and payloads exclude each other.
    check((word & (QuirnLogger::kLogProtocol | QuirnLogger::kLogPayload)) !=
          (QuirnLogger::kLogProtocol | QuirnLogger::kLogPayload));
    return 0;
}
