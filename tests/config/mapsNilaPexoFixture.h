// What the map descriptions of the Bluetooth LE readers (types 398 and 654)
// and the UHF module (type 50) state, copied here as they stand, apart from
// the layout files: key lists by page, the rows given whole, page tables,
// kind counts, the names whose place is not given, and the fields that share
// bits. Shared by the map tests and the tests against the simulated reader.
#ifndef KELM_TEST_MAPS_NILA_PEXO_FIXTURE_H
#define KELM_TEST_MAPS_NILA_PEXO_FIXTURE_H

#include "mapsBarcodeKeys.h"
#include "mapsBarcodeLeftOut.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace nilapexo {

using mapstest::PageKeys;

// Both members point at string literals, so nothing is owned or freed, and an array of these needs
// no construction at start-up. Using == on two such members would compare addresses and not text,
// so one side has to become a std::string first. The members are filled by position and have the
// same type, so a swapped pair still compiles. The tables are not all sorted alike: kNilaIds runs
// by name, while kPexoTellingIds runs by page, then by byte and bit.
struct NamedId {
    // The full dotted key, spelled exactly as in the key lists by page, upper and lower case
    // included. It has to be matched whole, because one key can be the beginning of another.
    // Barcode.Type1D.Interleaved_2of5.TransmitCheckDigit is also the start of the keys ending in
    // _ITF_6 and _ITF_14, and all three lie in byte 49 of page 110: the short one on bits 0 and 1,
    // _ITF_14 on bit 2 and _ITF_6 on bit 3. A search by prefix could therefore return the wrong
    // place.
    const char* name;
    // After the fixed "03 03" come page, first byte, length in bytes, first bit and number of
    // bits, all in decimal. "03 03 04 14 01 04 02" is page 4, byte 14, one byte long, two bits
    // from bit 4, so bits 4 and 5; the buzzer's state has bits 0 and 1 of the same byte. A byte
    // field ends in "00 00": "03 03 27 26 16 00 00" covers bytes 26 to 41 of page 27. Numbers are
    // padded to two digits but may have three, as page 100 does, so split at the spaces and not at
    // fixed columns.
    const char* accessId;
};

// A kind of row: a bit field of `bits` bits, or (bits 0) a byte field of
// `bytes` bytes; and how many rows of the map are of it.
struct KindCount {
    // The width of the field, not its position. A value other than 0 makes the entry a bit field,
    // and bytes is then 0, although the access IDs of such rows carry a length of 01. For example,
    // "03 03 20 03 01 02 01" is one bit wide and belongs to the entry {1, 0, 1} of kNilaKinds; its
    // start bit 2 plays no part. The read mode on page 13, "03 03 13 27 01 06 02", starts at bit 6
    // and is counted with the two-bit rows.
    unsigned bits;
    // The length of a byte field, the third number after "03 03" in its access ID; it has a
    // meaning only where bits is 0. Since both members are plain unsigned numbers, their order in
    // the braces matters and the compiler will not notice a swap: in kNilaKinds {2, 0, 8} is eight
    // rows of two bits and {0, 2, 8} is eight rows of two bytes. The entry {0, 16, 2} there stands
    // for the scan-mode prefix, bytes 26 to 41, and suffix, bytes 45 to 60.
    unsigned bytes;
    // Counts rows, not the bits or bytes they take up. The counts of a table add up to the number
    // of keys in its map: for kNilaKinds 1 + 8 + 14 + 8 + 2 + 1 = 34, which is the number of rows
    // in kNilaIds. A new row therefore needs one more in the entry of its kind, or a new entry if
    // the kind is new. Each kind stands once in a table, and a kind without rows has no entry at
    // all, not one with a count of 0.
    std::size_t count;
};

// The bytes a page's rows cover, as the page tables write them ("0-3, 8-11").
struct PageBytes {
    // A page is listed when a row covers bytes on it, even if no row starts there. The module's
    // selection mask starts on page 22 at byte 4 and is 24 bytes long: ten bytes, 4 to 13, lie on
    // page 22 and the other fourteen, 0 to 13, on page 23. So page 23 has an entry in
    // kPexoPageBytes but none in kPexoKeysByPage. Write the number without a leading zero, unlike
    // in the access IDs: as a C++ literal 011 is octal and means 9.
    unsigned page;
    // Text here, unlike the number of the same name in KindCount. Both ends of a range belong to
    // it, a single byte stands alone, and the parts ascend with a comma and a space between them.
    // On the module's page 0, "0-3, 8-11" is the four-byte password followed, after a gap, by the
    // lock flags from byte 8 to byte 11. Fields that touch are merged into one range, and a byte
    // used by several rows is written once, as byte 8 of page 36 is for the upper FCC channel and
    // its Japan twin.
    const char* bytes;
};

// The 2D reader's keys by page, each page's in the order of start byte and start bit.
const std::vector<PageKeys> kNila2dKeysByPage = mapstest::withBarcodePages({
    {0, {
        "Device.ConfigLayoutID",
        "Device.ConfigVersion",
    }},
    {2, {
        "PowerManagement.AutoPowerOff",
        "PowerManagement.RfOffTime",
    }},
    {4, {
        "DigitalIO.Signaler.Buzzer.ActiveState",
        "DigitalIO.Signaler.LED.Red.ActiveState",
        "DigitalIO.Signaler.Vibrator.ActiveState",
        "DigitalIO.Signaler.Buzzer.ActiveFlashFrequency",
        "DigitalIO.Signaler.LED.Red.ActiveFlashFrequency",
        "DigitalIO.Signaler.Vibrator.ActiveFlashFrequency",
        "DigitalIO.Signaler.Buzzer.ActivationTime",
        "DigitalIO.Signaler.Vibrator.ActivationTime",
        "DigitalIO.Signaler.LED.Red.ActivationTime",
    }},
    {6, {
        "DigitalIO.Button.Key1.Function",
        "DigitalIO.Button.Key2.Function",
        "DigitalIO.Button.Key3.Function",
    }},
    {8, {
        "AirInterface.TimeLimit",
        "AirInterface.ScanTime",
        "AirInterface.RFPower",
    }},
    {13, {
        "Transponder.HF.ISO_15693.Miscellaneous.ReadOption.ReadMode",
    }},
    {19, {
        "OperatingMode.Mode",
        "OperatingMode.AutoReadModes.Trigger.Mode",
    }},
    {20, {
        "OperatingMode.AutoReadModes.DataSelector.IDD",
    }},
    {24, {
        "OperatingMode.AutoReadModes.Filter.TransponderValidTime",
    }},
    {27, {
        "OperatingMode.ScanMode.Interface",
        "OperatingMode.ScanMode.DataFormat.PrefixLength",
        "OperatingMode.ScanMode.DataFormat.Prefix",
        "OperatingMode.ScanMode.DataFormat.SuffixLength",
        "OperatingMode.ScanMode.DataFormat.Suffix",
    }},
    {32, {
        "HostInterface.Bluetooth.LowEnergy.Services",
        "HostInterface.Bluetooth.LowEnergy.Security",
        "HostInterface.Bluetooth.LowEnergy.TxPower",
        "HostInterface.Bluetooth.LowEnergy.KeyStrokeDelay",
        "HostInterface.Bluetooth.LowEnergy.LocalShortName",
    }},
});

// The UHF module's keys by page (a key under the page its field starts on), each page's in byte order of the name.
const PageKeys kPexoKeysByPage[] = {
    {0, {
        "AccessProtection.Lock_CFG0",
        "AccessProtection.Lock_CFG1",
        "AccessProtection.Lock_CFG10",
        "AccessProtection.Lock_CFG11",
        "AccessProtection.Lock_CFG12",
        "AccessProtection.Lock_CFG13",
        "AccessProtection.Lock_CFG14",
        "AccessProtection.Lock_CFG15",
        "AccessProtection.Lock_CFG16",
        "AccessProtection.Lock_CFG17",
        "AccessProtection.Lock_CFG18",
        "AccessProtection.Lock_CFG19",
        "AccessProtection.Lock_CFG2",
        "AccessProtection.Lock_CFG20",
        "AccessProtection.Lock_CFG21",
        "AccessProtection.Lock_CFG22_29",
        "AccessProtection.Lock_CFG3",
        "AccessProtection.Lock_CFG30_35",
        "AccessProtection.Lock_CFG36",
        "AccessProtection.Lock_CFG37",
        "AccessProtection.Lock_CFG38",
        "AccessProtection.Lock_CFG39",
        "AccessProtection.Lock_CFG4",
        "AccessProtection.Lock_CFG40_49",
        "AccessProtection.Lock_CFG5",
        "AccessProtection.Lock_CFG50_59",
        "AccessProtection.Lock_CFG6",
        "AccessProtection.Lock_CFG60_62",
        "AccessProtection.Lock_CFG63",
        "AccessProtection.Lock_CFG7",
        "AccessProtection.Lock_CFG8",
        "AccessProtection.Lock_CFG9",
        "AccessProtection.Password",
    }},
    {1, {
        "AirInterface.TimeLimit",
        "HostInterface.DataClock.Format",
        "HostInterface.Interfaces",
        "HostInterface.Serial.Baudrate",
        "HostInterface.Serial.BusAddress",
        "HostInterface.Serial.Databits",
        "HostInterface.Serial.Parity",
        "HostInterface.Serial.Stopbits",
        "OperatingMode.Mode",
        "OperatingMode.ScanMode.Interface",
    }},
    {2, {
        "DigitalIO.Signaler.LED.Blue.ActivationTime",
        "DigitalIO.Signaler.LED.Blue.ActiveFlashFrequency",
        "DigitalIO.Signaler.LED.Blue.ActiveState",
        "DigitalIO.Signaler.LED.Blue.IdleFlashFrequency",
        "DigitalIO.Signaler.LED.Blue.IdleState",
        "DigitalIO.Signaler.LED.Green.ActivationTime",
        "DigitalIO.Signaler.LED.Green.ActiveFlashFrequency",
        "DigitalIO.Signaler.LED.Green.ActiveState",
        "DigitalIO.Signaler.LED.Green.IdleFlashFrequency",
        "DigitalIO.Signaler.LED.Green.IdleState",
        "DigitalIO.Signaler.LED.Red.ActivationTime",
        "DigitalIO.Signaler.LED.Red.ActiveFlashFrequency",
        "DigitalIO.Signaler.LED.Red.ActiveState",
        "DigitalIO.Signaler.LED.Red.IdleFlashFrequency",
        "DigitalIO.Signaler.LED.Red.IdleState",
    }},
    {9, {
        "HostInterface.DataClock.Wiegand.Delay",
        "HostInterface.DataClock.Wiegand.PulseInterval",
        "HostInterface.DataClock.Wiegand.PulseWidth",
    }},
    {11, {
        "OperatingMode.ScanMode.DataFormat.BusAddressPrefix",
        "OperatingMode.ScanMode.DataSelector.AntennaNo",
        "OperatingMode.ScanMode.DataSelector.Data",
        "OperatingMode.ScanMode.DataSelector.Mode.Enable_AntennaPool",
        "OperatingMode.ScanMode.DataSelector.Selector",
        "OperatingMode.ScanMode.DataSelector.UID",
        "OperatingMode.ScanMode.DataSource.BankNo",
        "OperatingMode.ScanMode.DataSource.ByteOrderOfData",
        "OperatingMode.ScanMode.DataSource.FirstByte",
        "OperatingMode.ScanMode.DataSource.FirstDataBlock",
        "OperatingMode.ScanMode.DataSource.NoOfBytes",
        "OperatingMode.ScanMode.DataSource.NoOfDataBlocks",
    }},
    {12, {
        "OperatingMode.ScanMode.Filter.TransponderValidTime",
    }},
    {13, {
        "OperatingMode.ScanMode.DataFormat.EndChar",
        "OperatingMode.ScanMode.DataFormat.Format",
        "OperatingMode.ScanMode.DataFormat.NoOfUserEndChars",
        "OperatingMode.ScanMode.DataFormat.NoOfUserHeaderChars",
        "OperatingMode.ScanMode.DataFormat.SeparationChar",
        "OperatingMode.ScanMode.DataFormat.UserEndChar1",
        "OperatingMode.ScanMode.DataFormat.UserEndChar2",
        "OperatingMode.ScanMode.DataFormat.UserEndChar3",
        "OperatingMode.ScanMode.DataFormat.UserHeaderChar1",
        "OperatingMode.ScanMode.DataFormat.UserHeaderChar2",
        "OperatingMode.ScanMode.DataFormat.UserHeaderChar3",
        "OperatingMode.ScanMode.DataFormat.UserHeaderChar4",
        "OperatingMode.ScanMode.DataFormat.UserSeparationChar",
    }},
    {15, {
        "AirInterface.Multiplexer.Enable",
        "AirInterface.Multiplexer.UHF.Internal.Antenna.No1.ActiveTime",
        "AirInterface.Multiplexer.UHF.Internal.Antenna.No2.ActiveTime",
        "AirInterface.Multiplexer.UHF.Internal.AntennaSelectionMode",
        "AirInterface.Multiplexer.UHF.Internal.NoOfAntennas",
        "AirInterface.Multiplexer.UHF.Internal.SelectedAntennas",
    }},
    {22, {
        "Transponder.UHF.EPC_Class1Gen2.SelectionMask.No1.BankNo",
        "Transponder.UHF.EPC_Class1Gen2.SelectionMask.No1.FirstBit",
        "Transponder.UHF.EPC_Class1Gen2.SelectionMask.No1.Mask",
        "Transponder.UHF.EPC_Class1Gen2.SelectionMask.No1.MaskLength",
    }},
    {36, {
        "AirInterface.Antenna.UHF.No1.OutputPower",
        "AirInterface.Region.UHF.EU.Channel.EN302208_4_ChannelPlan.PreferredChannels.ChannelNo1",
        "AirInterface.Region.UHF.EU.Channel.EN302208_4_ChannelPlan.PreferredChannels.ChannelNo2",
        "AirInterface.Region.UHF.EU.Channel.EN302208_4_ChannelPlan.PreferredChannels.ChannelNo3",
        "AirInterface.Region.UHF.EU.Channel.EN302208_4_ChannelPlan.PreferredChannels.ChannelNo4",
        "AirInterface.Region.UHF.EU.Channel.EN302208_4_ChannelPlan.PreferredChannels.NoOfChannels",
        "AirInterface.Region.UHF.FCC.Channel.Japan.LowerChannel",
        "AirInterface.Region.UHF.FCC.Channel.Japan.UpperChannel",
        "AirInterface.Region.UHF.FCC.Channel.LowerChannel",
        "AirInterface.Region.UHF.FCC.Channel.UpperChannel",
        "AirInterface.Region.UHF.Regulation",
        "Transponder.Driver.UHF.Drivers",
        "Transponder.Driver.UHF.EPC_Class1Gen2",
    }},
    {37, {
        "Transponder.Miscellaneous.IdentifierInterpretationMode",
        "Transponder.Miscellaneous.TIDLength",
    }},
    {38, {
        "Transponder.UHF.EPC_Class1Gen2.Anticollision.Session",
    }},
};

// The access-id table of the reader without barcode engine, row for row.
const NamedId kNilaIds[] = {
    {"AirInterface.RFPower", "03 03 08 40 01 00 00"},
    {"AirInterface.ScanTime", "03 03 08 02 02 00 00"},
    {"AirInterface.TimeLimit", "03 03 08 00 02 00 00"},
    {"Device.ConfigLayoutID", "03 03 00 05 01 00 00"},
    {"Device.ConfigVersion", "03 03 00 12 02 00 00"},
    {"DigitalIO.Button.Key1.Function", "03 03 06 01 01 00 00"},
    {"DigitalIO.Button.Key2.Function", "03 03 06 03 01 00 00"},
    {"DigitalIO.Button.Key3.Function", "03 03 06 05 01 00 00"},
    {"DigitalIO.Signaler.Buzzer.ActivationTime", "03 03 04 46 01 00 00"},
    {"DigitalIO.Signaler.Buzzer.ActiveFlashFrequency", "03 03 04 17 01 00 02"},
    {"DigitalIO.Signaler.Buzzer.ActiveState", "03 03 04 14 01 00 02"},
    {"DigitalIO.Signaler.LED.Red.ActivationTime", "03 03 04 48 01 00 00"},
    {"DigitalIO.Signaler.LED.Red.ActiveFlashFrequency", "03 03 04 17 01 04 02"},
    {"DigitalIO.Signaler.LED.Red.ActiveState", "03 03 04 14 01 04 02"},
    {"DigitalIO.Signaler.Vibrator.ActivationTime", "03 03 04 47 01 00 00"},
    {"DigitalIO.Signaler.Vibrator.ActiveFlashFrequency", "03 03 04 18 01 06 02"},
    {"DigitalIO.Signaler.Vibrator.ActiveState", "03 03 04 15 01 06 02"},
    {"HostInterface.Bluetooth.LowEnergy.KeyStrokeDelay", "03 03 32 14 02 00 00"},
    {"HostInterface.Bluetooth.LowEnergy.LocalShortName", "03 03 32 32 21 00 00"},
    {"HostInterface.Bluetooth.LowEnergy.Security", "03 03 32 12 01 00 00"},
    {"HostInterface.Bluetooth.LowEnergy.Services", "03 03 32 08 02 00 00"},
    {"HostInterface.Bluetooth.LowEnergy.TxPower", "03 03 32 13 01 00 00"},
    {"OperatingMode.AutoReadModes.DataSelector.IDD", "03 03 20 03 01 02 01"},
    {"OperatingMode.AutoReadModes.Filter.TransponderValidTime", "03 03 24 00 02 00 00"},
    {"OperatingMode.AutoReadModes.Trigger.Mode", "03 03 19 04 01 00 02"},
    {"OperatingMode.Mode", "03 03 19 00 01 00 00"},
    {"OperatingMode.ScanMode.DataFormat.Prefix", "03 03 27 26 16 00 00"},
    {"OperatingMode.ScanMode.DataFormat.PrefixLength", "03 03 27 25 01 00 00"},
    {"OperatingMode.ScanMode.DataFormat.Suffix", "03 03 27 45 16 00 00"},
    {"OperatingMode.ScanMode.DataFormat.SuffixLength", "03 03 27 44 01 00 00"},
    {"OperatingMode.ScanMode.Interface", "03 03 27 01 01 00 00"},
    {"PowerManagement.AutoPowerOff", "03 03 02 01 02 00 00"},
    {"PowerManagement.RfOffTime", "03 03 02 03 02 00 00"},
    {"Transponder.HF.ISO_15693.Miscellaneous.ReadOption.ReadMode", "03 03 13 27 01 06 02"},
};

// The telling rows of the barcode engine.
const NamedId kBarcodeTellingIds[] = {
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

// The telling rows of the UHF module.
const NamedId kPexoTellingIds[] = {
    {"AccessProtection.Password", "03 03 00 00 04 00 00"},
    {"AccessProtection.Lock_CFG0", "03 03 00 08 01 00 01"},
    {"AccessProtection.Lock_CFG63", "03 03 00 11 01 03 01"},
    {"HostInterface.Serial.BusAddress", "03 03 01 00 01 00 00"},
    {"HostInterface.Serial.Parity", "03 03 01 03 01 00 02"},
    {"AirInterface.TimeLimit", "03 03 01 06 02 00 00"},
    {"OperatingMode.ScanMode.Interface", "03 03 01 11 01 00 03"},
    {"HostInterface.DataClock.Format", "03 03 01 11 01 03 03"},
    {"OperatingMode.Mode", "03 03 01 13 01 00 01"},
    {"HostInterface.DataClock.Wiegand.PulseInterval", "03 03 09 04 02 00 00"},
    {"OperatingMode.ScanMode.DataSelector.Selector", "03 03 11 00 03 00 00"},
    {"OperatingMode.ScanMode.DataSource.NoOfBytes", "03 03 11 12 02 00 00"},
    {"OperatingMode.ScanMode.DataFormat.Format", "03 03 13 00 01 00 04"},
    {"AirInterface.Multiplexer.UHF.Internal.SelectedAntennas", "03 03 15 01 01 03 04"},
    {"AirInterface.Multiplexer.UHF.Internal.AntennaSelectionMode", "03 03 15 01 01 07 01"},
    {"Transponder.UHF.EPC_Class1Gen2.SelectionMask.No1.MaskLength", "03 03 22 00 01 00 00"},
    {"Transponder.UHF.EPC_Class1Gen2.SelectionMask.No1.Mask", "03 03 22 04 24 00 00"},
    {"Transponder.Driver.UHF.Drivers", "03 03 36 00 02 00 00"},
    {"Transponder.Driver.UHF.EPC_Class1Gen2", "03 03 36 01 01 04 01"},
    {"AirInterface.Region.UHF.FCC.Channel.UpperChannel", "03 03 36 08 01 00 06"},
    {"Transponder.Miscellaneous.TIDLength", "03 03 37 13 01 00 00"},
    {"Transponder.UHF.EPC_Class1Gen2.Anticollision.Session", "03 03 38 10 01 00 02"},
};

// Barcode rows that take more than one statement: the key order within a
// page beside a page's rule, the flags of page 110 counted from bit 0 upward,
// and the byte values the kind counts leave for the character encodings.
const NamedId kBarcodeDerivedIds[] = {
    {"Barcode.Type1D.Interleaved_2of5.TransmitCheckDigit_ITF_14", "03 03 110 49 01 02 01"},
    {"Barcode.Type1D.Code_39.TransmitCheckDigit", "03 03 111 10 01 00 02"},
    {"Barcode.Type1D.Codabar.TransmitCheckDigit", "03 03 111 17 01 00 02"},
    {"Barcode.Type1D.MSI_Plessey.CheckDigitVerification", "03 03 112 16 01 00 02"},
    {"Barcode.Type1D.EAN_13.TransmitCheckDigit", "03 03 110 16 01 00 01"},
    {"Barcode.Type1D.EAN_13.Enable2BitsAddendaCode", "03 03 110 16 01 01 01"},
    {"Barcode.Type1D.EAN_13.Enable5BitsAddendaCode", "03 03 110 16 01 02 01"},
    {"Barcode.Type1D.EAN_13.AddOnCodeRequired", "03 03 110 16 01 03 01"},
    {"Barcode.Type1D.ISBN.Format", "03 03 110 24 01 00 01"},
    {"Barcode.Type1D.ISBN.Enable2BitsAddendaCode", "03 03 110 24 01 01 01"},
    {"Barcode.Type1D.ISBN.Enable5BitsAddendaCode", "03 03 110 24 01 02 01"},
    {"Barcode.Type1D.ISBN.AddOnCodeRequired", "03 03 110 24 01 03 01"},
    {"Barcode.Type1D.UPC_E.AddOnCodeRequired", "03 03 110 32 01 00 01"},
    {"Barcode.Type1D.UPC_A.AddOnCodeRequired", "03 03 110 40 01 00 01"},
    {"Barcode.Type2D.PDF417.CharacterEncoding", "03 03 118 04 01 00 00"},
    {"Barcode.Type2D.QR_Code.CharacterEncoding", "03 03 118 11 01 00 00"},
    {"Barcode.Type2D.DataMatrix.CharacterEncoding", "03 03 118 31 01 00 00"},
};

// Kinds over the whole map (before names are left out).
const KindCount kNilaKinds[] = {
    {1, 0, 1}, {2, 0, 8}, {0, 1, 14}, {0, 2, 8}, {0, 16, 2}, {0, 21, 1},
};
// These counts add up to 154, which is 120 more than in kNilaKinds. The 34 keys outside the
// barcode pages are the same for both readers, so a change to one of them has to be made in both
// tables. The growth is 64 one-bit, 15 two-bit, one three-bit, 32 one-byte and eight two-byte
// rows. The three-bit row is the check digit verification of Code_11 on page 111. The eight
// two-byte rows fit the 16 bytes that page 107 lists as 10-17, 22-25 and 30-33.
const KindCount kNila2dKinds[] = {
    {1, 0, 65}, {2, 0, 23}, {3, 0, 1}, {0, 1, 46}, {0, 2, 16}, {0, 16, 2}, {0, 21, 1},
};
// The first line holds 75 bit fields and the second 38 byte fields, together the 113 keys of
// kPexoKeysByPage. The eleven names of kPexoLeftOut are among them, so 102 rows remain for the map
// itself. Rows that share bits are each counted: the three-byte selector on page 11 and the six
// flags inside it make seven rows. The last three entries are single fields: that selector, the
// four-byte password and the 24-byte selection mask.
const KindCount kPexoKinds[] = {
    {1, 0, 44}, {2, 0, 16}, {3, 0, 3}, {4, 0, 8}, {6, 0, 4},
    {0, 1, 25}, {0, 2, 10}, {0, 3, 1}, {0, 4, 1}, {0, 24, 1},
};

// The module's page table. Pages 22 and 23 hold the selection mask over all
// their 28 bytes.
const PageBytes kPexoPageBytes[] = {
    {0, "0-3, 8-11"}, {1, "0, 2-3, 6-7, 11-13"}, {2, "3-4, 7-11"}, {9, "3-6"},
    {11, "0-5, 8-9, 11-13"}, {12, "0-1"}, {13, "0-6, 8-11, 13"}, {15, "0-5"},
    {22, "0-13"}, {23, "0-13"}, {36, "0-3, 8-9, 11-13"}, {37, "12-13"}, {38, "10"},
};

// The barcode pages of the wearable reader's page table: the same rows as
// the 2D reader's barcode engine.
const PageBytes kBarcodePageBytes[] = {
    {97, "0"}, {100, "0, 11-12"}, {104, "0-3, 10-35"}, {107, "0, 10-17, 22-25, 30-33"},
    {110, "8-9, 16, 24, 32-33, 40-41, 49"}, {111, "0, 8, 10, 16-17, 24, 40, 48"},
    {112, "0, 8, 16, 24"}, {118, "0, 4, 8, 11, 24, 26, 28, 31-32"},
};

// Not in the maps: the barcode options with a byte but no bit, and the
// module's fields with a span but no order.
using mapstest::kBarcodeLeftOut;
// All eleven names also stand in kPexoKeysByPage: four on page 11, three on page 13 and two each
// on pages 15 and 22. Page 22 shows the reason: the mask length takes byte 0 and the mask starts
// at byte 4, so bytes 1 to 3 remain for BankNo and FirstBit, with nothing to tell which comes
// first. None of these names has a row in kPexoTellingIds or a pair in kPexoSharedBits. Being a
// const object at namespace scope, the vector is built separately in each source that includes
// this header.
const std::vector<std::string> kPexoLeftOut = {
    "OperatingMode.ScanMode.DataSource.BankNo",
    "OperatingMode.ScanMode.DataSource.FirstDataBlock",
    "OperatingMode.ScanMode.DataSource.NoOfDataBlocks",
    "OperatingMode.ScanMode.DataSource.FirstByte",
    "OperatingMode.ScanMode.DataFormat.SeparationChar",
    "OperatingMode.ScanMode.DataFormat.UserSeparationChar",
    "OperatingMode.ScanMode.DataFormat.EndChar",
    "AirInterface.Multiplexer.Enable",
    "AirInterface.Multiplexer.UHF.Internal.NoOfAntennas",
    "Transponder.UHF.EPC_Class1Gen2.SelectionMask.No1.BankNo",
    "Transponder.UHF.EPC_Class1Gen2.SelectionMask.No1.FirstBit",
};

// The module's fields that share bits: the scan-mode selector over its six
// flags, the driver word over its flag, and each FCC channel with its Japan
// twin. No other two rows of the three maps share a bit.
const std::vector<std::pair<std::string, std::string>> kPexoSharedBits = {
    {"OperatingMode.ScanMode.DataSelector.Selector", "OperatingMode.ScanMode.DataSelector.UID"},
    {"OperatingMode.ScanMode.DataSelector.Selector", "OperatingMode.ScanMode.DataSelector.Data"},
    {"OperatingMode.ScanMode.DataSelector.Selector", "OperatingMode.ScanMode.DataSource.ByteOrderOfData"},
    {"OperatingMode.ScanMode.DataSelector.Selector", "OperatingMode.ScanMode.DataSelector.AntennaNo"},
    {"OperatingMode.ScanMode.DataSelector.Selector", "OperatingMode.ScanMode.DataFormat.BusAddressPrefix"},
    {"OperatingMode.ScanMode.DataSelector.Selector", "OperatingMode.ScanMode.DataSelector.Mode.Enable_AntennaPool"},
    {"Transponder.Driver.UHF.Drivers", "Transponder.Driver.UHF.EPC_Class1Gen2"},
    {"AirInterface.Region.UHF.FCC.Channel.UpperChannel", "AirInterface.Region.UHF.FCC.Channel.Japan.UpperChannel"},
    {"AirInterface.Region.UHF.FCC.Channel.LowerChannel", "AirInterface.Region.UHF.FCC.Channel.Japan.LowerChannel"},
};

}  // namespace nilapexo

#endif
