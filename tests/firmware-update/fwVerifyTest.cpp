// The verify run against the simulated reader playing the reader type of
// each case, with XML update files that makeVerifyFiles.py writes through
// the case builder of makeXmlUpdateFile.py: the first check that fails is
// the only one that reports, and verifyResult gives the run's three texts.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FwUpdateClock.h"
#include "FwUpdateControllerType.h"
#include "FwUpdateModule.h"
#include "FwUpdateResult.h"
#include "KelmRdrId.h"
#include "fwClockScale.h"
#include "fwEngineRig.h"
#include "tempFolder.h"

namespace {

using fwtest::Bytes;
using fwtest::FwEngineRig;
using KELM::FwUpdateMessage;
using KELM::FwUpdateModule;
using KELM::Internal::FwUpdateClock;
using KELM::Internal::FwUpdateThread;
namespace FwErr = KELM::Internal::FwErr;

// ---- the reader of a case ------------------------------------------------------------

// What the simulated reader reports; modes 0x01, 0x03, 0x04, 0x05, 0x10
// and 0x12 only when set.
struct Reader {
    explicit Reader(uint16_t t) : type(t) {}
    Reader& rfc(uint8_t a, uint8_t b, uint8_t c) {
        return set([=](sim::ReaderState& s) {
            s.swMajor = a;
            s.swMinor = b;
            s.swDev = c;
        });
    }
    Reader& revision(uint8_t r) { return set([=](sim::ReaderState& s) { s.readerRevision = r; }); }
    Reader& hwRevision(uint8_t h) { return set([=](sim::ReaderState& s) { s.hwRevision = h; }); }
    Reader& deviceId(uint32_t id) { return set([=](sim::ReaderState& s) { s.deviceId = id; }); }
    Reader& customerId(uint32_t id) { return set([=](sim::ReaderState& s) { s.customerId = id; }); }
    Reader& functions(uint16_t f) { return set([=](sim::ReaderState& s) { s.firmwareFunctions = f; }); }
    Reader& driver(uint16_t d) { return set([=](sim::ReaderState& s) { s.transponderDriver = d; }); }
    Reader& acc(uint8_t a, uint8_t b, uint8_t c) { return mode(0x01, {a, b, c, 0, 0, 0, 0}); }
    Reader& fpga(uint8_t a, uint8_t b, uint8_t c) { return mode(0x03, {a, b, c}); }
    Reader& bootLoader(uint8_t a, uint8_t b) { return mode(0x05, {a, b}); }
    // The firmware identifier in bytes 9 and 10 of the firmware functions.
    Reader& fwIdentifier(uint16_t id) {
        return mode(0x04, {0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(id >> 8), uint8_t(id)});
    }
    Reader& hwInfo(uint8_t ports, uint16_t word1 = 0) {
        return mode(0x10, {uint8_t(word1 >> 8), uint8_t(word1), 0, 0, 0, 0, 0, ports, 0, 0, 0});
    }
    Reader& cpu(uint8_t maker, uint16_t chip, uint8_t revision, uint32_t flashKb) {
        return mode(0x12, {maker, uint8_t(chip >> 8), uint8_t(chip), revision, uint8_t(flashKb >> 24),
                           uint8_t(flashKb >> 16), uint8_t(flashKb >> 8), uint8_t(flashKb)});
    }
    // Statuses of the RAM page 48 (reader type 60).
    Reader& page48(uint8_t readStatus, uint8_t writeStatus) {
        return set([=](sim::ReaderState& s) {
            if (readStatus != 0) s.ram.readStatus[48] = readStatus;
            if (writeStatus != 0) s.ram.writeStatus[48] = writeStatus;
        });
    }
    Reader& mode(uint8_t m, const Bytes& data) {
        modes.emplace_back(m, data);
        return *this;
    }
    Reader& set(std::function<void(sim::ReaderState&)> f) {
        changes.push_back(std::move(f));
        return *this;
    }

    void apply(sim::ReaderState& s) const {
        s.useReaderType(type);
        s.readerRevision = 0;
        s.hwRevision = 0;
        s.swMajor = 2;
        s.swMinor = 0;
        s.swDev = 0;
        s.deviceId = 1;
        for (const auto& f : changes) f(s);
        s.syncInfoModes();
        for (const auto& m : modes) s.infoModes[m.first] = m.second;
    }

    uint16_t type;
    std::vector<std::function<void(sim::ReaderState&)>> changes;
    std::vector<std::pair<uint8_t, Bytes>> modes;
};

// ---- the update files ------------------------------------------------------------------

// Writes every file of a JSON object {"<name>": <case>} into folder.
void writeFiles(const std::string& folder, const std::string& json) {
    const std::string command =
        std::string(KELM_TEST_PYTHON " '" KELM_FW_TEST_DIR "/makeVerifyFiles.py' '") + folder + "'";
    FILE* p = ::popen(command.c_str(), "w");
    ASSERT_NE(nullptr, p) << command;
    std::fwrite(json.data(), 1, json.size(), p);
    ASSERT_EQ(0, ::pclose(p)) << command;
}

struct Case {
    const char* name;
    const char* file;  // the case of makeVerifyFiles.py
    Reader reader;
    std::string problem;  // the one problem report, empty for none
    int code;
};

std::string portSpecMissing(unsigned type) {
    return "Firmware file has no port specification, which is required for " + KELM::ReaderType::toString(type);
}

const std::string kRs232 =
    "A reader with support for serial port (RS232) is detected.\nThe selected firmware has no support for serial "
    "port (RS232).\nThe firmware update is not possible.";
const std::string kUsb =
    "A reader with support for USB is detected.\nThe selected firmware has no support for USB.\nThe firmware update "
    "is not possible.";
const std::string kBluetooth =
    "A reader with support for Bluetooth is detected.\nThe selected firmware has no support for Bluetooth.\nThe "
    "firmware update is not possible.";
const std::string kCustomised =
    "Customized firmware is not permitted for this reader.\nThe firmware update is not possible.";
const std::string kMultipleBanks =
    "A firmware for multiple banks is detected but\nthe reader has no support for multiple banks.\nThe firmware "
    "update is not possible.";
const std::string kBootLoaderUsbOnly =
    "Boot loader firmware update is supported via USB only.\nPlease connect the scanner at USB and repeat the update "
    "process again.";
const std::string kOk = "";

// Most failing files also carry an RF-controller entry with a bank, which
// the last check would report: a second report shows that the checks went on.
#define RFC_BANKED R"({"type": 2, "bank": 0})"
#define RFC R"({"type": 2})"
#define CPU(maker, chip, rev, flash) \
    R"({"type": 2, "info": {"maker": )" #maker R"(, "chip": )" #chip R"(, "revision": [)" #rev \
    R"(, null], "flash": [)" #flash R"(, null]}})"
#define CPU_NOREV(maker, chip) R"({"type": 2, "info": {"maker": )" #maker R"(, "chip": )" #chip R"(}})"

std::vector<Case> checkCases() {
    const int kMismatch = FwErr::FirmwareMismatch;
    const int kMissing = FwErr::ReaderInfoMismatch;
    return {
        // file and reader type
        {"no_entries", R"({"reader": {"type": 77, "ports": ["Serial"]}})", Reader(77), kOk, FwErr::NoControllerImages},
        {"other_type", R"({"reader": {"type": 78}, "controllers": [)" RFC_BANKED "]}", Reader(77), kOk,
         FwErr::FileNotForReaderType},
        // revision and assembly
        {"v1_plain_reader", R"({"version": 1, "reader": {"type": 50}, "controllers": [)" RFC "]}", Reader(50), kOk, 0},
        {"v1_reader_revision", R"({"version": 1, "reader": {"type": 50}, "controllers": [)" RFC_BANKED "]}",
         Reader(50).revision(1), "Wrong XML doc version: reader has revision, assembly", kMismatch},
        {"v1_assembly_351", R"({"version": 1, "reader": {"type": 351}, "controllers": [)" RFC_BANKED "]}",
         Reader(351), "Wrong XML doc version: reader has revision, assembly", kMismatch},
        {"v2_revision_not_listed", R"({"reader": {"type": 50, "revisions": [1]}, "controllers": [)" RFC_BANKED "]}",
         Reader(50).revision(2), "Reader revision mismatch", kMismatch},
        {"v2_revision_0_not_listed", R"({"reader": {"type": 50, "revisions": [1]}, "controllers": [)" RFC_BANKED "]}",
         Reader(50), "Reader revision mismatch", kMismatch},
        {"v2_revision_listed", R"({"reader": {"type": 50, "revisions": [1, 2]}, "controllers": [)" RFC "]}",
         Reader(50).revision(2), kOk, 0},
        {"v2_assembly_not_listed", R"({"reader": {"type": 50, "assemblies": [5]}, "controllers": [)" RFC_BANKED "]}",
         Reader(50), "Reader assembly mismatch", kMismatch},
        // age of the installed firmware
        {"type64_rfc_too_old", R"({"reader": {"type": 64}, "controllers": [)" RFC_BANKED "]}",
         Reader(64).rfc(0, 11, 0).bootLoader(0, 3),
         "Available RFC version V00.11.00 is too old. Please use the old firmware update tool.", kMismatch},
        {"type44_without_acc", R"({"reader": {"type": 44}, "controllers": [)" RFC_BANKED "]}", Reader(44), kOk,
         kMissing},
        // minimum versions
        {"min_rfc", R"({"reader": {"type": 50, "min": [["RFC", "2.0.0"]]}, "controllers": [)" RFC_BANKED "]}",
         Reader(50).rfc(1, 10, 0), "RFC firmware version mismatch: available V01.10.00, required V02.00.00",
         kMismatch},
        {"min_acc", R"({"reader": {"type": 50, "min": [["ACC", "3.0.0"]]}, "controllers": [)" RFC_BANKED "]}",
         Reader(50).acc(2, 5, 1), "ACC firmware version mismatch: available V02.05.01, required V03.00.00",
         kMismatch},
        {"min_fpga_unknown", R"({"reader": {"type": 50, "min": [["FPGA", "1.0.0"]]}, "controllers": [)" RFC_BANKED
                             "]}",
         Reader(50), kOk, kMissing},
        // identities
        {"device_id", R"({"reader": {"type": 50, "device_id": 16}, "controllers": [)" RFC_BANKED "]}",
         Reader(50).deviceId(1), "Device-ID mismatch: available 0x00000001(1), required 0x00000010(16)", kMismatch},
        {"customer_id", R"({"reader": {"type": 50, "customer_id": 16}, "controllers": [)" RFC_BANKED "]}",
         Reader(50).customerId(0x20), "Customer-ID mismatch: available 0x00000020, required 0x00000010", kMismatch},
        {"functions", R"({"reader": {"type": 50, "functions": 3}, "controllers": [)" RFC_BANKED "]}",
         Reader(50).functions(1), "Reader function mismatch: available 0x0001, required 0x0003", kMismatch},
        {"functions_type44_bit13", R"({"reader": {"type": 44, "functions": 8192}, "controllers": [)" RFC "]}",
         Reader(44).functions(1).acc(3, 2, 0), kOk, 0},
        {"driver", R"({"reader": {"type": 50, "driver": 2}, "controllers": [)" RFC_BANKED "]}",
         Reader(50).driver(1), "Transponder driver mismatch: available 0x0001, required 0x0002", kMismatch},
        {"fpga_without_decoder", R"({"reader": {"type": 50}, "controllers": [{"type": 1}, )" RFC_BANKED "]}",
         Reader(50), "FPGA update: reader info without RF-decoder part", kMissing},
        // ports
        {"type77_lan_hides_rs232", R"({"reader": {"type": 77, "ports": ["Serial"]}, "controllers": [)" RFC_BANKED
                                   "]}",
         Reader(77).hwInfo(0x05), "Port type mismatch: supported by reader LAN, required RS232", kMismatch},
        {"type77_shared_port", R"({"reader": {"type": 77, "ports": ["Serial", "USB"]}, "controllers": [)" RFC "]}",
         Reader(77).hwInfo(0x11), kOk, 0},
        {"type62_without_hw_info", R"({"reader": {"type": 62, "ports": ["USB"]}, "controllers": [)" RFC_BANKED "]}",
         Reader(62), "Reader info without hardware info part", kMissing},
        {"type61_needs_usb", R"({"reader": {"type": 61, "ports": ["Serial"]}, "controllers": [)" RFC_BANKED "]}",
         Reader(61), kUsb, kMismatch},
        {"type76_no_ports", R"({"reader": {"type": 76}, "controllers": [)" RFC_BANKED "]}", Reader(76),
         portSpecMissing(76), kMismatch},
        {"type50_no_ports", R"({"reader": {"type": 50}, "controllers": [)" RFC "]}", Reader(50).hwInfo(0x01), kOk, 0},
        {"other_type_ports", R"({"reader": {"type": 91, "ports": ["USB"]}, "controllers": [)" RFC_BANKED "]}",
         Reader(91).hwInfo(0x04), "Port type mismatch: supported by reader LAN, required USB", kMismatch},
        {"type60_serial_reader", R"({"reader": {"type": 60, "ports": ["USB"]}, "controllers": [)" RFC_BANKED "]}",
         Reader(60).page48(0x11, 0), kRs232, kMismatch},
        {"type60_bluetooth_reader", R"({"reader": {"type": 60, "ports": ["Serial"]}, "controllers": [)" RFC_BANKED
                                    "]}",
         Reader(60), kBluetooth, kMismatch},
        {"type60_write_refused", R"({"reader": {"type": 60, "ports": ["Bluetooth"]}, "controllers": [)" RFC_BANKED
                                 "]}",
         Reader(60).page48(0, 0x11), kRs232, kMismatch},
        {"type60_bluetooth_passes", R"({"reader": {"type": 60, "ports": ["Bluetooth"]}, "controllers": [)" RFC "]}",
         Reader(60), kOk, 0},
        {"type60_read_error", R"({"reader": {"type": 60, "ports": ["Serial"]}, "controllers": [)" RFC_BANKED "]}",
         Reader(60).page48(0x15, 0), kOk, 0x15},
        // the CPU of the RF controller
        {"cpu_type83_counted_higher", R"({"reader": {"type": 83}, "controllers": [)" CPU(3, 6, 4, 0) "]}",
         Reader(83).rfc(1, 11, 0).cpu(2, 5, 3, 512), kOk, 0},
        {"cpu_type83_newer_firmware", R"({"reader": {"type": 83}, "controllers": [)" CPU(3, 6, 4, 0) "]}",
         Reader(83).rfc(1, 13, 0).cpu(2, 5, 3, 512), "CPU manufacturer-ID mismatch: available 2, required 3",
         kMismatch},
        {"cpu_chip", R"({"reader": {"type": 50}, "controllers": [)" CPU(3, 7, 4, 0) "]}", Reader(50).cpu(3, 5, 3, 0),
         "CPU chip type-ID mismatch: available 5, required 7", kMismatch},
        {"cpu_revision_3", R"({"reader": {"type": 50}, "controllers": [)" CPU(1, 7, 4, 0) "]}",
         Reader(50).cpu(1, 5, 3, 0), kOk, 0},
        {"cpu_revision_35", R"({"reader": {"type": 50}, "controllers": [)" CPU(1, 7, 4, 0) "]}",
         Reader(50).cpu(1, 5, 35, 0), kOk, 0},
        {"cpu_revision_4", R"({"reader": {"type": 50}, "controllers": [)" CPU(1, 7, 4, 0) "]}",
         Reader(50).cpu(1, 5, 4, 0), "CPU revision code mismatch: available 4, required 4", kMismatch},
        {"cpu_revision_0", R"({"reader": {"type": 50}, "controllers": [)" CPU(1, 7, 4, 0) "]}",
         Reader(50).cpu(1, 5, 0, 0), "CPU revision code mismatch: available 0, required 4", kMismatch},
        {"cpu_flash", R"({"reader": {"type": 50}, "controllers": [)" CPU(1, 7, 4, 512) "]}",
         Reader(50).cpu(1, 5, 3, 256), "CPU flash size mismatch: available 256 KB, required 512 KB", kMismatch},
        {"cpu_record_missing", R"({"reader": {"type": 50}, "controllers": [)" CPU_NOREV(1, 7) "]}", Reader(50),
         "Reader info without CPU info", kMissing},
        {"cpu_not_in_file_351", R"({"reader": {"type": 351, "assemblies": [1]}, "controllers": [)" RFC "]}",
         Reader(351), "Firmware file has no cpu info, which is required for " + KELM::ReaderType::toString(351),
         kMismatch},
        {"cpu_not_in_file_100", R"({"reader": {"type": 100}, "controllers": [)" RFC "]}", Reader(100),
         "Firmware file has no cpu info, which is required for QX PEXO.TAVO27.xx or QX PEXO.ZULA27.xx ", kMismatch},
        {"cpu_type100_flash_by_hw_word", R"({"reader": {"type": 100}, "controllers": [)" CPU(1, 7, 4, 256) "]}",
         Reader(100).hwInfo(0x04, 0x0001), "CPU flash size mismatch: required size is not 512 KB", kMismatch},
        {"cpu_type100_no_records", R"({"reader": {"type": 100}, "controllers": [)" CPU(1, 7, 4, 256) "]}",
         Reader(100), "Reader info without hardware info", kMissing},
        // customised firmware
        {"fwid_not_permitted", R"({"reader": {"type": 50, "fwid": "0012"}, "controllers": [)" RFC_BANKED "]}",
         Reader(50), kCustomised, kMismatch},
        {"fwid_type100_differs", R"({"reader": {"type": 100, "fwid": "AB0012"}, "controllers": [)" CPU(1, 7, 4, 256)
                                 "]}",
         Reader(100).cpu(1, 7, 3, 256).fwIdentifier(0x0034),
         "Firmware identifier mismatch: available 0x0034, required 0x0012", kMismatch},
        {"fwid_type100_too_small", R"({"reader": {"type": 100, "fwid": "123"}, "controllers": [)" CPU(1, 7, 4, 256)
                                   "]}",
         Reader(100).cpu(1, 7, 3, 256).fwIdentifier(0x0034),
         "Firmware identifier mismatch: available 0x0034, required function info too small", kMismatch},
        {"fwid_type100_no_record", R"({"reader": {"type": 100, "fwid": "0012"}, "controllers": [)" CPU(1, 7, 4, 256)
                                   "]}",
         Reader(100).cpu(1, 7, 3, 256), "Reader info without FW function part", kMissing},
        {"fwid_type45_plain_only", R"({"reader": {"type": 45, "fwid": "0012"}, "controllers": [)" RFC_BANKED "]}",
         Reader(45).hwRevision(0x02).fwIdentifier(0x0012), kCustomised, kMismatch},
        // SAM
        {"sam_firmware_reader_without", R"({"reader": {"type": 82, "optionals": ["SAM"]}, "controllers": [)" RFC_BANKED
                                        "]}",
         Reader(82),
         "A velta reader without SAM is detected.\nYou have selected a firmware with SAM support.\nThe firmware update "
         "is not possible.",
         kMismatch},
        {"sam_reader_firmware_without", R"({"reader": {"type": 82, "optionals": ["sam"]}, "controllers": [)" RFC_BANKED
                                        "]}",
         Reader(82).hwRevision(0x01),
         "A velta reader with SAM is detected.\nYou have selected a firmware without SAM support.\nThe firmware update "
         "is not possible.",
         kMismatch},
        // connection (TCP here) and banks
        {"type100_tcp_without_boot_loader", R"({"reader": {"type": 100}, "controllers": [)" CPU(1, 7, 4, 256) "]}",
         Reader(100).cpu(1, 7, 3, 256), "Corrupt firmware update file!\nMissing boot loader section.", kMismatch},
        {"type100_tcp_with_boot_loader",
         R"({"reader": {"type": 100}, "controllers": [)" CPU(1, 7, 4, 256) R"(, {"type": 4}]})",
         Reader(100).cpu(1, 7, 3, 256), kOk, 0},
        {"type140_tcp_rfc_only", R"({"reader": {"type": 140}, "controllers": [)" RFC "]}", Reader(140), kOk, 0},
        {"type140_tcp_boot_loader", R"({"reader": {"type": 140}, "controllers": [{"type": 4}, )" RFC_BANKED "]}",
         Reader(140), kBootLoaderUsbOnly, kMismatch},
        {"type140_tcp_wlan", R"({"reader": {"type": 140}, "controllers": [{"type": 8}, {"type": 11}]})", Reader(140),
         "Wifi firmware update is supported via USB only.\nPlease connect the scanner at USB and repeat the update "
         "process again.",
         kMismatch},
        {"type140_tcp_barcode", R"({"reader": {"type": 140}, "controllers": [{"type": 11}]})", Reader(140),
         "Barcode engine firmware update is supported via USB only.\nPlease connect the scanner at USB and repeat the "
         "update process again.",
         kMismatch},
        {"type398_tcp_boot_loader",
         R"({"reader": {"type": 398, "assemblies": [1]}, "controllers": [{"type": 4}, )" RFC_BANKED "]}", Reader(398),
         kBootLoaderUsbOnly, kMismatch},
        {"type45_banked_on_plain_reader", R"({"reader": {"type": 45}, "controllers": [)" RFC_BANKED "]}",
         Reader(45).hwRevision(0x02), kMultipleBanks, FwErr::MultipleBanks},
        {"type45_bank_missing", R"({"reader": {"type": 45}, "controllers": [)" RFC R"(, {"type": 3, "bank": 1}]})",
         Reader(45),
         "A firmware without bank definition is detected\nbut bank definition is nessesary for the ostrel reader.\nThe "
         "firmware update is not possible.",
         kMismatch},
        {"type45_other_entry_banked",
         R"({"reader": {"type": 45}, "controllers": [)" RFC_BANKED R"(, {"type": 3, "bank": 1}]})", Reader(45),
         kMultipleBanks, FwErr::MultipleBanks},
        {"type45_banked_passes", R"({"reader": {"type": 45}, "controllers": [)" RFC_BANKED "]}", Reader(45), kOk, 0},
        {"type43_banked", R"({"reader": {"type": 43}, "controllers": [)" RFC_BANKED "]}", Reader(43), kMultipleBanks,
         kMismatch},
    };
}

// Cases of the connection other than TCP, run through verifyFile with
// the worker's connector type changed.
struct ConnectionCase {
    const char* name;
    const char* file;
    Reader reader;
    int connectorType;
    std::string problem;
    int code;
};

std::vector<ConnectionCase> connectionCases() {
    const std::string tcpOnly =
        "Firmware update is supported via TCP/IP only.\nPlease connect your reader via TCP/IP and try again.";
    return {
        {"type100_usb", R"({"reader": {"type": 100}, "controllers": [)" CPU(1, 7, 4, 256) R"(, {"type": 4}]})",
         Reader(100).cpu(1, 7, 3, 256), FwUpdateThread::kUsb, tcpOnly, FwErr::FirmwareMismatch},
        {"type84_serial", R"({"reader": {"type": 84}, "controllers": [)" CPU(1, 7, 4, 256) R"(, {"type": 4}]})",
         Reader(84).cpu(1, 7, 3, 256), FwUpdateThread::kSerial, tcpOnly, FwErr::FirmwareMismatch},
        {"type43_usb_old_rfc", R"({"reader": {"type": 43}, "controllers": [{"type": 4}, )" RFC_BANKED "]}",
         Reader(43).rfc(1, 4, 0), FwUpdateThread::kUsb,
         "RFC-Firmware V01.04.00 supports update of Bootloader-Firmware via serial port or LAN only.\n Please connect "
         "your reader via serial port or LAN and try again.",
         FwErr::FirmwareMismatch},
        {"type43_usb_newer_rfc", R"({"reader": {"type": 43}, "controllers": [{"type": 4}]})", Reader(43).rfc(1, 4, 1),
         FwUpdateThread::kUsb, "", 0},
        {"type140_usb_boot_loader", R"({"reader": {"type": 140}, "controllers": [{"type": 4}, {"type": 8}]})",
         Reader(140), FwUpdateThread::kUsb, "", 0},
        {"type398_usb_boot_loader", R"({"reader": {"type": 398, "assemblies": [1]}, "controllers": [{"type": 4}]})",
         Reader(398), FwUpdateThread::kUsb, "", 0},
    };
}

// Writes the files of every case once for the whole program.
class Files {
public:
    static Files& get() {
        static Files files;
        return files;
    }
    std::string path(const std::string& name) const { return folder.file(name + ".xml"); }
    std::string file(const std::string& name) const { return folder.file(name); }

private:
    Files() {
        std::string json = "{";
        const auto add = [&json](const char* name, const char* file) {
            if (json.size() > 1) json += ",\n";
            json += std::string("\"") + name + ".xml\": " + file;
        };
        for (const Case& c : checkCases()) add(c.name, c.file);
        for (const ConnectionCase& c : connectionCases()) add(c.name, c.file);
        add("pass", R"({"reader": {"type": 50, "device_id": 1}, "controllers": [{"type": 2, "version": "02.01.00"}]})");
        add("fail", R"({"reader": {"type": 50, "device_id": 2}, "controllers": [{"type": 2, "version": "02.01.00"}]})");
        json += "}";
        writeFiles(folder.path(), json);
        // An update container may leave out the reader revisions and
        // assemblies, which an XML file of version 2 must list.
        const std::string container = std::string(KELM_TEST_PYTHON " '" KELM_FW_TEST_DIR "/makeContainer.py' '") +
                                      folder.file("no_revisions.upd") +
                                      "' two-images ReaderType=50 ReaderRevisions= ReaderAssemblies= DeviceId=0 "
                                      "CustomerId=0 ReaderFunction=0 TransponderDriver=0 IMAGE0.BankNo=-1";
        EXPECT_EQ(0, std::system(container.c_str())) << container;
        // The same container, made for a newer update library than this one.
        const std::string newer = std::string(KELM_TEST_PYTHON " '" KELM_FW_TEST_DIR "/makeContainer.py' '") +
                                  folder.file("newer_library.upd") +
                                  "' two-images ReaderType=50 ReaderRevisions= ReaderAssemblies= DeviceId=0 "
                                  "CustomerId=0 ReaderFunction=0 TransponderDriver=0 IMAGE0.BankNo=-1 "
                                  "RequiredUpdateLibrary=11.00.00";
        EXPECT_EQ(0, std::system(newer.c_str())) << newer;
        // The container that fits the reader (device id 1) but for its
        // device id requirement: a damaged one and one for another reader.
        for (const char* id : {"2G", "100000002", "00000002"}) {
            const std::string make = std::string(KELM_TEST_PYTHON " '" KELM_FW_TEST_DIR "/makeContainer.py' '") +
                                     folder.file(std::string("device_") + id + ".upd") +
                                     "' two-images ReaderType=50 ReaderRevisions= ReaderAssemblies= DeviceId=" + id +
                                     " CustomerId=0 ReaderFunction=0 TransponderDriver=0 IMAGE0.BankNo=-1";
            EXPECT_EQ(0, std::system(make.c_str())) << make;
        }
    }
    testsupport::TempFolder folder{"kelm-fwverify"};
};

// ---- the rig -------------------------------------------------------------------------------

struct Texts {
    int code;
    std::string result, problems, summary;
};

// The simulated reader as the case's reader, the application's reader
// module connected to it over TCP, and an update module over that.
class VerifyRig {
public:
    explicit VerifyRig(const Reader& reader) {
        rig.sim.updateState([&reader](sim::ReaderState& s) { reader.apply(s); });
        connected = rig.connect(rig.tcpConnector(2000));
        module = std::make_unique<FwUpdateModule>(&rig.module);
    }
    ~VerifyRig() { module.reset(); }

    Texts verify(const std::string& path) {
        Texts t;
        EXPECT_EQ(0, module->startVerify(path));
        const int waited = module->waitOnThread();
        t.code = module->verifyResult(t.result, t.problems, t.summary);
        EXPECT_EQ(waited, t.code);
        return t;
    }
    // The requests of the reader of one of these commands.
    size_t countSent(std::initializer_list<uint8_t> commands) const {
        size_t n = 0;
        for (const Bytes& p : rig.sent())
            for (uint8_t c : commands)
                if (!p.empty() && p[0] == c) ++n;
        return n;
    }

    fwtest::ClockScale clock{0.001};
    FwEngineRig rig;
    ::testing::AssertionResult connected = ::testing::AssertionFailure();
    std::unique_ptr<FwUpdateModule> module;
};

std::string failureText(int code) {
    if (code == FwErr::FirmwareMismatch) return "The reader firmware does not match to the update requirements";
    if (code == FwErr::ReaderInfoMismatch)
        return "Reader info does not match to the update requirements (missing parts)";
    return "";
}

// ---- the checks ------------------------------------------------------------------------------

class VerifyChecks : public ::testing::TestWithParam<Case> {};

TEST_P(VerifyChecks, FirstFailingCheckIsTheOnlyReport) {
    const Case& c = GetParam();
    VerifyRig v(c.reader);
    ASSERT_TRUE(v.connected);
    const Texts t = v.verify(Files::get().path(c.name));
    EXPECT_EQ(c.code, t.code);
    EXPECT_EQ(c.problem.empty() ? "" : c.problem + "\n", t.problems);
    if (c.code == 0) {
        EXPECT_EQ("Ok", t.result);
    } else if (!failureText(c.code).empty()) {
        EXPECT_EQ(failureText(c.code), t.result);
    }
    // Every run that got past loading and reading posts the summary.
    if (c.code != FwErr::NoControllerImages) {
        EXPECT_NE(std::string::npos, t.summary.find("Reader Type ......... "));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifyChecks, ::testing::ValuesIn(checkCases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

class VerifyConnection : public ::testing::TestWithParam<ConnectionCase> {};

TEST_P(VerifyConnection, ConnectorTypeDecides) {
    const ConnectionCase& c = GetParam();
    VerifyRig v(c.reader);
    ASSERT_TRUE(v.connected);
    FwUpdateThread& w = *v.rig.worker;
    ASSERT_EQ(0, w.readReaderInfo());
    w.connector.type = c.connectorType;
    w.updateFilePath = Files::get().path(c.name);
    EXPECT_EQ(c.code, FwUpdateThread::verifyFile(&w));
    std::string problems;
    bool inSummary = false;
    for (const FwUpdateMessage& m : v.rig.messages()) {
        if (m.type == 1) inSummary = m.id == 5;
        if (m.type == 4 && !inSummary) problems += m.text + "\n";
    }
    EXPECT_EQ(c.problem.empty() ? "" : c.problem + "\n", problems);
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifyConnection, ::testing::ValuesIn(connectionCases()),
                         [](const ::testing::TestParamInfo<ConnectionCase>& i) { return std::string(i.param.name); });

// ---- the run and its result texts ---------------------------------------------------------

TEST(VerifyRun, FileWithoutEntriesFailsBeforeTheReaderIsRead) {
    VerifyRig v(Reader(77));
    ASSERT_TRUE(v.connected);
    const Texts t = v.verify(Files::get().path("no_entries"));
    EXPECT_EQ(FwErr::NoControllerImages, t.code);
    EXPECT_EQ(0u, v.countSent({0x66}));
    EXPECT_EQ("", t.summary);
}

TEST(VerifyRun, Type60ReadErrorSendsNoWriteProbe) {
    VerifyRig v(Reader(60).page48(0x15, 0));
    ASSERT_TRUE(v.connected);
    EXPECT_EQ(0x15, v.verify(Files::get().path("type60_read_error")).code);
    EXPECT_EQ(0u, v.countSent({0x81, 0x8B}));
}

TEST(VerifyRun, Type60ProbeWritesBackThePageItRead) {
    VerifyRig v(Reader(60));
    ASSERT_TRUE(v.connected);
    EXPECT_EQ(0, v.verify(Files::get().path("type60_bluetooth_passes")).code);
    const sim::ReaderState s = v.rig.sim.state();
    EXPECT_EQ(s.ram.defaultPage(48), s.ram.page(48));
    EXPECT_EQ(1u, v.countSent({0x81, 0x8B}));
}

// Without revisions in the file only a reader of revision 0 fits.
TEST(VerifyRun, ContainerWithoutRevisions) {
    for (const uint8_t revision : {0, 2}) {
        SCOPED_TRACE(revision);
        VerifyRig v(Reader(50).fpga(1, 0, 0).revision(revision));
        ASSERT_TRUE(v.connected);
        const Texts t = v.verify(Files::get().file("no_revisions.upd"));
        EXPECT_EQ(revision == 0 ? 0 : FwErr::FirmwareMismatch, t.code);
        EXPECT_EQ(revision == 0 ? "" : "Reader revision mismatch\n", t.problems);
    }
}

// A container for a newer update library fails its load, before the
// reader is looked at, as an XML file with a newer minimum tool version does.
TEST(VerifyRun, ContainerForANewerLibraryIsRefused) {
    VerifyRig v(Reader(50).fpga(1, 0, 0));
    ASSERT_TRUE(v.connected);
    const Texts t = v.verify(Files::get().file("newer_library.upd"));
    EXPECT_EQ(-628, t.code);
    EXPECT_EQ("Update file needs a newer update library", t.result);
    EXPECT_EQ("", t.summary);
}

// A device id requirement that does not read fails the load of a verify and
// of an update; read as "not required" the reader of device id 1 would pass.
// The same file with another reader's whole id is a mismatch.
TEST(VerifyRun, ContainerWithADamagedRequirementIsRefused) {
    for (const char* id : {"2G", "100000002", "00000002"}) {
        SCOPED_TRACE(id);
        VerifyRig v(Reader(50).fpga(1, 0, 0));
        ASSERT_TRUE(v.connected);
        const Texts t = v.verify(Files::get().file(std::string("device_") + id + ".upd"));
        if (std::string(id) == "00000002") {
            EXPECT_EQ(FwErr::FirmwareMismatch, t.code);
            continue;
        }
        EXPECT_EQ(-629, t.code);
        EXPECT_EQ("Damaged value in update file", t.result);
        EXPECT_EQ("", t.summary);
        // An update run loads the file the same way and sends no command
        // besides the reader information it reads first.
        const size_t before = v.rig.sent().size();
        ASSERT_EQ(0, v.module->startUpdate(Files::get().file(std::string("device_") + id + ".upd")));
        EXPECT_EQ(-629, v.module->waitOnThread());
        const std::vector<Bytes> sent = v.rig.sent();
        for (size_t i = before; i < sent.size(); ++i) {
            ASSERT_FALSE(sent[i].empty());
            EXPECT_EQ(0x66, sent[i][0]) << i;
        }
    }
}

TEST(VerifyRun, PassGivesOkAndTheSummary) {
    VerifyRig v(Reader(50).rfc(2, 0, 0));
    ASSERT_TRUE(v.connected);
    const std::string path = Files::get().path("pass");
    const Texts t = v.verify(path);
    EXPECT_EQ(0, t.code);
    EXPECT_EQ("Ok", t.result);
    EXPECT_EQ("", t.problems);
    EXPECT_EQ("Reader Type ......... " + KELM::ReaderType::toString(50) +
                  "\nDevice ID ........... 00000001\nSelected File ....... " + path +
                  "\n\nController Updates:\nFirmware Update of RFC from V02.00.00 to V02.01.00\n",
              t.summary);
    EXPECT_EQ(0, v.module->lastError());
    // The model is cleared after the run, and nothing is left queued.
    EXPECT_EQ(0, v.module->popMessage().type);
}

TEST(VerifyRun, FailureGivesTheErrorTextAndTheProblem) {
    VerifyRig v(Reader(50));
    ASSERT_TRUE(v.connected);
    const Texts t = v.verify(Files::get().path("fail"));
    EXPECT_EQ(FwErr::FirmwareMismatch, t.code);
    EXPECT_EQ(failureText(FwErr::FirmwareMismatch), t.result);
    EXPECT_EQ(failureText(FwErr::FirmwareMismatch), v.module->lastErrorText());
    EXPECT_EQ("Device-ID mismatch: available 0x00000001(1), required 0x00000002(2)\n", t.problems);
    EXPECT_NE(std::string::npos, t.summary.find("Device ID ........... 00000001\n"));
}

TEST(VerifyRun, LoadErrorIsReturnedUnchanged) {
    VerifyRig v(Reader(50));
    ASSERT_TRUE(v.connected);
    const Texts t = v.verify(Files::get().path("pass") + ".missing");
    EXPECT_LT(t.code, 0);
    EXPECT_NE(FwErr::NoControllerImages, t.code);
    EXPECT_EQ("", t.problems);
    EXPECT_EQ("", t.summary);
}

// Messages before "Verify started" are skipped; a queue that ends before
// "Verify finished" gives what was gathered.
TEST(VerifyResultTexts, WalksTheQueueFromVerifyStarted) {
    FwEngineRig rig;
    ASSERT_TRUE(rig.connectTcp());
    FwUpdateThread& w = *rig.worker;
    std::string result, problems, summary;
    EXPECT_EQ(FwErr::NoVerifyResult, w.verifyResult(result, problems, summary));
    EXPECT_EQ("Ok", result);

    namespace M = KELM::Internal;
    w.postMessage(M::FwUpdateMessenger::info("before"));
    w.postMessage(M::FwUpdateMessenger::event(M::FwMsgId::VerifyStarted));
    w.postMessage(M::FwUpdateMessenger::info("problem"));
    w.postMessage(M::FwUpdateMessenger::event(M::FwMsgId::SummaryBegin));
    w.postMessage(M::FwUpdateMessenger::info("line"));
    w.postMessage(M::FwUpdateMessenger::packetProgress(1, 2));
    w.postMessage(M::FwUpdateMessenger::event(M::FwMsgId::BusyWaiting));
    w.postMessage(M::FwUpdateMessenger::event(M::FwMsgId::SummaryEnd));
    w.postMessage(M::FwUpdateMessenger::error(-412, "bad"));
    EXPECT_EQ(-412, w.verifyResult(result, problems, summary));
    EXPECT_EQ("bad", result);
    EXPECT_EQ("problem\n", problems);
    EXPECT_EQ("line\n" + M::FwUpdateMessenger::eventText(M::FwMsgId::BusyWaiting) + "\n", summary);

    // A second call finds no run left.
    EXPECT_EQ(FwErr::NoVerifyResult, w.verifyResult(result, problems, summary));
    EXPECT_EQ("Ok", result);
    EXPECT_EQ("", problems);
    EXPECT_EQ("", summary);
}

// Hands every message over and notes when "Verify finished" came.
class Listener : public KELM::IFwUpdateListener {
public:
    void onNewFwUpdMessage(const FwUpdateMessage& m) override {
        std::lock_guard<std::mutex> guard(mutex);
        if (m.type == 1 && m.id == 4) finished = true;
        changed.notify_all();
    }
    bool waitFinished() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [this] { return finished; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
};

TEST(VerifyResultTexts, NothingLeftAfterTheDeliveryThread) {
    Listener listener;
    VerifyRig v(Reader(50));
    ASSERT_TRUE(v.connected);
    ASSERT_EQ(0, v.module->startMessenger(&listener));
    ASSERT_EQ(0, v.module->startVerify(Files::get().path("fail")));
    EXPECT_EQ(FwErr::FirmwareMismatch, v.module->waitOnThread());
    ASSERT_TRUE(listener.waitFinished());
    std::string result = "x", problems = "x", summary = "x";
    EXPECT_EQ(FwErr::NoVerifyResult, v.module->verifyResult(result, problems, summary));
    EXPECT_EQ("Ok", result);
    EXPECT_EQ("", problems);
    v.module->stopMessenger();
}

// ---- verifyFile on the worker --------------------------------------------------------------

TEST(VerifyFile, NullWorker) { EXPECT_EQ(FwErr::NeverShouldHappen, FwUpdateThread::verifyFile(nullptr)); }

// Firmware-function data too short for the identifier count as missing.
// The reader answers its records padded: the checks see shorter data only
// from information cut after the read.
TEST(VerifyFile, ShortFirmwareFunctionDataIsMissing) {
    VerifyRig v(Reader(100).cpu(1, 7, 3, 256).fwIdentifier(0x0012));
    ASSERT_TRUE(v.connected);
    FwUpdateThread& w = *v.rig.worker;
    w.connector.type = FwUpdateThread::kTcp;
    w.updateFilePath = Files::get().path("fwid_type100_differs");
    ASSERT_EQ(0, w.readReaderInfo());
    ASSERT_EQ(0, w.loadFwUpdateFile(false));
    w.readerInfo.fwFunction.data.resize(10);
    EXPECT_EQ(FwErr::ReaderInfoMismatch, w.checkFileAgainstReader());
    const std::vector<FwUpdateMessage> m = v.rig.messages();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ("Reader info without FW function part", m.back().text);
}

// The information that the reader module and the worker keep may be that
// of the reader before: verification reads the reader connected now, even
// when every record it compares is at hand.
TEST(VerifyRun, ReadsTheReaderConnectedNow) {
    VerifyRig v(Reader(50).rfc(2, 0, 0));
    ASSERT_TRUE(v.connected);
    EXPECT_EQ(0, v.verify(Files::get().path("pass")).code);
    ASSERT_TRUE(v.rig.module.info().rfcFw.isRead);
    ASSERT_TRUE(v.rig.module.info().rdCfgInfo.isRead);
    v.rig.sim.updateState([](sim::ReaderState& s) { Reader(84).rfc(2, 0, 0).apply(s); });
    EXPECT_EQ(FwErr::FileNotForReaderType, v.verify(Files::get().path("pass")).code);
}

// verifyResult gives the last verification still queued, whichever of the
// two failed.
TEST(VerifyResultTexts, TheLastOfTwoVerificationsCounts) {
    for (const bool failedLast : {true, false}) {
        SCOPED_TRACE(failedLast ? "failed after passed" : "passed after failed");
        VerifyRig v(Reader(50).rfc(2, 0, 0));
        ASSERT_TRUE(v.connected);
        for (const char* file : failedLast ? std::vector<const char*>{"pass", "fail"}
                                           : std::vector<const char*>{"fail", "pass"}) {
            ASSERT_EQ(0, v.module->startVerify(Files::get().path(file)));
            v.module->waitOnThread();
        }
        std::string result, problems, summary;
        if (failedLast) {
            EXPECT_EQ(FwErr::FirmwareMismatch, v.module->verifyResult(result, problems, summary));
            EXPECT_EQ(failureText(FwErr::FirmwareMismatch), result);
            EXPECT_EQ("Device-ID mismatch: available 0x00000001(1), required 0x00000002(2)\n", problems);
        } else {
            EXPECT_EQ(0, v.module->verifyResult(result, problems, summary));
            EXPECT_EQ("Ok", result);
            EXPECT_EQ("", problems);
        }
        // One run's summary, not both.
        EXPECT_NE(std::string::npos, summary.find("Reader Type ......... "));
        EXPECT_EQ(summary.find("Reader Type ......... "), summary.rfind("Reader Type ......... "));
    }
}

// ---- names and reports ---------------------------------------------------------------------

TEST(VerifyNames, ControllerTypesAndPortMasks) {
    using KELM::Internal::ControllerType;
    EXPECT_EQ("Controller Type 5", ControllerType::toString(5));
    EXPECT_EQ("Controller Type 200", ControllerType::toString(200));
    EXPECT_EQ("Barcode Engine", ControllerType::toString(11));
    EXPECT_EQ("RS232,RS4XX,LAN,WLAN,USB,BTH", FwUpdateRequirement::portTypesToString(0x3F));
    EXPECT_EQ("", FwUpdateRequirement::portTypesToString(0));
    EXPECT_EQ("LAN,BTH", FwUpdateRequirement::portTypesToString(0xE4));
}

TEST(VerifyNames, Reports) {
    FwEngineRig rig;
    ASSERT_TRUE(rig.connectTcp());
    FwUpdateThread& w = *rig.worker;
    w.postCpuFlashSizeMismatch(4096, 8192);
    w.postCpuManufacturerIdMismatch(-1, 255);
    w.postUnsupportedReaderTypeForControllerType(77, 200);
    const std::vector<FwUpdateMessage> m = rig.messages();
    ASSERT_EQ(3u, m.size());
    EXPECT_EQ("CPU flash size mismatch: available 4096 KB, required 8192 KB", m[0].text);
    EXPECT_EQ("CPU manufacturer-ID mismatch: available -1, required 255", m[1].text);
    EXPECT_EQ("Update of controller type Controller Type 200\nfor reader type " + KELM::ReaderType::toString(77) +
                  " is not supported",
              m[2].text);
    for (const FwUpdateMessage& x : m) EXPECT_EQ(4, x.type);
}

}  // namespace
