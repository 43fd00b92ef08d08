// Access-ID maps of the wearable readers: WENDRA_COMP (type 140),
// WENDRA_COMP_XT (396) and WENDRA_COMP_SR (652). Besides the checks every
// model goes through, the maps are held against a fixture of what the memory
// layout of these readers states: key lists by page, the rows given in full,
// the bytes each page covers, the counts of field kinds and how the three
// maps relate. The fixture is written down here, apart from the layout files,
// so that a row placed wrongly in a layout shows up.
#include "mapsBarcodeKeys.h"
#include "mapsLayout.h"
#include "mapsWendraLeftOut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace mapstest;
using namespace wendra;

namespace {

// Columns: model, builder, rows, pages of the EEPROM image, page size, pages
// used, rows beyond the memory, rows across a page.
const ModelCase kWendra[] = {
    {"WENDRA_COMP", KELM::Internal::BuildAccessIdMap_WENDRA_COMP, 185, 144, 62,
     {0, 2, 4, 6, 8, 9, 14, 19, 20, 23, 24, 26, 27, 33, 42, 43, 44, 45, 46, 47, 48, 60, 97, 100, 104, 107, 110, 111,
      112, 118},
     0, 0},
    {"WENDRA_COMP_XT", KELM::Internal::BuildAccessIdMap_WENDRA_COMP_XT, 95, 144, 62,
     {0, 2, 4, 6, 19, 20, 23, 26, 27, 33, 42, 43, 44, 45, 46, 47, 48, 60, 97, 100, 104, 107, 110, 118}, 0, 0},
    {"WENDRA_COMP_SR", KELM::Internal::BuildAccessIdMap_WENDRA_COMP_SR, 138, 144, 62,
     {0, 2, 4, 6, 19, 20, 23, 26, 27, 33, 60, 97, 100, 104, 107, 110, 111, 112, 118}, 0, 0},
};

}  // namespace

// Runs the AccessMapModel checks, whose bodies stand in mapsTest.cpp, once for each row of
// kWendra. The image of these readers has 144 pages of 62 bytes, 8928 in all, and the highest page
// used is 118, which is why both closing columns are 0: a row placed beyond the memory or across a
// page end makes RowsLieInsideTheConfigurationMemory fail.
INSTANTIATE_TEST_SUITE_P(Wendra, AccessMapModel, ::testing::ValuesIn(kWendra), modelName);

namespace {

// ------------------------------------------------------------------ fixture

struct Telling {
    // Full parameter name, spelled exactly as in the map, since it is looked up with find.
    const char* key;
    // Expected access id, compared as text, so the padding counts too. After the leading "03 03"
    // come page, start byte, length in bytes, start bit and number of bits: "03 03 20 03 01 02 01"
    // is page 20, byte 3, one byte, one bit from bit 2.
    const char* id;
};

// Every key of each map, by page: by place for 140 and 396, by name for 652.
const std::vector<PageKeys> kCompKeys = withBarcodePages({
    {0, {
        "Device.ConfigLayoutID",
        "Device.ConfigVersion",
    }},
    {2, {
        "PowerManagement.AutoPowerOff",
        "PowerManagement.RfOffTime",
    }},
    {4, {
        "DigitalIO.Signaler.LED.Mode",
        "DigitalIO.Signaler.Buzzer.ActivationSources",
        "DigitalIO.Signaler.Vibrator.ActivationSources",
        "DigitalIO.Signaler.Buzzer.ActivationTime",
        "DigitalIO.Signaler.Vibrator.ActivationTime",
    }},
    {6, {
        "DigitalIO.Button.Left.Enable_PowerOff",
        "DigitalIO.Button.Left.Function",
        "DigitalIO.Button.Right.Enable_PowerOff",
        "DigitalIO.Button.Right.Function",
        "DigitalIO.Button.Trigger.Enable_UnlockTrigger",
        "DigitalIO.Button.Trigger.Function",
        "DigitalIO.Button.Right.TransferStringLength",
        "DigitalIO.Button.Right.TransferString",
        "DigitalIO.Button.Left.TransferStringLength",
        "DigitalIO.Button.Left.TransferString",
        "DigitalIO.Button.Trigger.TransferStringLength",
        "DigitalIO.Button.Trigger.TransferString",
    }},
    {8, {
        "AirInterface.TimeLimit",
        "AirInterface.ScanTime",
    }},
    {9, {
        "AirInterface.Antenna.UHF.No1.OutputPower",
        "AirInterface.Antenna.UHF.No1.RSSIFilter",
        "AirInterface.Region.UHF.Regulation",
    }},
    {14, {
        "Transponder.Miscellaneous.IdentifierInterpretationMode",
        "Transponder.Miscellaneous.TIDLength",
    }},
    {19, {
        "OperatingMode.Mode",
        "OperatingMode.AutoReadModes.Trigger.Mode",
        "OperatingMode.AutoReadModes.DataSource.Engine",
    }},
    {20, {
        "OperatingMode.AutoReadModes.DataSelector.Selector",
        "OperatingMode.AutoReadModes.DataSelector.ReaderID",
        "OperatingMode.AutoReadModes.DataSelector.InputEvents",
        "OperatingMode.AutoReadModes.DataSelector.IDD",
        "OperatingMode.AutoReadModes.DataSelector.DataTidMem",
        "OperatingMode.AutoReadModes.DataSelector.DataEpcMem",
        "OperatingMode.AutoReadModes.DataSelector.DataUserMem",
        "OperatingMode.AutoReadModes.DataSource.TidBank.FirstDataBlock",
        "OperatingMode.AutoReadModes.DataSource.TidBank.NoOfDataBlocks",
        "OperatingMode.AutoReadModes.DataSource.EpcBank.FirstDataBlock",
        "OperatingMode.AutoReadModes.DataSource.EpcBank.NoOfDataBlocks",
        "OperatingMode.AutoReadModes.DataSource.UserBank.FirstDataBlock",
        "OperatingMode.AutoReadModes.DataSource.UserBank.NoOfDataBlocks",
    }},
    {23, {
        "OperatingMode.AutoReadModes.DataBuffer.BatchMode",
    }},
    {24, {
        "OperatingMode.AutoReadModes.Filter.TransponderValidTime",
    }},
    {26, {
        "OperatingMode.NotificationMode.Interface",
        "OperatingMode.NotificationMode.Transmission.ResponseTimeout",
    }},
    {27, {
        "OperatingMode.ScanMode.Mode",
        "OperatingMode.ScanMode.Interface",
        "OperatingMode.ScanMode.DataSource.TidBank.FirstByte",
        "OperatingMode.ScanMode.DataSource.TidBank.NoOfBytes",
        "OperatingMode.ScanMode.DataSource.EpcBank.FirstByte",
        "OperatingMode.ScanMode.DataSource.EpcBank.NoOfBytes",
        "OperatingMode.ScanMode.DataSource.EpcBank.Format",
        "OperatingMode.ScanMode.DataSource.UserBank.FirstByte",
        "OperatingMode.ScanMode.DataSource.UserBank.NoOfBytes",
        "OperatingMode.ScanMode.DataSource.UserBank.Format",
        "OperatingMode.ScanMode.DataSource.IDD.Format",
        "OperatingMode.ScanMode.DataFormat.PrefixLength",
        "OperatingMode.ScanMode.DataFormat.Prefix",
        "OperatingMode.ScanMode.DataFormat.SeparationChar",
        "OperatingMode.ScanMode.DataFormat.UserSeparationChar",
        "OperatingMode.ScanMode.DataFormat.SuffixLength",
        "OperatingMode.ScanMode.DataFormat.Suffix",
    }},
    {33, {
        "HostInterface.Bluetooth.Classic.PIN",
        "HostInterface.Bluetooth.Classic.MasterMode",
        "HostInterface.Bluetooth.Classic.PairingMode",
        "HostInterface.Bluetooth.Classic.HID.AutoReconnect",
        "HostInterface.Bluetooth.Classic.HID.KeyStrokeDelay",
        "HostInterface.Bluetooth.Classic.DeviceName",
    }},
    {42, {
        "HostInterface.WLAN.FrequencyBand",
        "HostInterface.WLAN.Region",
        "HostInterface.WLAN.Hostname.Name",
    }},
    {43, {
        "HostInterface.WLAN.IPv4.Enable_DHCP",
        "HostInterface.WLAN.IPv4.IPAddress",
        "HostInterface.WLAN.IPv4.SubnetMask",
        "HostInterface.WLAN.IPv4.GatewayAddress",
        "HostInterface.WLAN.IPv4.DNS1",
        "HostInterface.WLAN.IPv4.DNS2",
    }},
    {44, {
        "HostInterface.WLAN.Security.ServiceSetIdentifier.SSID",
    }},
    {45, {
        "HostInterface.WLAN.IPv4.PortNumber",
        "HostInterface.WLAN.IPv4.Remote.IPAddress",
        "HostInterface.WLAN.IPv4.Remote.PortNumber",
        "HostInterface.WLAN.IPv4.Remote.ConnectionHoldTime",
    }},
    {46, {
        "HostInterface.WLAN.IPv4.Remote.Hostname",
    }},
    {47, {
        "HostInterface.WLAN.Security.WPA2.Key",
    }},
    {48, {
        "HostInterface.WLAN.Security.EAP.Method",
        "HostInterface.WLAN.Security.EAP.InnerMethod",
        "HostInterface.WLAN.Security.EAP.UserID",
        "HostInterface.WLAN.Security.EAP.UserPassword",
        "HostInterface.WLAN.Security.EAP.Enable_OKC",
    }},
    {60, {
        "Device.Identifier.ReaderID",
    }},
});
// Rows given in full.
const Telling kCompTelling[] = {
    {"AirInterface.Antenna.UHF.No1.OutputPower", "03 03 09 04 01 00 00"},
    {"Transponder.Miscellaneous.TIDLength", "03 03 14 13 01 00 00"},
    {"Device.ConfigLayoutID", "03 03 00 05 01 00 00"},
    {"Device.ConfigVersion", "03 03 00 12 02 00 00"},
    {"PowerManagement.RfOffTime", "03 03 02 03 01 00 00"},
    {"Device.Identifier.ReaderID", "03 03 60 00 31 00 00"},
    {"OperatingMode.AutoReadModes.Trigger.Mode", "03 03 19 04 01 00 02"},
    {"OperatingMode.AutoReadModes.DataSelector.Selector", "03 03 20 00 04 00 00"},
    {"OperatingMode.AutoReadModes.DataSelector.ReaderID", "03 03 20 00 01 03 01"},
    {"OperatingMode.AutoReadModes.DataSelector.IDD", "03 03 20 03 01 02 01"},
    {"OperatingMode.AutoReadModes.DataBuffer.BatchMode", "03 03 23 04 01 04 03"},
    {"OperatingMode.ScanMode.DataFormat.Prefix", "03 03 27 26 16 00 00"},
    {"HostInterface.Bluetooth.Classic.DeviceName", "03 03 33 30 32 00 00"},
    {"HostInterface.WLAN.Hostname.Name", "03 03 42 31 31 00 00"},
    {"HostInterface.WLAN.Security.ServiceSetIdentifier.SSID", "03 03 44 00 33 00 00"},
    {"HostInterface.WLAN.IPv4.Remote.Hostname", "03 03 46 00 62 00 00"},
    {"HostInterface.WLAN.Security.WPA2.Key", "03 03 47 00 62 00 00"},
    {"HostInterface.WLAN.Security.EAP.UserPassword", "03 03 48 19 17 00 00"},
    {"HostInterface.WLAN.Security.EAP.Enable_OKC", "03 03 48 61 01 00 01"},
    {"Barcode.ScanTime", "03 03 97 00 01 00 00"},
    {"Barcode.Aiming", "03 03 100 00 01 00 02"},
    {"Barcode.Light", "03 03 100 00 01 02 02"},
    {"Barcode.Type1D.Code_128.Enable", "03 03 104 00 01 02 01"},
    {"Barcode.Type1D.GS1_DataBar.Enable", "03 03 104 03 01 07 01"},
    {"Barcode.Type1D.Code_11.CheckDigitVerification", "03 03 111 40 01 00 03"},
    {"Barcode.Type2D.Chinese_Sensible_Code.SingleTwin", "03 03 118 32 01 00 02"},
};
// The order inside a page matters here: KeysInPlaceOrderFollowTheList sorts the mapped keys by
// start byte and bit and expects this sequence back. Left-out names are listed too, on the page
// they belong to, so the list has 112 names, 95 for rows of the map and 17 left out. A new key
// needs a matching change in kXtKinds, and in kXtBytes if it covers new bytes.
const PageKeys kXtKeys[] = {
    {0, {
        "Device.ConfigLayoutID",
        "Device.ConfigVersion",
    }},
    {2, {
        "PowerManagement.AutoPowerOff",
    }},
    {4, {
        "DigitalIO.Signaler.LED.Mode",
        "DigitalIO.Signaler.Buzzer.ActivationSources",
        "DigitalIO.Signaler.Vibrator.ActivationSources",
        "DigitalIO.Signaler.Buzzer.ActivationTime",
        "DigitalIO.Signaler.Vibrator.ActivationTime",
    }},
    {6, {
        "DigitalIO.Button.Left.Enable_PowerOff",
        "DigitalIO.Button.Left.Function",
        "DigitalIO.Button.Right.Enable_PowerOff",
        "DigitalIO.Button.Right.Function",
        "DigitalIO.Button.Trigger.Enable_UnlockTrigger",
        "DigitalIO.Button.Trigger.Function",
        "DigitalIO.Button.Right.TransferStringLength",
        "DigitalIO.Button.Right.TransferString",
        "DigitalIO.Button.Left.TransferStringLength",
        "DigitalIO.Button.Left.TransferString",
        "DigitalIO.Button.Trigger.TransferStringLength",
        "DigitalIO.Button.Trigger.TransferString",
    }},
    {19, {
        "OperatingMode.Mode",
        "OperatingMode.AutoReadModes.Trigger.Mode",
    }},
    {20, {
        "OperatingMode.AutoReadModes.DataSelector.Selector",
        "OperatingMode.AutoReadModes.DataSelector.ReaderID",
        "OperatingMode.AutoReadModes.DataSelector.InputEvents",
        "OperatingMode.AutoReadModes.DataSelector.IDD",
    }},
    {23, {
        "OperatingMode.AutoReadModes.DataBuffer.BatchMode",
    }},
    {26, {
        "OperatingMode.NotificationMode.Interface",
        "OperatingMode.NotificationMode.Transmission.ResponseTimeout",
    }},
    {27, {
        "OperatingMode.ScanMode.Interface",
        "OperatingMode.ScanMode.DataFormat.PrefixLength",
        "OperatingMode.ScanMode.DataFormat.Prefix",
        "OperatingMode.ScanMode.DataFormat.SeparationChar",
        "OperatingMode.ScanMode.DataFormat.UserSeparationChar",
        "OperatingMode.ScanMode.DataFormat.SuffixLength",
        "OperatingMode.ScanMode.DataFormat.Suffix",
    }},
    {33, {
        "HostInterface.Bluetooth.Classic.PIN",
        "HostInterface.Bluetooth.Classic.MasterMode",
        "HostInterface.Bluetooth.Classic.PairingMode",
        "HostInterface.Bluetooth.Classic.HID.AutoReconnect",
        "HostInterface.Bluetooth.Classic.HID.KeyStrokeDelay",
        "HostInterface.Bluetooth.Classic.DeviceName",
    }},
    {42, {
        "HostInterface.WLAN.FrequencyBand",
        "HostInterface.WLAN.Region",
        "HostInterface.WLAN.Hostname.Name",
    }},
    {43, {
        "HostInterface.WLAN.IPv4.Enable_DHCP",
        "HostInterface.WLAN.IPv4.IPAddress",
        "HostInterface.WLAN.IPv4.SubnetMask",
        "HostInterface.WLAN.IPv4.GatewayAddress",
        "HostInterface.WLAN.IPv4.DNS1",
        "HostInterface.WLAN.IPv4.DNS2",
    }},
    {44, {
        "HostInterface.WLAN.Security.ServiceSetIdentifier.SSID",
    }},
    {45, {
        "HostInterface.WLAN.IPv4.PortNumber",
        "HostInterface.WLAN.IPv4.Remote.IPAddress",
        "HostInterface.WLAN.IPv4.Remote.PortNumber",
        "HostInterface.WLAN.IPv4.Remote.ConnectionHoldTime",
    }},
    {46, {
        "HostInterface.WLAN.IPv4.Remote.Hostname",
    }},
    {47, {
        "HostInterface.WLAN.Security.WPA2.Key",
    }},
    {48, {
        "HostInterface.WLAN.Security.EAP.Method",
        "HostInterface.WLAN.Security.EAP.InnerMethod",
        "HostInterface.WLAN.Security.EAP.UserID",
        "HostInterface.WLAN.Security.EAP.UserPassword",
        "HostInterface.WLAN.Security.EAP.Enable_OKC",
    }},
    {60, {
        "Device.Identifier.ReaderID",
    }},
    {97, {
        "Barcode.ScanTime",
    }},
    {100, {
        "Barcode.PicklistMode",
        "Barcode.MirroredImage",
        "Barcode.DisplayMode",
        "Barcode.TransmitCodeIDCharacter",
    }},
    {104, {
        "Barcode.Type1D.EAN_13.Enable",
        "Barcode.Type1D.EAN_8.Enable",
        "Barcode.Type1D.UPC_E1.Enable",
        "Barcode.Type1D.UPC_E.Enable",
        "Barcode.Type1D.UPC_A.Enable",
        "Barcode.Type1D.Code_128.Enable",
        "Barcode.Type1D.GS1_128.Enable",
        "Barcode.Type1D.ISBT_128.Enable",
        "Barcode.Type1D.Code_93.Enable",
        "Barcode.Type1D.Code_39.Enable",
        "Barcode.Type1D.Interleaved_2of5.Enable",
        "Barcode.Type1D.Inverse",
        "Barcode.Type1D.Code_128.Length1",
        "Barcode.Type1D.Code_128.Length2",
        "Barcode.Type1D.Code_39.Length1",
        "Barcode.Type1D.Code_39.Length2",
        "Barcode.Type1D.Code_93.Length1",
        "Barcode.Type1D.Code_93.Length2",
        "Barcode.Type1D.Interleaved_2of5.Length1",
        "Barcode.Type1D.Interleaved_2of5.Length2",
    }},
    {107, {
        "Barcode.Type2D.PDF417.Enable",
        "Barcode.Type2D.QR_Code.Enable",
        "Barcode.Type2D.Aztec.Enable",
        "Barcode.Type2D.DataMatrix.Enable",
        "Barcode.Type2D.DotCode.Enable",
    }},
    {110, {
        "Barcode.Type1D.EAN_8.TransmitCheckDigit",
        "Barcode.Type1D.EAN_13.TransmitCheckDigit",
        "Barcode.Type1D.UPC_A.TransmitCheckDigit",
        "Barcode.Type1D.UPC_E.TransmitCheckDigit",
        "Barcode.Type1D.UPC_E1.TransmitCheckDigit",
        "Barcode.Type1D.UPC.ReducedQuietZone",
        "Barcode.Type1D.Code_128.ReducedQuietZone",
        "Barcode.Type1D.Code_39.CheckDigitVerification",
        "Barcode.Type1D.Code_39.TransmitCheckDigit",
        "Barcode.Type1D.Code_39.ReducedQuietZone",
        "Barcode.Type1D.Interleaved_2of5.CheckDigitVerification",
        "Barcode.Type1D.Interleaved_2of5.TransmitCheckDigit",
        "Barcode.Type1D.Interleaved_2of5.ReducedQuietZone",
    }},
    {118, {
        "Barcode.Type2D.Aztec.Inverse",
        "Barcode.Type2D.DataMatrix.Inverse",
        "Barcode.Type2D.DotCode.Inverse",
        "Barcode.Type2D.DotCode.Mirrored",
        "Barcode.Type2D.DotCode.Prioritize",
    }},
};
// Rows for 396 have a list of their own and are not joined with kBarcodeTelling, because several
// barcode keys sit elsewhere on this model. Byte 0 of page 104, for example, starts with the
// EAN_13 enable bit at bit 0, and the EAN_13 check digit flag is bit 1 of byte 0 on page 110.
const Telling kXtTelling[] = {
    {"Barcode.DisplayMode", "03 03 100 02 01 00 02"},
    {"PowerManagement.AutoPowerOff", "03 03 02 01 02 00 00"},
    {"Device.ConfigLayoutID", "03 03 00 05 01 00 00"},
    {"Device.ConfigVersion", "03 03 00 12 02 00 00"},
    {"Device.Identifier.ReaderID", "03 03 60 00 31 00 00"},
    {"DigitalIO.Button.Trigger.TransferString", "03 03 06 46 16 00 00"},
    {"OperatingMode.Mode", "03 03 19 00 01 00 00"},
    {"OperatingMode.AutoReadModes.Trigger.Mode", "03 03 19 04 01 00 02"},
    {"OperatingMode.AutoReadModes.DataSelector.Selector", "03 03 20 00 04 00 00"},
    {"OperatingMode.AutoReadModes.DataSelector.ReaderID", "03 03 20 00 01 03 01"},
    {"OperatingMode.AutoReadModes.DataBuffer.BatchMode", "03 03 23 04 01 04 03"},
    {"HostInterface.Bluetooth.Classic.PIN", "03 03 33 06 16 00 00"},
    {"HostInterface.Bluetooth.Classic.DeviceName", "03 03 33 30 32 00 00"},
    {"HostInterface.WLAN.Hostname.Name", "03 03 42 31 31 00 00"},
    {"HostInterface.WLAN.Security.ServiceSetIdentifier.SSID", "03 03 44 00 33 00 00"},
    {"HostInterface.WLAN.IPv4.Remote.Hostname", "03 03 46 00 62 00 00"},
    {"HostInterface.WLAN.Security.WPA2.Key", "03 03 47 00 62 00 00"},
    {"HostInterface.WLAN.Security.EAP.UserPassword", "03 03 48 19 17 00 00"},
    {"HostInterface.WLAN.Security.EAP.Enable_OKC", "03 03 48 61 01 00 01"},
    {"Barcode.ScanTime", "03 03 97 00 01 00 00"},
    {"Barcode.Type1D.EAN_13.Enable", "03 03 104 00 01 00 01"},
    {"Barcode.Type1D.EAN_13.TransmitCheckDigit", "03 03 110 00 01 01 01"},
    {"Barcode.Type1D.Interleaved_2of5.CheckDigitVerification", "03 03 110 32 01 00 02"},
    {"Barcode.Type2D.DotCode.Mirrored", "03 03 118 02 01 02 02"},
};
// Sorted by name within a page, so this list says nothing about position and is kept out of the
// place-order test; the other tests compare it as sets. It has 163 names, 138 for rows of the map
// and 25 left out. Each name must also be in kCompKeys, or SrRowsAreCompRowsLessItsFiftyKeys
// fails.
const PageKeys kSrKeys[] = {
    {0, {
        "Device.ConfigLayoutID",
        "Device.ConfigVersion",
    }},
    {2, {
        "PowerManagement.AutoPowerOff",
    }},
    {4, {
        "DigitalIO.Signaler.Buzzer.ActivationSources",
        "DigitalIO.Signaler.Buzzer.ActivationTime",
        "DigitalIO.Signaler.LED.Mode",
        "DigitalIO.Signaler.Vibrator.ActivationSources",
        "DigitalIO.Signaler.Vibrator.ActivationTime",
    }},
    {6, {
        "DigitalIO.Button.Left.Enable_PowerOff",
        "DigitalIO.Button.Left.Function",
        "DigitalIO.Button.Left.TransferString",
        "DigitalIO.Button.Left.TransferStringLength",
        "DigitalIO.Button.Right.Enable_PowerOff",
        "DigitalIO.Button.Right.Function",
        "DigitalIO.Button.Right.TransferString",
        "DigitalIO.Button.Right.TransferStringLength",
        "DigitalIO.Button.Trigger.Enable_UnlockTrigger",
        "DigitalIO.Button.Trigger.Function",
        "DigitalIO.Button.Trigger.TransferString",
        "DigitalIO.Button.Trigger.TransferStringLength",
    }},
    {19, {
        "OperatingMode.AutoReadModes.Trigger.Mode",
        "OperatingMode.Mode",
    }},
    {20, {
        "OperatingMode.AutoReadModes.DataSelector.IDD",
        "OperatingMode.AutoReadModes.DataSelector.InputEvents",
        "OperatingMode.AutoReadModes.DataSelector.ReaderID",
        "OperatingMode.AutoReadModes.DataSelector.Selector",
    }},
    {23, {
        "OperatingMode.AutoReadModes.DataBuffer.BatchMode",
    }},
    {26, {
        "OperatingMode.NotificationMode.Interface",
        "OperatingMode.NotificationMode.Transmission.ResponseTimeout",
    }},
    {27, {
        "OperatingMode.ScanMode.DataFormat.Prefix",
        "OperatingMode.ScanMode.DataFormat.PrefixLength",
        "OperatingMode.ScanMode.DataFormat.SeparationChar",
        "OperatingMode.ScanMode.DataFormat.Suffix",
        "OperatingMode.ScanMode.DataFormat.SuffixLength",
        "OperatingMode.ScanMode.DataFormat.UserSeparationChar",
        "OperatingMode.ScanMode.Interface",
    }},
    {33, {
        "HostInterface.Bluetooth.Classic.DeviceName",
        "HostInterface.Bluetooth.Classic.HID.AutoReconnect",
        "HostInterface.Bluetooth.Classic.HID.KeyStrokeDelay",
        "HostInterface.Bluetooth.Classic.MasterMode",
        "HostInterface.Bluetooth.Classic.PIN",
        "HostInterface.Bluetooth.Classic.PairingMode",
    }},
    {60, {
        "Device.Identifier.ReaderID",
    }},
    {97, {
        "Barcode.ScanTime",
    }},
    {100, {
        "Barcode.Aiming",
        "Barcode.Light",
        "Barcode.Sensitivity.Threshold",
        "Barcode.VideoReverse",
    }},
    {104, {
        "Barcode.Type1D.AIM_128.Enable",
        "Barcode.Type1D.AIM_128.MaxMessageLength",
        "Barcode.Type1D.AIM_128.MinMessageLength",
        "Barcode.Type1D.Codabar.Enable",
        "Barcode.Type1D.Codabar.MaxMessageLength",
        "Barcode.Type1D.Codabar.MinMessageLength",
        "Barcode.Type1D.Code_11.Enable",
        "Barcode.Type1D.Code_11.MaxMessageLength",
        "Barcode.Type1D.Code_11.MinMessageLength",
        "Barcode.Type1D.Code_128.Enable",
        "Barcode.Type1D.Code_128.MaxMessageLength",
        "Barcode.Type1D.Code_128.MinMessageLength",
        "Barcode.Type1D.Code_39.Enable",
        "Barcode.Type1D.Code_39.MaxMessageLength",
        "Barcode.Type1D.Code_39.MinMessageLength",
        "Barcode.Type1D.Code_93.Enable",
        "Barcode.Type1D.Code_93.MaxMessageLength",
        "Barcode.Type1D.Code_93.MinMessageLength",
        "Barcode.Type1D.EAN_13.Enable",
        "Barcode.Type1D.EAN_8.Enable",
        "Barcode.Type1D.GS1_DataBar.Enable",
        "Barcode.Type1D.ISBN.Enable",
        "Barcode.Type1D.ISSN.Enable",
        "Barcode.Type1D.ITF_14.Enable",
        "Barcode.Type1D.ITF_6.Enable",
        "Barcode.Type1D.Industrial_25.Enable",
        "Barcode.Type1D.Industrial_25.MaxMessageLength",
        "Barcode.Type1D.Industrial_25.MinMessageLength",
        "Barcode.Type1D.Interleaved_2of5.Enable",
        "Barcode.Type1D.Interleaved_2of5.MaxMessageLength",
        "Barcode.Type1D.Interleaved_2of5.MinMessageLength",
        "Barcode.Type1D.MSI_Plessey.Enable",
        "Barcode.Type1D.MSI_Plessey.MaxMessageLength",
        "Barcode.Type1D.MSI_Plessey.MinMessageLength",
        "Barcode.Type1D.Matrix_25.Enable",
        "Barcode.Type1D.Matrix_25.MaxMessageLength",
        "Barcode.Type1D.Matrix_25.MinMessageLength",
        "Barcode.Type1D.Plessey.Enable",
        "Barcode.Type1D.Plessey.MaxMessageLength",
        "Barcode.Type1D.Plessey.MinMessageLength",
        "Barcode.Type1D.Standard_25.Enable",
        "Barcode.Type1D.Standard_25.MaxMessageLength",
        "Barcode.Type1D.Standard_25.MinMessageLength",
        "Barcode.Type1D.UCC_EAN_128.Enable",
        "Barcode.Type1D.UCC_EAN_128.MaxMessageLength",
        "Barcode.Type1D.UCC_EAN_128.MinMessageLength",
        "Barcode.Type1D.UPC_A.Enable",
        "Barcode.Type1D.UPC_E.Enable",
    }},
    {107, {
        "Barcode.Type2D.Chinese_Sensible_Code.Enable",
        "Barcode.Type2D.Chinese_Sensible_Code.MaxMessageLength",
        "Barcode.Type2D.Chinese_Sensible_Code.MinMessageLength",
        "Barcode.Type2D.DataMatrix.Enable",
        "Barcode.Type2D.DataMatrix.MaxMessageLength",
        "Barcode.Type2D.DataMatrix.MinMessageLength",
        "Barcode.Type2D.PDF417.Enable",
        "Barcode.Type2D.PDF417.MaxMessageLength",
        "Barcode.Type2D.PDF417.MinMessageLength",
        "Barcode.Type2D.QR_Code.Enable",
        "Barcode.Type2D.QR_Code.MaxMessageLength",
        "Barcode.Type2D.QR_Code.MinMessageLength",
    }},
    {110, {
        "Barcode.Type1D.EAN_13.AddOnCodeRequired",
        "Barcode.Type1D.EAN_13.Enable2BitsAddendaCode",
        "Barcode.Type1D.EAN_13.Enable5BitsAddendaCode",
        "Barcode.Type1D.EAN_13.TransmitCheckDigit",
        "Barcode.Type1D.EAN_8.AddOnCodeRequired",
        "Barcode.Type1D.EAN_8.Enable2BitsExpandCharacters",
        "Barcode.Type1D.EAN_8.Enable5BitsExpandCharacters",
        "Barcode.Type1D.EAN_8.ExpandToEAN_13",
        "Barcode.Type1D.EAN_8.TransmitCheckDigit",
        "Barcode.Type1D.ISBN.AddOnCodeRequired",
        "Barcode.Type1D.ISBN.Enable2BitsAddendaCode",
        "Barcode.Type1D.ISBN.Enable5BitsAddendaCode",
        "Barcode.Type1D.ISBN.Format",
        "Barcode.Type1D.Interleaved_2of5.TransmitCheckDigit",
        "Barcode.Type1D.Interleaved_2of5.TransmitCheckDigit_ITF_14",
        "Barcode.Type1D.Interleaved_2of5.TransmitCheckDigit_ITF_6",
        "Barcode.Type1D.UPC_A.AddOnCodeRequired",
        "Barcode.Type1D.UPC_A.Enable2BitsAddendaCode",
        "Barcode.Type1D.UPC_A.Enable5BitsAddendaCode",
        "Barcode.Type1D.UPC_A.TransmitCheckDigit",
        "Barcode.Type1D.UPC_A.TransmitPrecursor",
        "Barcode.Type1D.UPC_E.AddOnCodeRequired",
        "Barcode.Type1D.UPC_E.Enable2BitsAddendaCode",
        "Barcode.Type1D.UPC_E.Enable5BitsAddendaCode",
        "Barcode.Type1D.UPC_E.ExpandToUPC_A",
        "Barcode.Type1D.UPC_E.TransmitCheckDigit",
        "Barcode.Type1D.UPC_E.TransmitPrecursor",
    }},
    {111, {
        "Barcode.Type1D.Codabar.Letter",
        "Barcode.Type1D.Codabar.StartStopCharacters",
        "Barcode.Type1D.Codabar.TransmitCheckDigit",
        "Barcode.Type1D.Codabar.TransmitStartStopCharacters",
        "Barcode.Type1D.Code_11.CheckDigitVerification",
        "Barcode.Type1D.Code_11.TransmitCheckDigit",
        "Barcode.Type1D.Code_39.ASCIIDecode",
        "Barcode.Type1D.Code_39.ConvertCode39ToCode32",
        "Barcode.Type1D.Code_39.TransmitCheckDigit",
        "Barcode.Type1D.Code_39.TransmitCode32Prefix",
        "Barcode.Type1D.Code_39.TransmitStartStopCharacters",
        "Barcode.Type1D.GS1_DataBar.TransmitApplicationID",
        "Barcode.Type1D.Industrial_25.TransmitCheckDigit",
        "Barcode.Type1D.Matrix_25.TransmitCheckDigit",
    }},
    {112, {
        "Barcode.Type1D.Code_93.TransmitCheckDigit",
        "Barcode.Type1D.MSI_Plessey.CheckDigitVerification",
        "Barcode.Type1D.MSI_Plessey.TransmitCheckDigit",
        "Barcode.Type1D.Plessey.TransmitCheckDigit",
        "Barcode.Type1D.Standard_25.TransmitCheckDigit",
    }},
    {118, {
        "Barcode.Type2D.Chinese_Sensible_Code.SingleTwin",
        "Barcode.Type2D.DataMatrix.CharacterEncoding",
        "Barcode.Type2D.DataMatrix.DisableRectangularSymbols",
        "Barcode.Type2D.DataMatrix.MirrorImages",
        "Barcode.Type2D.DataMatrix.SingleTwin",
        "Barcode.Type2D.PDF417.CharacterEncoding",
        "Barcode.Type2D.PDF417.SingleTwin",
        "Barcode.Type2D.QR_Code.CharacterEncoding",
        "Barcode.Type2D.QR_Code.SingleTwin",
    }},
};
// Joined with kBarcodeTelling in models(). Some barcode rows, such as Barcode.ScanTime, are in
// both lists; they are merely looked up twice, but a changed id has to be changed in both places
// or one of the two checks fails.
const Telling kSrTelling[] = {
    {"Barcode.Aiming", "03 03 100 00 01 00 02"},
    {"Barcode.Light", "03 03 100 00 01 02 02"},
    {"Barcode.ScanTime", "03 03 97 00 01 00 00"},
    {"Barcode.Type1D.Code_128.Enable", "03 03 104 00 01 02 01"},
    {"Barcode.Type1D.GS1_DataBar.Enable", "03 03 104 03 01 07 01"},
    {"Barcode.Type1D.Code_11.CheckDigitVerification", "03 03 111 40 01 00 03"},
    {"Barcode.Type2D.QR_Code.MaxMessageLength", "03 03 107 16 02 00 00"},
    {"Barcode.Type2D.Chinese_Sensible_Code.SingleTwin", "03 03 118 32 01 00 02"},
    {"Device.ConfigLayoutID", "03 03 00 05 01 00 00"},
    {"Device.ConfigVersion", "03 03 00 12 02 00 00"},
    {"Device.Identifier.ReaderID", "03 03 60 00 31 00 00"},
    {"DigitalIO.Signaler.LED.Mode", "03 03 04 00 01 00 00"},
    {"DigitalIO.Button.Left.Enable_PowerOff", "03 03 06 00 01 00 01"},
    {"DigitalIO.Button.Trigger.TransferString", "03 03 06 46 16 00 00"},
    {"HostInterface.Bluetooth.Classic.DeviceName", "03 03 33 30 32 00 00"},
    {"HostInterface.Bluetooth.Classic.PIN", "03 03 33 06 16 00 00"},
    {"OperatingMode.Mode", "03 03 19 00 01 00 00"},
    {"OperatingMode.AutoReadModes.DataSelector.Selector", "03 03 20 00 04 00 00"},
    {"OperatingMode.AutoReadModes.DataSelector.ReaderID", "03 03 20 00 01 03 01"},
    {"OperatingMode.AutoReadModes.DataBuffer.BatchMode", "03 03 23 04 01 04 03"},
    {"OperatingMode.ScanMode.DataFormat.Prefix", "03 03 27 26 16 00 00"},
    {"PowerManagement.AutoPowerOff", "03 03 02 01 02 00 00"},
};
// Barcode rows that 140 and 652 have in common, so one list serves both models. Some fields share
// a byte without sharing bits: on page 110 byte 49, TransmitCheckDigit takes bits 0-1 and
// TransmitCheckDigit_ITF_6 takes bit 3.
const Telling kBarcodeTelling[] = {
    {"Barcode.ScanTime", "03 03 97 00 01 00 00"},
    {"Barcode.Aiming", "03 03 100 00 01 00 02"},
    {"Barcode.Light", "03 03 100 00 01 02 02"},
    {"Barcode.Sensitivity.Threshold", "03 03 100 11 01 00 00"},
    {"Barcode.VideoReverse", "03 03 100 12 01 00 00"},
    {"Barcode.Type1D.Code_128.Enable", "03 03 104 00 01 02 01"},
    {"Barcode.Type1D.GS1_DataBar.Enable", "03 03 104 03 01 07 01"},
    {"Barcode.Type1D.Code_128.MinMessageLength", "03 03 104 10 01 00 00"},
    {"Barcode.Type1D.MSI_Plessey.MaxMessageLength", "03 03 104 35 01 00 00"},
    {"Barcode.Type2D.PDF417.MinMessageLength", "03 03 107 10 02 00 00"},
    {"Barcode.Type2D.Chinese_Sensible_Code.MaxMessageLength", "03 03 107 32 02 00 00"},
    {"Barcode.Type1D.EAN_8.ExpandToEAN_13", "03 03 110 08 01 00 01"},
    {"Barcode.Type1D.Interleaved_2of5.TransmitCheckDigit", "03 03 110 49 01 00 02"},
    {"Barcode.Type1D.Interleaved_2of5.TransmitCheckDigit_ITF_6", "03 03 110 49 01 03 01"},
    {"Barcode.Type1D.Matrix_25.TransmitCheckDigit", "03 03 111 00 01 00 02"},
    {"Barcode.Type1D.Code_11.CheckDigitVerification", "03 03 111 40 01 00 03"},
    {"Barcode.Type1D.Industrial_25.TransmitCheckDigit", "03 03 111 48 01 00 02"},
    {"Barcode.Type1D.Code_93.TransmitCheckDigit", "03 03 112 24 01 00 02"},
    {"Barcode.Type2D.PDF417.SingleTwin", "03 03 118 00 01 00 02"},
    {"Barcode.Type2D.Chinese_Sensible_Code.SingleTwin", "03 03 118 32 01 00 02"},
};

// Bytes covered (140) or used (396) per page.
const std::map<unsigned, const char*> kCompBytes = {
    {0, "5, 12-13"}, {2, "1-3"}, {4, "0, 20-21, 46-47"}, {6, "0-5, 11-61"}, {8, "0-3"}, {9, "4-5, 32"},
    {14, "12-13"}, {19, "0, 4, 44-45"}, {20, "0-3, 32-43"}, {23, "4"}, {24, "0-1"}, {26, "1, 3"},
    {27, "0-1, 5-7, 10-13, 15-18, 23, 25-60"}, {33, "6-21, 23-24, 28-61"}, {42, "16-17, 31-61"},
    {43, "0, 3-22"}, {44, "0-32"}, {45, "10-11, 14-20"}, {46, "0-61"}, {47, "0-61"}, {48, "0-35, 61"},
    {60, "0-30"}, {97, "0"}, {100, "0, 11-12"}, {104, "0-3, 10-35"}, {107, "0, 10-17, 22-25, 30-33"},
    {110, "8-9, 16, 24, 32-33, 40-41, 49"}, {111, "0, 8, 10, 16-17, 24, 40, 48"}, {112, "0, 8, 16, 24"},
    {118, "0, 4, 8, 11, 24, 26, 28, 31-32"},
};
// Ranges are inclusive and are read by parseBytes. Page 48 shows how they come about: UserPassword
// starts at byte 19 and is 17 bytes long, so it ends at 19 + 17 - 1 = 35, the end of "0-35", and
// Enable_OKC stands alone at byte 61. Bytes of left-out fields are included, as with 14-20 on page
// 45, so a page's rows may cover fewer bytes than its text states.
const std::map<unsigned, const char*> kXtBytes = {
    {0, "5, 12-13"}, {2, "1-2"}, {4, "0, 20-21, 46-47"}, {6, "0-5, 11-61"}, {19, "0, 4"}, {20, "0-3"},
    {23, "4"}, {26, "1, 3"}, {27, "1, 25-60"}, {33, "6-21, 23-24, 28-61"}, {42, "16-17, 31-61"},
    {43, "0, 3-22"}, {44, "0-32"}, {45, "10-11, 14-20"}, {46, "0-61"}, {47, "0-61"}, {48, "0-35, 61"},
    {60, "0-30"}, {97, "0"}, {100, "0-2, 10"}, {104, "0-2, 4, 10-17"}, {107, "0"},
    {110, "0-1, 16, 24-25, 32-33"}, {118, "0-2"},
};

// Counts of field kinds: {bits, 0} for a bit field, {0, bytes} for a byte field.
using Kind = std::pair<unsigned, unsigned>;
// The counts include the left-out fields: they add up to 213, which is 185 rows plus 28 left-out
// names. KindsStayWithinTheirCounts relies on that sum, so moving a name from the left-out list
// into the map leaves these numbers as they are.
const std::map<Kind, std::size_t> kCompKinds = {
    {{1, 0}, 78}, {{2, 0}, 16}, {{3, 0}, 2}, {{0, 1}, 70}, {{0, 2}, 26}, {{0, 4}, 7}, {{0, 16}, 6},
    {{0, 17}, 2}, {{0, 31}, 2}, {{0, 32}, 1}, {{0, 33}, 1}, {{0, 62}, 2},
};
// Adds up to 112, the 95 rows of the map plus 17 left-out names. The two {0, 62} fields fill a
// whole page each: the remote host name on page 46 and the WPA2 key on page 47.
const std::map<Kind, std::size_t> kXtKinds = {
    {{1, 0}, 41}, {{2, 0}, 7}, {{3, 0}, 1}, {{0, 1}, 37}, {{0, 2}, 5}, {{0, 4}, 7}, {{0, 16}, 6},
    {{0, 17}, 2}, {{0, 31}, 2}, {{0, 32}, 1}, {{0, 33}, 1}, {{0, 62}, 2},
};
// Adds up to 163, the 138 rows plus 25 left-out names. That is 50 fewer than the 213 of 140, the
// same difference that SrRowsAreCompRowsLessItsFiftyKeys finds by comparing names.
const std::map<Kind, std::size_t> kSrKinds = {
    {{1, 0}, 73}, {{2, 0}, 16}, {{3, 0}, 2}, {{0, 1}, 52}, {{0, 2}, 11}, {{0, 4}, 1}, {{0, 16}, 6},
    {{0, 31}, 1}, {{0, 32}, 1},
};

// The keys of 140 that 652 lacks: five prefixes and six single keys.
const char* const kSrLacksPrefixes[] = {"AirInterface.", "HostInterface.WLAN.", "OperatingMode.AutoReadModes.DataSource.",
                                        "OperatingMode.ScanMode.DataSource.", "Transponder."};
// These six need their full names because 652 keeps neighbours of theirs. A prefix
// "OperatingMode.AutoReadModes.DataSelector." would also take the Selector and its ReaderID flag,
// and "PowerManagement." would take AutoPowerOff, all of which 652 has.
const std::set<std::string> kSrLacksKeys = {
    "OperatingMode.AutoReadModes.DataSelector.DataEpcMem", "OperatingMode.AutoReadModes.DataSelector.DataTidMem",
    "OperatingMode.AutoReadModes.DataSelector.DataUserMem", "OperatingMode.AutoReadModes.Filter.TransponderValidTime",
    "OperatingMode.ScanMode.Mode", "PowerManagement.RfOffTime",
};

// The 14 keys whose access ids differ between 396 and both 140 and 652.
const std::set<std::string> kXtDiffering = {
    "Barcode.Type1D.Code_128.Enable", "Barcode.Type1D.Code_39.Enable",
    "Barcode.Type1D.Code_93.Enable", "Barcode.Type1D.EAN_8.Enable",
    "Barcode.Type1D.EAN_13.Enable", "Barcode.Type1D.Interleaved_2of5.Enable",
    "Barcode.Type1D.UPC_A.Enable", "Barcode.Type1D.UPC_E.Enable",
    "Barcode.Type1D.Code_39.TransmitCheckDigit", "Barcode.Type1D.EAN_8.TransmitCheckDigit",
    "Barcode.Type1D.EAN_13.TransmitCheckDigit", "Barcode.Type1D.Interleaved_2of5.TransmitCheckDigit",
    "Barcode.Type1D.UPC_A.TransmitCheckDigit", "Barcode.Type1D.UPC_E.TransmitCheckDigit",
};

// The one row that may overlap others. It covers bytes 0-3 of page 20, 32 bits, while its flags
// are separate one-bit rows inside the same four bytes.
const char* const kSelector = "OperatingMode.AutoReadModes.DataSelector.Selector";

// What the fixture states about one map, gathered so that the same tests can run for each model.
// The lists are copied into the object, whereas bytes and kinds point at the constant tables
// above, which live as long as the program.
struct Model {
    // Serves three purposes: the key for model(), the name handed to readLayout, and the parameter
    // of the WendraMap suite. The spelling must therefore agree in all three uses.
    const char* name;
    // Fills a map passed by reference; built() calls it on an empty one.
    Builder build;
    // Names by page, left-out ones included. The tests subtract leftOut themselves where they
    // compare with the map.
    std::vector<PageKeys> keys;
    // A sample of rows with exact ids. The remaining rows are held by page, by kind and by their
    // relation to the other models.
    std::vector<Telling> telling;
    const std::map<unsigned, const char*>* bytes;  // nullptr: no byte table
    // Must not be null, since KindsStayWithinTheirCounts dereferences it for each model, unlike
    // bytes, which is read for 140 and 396 alone.
    const std::map<Kind, std::size_t>* kinds;
    // Names expected in the layout's left-out list and absent from the map. Each must also be in
    // keys, otherwise the union of map and left-out names no longer equals the key list.
    std::vector<std::string> leftOut;
    // Number of distinct rows that lie inside the selector's 32 bits: 6 for 140 (ReaderID,
    // InputEvents, IDD and the three Data...Mem flags) and 3 for 396 and 652, which lack the
    // Data...Mem flags.
    std::size_t selectorFlags;
};

// Copies a fixture array into a vector; N is deduced from the array, so adding an entry needs no
// count to be updated. The braces hold two pointers, which select the vector's range constructor.
template <std::size_t N>
std::vector<PageKeys> keysOf(const PageKeys (&a)[N]) { return {a, a + N}; }
// Same as keysOf, for the rows given in full; the result can be joined with operator+ below.
template <std::size_t N>
std::vector<Telling> tellingOf(const Telling (&a)[N]) { return {a, a + N}; }
// Appends b to a copy of a and returns it, keeping order and duplicates. Taking the first operand
// by value lets the temporary from tellingOf be extended in place, without another copy of its
// elements.
std::vector<Telling> operator+(std::vector<Telling> a, const std::vector<Telling>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Returns the same vector on each call, so references handed out by model() stay valid until the
// program ends.
const std::vector<Model>& models()
{
    // Built on the first call, which comes from a running test. By then kCompKeys and the left-out
    // vectors, which are themselves built at start-up, are complete; a plain global here would
    // depend on the order of initialisation across headers. 652 has nullptr for its byte table and
    // must stay out of BytesCoveredLieInThePageTable.
    static const std::vector<Model> all = {
        {"WENDRA_COMP", KELM::Internal::BuildAccessIdMap_WENDRA_COMP, kCompKeys,
         tellingOf(kCompTelling) + tellingOf(kBarcodeTelling), &kCompBytes, &kCompKinds,
         compLeftOut(), 6},
        {"WENDRA_COMP_XT", KELM::Internal::BuildAccessIdMap_WENDRA_COMP_XT, keysOf(kXtKeys),
         tellingOf(kXtTelling), &kXtBytes, &kXtKinds, xtLeftOut(), 3},
        {"WENDRA_COMP_SR", KELM::Internal::BuildAccessIdMap_WENDRA_COMP_SR, keysOf(kSrKeys),
         tellingOf(kSrTelling) + tellingOf(kBarcodeTelling), nullptr, &kSrKinds,
         srLeftOut(), 3},
    };
    return all;
}

// Finds a model by exact name with a linear search over three entries.
const Model& model(const std::string& name)
{
    for (const Model& m : models())
        if (name == m.name)
            return m;
    // A name that is not in models() is a mistake in the test code itself. Throwing ends the test
    // with the unknown name in the message, where returning some default model would let checks
    // run against the wrong map.
    throw std::logic_error(name);
}

// ------------------------------------------------------------------ helpers

struct Place {
    // The last five numbers of an access id, in their order there. With bits 0 the row is a byte
    // field of length bytes starting at byte; otherwise it is a bit field of bits bits starting at
    // bit within that byte. Bit 0 is the lowest: ReaderID at byte 0 bit 3 is bit 24 + 3 = 27 of
    // the big-endian selector.
    unsigned page, byte, length, bit, bits;
};

// Turns an access id into numbers: "03 03 27 26 16 00 00" becomes page 27, byte 26, length 16, bit
// 0, bits 0. The format itself is not checked here; EveryAccessIdIsWellFormedAndValid does that
// for the same maps.
Place placeOf(const std::string& id)
{
    // Zeroed so that numbers absent from a short id read as 0 and not as leftover memory.
    unsigned f[7] = {};
    // Stream extraction reads decimal by default, so a padded "08" gives 8; the leading zero does
    // not make it octal.
    std::istringstream in(id);
    for (unsigned& n : f)
        in >> n;
    // Drops the two leading "03" numbers. The braces fill Place by position, so the order of its
    // members must stay page, byte, length, bit, bits.
    return {f[2], f[3], f[4], f[5], f[6]};
}

// Builds into a fresh map each time, so no test sees rows from another model or changes made by
// another test.
AccessMap built(const Model& m)
{
    AccessMap map;
    m.build(map);
    return map;
}

// Expands a page's byte text into a set: "5, 12-13" gives 5, 12 and 13. An empty text gives an
// empty set, and a part without a number makes std::stoul throw, which fails the test that asked.
std::set<unsigned> parseBytes(const std::string& text)
{
    std::set<unsigned> out;
    std::istringstream in(text);
    std::string part;
    // Splitting at the comma leaves a blank in front of later parts, such as " 12-13"; std::stoul
    // skips it, so no trimming is needed.
    while (std::getline(in, part, ',')) {
        unsigned a = 0, b = 0;
        const auto dash = part.find('-');
        // Without a dash, dash is npos and substr returns the whole part, so the same line reads
        // single bytes and the start of a range.
        a = static_cast<unsigned>(std::stoul(part.substr(0, dash)));
        // A single byte is treated as a range that ends where it starts, which lets one loop
        // handle both forms.
        b = dash == std::string::npos ? a : static_cast<unsigned>(std::stoul(part.substr(dash + 1)));
        // The end is included: "10-11" adds 10 and 11.
        for (unsigned x = a; x <= b; ++x)
            out.insert(x);
    }
    return out;
}

// The memory bits a row covers, as (page, byte, bit).
std::vector<std::tuple<unsigned, unsigned, unsigned>> bitsOf(const Place& p)
{
    // One entry per bit, so two rows overlap exactly when they have an entry in common. A one-bit
    // flag gives 1 entry and the four-byte selector gives 4 * 8 = 32.
    std::vector<std::tuple<unsigned, unsigned, unsigned>> out;
    if (p.bits > 0) {
        for (unsigned b = p.bit; b < p.bit + p.bits; ++b)
            out.emplace_back(p.page, p.byte, b);  // a bit field lies inside its byte
    } else {
        // A byte field owns whole bytes, so each of its length bytes contributes bits 0 to 7. The
        // byte number simply counts on and is not carried over to the next page, which suits these
        // maps, as none of their rows crosses a page end.
        for (unsigned i = 0; i < p.length; ++i)
            for (unsigned b = 0; b < 8; ++b)
                out.emplace_back(p.page, p.byte + i, b);
    }
    return out;
}

// Exact, case-sensitive search. Callers may pass a const char*, which becomes a temporary string
// for the comparison.
bool contains(const std::vector<std::string>& v, const std::string& s)
{
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Takes the model's name as its parameter and not the Model itself, so nothing from models() has
// to exist while the suites are being registered.
class WendraMap : public ::testing::TestWithParam<const char*> {
protected:
    // Looks the model up anew on each call; the reference is into the static vector, so it may be
    // kept through the test.
    const Model& m() const { return model(GetParam()); }
};

// Makes the model's name the test suffix, as in
// Wendra/WendraMap.RowsGivenInFullAreExact/WENDRA_COMP. GoogleTest wants such names unique and
// made of letters, digits and underscores, which these three are.
std::string paramName(const ::testing::TestParamInfo<const char*>& i) { return i.param; }

// ------------------------------------------------------------------ tests

// The rows given in full are in the map exactly; the left-out names are not.
TEST_P(WendraMap, RowsGivenInFullAreExact)
{
    // Uses the map as the builder makes it; the layout file comes in further down, for the
    // left-out names alone.
    const AccessMap map = built(m());
    for (const Telling& t : m().telling) {
        const auto it = map.find(t.key);
        // Has to be an ASSERT: the next line dereferences the iterator, which must not happen at
        // end().
        ASSERT_NE(it, map.end()) << t.key;
        EXPECT_EQ(it->second, t.id) << t.key;
    }
    for (const std::string& name : m().leftOut)
        EXPECT_EQ(map.count(name), 0u) << name;
    // The layout names the same left-out parameters, no more.
    const std::vector<std::string> layoutLeftOut = readLayout(m().name).leftOut;
    // Compared as sets because the layout file and the fixture need not list the names in the same
    // order.
    EXPECT_EQ(std::set<std::string>(layoutLeftOut.begin(), layoutLeftOut.end()),
              std::set<std::string>(m().leftOut.begin(), m().leftOut.end()));
    // The sets above hide repeated names; comparing the sizes shows a name that one of the two
    // lists gives more often than the other.
    EXPECT_EQ(layoutLeftOut.size(), m().leftOut.size());
}

// The map's keys and the left-out names together are the key list, each key
// on its listed page; none is both in the map and left out.
TEST_P(WendraMap, KeysAndLeftOutNamesMakeTheKeyListPageByPage)
{
    const AccessMap map = built(m());
    // Gathers the listed names over all pages, left-out ones included, for the comparison at the
    // end.
    std::set<std::string> listed;
    for (const PageKeys& pk : m().keys) {
        std::set<std::string> want, got;
        for (const char* k : pk.keys) {
            listed.insert(k);
            // Left-out names stay in listed but are not expected among the rows of the page.
            if (!contains(m().leftOut, k))
                want.insert(k);
        }
        // Goes through the whole map for each page and picks rows by the page in their id, not by
        // name. A row on the wrong page therefore shows as missing on its own page and, if the
        // other page is listed, as extra there.
        for (const auto& [name, id] : map)
            if (placeOf(id).page == pk.page)
                got.insert(name);
        EXPECT_EQ(got, want) << "page " << pk.page;
    }
    std::set<std::string> all;
    for (const auto& row : map)
        all.insert(row.first);
    for (const std::string& name : m().leftOut) {
        // insert reports false when the name is there already, so this catches a name that is both
        // mapped and left out, and also one that appears twice in leftOut.
        EXPECT_TRUE(all.insert(name).second) << name << " is in the map and left out";
    }
    // Catches what the page loop cannot see: a row with an unlisted name on a page that has no
    // list, or a left-out name that no page lists.
    EXPECT_EQ(all, listed);
}

// No kind has more rows than its count; what the counts hold beyond the map
// is one field per left-out name.
TEST_P(WendraMap, KindsStayWithinTheirCounts)
{
    const AccessMap map = built(m());
    std::map<Kind, std::size_t> got;
    for (const auto& row : map) {
        const Place p = placeOf(row.second);
        // A bit field is counted by its width and a byte field by its length, with 0 in the other
        // place. A one-bit flag is thus {1, 0} and a one-byte number {0, 1}, and the two never
        // mix, although both have length 1 in their ids.
        ++got[p.bits ? Kind{p.bits, 0} : Kind{0, p.length}];
    }
    std::size_t stated = 0, missing = 0;
    for (const auto& [kind, count] : *m().kinds)
        stated += count;
    for (const auto& [kind, count] : got) {
        const auto it = m().kinds->find(kind);
        // A kind that the fixture does not have at all stops the test here, before the iterator is
        // used.
        ASSERT_NE(it, m().kinds->end()) << "bits " << kind.first << " bytes " << kind.second;
        EXPECT_LE(count, it->second) << "bits " << kind.first << " bytes " << kind.second;
    }
    // Sums the shortfall over the kinds. std::min keeps the unsigned subtraction from wrapping
    // when a kind has too many rows; that case counts as 0 here and is reported by the loop above.
    // got[kind] adds a zero entry for a kind without rows, which is why this loop comes after the
    // one that walks got.
    for (const auto& [kind, count] : *m().kinds)
        missing += count - std::min(count, got[kind]);
    // For 396, 112 stated fields less 95 rows leave 17, the size of its left-out list.
    EXPECT_EQ(missing, m().leftOut.size());
    // Holds together with the line above only if no kind exceeds its count: a surplus in one kind
    // cannot make up for a gap in another.
    EXPECT_EQ(stated, map.size() + m().leftOut.size());
}

// Rows share bits only where a selector holds its flags, and every flag lies
// inside the selector.
TEST_P(WendraMap, OnlyTheSelectorSharesBitsWithItsFlags)
{
    const AccessMap map = built(m());
    // Maps each memory bit to the names of the rows that cover it; a bit with two names is an
    // overlap.
    std::map<std::tuple<unsigned, unsigned, unsigned>, std::vector<std::string>> owners;
    std::set<std::string> ids;
    for (const auto& [name, id] : map) {
        // Two parameters with the same id would read and write the same field, so an id must not
        // come up twice, the selector's included.
        EXPECT_TRUE(ids.insert(id).second) << name << ": access id given twice";
        for (const auto& b : bitsOf(placeOf(id)))
            owners[b].push_back(name);
    }
    std::set<std::string> flags;
    // Bits with one owner are skipped; what remains are the overlaps.
    for (const auto& [bit, names] : owners) {
        if (names.size() < 2)
            continue;
        // Three owners would mean two flags on the same selector bit, or another row laid over
        // both. The message may use names[2], because it is evaluated only on failure, when there
        // are at least three names.
        ASSERT_EQ(names.size(), 2u) << names[0] << ", " << names[1] << ", " << names[2];
        const bool selectorFirst = names[0] == kSelector;
        // The partner of the selector. The names arrive in map order, which puts the present flags
        // before "Selector", but either order is accepted.
        const std::string& flag = selectorFirst ? names[1] : names[0];
        EXPECT_TRUE(selectorFirst || names[1] == kSelector) << names[0] << " and " << names[1] << " share a bit";
        // rfind with position 0 tests whether the name starts with the prefix, so a row from
        // another group that strays into the selector's bytes fails here.
        EXPECT_EQ(flag.rfind("OperatingMode.AutoReadModes.DataSelector.", 0), 0u) << flag;
        flags.insert(flag);
    }
    // Being a set, flags counts each name once however many bits it shares. A flag moved out of
    // the selector's four bytes makes the count too small, which the loop alone would not notice.
    EXPECT_EQ(flags.size(), m().selectorFlags);
}

// The strings must be names that models() has, since m() throws for others. A new model needs an
// entry in both places.
INSTANTIATE_TEST_SUITE_P(Wendra, WendraMap, ::testing::Values("WENDRA_COMP", "WENDRA_COMP_XT", "WENDRA_COMP_SR"),
                         paramName);

// Within a page, the keys in order of start byte and start bit are the list's
// order (140 and 396 list their keys by position).
TEST(WendraMaps, KeysInPlaceOrderFollowTheList)
{
  // 652 is missing on purpose: its list is sorted by name, so position order would not match it.
  for (const char* name : {"WENDRA_COMP", "WENDRA_COMP_XT"}) {
    SCOPED_TRACE(name);
    const Model& m = model(name);
    const AccessMap map = built(m);
    for (const PageKeys& pk : m.keys) {
        std::vector<std::string> want;
        // Left-out names have no place to sort by, and map.at below would throw for them.
        for (const char* k : pk.keys)
            if (map.count(k))
                want.push_back(k);
        // Starts from the list's own order and sorts stably, so rows with the same start byte and
        // bit keep that order and cause no false failure.
        std::vector<std::string> got = want;
        std::stable_sort(got.begin(), got.end(), [&](const std::string& a, const std::string& b) {
            const Place pa = placeOf(map.at(a)), pb = placeOf(map.at(b));
            // Compares the byte first and the bit only on a tie. On page 20 the order is Selector
            // (0, 0), ReaderID (0, 3), InputEvents (2, 4), IDD (3, 2): IDD comes last in spite of
            // its lower bit.
            return std::tie(pa.byte, pa.bit) < std::tie(pb.byte, pb.bit);
        });
        EXPECT_EQ(got, want) << "page " << pk.page;
    }
  }
}

// The bytes the rows of a page cover lie in the page table's bytes, and are
// all of them on a page where nothing is left out.
TEST(WendraMaps, BytesCoveredLieInThePageTable)
{
  for (const char* name : {"WENDRA_COMP", "WENDRA_COMP_XT"}) {
    SCOPED_TRACE(name);
    const Model& m = model(name);
    const AccessMap map = built(m);
    // Page to the set of bytes its rows touch. Overlapping rows, such as the selector and its
    // flags, add the same byte once.
    std::map<unsigned, std::set<unsigned>> covered;
    for (const auto& [name, id] : map) {
        const Place p = placeOf(id);
        // A bit field counts as the one byte that holds it; a byte field adds each byte of its
        // length.
        for (unsigned i = 0; i < (p.bits ? 1 : p.length); ++i)
            covered[p.page].insert(p.byte + i);
    }
    std::set<unsigned> tablePages;
    for (const auto& [page, text] : *m.bytes) {
        tablePages.insert(page);
        const std::set<unsigned> table = parseBytes(text);
        // Indexing creates an empty set for a table page without rows. That page is already in
        // tablePages, so the closing loop over covered still accepts it.
        const std::set<unsigned>& got = covered[page];
        // std::includes needs both ranges sorted, which std::set guarantees. It asks whether the
        // table contains each covered byte, so a row that reaches beyond the stated bytes fails.
        EXPECT_TRUE(std::includes(table.begin(), table.end(), got.begin(), got.end())) << "page " << page;
        // Becomes true if one of the page's listed names is left out of the map.
        bool leftOutHere = false;
        for (const PageKeys& pk : m.keys)
            if (pk.page == page)
                for (const char* k : pk.keys)
                    leftOutHere = leftOutHere || contains(m.leftOut, k);
        // Equality can be demanded only where the map has the whole page. On page 45 the remote
        // address, port and hold time are left out, so bytes 14-20 stand in the table while no row
        // covers them, and the subset check above is all that can hold.
        if (!leftOutHere) {
            EXPECT_EQ(got, table) << "page " << page;
        }
    }
    // The loop above starts from the table and would miss a row on a page the table does not have;
    // this one starts from the rows.
    for (const auto& c : covered)
        EXPECT_EQ(tablePages.count(c.first), 1u) << "page " << c.first << " is not in the table";
  }
}

// 652's rows are 140's; what 140 has beyond them (left-out names counted) are
// exactly the keys 652 lacks.
TEST(WendraMaps, SrRowsAreCompRowsLessItsFiftyKeys)
{
    const Model& comp = model("WENDRA_COMP");
    const Model& sr = model("WENDRA_COMP_SR");
    const AccessMap compMap = built(comp), srMap = built(sr);
    // Compares names and ids, so a row moved in one of the two maps alone is reported by name.
    for (const auto& [name, id] : srMap) {
        const auto it = compMap.find(name);
        ASSERT_NE(it, compMap.end()) << name;
        EXPECT_EQ(it->second, id) << name;
    }
    // Built from the key lists and not from the maps, so that left-out names take part in the
    // comparison.
    std::set<std::string> compKeys, srKeys, lacked;
    for (const PageKeys& pk : comp.keys)
        compKeys.insert(pk.keys.begin(), pk.keys.end());
    for (const PageKeys& pk : sr.keys)
        srKeys.insert(pk.keys.begin(), pk.keys.end());
    // The difference is taken one way here, 140 without 652; the loop over srKeys below covers the
    // other direction.
    for (const std::string& k : compKeys)
        if (!srKeys.count(k))
            lacked.insert(k);
    // Starts with the six single keys and adds those of 140 that begin with one of the prefixes.
    // The prefixes end in a dot, so they match whole groups and not names that merely start alike.
    std::set<std::string> want = kSrLacksKeys;
    for (const std::string& k : compKeys)
        for (const char* prefix : kSrLacksPrefixes)
            if (k.rfind(prefix, 0) == 0)
                want.insert(k);
    // 5 air interface, 21 WLAN, 7 and 9 data source and 2 transponder keys make 44, and the six
    // single keys bring it to 50. The fixed number shows a key added to or dropped from one of
    // these groups, which the next line would let through if both sides changed alike.
    EXPECT_EQ(want.size(), 50u);
    EXPECT_EQ(lacked, want);
    // 652 must not list a key that 140 lacks.
    for (const std::string& k : srKeys)
        EXPECT_EQ(compKeys.count(k), 1u) << k;
    // 140's left-out names that 652 keeps are left out there too.
    for (const std::string& name : comp.leftOut)
        EXPECT_EQ(contains(sr.leftOut, name), srKeys.count(name) == 1) << name;
}

// 396 shares 82 keys with 140 and 61 with 652; where both maps hold a row its
// access id is the same, but for the 14 keys named, where it differs.
TEST(WendraMaps, XtDiffersFromCompAndSrOnlyInTheFourteenKeys)
{
    const Model& xt = model("WENDRA_COMP_XT");
    const AccessMap xtMap = built(xt);
    // Key list of 396 with its left-out names, so the shared counts below are counts of names, not
    // of rows.
    std::set<std::string> xtKeys;
    for (const PageKeys& pk : xt.keys)
        xtKeys.insert(pk.keys.begin(), pk.keys.end());
    struct Case {
        const char* other;
        // Names in both key lists. The 82 and 61 differ by 21, the WLAN keys, which 140 and 396
        // have and 652 does not.
        std::size_t shared;
    };
    for (const Case c : {Case{"WENDRA_COMP", 82}, Case{"WENDRA_COMP_SR", 61}}) {
        SCOPED_TRACE(c.other);
        const Model& other = model(c.other);
        const AccessMap otherMap = built(other);
        std::set<std::string> shared;
        for (const PageKeys& pk : other.keys)
            for (const char* k : pk.keys)
                if (xtKeys.count(k))
                    shared.insert(k);
        EXPECT_EQ(shared.size(), c.shared);
        // A misspelt name in kXtDiffering would never be met in the loop below and would go
        // unnoticed there, so each one must be a shared key.
        for (const std::string& k : kXtDiffering)
            EXPECT_EQ(shared.count(k), 1u) << k;
        std::size_t compared = 0;
        for (const std::string& k : shared) {
            const auto a = xtMap.find(k), b = otherMap.find(k);
            // A shared name may be left out of one of the maps and then has no id to compare. Two
            // of the 14 are such cases: the TransmitCheckDigit keys of Code_39 and
            // Interleaved_2of5 are left out for 396.
            if (a == xtMap.end() || b == otherMap.end())
                continue;
            ++compared;
            // Checked in both directions: a key named as differing must differ, so a barcode row
            // of 396 that is given 140's place by mistake fails as well as an unexpected
            // difference elsewhere.
            if (kXtDiffering.count(k))
                EXPECT_NE(a->second, b->second) << k;
            else
                EXPECT_EQ(a->second, b->second) << k;
        }
        // Guards against a loop that skipped nearly everything and so proved nothing. More than 82
        // / 2 = 41 rows must have been compared with 140, and more than 61 / 2 = 30, rounded down,
        // with 652.
        EXPECT_GT(compared, c.shared / 2);
    }
}

}  // namespace
