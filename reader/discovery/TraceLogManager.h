// Logging of libkelm and libquirn configured from code instead of the logger
// configuration file: a record of switches that becomes a configuration text,
// and the call that hands such a text to both libraries.
#ifndef KELM_TRACE_LOG_MANAGER_H
#define KELM_TRACE_LOG_MANAGER_H

#include <cstdint>
#include <string>

#include "kelmExport.h"

namespace KELM {

class KELM_API TraceLogParameter {
public:
    // Both texts empty, the switches at their defaults.
    TraceLogParameter();

    // Every switch back to its default and logUdpPort to -1; logPath and
    // logUdpAddr keep their texts.
    void clear();
    // The configuration text: "[OUTPUTTER]" with the output settings, then
    // the sections of libquirn and libkelm as enabled. Lines end in '\n'.
    // Empty when logPath or logUdpAddr (of a switch that is set) holds a
    // double quote, a '[', a line break or a zero byte, which the text
    // cannot carry.
    std::string toString() const;

    bool logAbsTime;     // absolute time stamps, else relative
    bool logConsole;     // lines to standard output
    bool logFileShared;  // one file per library in logPath
    std::string logPath;
    bool logUdp;  // one datagram per line to logUdpAddr:logUdpPort
    std::string logUdpAddr;
    int32_t logUdpPort;
    bool androidLogCat;
    bool quirnEnable;    // section of libquirn
    bool quirnProtocol;  // its protocol, reader and transport conditions
    bool quirnManager;   // its discovery-manager conditions
    bool quirnError;     // its error condition
    bool kelmEnable;     // sections of libkelm and its bindings
    bool kelmTrace;      // their call-tracing conditions
    bool kelmError;      // their error conditions
};

class KELM_API TraceLogManager {
public:
    // Makes text the logger configuration of libkelm and libquirn. Each
    // library reads it once, when its first logger is built; call this before
    // any other call into the libraries, later calls change nothing. False,
    // and nothing preset, for a text with a zero byte.
    static bool setParameter(const std::string& text);
    // setParameter(parameter.toString()): false, and nothing preset, when
    // the record's texts cannot be written (see toString).
    static bool setParameter(const TraceLogParameter& parameter);
};

}  // namespace KELM

#endif
