/*
 * Holds three log destinations that are set independently, so they can be combined in one object.
 * File and UDP logging have no switch of their own: whether they are on is worked out from the
 * stored values at each query, and toString relies on the same tests. The creators start from an
 * object with everything off and set one destination.
 */
#include "KelmAppLogParam.h"

namespace KELM {

// Port -1 lies outside 1 to 65535, so UDP logging starts off.
AppLoggingParam::AppLoggingParam() : m_toQueue(false), m_udpPort(-1) {}

AppLoggingParam::~AppLoggingParam() = default;

void AppLoggingParam::useQueueLogging(bool on) { m_toQueue = on; }

// An empty name switches file logging off again.
void AppLoggingParam::useFileLogging(const std::string& fileName) { m_fileName = fileName; }

// Nothing is checked here: port 70000 is stored and returned by logUdpPort, but isUdpLogging then
// reports false.
void AppLoggingParam::useUdpLogging(const std::string& ipAddress, int port) {
    m_udpIpAddress = ipAddress;
    m_udpPort = port;
}

AppLoggingParam AppLoggingParam::createQueueLogger() {
    AppLoggingParam p;
    p.useQueueLogging(true);
    return p;
}

AppLoggingParam AppLoggingParam::createFileLogger(const std::string& fileName) {
    AppLoggingParam p;
    p.useFileLogging(fileName);
    return p;
}

AppLoggingParam AppLoggingParam::createUdpLogger(const std::string& ipAddress, int port) {
    AppLoggingParam p;
    p.useUdpLogging(ipAddress, port);
    return p;
}

bool AppLoggingParam::isQueueLogging() const { return m_toQueue; }

bool AppLoggingParam::isFileLogging() const { return !m_fileName.empty(); }

std::string AppLoggingParam::logFile() const { return m_fileName; }

bool AppLoggingParam::isUdpLogging() const { return !m_udpIpAddress.empty() && m_udpPort >= 1 && m_udpPort <= 65535; }

std::string AppLoggingParam::logUdpIpAddress() const { return m_udpIpAddress; }

int AppLoggingParam::logUdpPort() const { return m_udpPort; }

std::string AppLoggingParam::toString() const {
    std::string text = m_toQueue ? "LogToQueue=on" : "LogToQueue=off";
    text += ":LogToFile=";
    if (isFileLogging()) text += '"' + m_fileName + '"';
    text += ":LogToUdp=";
    if (isUdpLogging()) text += m_udpIpAddress + ":" + std::to_string(m_udpPort);
    return text;
}

}  // namespace KELM
