#include "TraceLogManager.h"

#include <initializer_list>

#include "quirn.h"
#include "zkHelper.h"
#include "zkLoggerBase.h"
#include "zkParameter.h"

namespace KELM {

TraceLogParameter::TraceLogParameter() { clear(); }

void TraceLogParameter::clear() {
    logAbsTime = true;
    logConsole = false;
    logFileShared = false;
    logUdp = false;
    logUdpPort = -1;
    androidLogCat = false;
    quirnEnable = false;
    quirnProtocol = false;
    quirnManager = false;
    quirnError = false;
    kelmEnable = false;
    kelmTrace = false;
    kelmError = false;
}

namespace {

void switchesOn(ZkParameter::Writer& text, std::initializer_list<const char*> tags) {
    for (const char* tag : tags) text.value(tag, "on");
}

}  // namespace

// Empty when logPath or logUdpAddr holds what a preset cannot carry (a double
// quote, a '[', a line break or a zero byte): written, such a value would cut
// the preset and leave the rest of it unread.
std::string TraceLogParameter::toString() const {
    ZkParameter::Writer text = ZkParameter::Writer::lines();
    text.section("OUTPUTTER");
    switchesOn(text, {logAbsTime ? "logAbsTime" : "logRelTime"});
    if (logConsole) switchesOn(text, {"logConsole"});
    if (logFileShared) {
        switchesOn(text, {"logFileShared"});
        text.quoted("logPath", ZkHelper::pathToNativeSeparators(logPath));
    }
    if (logUdp) text.quoted("logUdpAddr", logUdpAddr).number("logUdpPort", logUdpPort);
    if (androidLogCat) switchesOn(text, {"androidLogCat"});

    if (quirnEnable) {
        text.section("QUIRN");
        if (quirnProtocol) switchesOn(text, {"logProtocol", "logReader", "logTcp", "logUsb", "logBle", "logCom"});
        if (quirnManager) switchesOn(text, {"logComManager", "logUsbManager", "logBleManager", "logUdpManager"});
        if (quirnError) switchesOn(text, {"logError"});
    }

    if (kelmEnable) {
        text.section("KELM");
        if (kelmTrace) {
            switchesOn(text, {"logApi", "logCallback", "logReaderBase", "logTagHandler"});
            // libquirn's whole frames already show what the payload lines would.
            if (!quirnProtocol) switchesOn(text, {"logPayload"});
        }
        if (kelmError) switchesOn(text, {"logError"});
        // Sections of the C and Java bindings, read by those alone.
        text.section("KELM_CWRP");
        if (kelmTrace) switchesOn(text, {"logTrace", "logCWrp"});
        if (kelmError) switchesOn(text, {"logError"});
        text.section("KELM4J");
        if (kelmTrace) switchesOn(text, {"logTrace", "logKelm4J"});
        if (kelmError) switchesOn(text, {"logError"});
    }
    return text.text();
}

bool TraceLogManager::setParameter(const std::string& text) {
    // A zero byte would end the preset there for both loggers.
    if (text.find('\0') != std::string::npos) return false;
    try {
        ZkLoggerGlobal::presetConfig(text.c_str());
    } catch (...) {
        // Out of memory for the copy: logging stays as the file configures it.
    }
    QUIRN_SetLoggingParameter(text.c_str());
    return true;
}

// A record's text is never empty: empty, it was refused.
bool TraceLogManager::setParameter(const TraceLogParameter& parameter) {
    const std::string text = parameter.toString();
    return !text.empty() && setParameter(text);
}

}  // namespace KELM
