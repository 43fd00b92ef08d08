// The worker's handling of the reader during an update: reading and logging
// the reader's state, the receive timeout, resets, configuration pages,
// inputs, the wait for a restarted people counter and the EEPROM-error
// handling. All of it runs on the worker thread.
#include <string>
#include <vector>

#include "FwUpdateClock.h"
#include "FwUpdateResult.h"
#include "FwUpdateThread.h"
#include "HexConvert.h"
#include "ReaderModule.h"

namespace KELM {
namespace Internal {

namespace {

constexpr int kParameterRangeError = 0x11;  // reader status: the page does not exist
constexpr int kEepromError = 0x10;          // reader status: the configuration cannot be read
constexpr unsigned long kFirstConfigPage = 1;
constexpr unsigned long kLastConfigPage = 99;
constexpr unsigned long kSerialMaxPacket = 1024;
constexpr unsigned long kUsbMaxPacket = 4000;
constexpr int kInputPollMs = 500;
constexpr int kPeopleCounterPollMs = 1000;
constexpr unsigned char kHardResetCommand = 0x64;

std::string hex2(uint8_t value) { return Utility::HexConvert::toString(value, 2); }

// "<prefix>A=0x.. B=0x.." for a record that was read, else invalidText.
std::string diagLine(bool isRead, const char* prefix, uint8_t a, uint8_t b, const char* invalidText) {
    if (!isRead) return invalidText;
    return std::string(prefix) + "A=0x" + hex2(a) + " B=0x" + hex2(b);
}

}  // namespace

// ---------------------------------------------------------------- reader state

int FwUpdateThread::readReaderInfo() {
    writeLogMessage("Read reader info");
    if (readerModule == nullptr) {
        readerInfo.clear();
        return FwErr::NoReaderModule;
    }
    const int r = readerModule->readReaderInfo();
    if (r == 0)
        readerInfo = readerModule->info();
    else
        readerInfo.clear();
    return r;
}

int FwUpdateThread::readReaderDiag() {
    writeLogMessage("Read reader diag");
    if (readerModule == nullptr) {
        readerDiag.clear();
        return FwErr::NoReaderModule;
    }
    const int r = readerModule->diagnostic.readReaderDiagnostic();
    if (r == 0)
        readerDiag = readerModule->diagnostic.data();
    else
        readerDiag.clear();
    return r;
}

int FwUpdateThread::readAdditionalInfo() {
    destinationVersions.clear();
    if (readerType() != 303) return 0;
    writeLogMessage("Read destination versions");
    return payload->readDestinationVersions(destinationVersions);
}

void FwUpdateThread::logReaderInfo() {
    writeLogMessage("Reader information summary:\n" + readerInfo.getPartialReport(0x00) +
                    readerInfo.getPartialReport(0x80));
}

// Byte A of both records holds flags 0 to 7 (bit 0 of mode 0x04: EEPROM),
// byte B flags 8 to 15 (mode 0x04: bit 2 barcode engine, bit 3 WLAN module).
void FwUpdateThread::logDiagIntError_04() {
    const ReaderDiag::ErrorAndDecoderStatus& s = readerDiag.errorAndDecoderStatus;
    writeLogMessage(diagLine(s.isRead, "Reader diagnostic internal error: ", s.statusLow, s.statusHigh,
                             "Invalid reader diagnostic internal error (mode 0x04)"));
}

void FwUpdateThread::logDiagStatus_01() {
    const ReaderDiag::DiagStatus& s = readerDiag.diagStatus;
    writeLogMessage(diagLine(s.isRead, "Reader diagnostic status: ", s.statusA, s.statusB,
                             "Invalid reader diagnostic status (mode 0x01)"));
}

// ---------------------------------------------------------------- communication

void FwUpdateThread::changeReceiveTimeout(int ms) {
    // 0 means no limit to the reader module: a reader that fell silent
    // would then hold the worker for ever. The timeout in force stays.
    if (ms <= 0 || readerModule == nullptr) return;
    if (savedReceiveTimeout < 1) savedReceiveTimeout = readerModule->receiveTimeout();
    readerModule->setReceiveTimeout(ms);
    writeLogMessage("Receive timeout changed: " + std::to_string(ms) + " msec");
}

void FwUpdateThread::restoreReceiveTimeout() {
    if (savedReceiveTimeout <= 0 || readerModule == nullptr) return;
    readerModule->setReceiveTimeout(savedReceiveTimeout);
    writeLogMessage("Receive timeout restored: " + std::to_string(savedReceiveTimeout) + " msec");
    savedReceiveTimeout = -1;
}

void FwUpdateThread::checkMaxPacketSize(unsigned long& size) {
    if (connector.type == kSerial && size > kSerialMaxPacket) size = kSerialMaxPacket;
    if (connector.type == kUsb && size > kUsbMaxPacket) size = kUsbMaxPacket;
}

void FwUpdateThread::delayMilliSec(int ms) {
    if (ms > 0) FwUpdateClock::sleepFor(ms);
}

// ---------------------------------------------------------------- configuration pages

int FwUpdateThread::readConfigPage(unsigned long page, bool /*persistent*/) {
    if (readerModule == nullptr) return FwErr::NoReaderModule;
    return readerModule->config.readConfigurationPage(page, true);
}

int FwUpdateThread::readAValidConfigPage() {
    writeLogMessage("Read a valid config page");
    if (validConfigPage >= 0) return readConfigPage(static_cast<unsigned long>(validConfigPage), true);
    for (unsigned long page = kFirstConfigPage; page <= kLastConfigPage; ++page) {
        const int r = readConfigPage(page, true);
        if (r != kParameterRangeError) {
            validConfigPage = static_cast<int64_t>(page);
            return r;
        }
    }
    return kParameterRangeError;
}

int FwUpdateThread::checkAndHandle_EepromError(int waitMs) {
    int r = readAValidConfigPage();
    if (r < 0) return r;
    if (r == kEepromError) {
        r = softReset(waitMs);
        if (r != 0) return r;
        r = readAValidConfigPage();
        if (r < 0) return r;
        if (r > 0) return FwErr::EepromError;
        // The reset set the configuration to its factory values.
        postMessage(FwUpdateMessenger::event(FwMsgId::ConfigurationReset));
        return 0;
    }
    // Another status does not fail the update, but the user should report it.
    if (r > 0) postMessage(FwUpdateMessenger::info(FwUpdateMessenger::kUnexpectedStatusText));
    return 0;
}

// ---------------------------------------------------------------- resets

int FwUpdateThread::softReset(int waitMs) {
    writeLogMessage("Soft reset");
    if (readerModule == nullptr) return FwErr::NoReaderModule;
    const int r = readerModule->softReset();
    if (r == 0) delayMilliSec(waitMs);
    return r;
}

int FwUpdateThread::hardReset(unsigned char mode) {
    writeLogMessage("Hard reset");
    if (readerModule == nullptr) return FwErr::NoReaderModule;
    const std::vector<unsigned char> request{kHardResetCommand, mode};
    std::vector<unsigned char> response;
    return readerModule->transceive(request, response);
}

// ---------------------------------------------------------------- inputs and peripherals

int FwUpdateThread::getInput(unsigned& inputs) {
    if (readerModule == nullptr) return FwErr::NoReaderModule;
    return readerModule->io.getInput(inputs);
}

int FwUpdateThread::waitForInput(int timeoutMs, unsigned mask) {
    int remaining = timeoutMs;
    do {
        unsigned inputs = 0;
        const int r = getInput(inputs);
        if (r != 0) return r;
        if ((inputs & mask) != 0) return 0;
        remaining -= kInputPollMs;
        delayMilliSec(kInputPollMs);
    } while (remaining > 0);
    return FwErr::KeyPressTimeout;
}

int FwUpdateThread::waitOnPeopleCounterReboot(int timeoutMs, int delayBeforeMs) {
    delayMilliSec(delayBeforeMs);
    const FwUpdateClock::Clock::time_point deadline = FwUpdateClock::deadlineAfter(timeoutMs);
    for (;;) {
        // A query that fails at once must not make the next one follow at
        // once: each query has a slot of its own on the clock.
        const FwUpdateClock::Clock::time_point slotEnd = FwUpdateClock::deadlineAfter(kPeopleCounterPollMs);
        unsigned v1 = 0, v2 = 0, v3 = 0, v4 = 0;
        if (payload->getPeopleCounterValue(v1, v2, v3, v4) >= 0) return 0;
        if (FwUpdateClock::remainingMs(deadline) == 0) return FwErr::ReconnectTimeout;
        FwUpdateClock::sleepFor(FwUpdateClock::remainingMs(slotEnd));
    }
}

}  // namespace Internal
}  // namespace KELM
