// The verify run: checks an update file against the connected reader
// without writing any firmware. The checks run in a fixed order; the first
// one that fails posts its problem as a text message and ends the run with
// its code. verifyResult turns the messages of a run back into the three
// texts an application shows.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "FwUpdateControllerType.h"
#include "FwUpdateResult.h"
#include "FwUpdateThread.h"
#include "HexConvert.h"
#include "KelmRdrId.h"
#include "ReaderModule.h"
#include "zkHelper.h"

namespace KELM {
namespace Internal {

namespace {

using Utility::HexConvert;

// Connector types of the checks of the connection.
constexpr int kSerial = FwUpdateThread::kSerial;
constexpr int kUsb = FwUpdateThread::kUsb;
constexpr int kTcp = FwUpdateThread::kTcp;

// Bits of the port-type masks of readers and files.
constexpr unsigned kPortRs232 = 0x01;
constexpr unsigned kPortLan = 0x04;
constexpr unsigned kPortUsb = 0x10;
constexpr unsigned kPortBluetooth = 0x20;

// Bits of the RF controller's hardware revision byte.
constexpr uint8_t kHwSamSockets = 0x01;      // types 82 and 83
constexpr uint8_t kHwPlainFirmwareOnly = 0x02;  // type 45: neither customised nor banked firmware

constexpr unsigned long kRadioConfigPage = 48;  // type 60: only a Bluetooth reader can write it
constexpr int kParameterRangeError = 0x11;      // reader status: the page does not exist

// The firmware-function data carry the reader's firmware identifier in
// bytes 9 and 10; shorter data do not have one.
constexpr size_t kFwIdentifierAt = 9;

const char* const kTextRs232 =
    "A reader with support for serial port (RS232) is detected.\nThe selected firmware has no support for serial "
    "port (RS232).\nThe firmware update is not possible.";
const char* const kTextUsb =
    "A reader with support for USB is detected.\nThe selected firmware has no support for USB.\nThe firmware update "
    "is not possible.";
const char* const kTextBluetooth =
    "A reader with support for Bluetooth is detected.\nThe selected firmware has no support for Bluetooth.\nThe "
    "firmware update is not possible.";
const char* const kTextNoHwInfo = "Reader info without hardware info part";
const char* const kTextNoCpuInfo = "Reader info without CPU info";
const char* const kTextNoFwFunction = "Reader info without FW function part";
const char* const kTextCustomised =
    "Customized firmware is not permitted for this reader.\nThe firmware update is not possible.";
const char* const kTextMultipleBanks =
    "A firmware for multiple banks is detected but\nthe reader has no support for multiple banks.\nThe firmware "
    "update is not possible.";
const char* const kTextBankMissing =
    "A firmware without bank definition is detected\nbut bank definition is nessesary for the ostrel reader.\nThe "
    "firmware update is not possible.";
const char* const kTextBootLoaderUsbOnly =
    "Boot loader firmware update is supported via USB only.\nPlease connect the scanner at USB and repeat the update "
    "process again.";
const char* const kTextWlanUsbOnly =
    "Wifi firmware update is supported via USB only.\nPlease connect the scanner at USB and repeat the update "
    "process again.";
const char* const kTextBarcodeUsbOnly =
    "Barcode engine firmware update is supported via USB only.\nPlease connect the scanner at USB and repeat the "
    "update process again.";

std::string printed(const ZkLibVersion& version) { return "V" + version.toString(2); }

std::string hex4(uint32_t value) { return "0x" + HexConvert::toString(value, 4); }
std::string hex8(uint32_t value) { return "0x" + HexConvert::toString(value, 8); }

// A packed minimum version: major in bits 16 to 23, minor 8 to 15, patch 0 to 7.
ZkLibVersion unpacked(uint32_t packed) {
    return ZkLibVersion(static_cast<int>(packed >> 16 & 0xFF), static_cast<int>(packed >> 8 & 0xFF),
                        static_cast<int>(packed & 0xFF), "");
}

// Posts text as the run's problem report and returns code.
int fail(FwUpdateThread& w, const std::string& text, int code) {
    w.postMessage(FwUpdateMessenger::info(text));
    return code;
}

// ---- revision, assembly and the installed firmware ---------------------------------

// A reader value of 0 needs no listing, unless the file lists such values.
bool listed(uint8_t value, bool fileHasList, const std::vector<unsigned char>& list) {
    if (value == 0 && !fileHasList) return true;
    for (unsigned char v : list)
        if (v == value) return true;
    return false;
}

int checkRevisionAssembly(FwUpdateThread& w) {
    const FwUpdateRequirement& req = w.updateFile.requirement();
    const ReaderInfo::RfcFw& fw = w.readerInfo.rfcFw;
    if (!w.updateFile.isSupportOfReaderRevisionAssembly()) {
        if (fw.readerRevision != 0 || fw.readerAssembly != 0)
            return fail(w, "Wrong XML doc version: reader has revision, assembly", FwErr::FirmwareMismatch);
        return 0;
    }
    if (!listed(fw.readerRevision, req.hasReaderRevisions, req.readerRevisions))
        return fail(w, "Reader revision mismatch", FwErr::FirmwareMismatch);
    if (!listed(fw.readerAssembly, req.hasReaderAssemblies, req.readerAssemblies))
        return fail(w, "Reader assembly mismatch", FwErr::FirmwareMismatch);
    return 0;
}

// Readers whose installed firmware is too old for this engine.
int checkInstalledAge(FwUpdateThread& w, unsigned type) {
    const auto tooOld = [&w](const std::string& what, const ZkLibVersion& v) {
        return fail(w,
                    "Available " + what + " version " + printed(v) +
                        " is too old. Please use the old firmware update tool.",
                    FwErr::FirmwareMismatch);
    };
    if (type == 64) {
        const ZkLibVersion rfc = w.availableRfcVersion();
        const ZkLibVersion bl = w.availableBlVersion();
        if (!rfc.isValid() || !bl.isValid()) return FwErr::ReaderInfoMismatch;
        if (rfc < ZkLibVersion(0, 12, 0, "")) return tooOld("RFC", rfc);
        if (bl < ZkLibVersion(0, 2, 4, "")) return tooOld("boot loader", bl);
    } else if (type == 44 || type == 94) {
        const ZkLibVersion acc = w.availableAccVersion();
        if (!acc.isValid()) return FwErr::ReaderInfoMismatch;
        if (acc < ZkLibVersion(3, 2, 0, "")) return tooOld("ACC", acc);
    }
    return 0;
}

int checkMinVersions(FwUpdateThread& w) {
    for (const auto& entry : w.updateFile.requirement().minVersions) {
        const ZkLibVersion required = unpacked(entry.second);
        ZkLibVersion available;
        const char* name = nullptr;
        switch (entry.first) {
        case ControllerType::Rfc:
            available = w.availableRfcVersion();
            name = "RFC";
            break;
        case ControllerType::Acc:
            available = w.availableAccVersion();
            if (!available.isValid()) return FwErr::ReaderInfoMismatch;
            name = "ACC";
            break;
        case ControllerType::Fpga:
            available = w.availableFpgaVersion();
            if (!available.isValid()) return FwErr::ReaderInfoMismatch;
            name = "FPGA";
            break;
        default: continue;
        }
        if (available < required)
            return fail(w,
                        std::string(name) + " firmware version mismatch: available " + printed(available) +
                            ", required " + printed(required),
                        FwErr::FirmwareMismatch);
    }
    return 0;
}

// ---- identities --------------------------------------------------------------------

std::string idText(uint32_t id) { return "0x" + ZkHelper::deviceIdToHexString(id) + "(" + std::to_string(id) + ")"; }

int checkDeviceId(FwUpdateThread& w) {
    const FwUpdateRequirement& req = w.updateFile.requirement();
    if (!req.hasDeviceId) return 0;
    const uint32_t id = w.readerInfo.deviceId();
    if (id == 0) return FwErr::ReaderInfoMismatch;
    if (id != req.deviceId)
        return fail(w, "Device-ID mismatch: available " + idText(id) + ", required " + idText(req.deviceId),
                    FwErr::FirmwareMismatch);
    return 0;
}

int checkDeviceInfo(FwUpdateThread& w, unsigned type) {
    const FwUpdateRequirement& req = w.updateFile.requirement();
    const ReaderInfo::DeviceInfo& dev = w.readerInfo.deviceInfo;
    if (req.hasCustomerId) {
        if (!dev.isRead) return FwErr::ReaderInfoMismatch;
        if (dev.customerId != req.customerId)
            return fail(w,
                        "Customer-ID mismatch: available " + hex8(dev.customerId) + ", required " +
                            hex8(req.customerId),
                        FwErr::FirmwareMismatch);
    }
    if (req.hasReaderFunctions) {
        if (!dev.isRead) return FwErr::ReaderInfoMismatch;
        uint32_t required = req.readerFunctions;
        if (type == 44 || type == 94) required &= ~0x2000u;
        if (required != 0 && required != dev.firmwareFunctions)
            return fail(w,
                        "Reader function mismatch: available " + hex4(dev.firmwareFunctions) + ", required " +
                            hex4(required),
                        FwErr::FirmwareMismatch);
    }
    if (req.hasTransponderDriver) {
        if (!dev.isRead) return FwErr::ReaderInfoMismatch;
        if (dev.transponderDriver != req.transponderDriver)
            return fail(w,
                        "Transponder driver mismatch: available " + hex4(dev.transponderDriver) + ", required " +
                            hex4(req.transponderDriver),
                        FwErr::FirmwareMismatch);
    }
    return 0;
}

int checkFpgaDecoder(FwUpdateThread& w) {
    if (w.updateFile.isControllerType(ControllerType::Fpga) && !w.readerInfo.rfDecoder.isRead)
        return fail(w, "FPGA update: reader info without RF-decoder part", FwErr::ReaderInfoMismatch);
    return 0;
}

// ---- ports -------------------------------------------------------------------------

int noPortSpecification(FwUpdateThread& w, unsigned type) {
    return fail(w, "Firmware file has no port specification, which is required for " + ReaderType::toString(type),
                FwErr::FirmwareMismatch);
}

// The file's port types must include bit; else the text is the problem.
int needsPort(FwUpdateThread& w, unsigned bit, const char* text) {
    if ((w.updateFile.requirement().portTypes & bit) != 0) return 0;
    return fail(w, text, FwErr::FirmwareMismatch);
}

// The reader's port types (clearRs232WithLan: a LAN reader's serial port
// does not count) must share a bit with the file's.
int portsShared(FwUpdateThread& w, bool clearRs232WithLan) {
    if (!w.readerInfo.hwInfo.isRead) return fail(w, kTextNoHwInfo, FwErr::ReaderInfoMismatch);
    unsigned reader = w.readerInfo.hwInfo.portTypes;
    if (clearRs232WithLan && (reader & kPortLan) != 0) reader &= ~kPortRs232;
    const unsigned file = w.updateFile.requirement().portTypes;
    if ((reader & file) != 0) return 0;
    return fail(w,
                "Port type mismatch: supported by reader " + FwUpdateRequirement::portTypesToString(reader) +
                    ", required " + FwUpdateRequirement::portTypesToString(file),
                FwErr::FirmwareMismatch);
}

// Type 60 comes as a serial and as a Bluetooth reader. The serial one has
// no page 48; a Bluetooth one refuses to write it back. A read that fails
// otherwise ends the check with its result: without the page in hand, a
// write would put bytes into the reader that did not come from it.
int checkPortsType60(FwUpdateThread& w) {
    if (w.readerModule == nullptr) return FwErr::NoReaderModule;
    const int read = w.readerModule->config.readConfigurationPage(kRadioConfigPage, false);
    if (read == kParameterRangeError) return needsPort(w, kPortRs232, kTextRs232);
    if (read != 0) return read;
    const int write = w.readerModule->config.writeConfigurationPage(kRadioConfigPage, false);
    if (write == kParameterRangeError) return needsPort(w, kPortRs232, kTextRs232);
    return needsPort(w, kPortBluetooth, kTextBluetooth);
}

int checkPorts(FwUpdateThread& w, unsigned type) {
    const bool has = w.updateFile.requirement().hasPortTypes;
    switch (type) {
    case 50: return 0;
    case 60: return has ? checkPortsType60(w) : noPortSpecification(w, type);
    case 61:
    case 78: return has ? needsPort(w, kPortUsb, kTextUsb) : noPortSpecification(w, type);
    case 62:
    case 77: return has ? portsShared(w, type == 77) : noPortSpecification(w, type);
    case 76: return has ? needsPort(w, kPortRs232, kTextRs232) : noPortSpecification(w, type);
    default: return has ? portsShared(w, false) : 0;
    }
}

// ---- the CPU of the RF controller --------------------------------------------------

// The CPU values of the reader as they are compared.
struct Cpu {
    int manufacturer;
    int chip;
    int revision;
    unsigned long flash;
};

// Bit (R - 1) of the file's mask accepts CPU revision R, counted modulo 32;
// revision 0 is never accepted by a mask that is checked.
bool revisionAccepted(int mask, int revision) {
    if (mask < 0) return true;
    if (revision == 0) return false;
    const unsigned bit = static_cast<unsigned>(revision - 1) % 32u;
    return (static_cast<uint32_t>(mask) >> bit & 1u) != 0;
}

// The manufacturer, the chip rule, the revision rule, then the flash rule.
int compareCpu(FwUpdateThread& w, const FwUpdateControllerInfo& e, const Cpu& cpu) {
    if (e.manufacturerId != cpu.manufacturer) {
        w.postCpuManufacturerIdMismatch(cpu.manufacturer, e.manufacturerId);
        return FwErr::FirmwareMismatch;
    }
    if ((e.manufacturerId == 3 || e.manufacturerId == 4) && e.chipTypeId != cpu.chip) {
        w.postCpuChipTypeIdMismatch(cpu.chip, e.chipTypeId);
        return FwErr::FirmwareMismatch;
    }
    if (!revisionAccepted(e.revisionCode, cpu.revision)) {
        w.postCpuRevisionCodeMismatch(cpu.revision, e.revisionCode);
        return FwErr::FirmwareMismatch;
    }
    if (e.flashSize != 0 && e.flashSize != cpu.flash) {
        w.postCpuFlashSizeMismatch(cpu.flash, static_cast<unsigned long>(e.flashSize));
        return FwErr::FirmwareMismatch;
    }
    return 0;
}

Cpu readerCpu(const ReaderInfo::CpuInfo& c) {
    return Cpu{c.manufacturerId, c.chipTypeId, c.revisionCode, c.flashSize};
}

// Types 84 and 100 need the CPU values in the file. Without the CPU record
// the flash size follows from bit 0 of the first hardware word.
int checkCpuFlashReaders(FwUpdateThread& w, const FwUpdateControllerInfo& e) {
    if (e.manufacturerId < 0 || e.chipTypeId < 0 || e.flashSize == 0)
        return fail(w, "Firmware file has no cpu info, which is required for QX PEXO.TAVO27.xx or QX PEXO.ZULA27.xx ",
                    FwErr::FirmwareMismatch);
    const ReaderInfo& info = w.readerInfo;
    if (info.cpuInfo.isRead) return compareCpu(w, e, readerCpu(info.cpuInfo));
    if (!info.hwInfo.isRead) return fail(w, "Reader info without hardware info", FwErr::ReaderInfoMismatch);
    const bool large = (info.hwInfo.hwWord1 & 0x0001) != 0;
    const uint64_t expected = large ? 512 : 256;
    if (e.flashSize != expected)
        return fail(w, std::string("CPU flash size mismatch: required size is not ") + (large ? "512" : "256") + " KB",
                    FwErr::FirmwareMismatch);
    return 0;
}

// Types 82 and 83: firmware up to 1.12.0 reports manufacturer and chip one
// lower than the files name them.
int checkCpuCountedLow(FwUpdateThread& w, const FwUpdateControllerInfo& e) {
    const ZkLibVersion rfc = w.availableRfcVersion();
    if (rfc < ZkLibVersion(1, 10, 0, "") || e.manufacturerId < 0 || e.chipTypeId < 0) return 0;
    if (!w.readerInfo.cpuInfo.isRead) return fail(w, kTextNoCpuInfo, FwErr::ReaderInfoMismatch);
    Cpu cpu = readerCpu(w.readerInfo.cpuInfo);
    if (rfc <= ZkLibVersion(1, 12, 0, "")) {
        ++cpu.manufacturer;
        ++cpu.chip;
    }
    return compareCpu(w, e, cpu);
}

// Every other type; required: the file must give manufacturer and chip.
int checkCpuGeneral(FwUpdateThread& w, const FwUpdateControllerInfo& e, unsigned type, bool required) {
    if (e.manufacturerId < 0 || e.chipTypeId < 0) {
        if (!required) return 0;
        return fail(w, "Firmware file has no cpu info, which is required for " + ReaderType::toString(type),
                    FwErr::FirmwareMismatch);
    }
    if (!w.readerInfo.cpuInfo.isRead) return fail(w, kTextNoCpuInfo, FwErr::ReaderInfoMismatch);
    return compareCpu(w, e, readerCpu(w.readerInfo.cpuInfo));
}

int checkCpu(FwUpdateThread& w, unsigned type) {
    const FwUpdateControllerInfo& e = w.updateFile.controllerInfoByType(ControllerType::Rfc);
    if (!e.valid) return 0;
    switch (type) {
    case 84:
    case 100: return checkCpuFlashReaders(w, e);
    case 82:
    case 83: return checkCpuCountedLow(w, e);
    case 91:
    case 101:
    case 351:
    case 607:
    case 863: return checkCpuGeneral(w, e, type, true);
    default: return checkCpuGeneral(w, e, type, false);
    }
}

// ---- customised firmware and SAM ---------------------------------------------------

// The firmware-function record with the reader's identifier in it.
bool hasFwIdentifier(const ReaderInfo::FwFunction& f) { return f.isRead && f.data.size() > kFwIdentifierAt + 1; }

// The identifier text as bytes: an odd length gives none, a character that
// is not hex ends the bytes before it.
std::vector<uint8_t> identifierBytes(const std::string& text) {
    std::vector<uint8_t> bytes;
    if (HexConvert::stringToVector(text, bytes, 0)) return bytes;
    if (text.size() % 2 != 0) return {};
    size_t good = 0;
    while (good < text.size() && std::isxdigit(static_cast<unsigned char>(text[good]))) ++good;
    bytes.resize(good / 2);
    return bytes;
}

int checkFirmwareIdentifier(FwUpdateThread& w, unsigned type) {
    const FwUpdateRequirement& req = w.updateFile.requirement();
    if (!req.hasFirmwareIdentifier) return 0;
    const ReaderInfo::FwFunction& f = w.readerInfo.fwFunction;
    if (type == 84 || type == 86 || type == 100) {
        if (!hasFwIdentifier(f)) return fail(w, kTextNoFwFunction, FwErr::ReaderInfoMismatch);
        const uint32_t available = static_cast<uint32_t>(f.data[kFwIdentifierAt]) << 8 | f.data[kFwIdentifierAt + 1];
        const std::vector<uint8_t> bytes = identifierBytes(req.firmwareIdentifier);
        if (bytes.size() < 2)
            return fail(w,
                        "Firmware identifier mismatch: available " + hex4(available) +
                            ", required function info too small",
                        FwErr::FirmwareMismatch);
        const uint32_t required = static_cast<uint32_t>(bytes[bytes.size() - 2]) << 8 | bytes.back();
        if (required != available)
            return fail(w,
                        "Firmware identifier mismatch: available " + hex4(available) + ", required " +
                            hex4(required),
                        FwErr::FirmwareMismatch);
        return 0;
    }
    if (type == 45) {
        if (!hasFwIdentifier(f)) return fail(w, kTextNoFwFunction, FwErr::ReaderInfoMismatch);
        if ((w.readerInfo.rfcFw.hwRevision & kHwPlainFirmwareOnly) != 0)
            return fail(w, kTextCustomised, FwErr::FirmwareMismatch);
        return 0;
    }
    return fail(w, kTextCustomised, FwErr::FirmwareMismatch);
}

int checkSam(FwUpdateThread& w, unsigned type) {
    if (type != 82 && type != 83) return 0;
    const FwUpdateRequirement& req = w.updateFile.requirement();
    bool withSam = false;
    if (req.hasOptional)
        for (const std::string& o : req.optionals)
            if (o == "SAM") withSam = true;
    const bool readerHasSam = (w.readerInfo.rfcFw.hwRevision & kHwSamSockets) != 0;
    if (withSam && !readerHasSam)
        return fail(w,
                    "A velta reader without SAM is detected.\nYou have selected a firmware with SAM support.\nThe "
                    "firmware update is not possible.",
                    FwErr::FirmwareMismatch);
    if (!withSam && readerHasSam)
        return fail(w,
                    "A velta reader with SAM is detected.\nYou have selected a firmware without SAM support.\nThe "
                    "firmware update is not possible.",
                    FwErr::FirmwareMismatch);
    return 0;
}

// ---- connection and banks ----------------------------------------------------------

// Type 45 takes banked RF-controller firmware only when bit 1 of its
// hardware revision is clear, and then only banked one.
int checkBanksType45(FwUpdateThread& w) {
    const bool plainOnly = (w.readerInfo.rfcFw.hwRevision & kHwPlainFirmwareOnly) != 0;
    for (const FwUpdateControllerInfo& e : w.updateFile.controllerInfos) {
        const bool banked = e.bankNumber >= 0;
        if (e.controllerType == ControllerType::Rfc) {
            if (banked && plainOnly) return fail(w, kTextMultipleBanks, FwErr::MultipleBanks);
            if (!banked && !plainOnly) return fail(w, kTextBankMissing, FwErr::FirmwareMismatch);
        } else if (banked) {
            return fail(w, kTextMultipleBanks, FwErr::MultipleBanks);
        }
    }
    return 0;
}

int checkBanks(FwUpdateThread& w) {
    if (w.updateFile.areAnyBanks()) return fail(w, kTextMultipleBanks, FwErr::FirmwareMismatch);
    return 0;
}

// Scanners (low byte 0x8C) take boot loader, WLAN and barcode-engine
// firmware over USB only.
int checkScannerConnection(FwUpdateThread& w) {
    if (w.connector.type == kUsb) return 0;
    const FwUpdateFile& file = w.updateFile;
    if (file.isControllerType(ControllerType::BootLoader))
        return fail(w, kTextBootLoaderUsbOnly, FwErr::FirmwareMismatch);
    if (file.isControllerType(ControllerType::ExternWlan)) return fail(w, kTextWlanUsbOnly, FwErr::FirmwareMismatch);
    if (file.isControllerType(ControllerType::BarcodeEngine))
        return fail(w, kTextBarcodeUsbOnly, FwErr::FirmwareMismatch);
    return 0;
}

int checkConnection(FwUpdateThread& w, unsigned type) {
    const int connection = w.connector.type;
    const FwUpdateFile& file = w.updateFile;
    if (type == 84 || type == 100) {
        if (connection == kSerial || connection == kUsb)
            return fail(w,
                        "Firmware update is supported via TCP/IP only.\nPlease connect your reader via TCP/IP and try "
                        "again.",
                        FwErr::FirmwareMismatch);
        if (connection == kTcp && !file.isControllerType(ControllerType::BootLoader))
            return fail(w, "Corrupt firmware update file!\nMissing boot loader section.", FwErr::FirmwareMismatch);
    } else if (type == 43) {
        const ZkLibVersion rfc = w.availableRfcVersion();
        if (connection == kUsb && file.isControllerType(ControllerType::BootLoader) && rfc <= ZkLibVersion(1, 4, 0, ""))
            return fail(w,
                        "RFC-Firmware " + printed(rfc) +
                            " supports update of Bootloader-Firmware via serial port or LAN only.\n Please connect "
                            "your reader via serial port or LAN and try again.",
                        FwErr::FirmwareMismatch);
    } else if ((type & 0xFF) == 0x8C) {
        return checkScannerConnection(w);
    } else if ((type & 0xFF) == 0x8E) {
        if (connection != kUsb && file.isControllerType(ControllerType::BootLoader))
            return fail(w, kTextBootLoaderUsbOnly, FwErr::FirmwareMismatch);
    }
    return 0;
}

// ---- the steps ---------------------------------------------------------------------

// Loads the file and reads the reader's information from the reader: what
// the reader module kept may be that of a reader connected before this one
// (a connect that read no information leaves it as it was).
int prepare(FwUpdateThread& w) {
    int r = w.loadFwUpdateFile(false);
    if (r != 0) return r;
    if (w.updateFile.controllerCount() == 0) return FwErr::NoControllerImages;
    r = w.readReaderInfo();
    if (r != 0) return r;
    if (!w.readerInfo.rfcFw.isRead) return FwErr::ReaderInfoMismatch;
    // The file was loaded for the reader type in hand before the read.
    if (w.updateFile.fpgaAsRfc != (w.readerType() == 44 || w.readerType() == 94)) {
        r = w.loadFwUpdateFile(false);
        if (r != 0) return r;
    }
    return w.readAdditionalInfo();
}

// An entry split into partitions goes to its controller whole only by the
// procedure that uploads partition after partition; every other procedure
// takes one image and would leave the rest unflashed. Refused before any
// controller is touched.
int checkPartitions(FwUpdateThread& w, unsigned type) {
    const ReaderInfo::RfcFw& rfc = w.readerInfo.rfcFw;
    for (size_t i = 0; i < w.updateFile.controllerCount(); ++i) {
        const FwUpdateControllerInfo& entry = w.updateFile.controllerInfoByIndex(i);
        if (!entry.isPartitioned) continue;
        const FwUpdateThread::Procedure procedure =
            FwUpdateThread::chooseProcedure(entry.controllerType, type, rfc.readerRevision, rfc.hwRevision, entry)
                .procedure;
        if (procedure == nullptr || procedure == &FwUpdateThread::updateACC_GTR44_MP) continue;
        return fail(w, "Controller image in partitions not supported for controller type " +
                           ControllerType::toString(entry.controllerType), FwErr::CorruptImageData);
    }
    return 0;
}

// The checks after the summary, in their order; the first failure ends them.
int runChecks(FwUpdateThread& w) {
    const unsigned type = w.readerType();
    if (w.updateFile.requirement().readerType != type) return FwErr::FileNotForReaderType;
    int r;
    if ((r = checkRevisionAssembly(w)) != 0) return r;
    if ((r = checkInstalledAge(w, type)) != 0) return r;
    if ((r = checkMinVersions(w)) != 0) return r;
    if ((r = checkDeviceId(w)) != 0) return r;
    if ((r = checkDeviceInfo(w, type)) != 0) return r;
    if ((r = checkFpgaDecoder(w)) != 0) return r;
    if ((r = checkPorts(w, type)) != 0) return r;
    if ((r = checkCpu(w, type)) != 0) return r;
    if ((r = checkFirmwareIdentifier(w, type)) != 0) return r;
    if ((r = checkSam(w, type)) != 0) return r;
    if ((r = checkConnection(w, type)) != 0) return r;
    if ((r = type == 45 ? checkBanksType45(w) : checkBanks(w)) != 0) return r;
    return checkPartitions(w, type);
}

// "<what> mismatch: available <a>, required <r>".
std::string mismatch(const char* what, int available, int required) {
    return std::string(what) + " mismatch: available " + std::to_string(available) + ", required " +
           std::to_string(required);
}

}  // namespace

void FwUpdateThread::threadVerify() {
    running = true;
    connector = readerModule->currentConnector();
    readerInfo = readerModule->info();
    stopLogging();
    postMessage(FwUpdateMessenger::event(FwMsgId::VerifyStarted));
    const int r = verifyFile(this);
    if (r != 0) setError(r);
    restoreReceiveTimeout();
    postMessage(FwUpdateMessenger::event(FwMsgId::VerifyFinished));
    updateFile.clear();
}

int FwUpdateThread::verifyFile(FwUpdateThread* worker) {
    if (worker == nullptr) return FwErr::NeverShouldHappen;
    const int r = prepare(*worker);
    if (r != 0) return r;
    worker->postSummary();
    return runChecks(*worker);
}

int FwUpdateThread::checkFileAgainstReader() { return runChecks(*this); }

void FwUpdateThread::postCpuManufacturerIdMismatch(int available, int required) {
    postMessage(FwUpdateMessenger::info(mismatch("CPU manufacturer-ID", available, required)));
}

void FwUpdateThread::postCpuChipTypeIdMismatch(int available, int required) {
    postMessage(FwUpdateMessenger::info(mismatch("CPU chip type-ID", available, required)));
}

// required is the file's bit mask of the revisions it accepts.
void FwUpdateThread::postCpuRevisionCodeMismatch(int available, int required) {
    postMessage(FwUpdateMessenger::info(mismatch("CPU revision code", available, required)));
}

void FwUpdateThread::postCpuFlashSizeMismatch(unsigned long available, unsigned long required) {
    char buffer[128];
    std::snprintf(buffer, sizeof(buffer), "CPU flash size mismatch: available %lu KB, required %lu KB", available,
                  required);
    postMessage(FwUpdateMessenger::info(buffer));
}

void FwUpdateThread::postUnsupportedReaderTypeForControllerType(unsigned int readerType, unsigned int controllerType) {
    postMessage(FwUpdateMessenger::info("Update of controller type " + ControllerType::toString(controllerType) +
                                        "\nfor reader type " + ReaderType::toString(readerType) + " is not supported"));
}

// The messages of the last verification in the queue, from its "Verify
// started" up to its "Verify finished": the recorded error in result, the
// texts between the summary's begin and end in summary, every other text in
// problems. The queue is read to its end, so that an earlier verification
// still queued never stands for a later one; messages outside a
// verification are dropped.
int FwUpdateThread::verifyResult(std::string& result, std::string& problems, std::string& summary) {
    result = "Ok";
    problems.clear();
    summary.clear();
    // Taken in one step, so that none of them goes to the listener instead;
    // while the listener gets them, they stay its own.
    std::deque<FwUpdateMessage> queued;
    if (!messenger.takeQueued(queued)) return FwErr::NoVerifyResult;
    bool found = false;
    bool inVerification = false;
    bool inSummary = false;
    int code = 0;
    for (const FwUpdateMessage& m : queued) {
        if (m.type == FwMsgType::Event && m.id == FwMsgId::VerifyStarted) {
            found = inVerification = true;
            inSummary = false;
            code = 0;
            result = "Ok";
            problems.clear();
            summary.clear();
            continue;
        }
        if (!inVerification) continue;
        std::string& texts = inSummary ? summary : problems;
        if (m.type == FwMsgType::Text) {
            texts += m.text + "\n";
        } else if (m.type == FwMsgType::Error) {
            code = m.errorCode;
            result = m.text;
        } else if (m.type == FwMsgType::Event) {
            if (m.id == FwMsgId::SummaryBegin)
                inSummary = true;
            else if (m.id == FwMsgId::SummaryEnd)
                inSummary = false;
            else if (m.id == FwMsgId::VerifyFinished)
                inVerification = false;
            else
                texts += m.text + "\n";
        }
    }
    return found ? code : FwErr::NoVerifyResult;
}

}  // namespace Internal
}  // namespace KELM
