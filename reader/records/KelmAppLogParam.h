// Where the communication library's per-reader application log goes: a queue
// the application pops, a file, a UDP destination, or any combination.
#ifndef KELM_APP_LOG_PARAM_H
#define KELM_APP_LOG_PARAM_H

#include <string>

#include "kelmExport.h"

namespace KELM {

class KELM_API AppLoggingParam {
public:
    AppLoggingParam();
    ~AppLoggingParam();

    // The use... calls add to what is set; each creator switches on one kind.
    void useQueueLogging(bool on);
    void useFileLogging(const std::string& fileName);
    void useUdpLogging(const std::string& ipAddress, int port);
    static AppLoggingParam createQueueLogger();
    static AppLoggingParam createFileLogger(const std::string& fileName);
    static AppLoggingParam createUdpLogger(const std::string& ipAddress, int port);

    bool isQueueLogging() const;
    bool isFileLogging() const;  // a file name is set
    std::string logFile() const;
    bool isUdpLogging() const;   // an address and a port from 1 to 65535
    std::string logUdpIpAddress() const;
    int logUdpPort() const;
    // "LogToQueue=on|off:LogToFile=["name"]:LogToUdp=[address:port]".
    std::string toString() const;

private:
    bool m_toQueue;
    std::string m_fileName;
    std::string m_udpIpAddress;
    int m_udpPort;
};

}  // namespace KELM

#endif
