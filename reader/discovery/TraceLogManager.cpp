#include "TraceLogManager.h"

#include "quirn.h"
#include "zkHelper.h"
#include "zkLoggerBase.h"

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

std::string TraceLogParameter::toString() const {
    std::string text = "[OUTPUTTER]\n";
    text += logAbsTime ? "logAbsTime=on\n" : "logRelTime=on\n";
    if (logConsole) text += "logConsole=on\n";
    if (logFileShared) {
        text += "logFileShared=on\n";
        text += "logPath=\"" + ZkHelper::pathToNativeSeparators(logPath) + "\"\n";
    }
    if (logUdp) {
        text += "logUdpAddr=\"" + logUdpAddr + "\"\n";
        text += "logUdpPort=" + std::to_string(logUdpPort) + "\n";
    }
    if (androidLogCat) text += "androidLogCat=on\n";

    if (quirnEnable) {
        text += "[QUIRN]\n";
        if (quirnProtocol)
            text += "logProtocol=on\nlogReader=on\nlogTcp=on\nlogUsb=on\nlogBle=on\nlogCom=on\n";
        if (quirnManager) text += "logComManager=on\nlogUsbManager=on\nlogBleManager=on\nlogUdpManager=on\n";
        if (quirnError) text += "logError=on\n";
    }

    if (kelmEnable) {
        text += "[KELM]\n";
        if (kelmTrace) {
            text += "logApi=on\nlogCallback=on\nlogReaderBase=on\nlogTagHandler=on\n";
            // libquirn's whole frames already show what the payload lines would.
            if (!quirnProtocol) text += "logPayload=on\n";
        }
        if (kelmError) text += "logError=on\n";
        // Sections of the C and Java bindings, read by those alone.
        text += "[KELM_CWRP]\n";
        if (kelmTrace) text += "logTrace=on\nlogCWrp=on\n";
        if (kelmError) text += "logError=on\n";
        text += "[KELM4J]\n";
        if (kelmTrace) text += "logTrace=on\nlogKelm4J=on\n";
        if (kelmError) text += "logError=on\n";
    }
    return text;
}

void TraceLogManager::setParameter(const std::string& text) {
    try {
        ZkLoggerGlobal::presetConfig(text.c_str());
    } catch (...) {
        // Out of memory for the copy: logging stays as the file configures it.
    }
    QUIRN_SetLoggingParameter(text.c_str());
}

void TraceLogManager::setParameter(const TraceLogParameter& parameter) { setParameter(parameter.toString()); }

}  // namespace KELM
