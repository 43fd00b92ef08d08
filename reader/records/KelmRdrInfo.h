// What a reader reports about itself in answer to command 0x66: one public
// sub-record per information mode, each with its read flag and its report.
#ifndef KELM_RDR_INFO_H
#define KELM_RDR_INFO_H

#include <cstdint>
#include <string>
#include <vector>

#include "KelmCfgId.h"
#include "KelmNetAddr.h"
#include "kelmExport.h"

namespace KELM {

class KELM_API ReaderInfo {
public:
    // Sub-records of the firmware, decoder, function, driver, barcode, WLAN and
    // Bluetooth modes (0x00 to 0x0B, 0x15, 0x16), nested in ReaderInfo.
    //
    // Every member has its cleared value as default initializer, so that
    // assigning a default-constructed value clears a sub-record. A report of a
    // sub-record that was not read is empty. Reports that depend on the reader
    // model take the record reader type (readerAssembly * 256 + readerTypeLow).

    // Mode 0x00: firmware of the RF communication controller.
    struct KELM_API RfcFw {
        bool isRead = false;
        uint8_t swMajor = 0;
        uint8_t swMinor = 0;
        uint8_t swDev = 0;
        uint8_t hwRevision = 0;     // types 82 and 83: bits 0, 1, 4 describe the SAM sockets
        uint8_t readerTypeLow = 0;  // low byte of the reader type
        uint16_t trTypes = 0;       // supported transponder types (HF on the dual-frequency reader)
        uint32_t rxBufferSize = 0;
        uint32_t txBufferSize = 0;
        uint16_t uhfTrTypes = 0;
        uint8_t readerRevision = 0;
        uint8_t readerAssembly = 0;  // high byte of the reader type
        uint8_t extension = 0;       // stored without interpretation
        ConfigId configId = ConfigId(0);

        // swMajor.swMinor.swDev, each at least two digits.
        std::string versionToString() const;
        std::string toReport(uint32_t readerType) const;
    };

    // Mode 0x01: firmware of the application communication controller.
    struct KELM_API AccFw {
        bool isRead = false;
        uint8_t swMajor = 0;
        uint8_t swMinor = 0;
        uint8_t swDev = 0;
        uint8_t hwRevision = 0;
        uint8_t sw2Major = 0;
        uint8_t sw2Minor = 0;
        uint8_t sw2Dev = 0;

        // The second software version when second is true, else the first.
        std::string versionToString(bool second) const;
        std::string toReport() const;
    };

    // Mode 0x02: firmware of the USB controller.
    struct KELM_API UsbFw {
        bool isRead = false;
        uint8_t swMajor = 0;
        uint8_t swMinor = 0;
        uint8_t swDev = 0;
        uint8_t hwRevision = 0;

        std::string versionToString() const;
        std::string toReport() const;
    };

    // Mode 0x05: bootloader of the RF controller (swDev is always 0 once read).
    struct KELM_API BootFw {
        bool isRead = false;
        uint8_t swMajor = 0;
        uint8_t swMinor = 0;
        uint8_t swDev = 0;

        std::string versionToString() const;
        std::string toReport() const;
    };

    // Mode 0x06: keyboard controller.
    struct KELM_API KeyboardFw {
        bool isRead = false;
        uint16_t status = 0;  // bit 0 keyboard fitted, bit 8 controller error, bit 9 update mode
        uint8_t swMajor = 0;
        uint8_t swMinor = 0;
        uint32_t hwRevision = 0;

        // swMajor.swMinor.hwRevision; a revision of 2^31 or more makes the
        // version invalid ("-.-.-").
        std::string versionToString() const;
        std::string toReport() const;
    };

    // Mode 0x07: I/O unit of the desktop readers.
    struct KELM_API TavoioFw {
        bool isRead = false;
        uint8_t swMajor = 0;
        uint8_t swMinor = 0;
        uint8_t hwRevision = 0;
        uint8_t noOfInputs = 0;
        uint8_t noOfOutputs = 0;
        uint8_t noOfRelays = 0;
        uint8_t noOfSignalers = 0;

        // swMajor.swMinor.00
        std::string versionToString() const;
        std::string toReport() const;
    };

    // Mode 0x15: versions of the RF stack and of the ISO 7816 stack.
    struct KELM_API RfStackFw {
        bool isRead = false;
        uint8_t swMajor = 0;
        uint8_t swMinor = 0;
        uint8_t iso7816SwMajor = 0;
        uint8_t iso7816SwMinor = 0;

        std::string toReport() const;
    };

    // Mode 0x16: version of the UVQ stack.
    struct KELM_API UvqFw {
        bool isRead = false;
        uint8_t swMajor = 0;
        uint8_t swMinor = 0;

        std::string toReport() const;
    };

    // Mode 0x03: the RF decoder's bytes (at most 30) as the reader sent them,
    // interpreted by the report of the decoder family the reader type has. A
    // family report shows nothing for a value whose bytes were not received.
    struct KELM_API RfDecoder {
        bool isRead = false;
        std::vector<uint8_t> data;

        // The family report of readerType; empty for a type without one.
        std::string toReport(uint32_t readerType) const;
        std::string fpga_decoder(uint32_t readerType) const;
        std::string impinj_decoder() const;
        std::string nxp_asic_decoder() const;
        // Layout of an older decoder; its last line has no line feed.
        std::string nxp_old_decoder() const;
    };

    // Mode 0x04: the additional firmware functions' bytes (at most 30),
    // interpreted by the report of the reader family.
    struct KELM_API FwFunction {
        bool isRead = false;
        std::vector<uint8_t> data;

        // The family report of readerType (the default report for most types).
        std::string toReport(uint32_t readerType) const;
        std::string tavoFwFunctions() const;      // desktop readers
        std::string templateFwFunctions() const;  // types 61 and 77
        std::string je71FwFunctions() const;      // type 50
        std::string bvt990FwFunctions() const;    // type 94
        std::string defFwFunctions() const;
    };

    // Mode 0x08: transponder drivers built into a desktop reader's firmware, in
    // the reader's order, without the end mark 0xFF.
    struct KELM_API TavoTrDriver {
        bool isRead = false;
        std::vector<uint8_t> drivers;

        std::string toReport() const;
    };

    // Mode 0x0B: the barcode engine's bytes (at most 30). Generic layout: type,
    // 16-bit buffer size, length n and n characters of the software revision;
    // the 2D engine of early wearables sends four revision numbers instead.
    struct KELM_API BarcodeFw {
        bool isRead = false;
        std::vector<uint8_t> data;

        // The 2D-engine layout for type 140 with RF-controller firmware 1.01 or
        // older, else the generic layout.
        std::string toReport(uint32_t readerType, uint8_t rfcSwMajor, uint8_t rfcSwMinor) const;
        std::string bc2dNewland() const;
    };

    // Mode 0x09: the WLAN module's information (1 to 30 bytes once read).
    struct KELM_API WifiFw {
        bool isRead = false;
        std::vector<uint8_t> data;

        // The module report of readerType's module; empty for other types.
        std::string toReport(uint32_t readerType) const;
        std::string wifiRs9116() const;
        std::string wifiBluegiga() const;
    };

    // Mode 0x0A: the Bluetooth module's information (1 to 30 bytes once read).
    struct KELM_API Bluetooth {
        bool isRead = false;
        std::vector<uint8_t> data;

        // The module report of readerType's module; empty for other types.
        std::string toReport(uint32_t readerType) const;
        std::string btBluegiga() const;
    };

    // Sub-records of the hardware, SAM, CPU, configuration-page, network,
    // I/O, peripheral and device modes (0x10 to 0x12, 0x40 to 0x81), nested in
    // ReaderInfo. A default-constructed value is the cleared, not-read state.

    // Mode 0x10: hardware words, frequency range and port types.
    struct KELM_API HwInfo {
        bool isRead = false;
        uint16_t hwWord1 = 0;  // bit 0 is checked by firmware updates
        uint16_t hwWord2 = 0;
        uint16_t hwWord3 = 0;
        // Bits 0-1: 1 EU, 2 EU and FCC, 0 and 3 unnamed; bit 2: setting locked.
        uint8_t frequency = 0;
        // Bit 0 serial, 1 RS4xx, 2 LAN, 3 WLAN, 4 USB, 5 Bluetooth, 6 unnamed,
        // 7 discovery.
        uint8_t portTypes = 0;
        uint8_t reserved1 = 0;
        uint8_t functionMode = 0;  // reported for reader type 43 only
        uint8_t reserved2 = 0;
        uint8_t reserved3 = 0;  // only from a block with a 12th byte
        uint8_t reserved4 = 0;  // only from a block with a 13th byte

        // The frequency line only with showFrequency; empty while not read.
        std::string toReport(uint32_t readerType, bool showFrequency) const;
    };

    // Mode 0x11: one status byte per SAM slot, slot 1 first. Low nibble 1: a SAM
    // is inserted; high nibble: slot type (0 smartcard holder, 1 NXP, 2 Infineon).
    struct KELM_API SamInfo {
        bool isRead = false;
        std::vector<uint8_t> slots;

        std::string toReport() const;
    };

    // Mode 0x12: the CPU of the RF communication controller.
    struct KELM_API CpuInfo {
        bool isRead = false;
        uint8_t manufacturerId = 0;
        uint16_t chipTypeId = 0;
        uint8_t revisionCode = 0;
        uint32_t flashSize = 0;  // kB

        std::string toReport() const;
    };

    // Modes 0x40 (read) and 0x41 (write): configuration-page count and one
    // permission bit per page, most significant bit first: page p is bit
    // 0x80 >> (p % 8) of byte p / 8. The mask holds (pages + 7) / 8 bytes.
    struct KELM_API CfgInfo {
        bool isRead = false;  // parsed, or marked valid by the owner
        uint32_t noOfCfgPages = 0;
        std::vector<uint8_t> permissionMask;

        // Read or write wording.
        std::string toReport(bool forWrite) const;
        // False for a page beyond the mask.
        bool isPagePermitted(uint32_t page) const;
        // Stores n and makes the mask (n + 7) / 8 zero bytes; isRead unchanged.
        void setNoOfCfgPages(uint32_t n);
        // A page beyond the mask is ignored.
        void setPagePermitted(uint32_t page, bool permitted);
    };

    // Modes 0x50 to 0x53 (LAN) or 0x54 to 0x57 (WLAN): one network interface.
    // Each mode sets its own read flag; the interface counts as read when any
    // of the four is set.
    struct KELM_API LanParam {
        // Bit 0: IPv6 part reported, 1: IPv4 part reported, 2: IPv6 disabled,
        // 3: IPv4 disabled, 4: IPv6 from DHCP, 5: IPv4 from DHCP. Written by
        // every mode of the interface; the last one wins.
        uint8_t ipFlags = 0;
        bool isWifi = false;
        bool isMacRead = false;  // 0x50 / 0x54
        MacAddress macAddress;
        // LAN only (0x50): bit 0 auto-negotiation off, bit 1 full duplex,
        // bit 2 100 Mbit.
        uint8_t lanOptions = 0;
        bool isAddressRead = false;  // 0x51 / 0x55
        IpV4Address ipv4Address;
        IpV6Address ipv6Address;
        bool isNetmaskRead = false;  // 0x52 / 0x56
        IpV4Address ipv4Netmask;
        IpV6Address ipv6Netmask;
        bool isGatewayRead = false;  // 0x53 / 0x57
        IpV4Address ipv4Gateway;
        IpV6Address ipv6Gateway;

        std::string toReport() const;
    };

    // Mode 0x58: the reader's Bluetooth connection.
    struct KELM_API BluetoothConnection {
        bool isRead = false;
        uint8_t connectionFlags = 0;  // as reported, not interpreted
        uint8_t macAddress[6] = {0, 0, 0, 0, 0, 0};  // first byte first

        std::string toReport() const;
    };

    // Mode 0x60: numbers of digital inputs, outputs and relays.
    struct KELM_API IOCap {
        bool isRead = false;
        uint8_t noOfInputs = 0;
        uint8_t noOfOutputs = 0;
        uint8_t noOfRelays = 0;

        std::string toReport() const;
    };

    // One peripheral device on the reader's bus (an element of PeriphDev).
    struct KELM_API PeriphAddr {
        // 1 and 4 people counter, 2 external I/O board, 3 LED controller.
        uint8_t deviceType = 0;
        uint8_t busAddress = 0;
    };

    // Mode 0x61: the peripheral devices, in the order reported.
    struct KELM_API PeriphDev {
        bool isRead = false;
        std::vector<PeriphAddr> devices;

        std::string toReport() const;
    };

    // Modes 0x80 (identity, versions, drivers) and 0x81 (scanner id).
    struct KELM_API DeviceInfo {
        bool isRead = false;  // 0x80
        uint32_t deviceId = 0;
        uint32_t customerId = 0;
        uint16_t firmwareVersion = 0;
        uint16_t transponderDriver = 0;     // HF driver for reader type 62
        uint16_t firmwareFunctions = 0;     // HF functions for reader type 62; bit 8 ISO 18000-6-C for 94
        uint16_t uhfTransponderDriver = 0;  // reader type 62 only
        uint16_t uhfFirmwareFunctions = 0;  // reader type 62 only
        bool isScannerIdRead = false;       // 0x81
        std::string scannerId;              // at most 30 characters

        // The driver lines by reader type; empty while neither mode is read.
        std::string toReport(uint32_t readerType) const;
    };

    ReaderInfo();
    ~ReaderInfo();
    ReaderInfo(const ReaderInfo&);
    ReaderInfo& operator=(const ReaderInfo&);

    // Every sub-record back to its newly constructed state.
    void clear();
    // deviceInfo.deviceId once mode 0x80 was read, else 0.
    uint32_t deviceId() const;
    // deviceId() as eight upper-case hexadecimal digits.
    std::string deviceIdToHexString() const;
    // The report of the sub-record that mode selects; empty for a mode
    // without one.
    std::string getPartialReport(int mode) const;
    // The reports of every sub-record, each once, in mode order.
    std::string getReport() const;

    RfcFw rfcFw;                              // 0x00
    AccFw accFw;                              // 0x01
    UsbFw usbFw;                              // 0x02
    RfDecoder rfDecoder;                      // 0x03
    FwFunction fwFunction;                    // 0x04
    BootFw bootFw;                            // 0x05
    KeyboardFw keyboardFw;                    // 0x06
    TavoioFw tavoioFw;                        // 0x07
    TavoTrDriver tavoTrDriver;                // 0x08
    WifiFw wifiFw;                            // 0x09
    Bluetooth bluetooth;                      // 0x0A
    BarcodeFw barcodeFw;                      // 0x0B
    HwInfo hwInfo;                            // 0x10
    SamInfo samInfo;                          // 0x11
    CpuInfo cpuInfo;                          // 0x12
    RfStackFw rfStackFw;                      // 0x15
    UvqFw uvqFw;                              // 0x16
    CfgInfo rdCfgInfo;                        // 0x40: read permissions
    CfgInfo wrCfgInfo;                        // 0x41: write permissions
    LanParam lanParam;                        // 0x50 to 0x53: LAN interface
    LanParam wifiParam;                       // 0x54 to 0x57: WLAN interface
    BluetoothConnection bluetoothConnection;  // 0x58
    IOCap ioCap;                              // 0x60
    PeriphDev periphDev;                      // 0x61
    DeviceInfo deviceInfo;                    // 0x80, 0x81

private:
    // The record reader type: readerAssembly * 256 + readerTypeLow of rfcFw,
    // read or not.
    uint32_t readerType() const;
};

}  // namespace KELM

#endif
