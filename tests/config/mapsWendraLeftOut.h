// The parameters of the wearable readers (types 140, 396 and 652) whose
// place in the configuration memory is not determined: each is a name the
// model has, and none is in its access-ID map.
#ifndef KELM_TEST_MAPS_WENDRA_LEFT_OUT_H
#define KELM_TEST_MAPS_WENDRA_LEFT_OUT_H

#include <initializer_list>
#include <string>
#include <vector>

namespace wendra {

// The barcode rows that no statement places (a byte but no bit, or two bytes
// and no split): left out of 140 and 652 alike.
inline const std::vector<std::string> kBarcodeLeftOut = {
    "Barcode.Type1D.EAN_8.TransmitCheckDigit",
    "Barcode.Type1D.EAN_8.Enable2BitsExpandCharacters",
    "Barcode.Type1D.EAN_8.Enable5BitsExpandCharacters",
    "Barcode.Type1D.EAN_8.AddOnCodeRequired",
    "Barcode.Type1D.UPC_E.ExpandToUPC_A",
    "Barcode.Type1D.UPC_E.TransmitCheckDigit",
    "Barcode.Type1D.UPC_E.Enable2BitsAddendaCode",
    "Barcode.Type1D.UPC_E.Enable5BitsAddendaCode",
    "Barcode.Type1D.UPC_E.TransmitPrecursor",
    "Barcode.Type1D.UPC_A.TransmitCheckDigit",
    "Barcode.Type1D.UPC_A.Enable2BitsAddendaCode",
    "Barcode.Type1D.UPC_A.Enable5BitsAddendaCode",
    "Barcode.Type1D.UPC_A.TransmitPrecursor",
    "Barcode.Type1D.Code_39.TransmitCode32Prefix",
    "Barcode.Type1D.Code_39.ConvertCode39ToCode32",
    "Barcode.Type1D.Code_39.TransmitStartStopCharacters",
    "Barcode.Type1D.Code_39.ASCIIDecode",
    "Barcode.Type1D.Codabar.StartStopCharacters",
    "Barcode.Type1D.Codabar.Letter",
    "Barcode.Type1D.Codabar.TransmitStartStopCharacters",
    "Barcode.Type1D.GS1_DataBar.TransmitApplicationID",
    "Barcode.Type1D.MSI_Plessey.TransmitCheckDigit",
    "Barcode.Type2D.DataMatrix.MirrorImages",
    "Barcode.Type2D.DataMatrix.DisableRectangularSymbols",
};
inline const std::vector<std::string> kAutoReconnect = {"HostInterface.Bluetooth.Classic.HID.AutoReconnect"};
// Page 45: a 4-, a 2- and a 1-byte field over bytes 14-20, lengths not assigned.
inline const std::vector<std::string> kRemotePeer = {
    "HostInterface.WLAN.IPv4.Remote.IPAddress",
    "HostInterface.WLAN.IPv4.Remote.PortNumber",
    "HostInterface.WLAN.IPv4.Remote.ConnectionHoldTime",
};
// The barcode keys of 396 whose kinds are counted but whose places are not.
inline const std::vector<std::string> kXtBarcodeLeftOut = {
    "Barcode.PicklistMode",
    "Barcode.MirroredImage",
    "Barcode.TransmitCodeIDCharacter",
    "Barcode.Type1D.Inverse",
    "Barcode.Type1D.UPC.ReducedQuietZone",
    "Barcode.Type1D.Code_128.ReducedQuietZone",
    "Barcode.Type1D.Code_39.CheckDigitVerification",
    "Barcode.Type1D.Code_39.TransmitCheckDigit",
    "Barcode.Type1D.Code_39.ReducedQuietZone",
    "Barcode.Type1D.Interleaved_2of5.TransmitCheckDigit",
    "Barcode.Type1D.Interleaved_2of5.ReducedQuietZone",
    "Barcode.Type2D.Aztec.Inverse",
    "Barcode.Type2D.DataMatrix.Inverse",
};

inline std::vector<std::string> joined(std::initializer_list<const std::vector<std::string>*> parts)
{
    std::vector<std::string> out;
    for (const auto* p : parts)
        out.insert(out.end(), p->begin(), p->end());
    return out;
}

// The left-out names of each model.
inline std::vector<std::string> compLeftOut() { return joined({&kBarcodeLeftOut, &kAutoReconnect, &kRemotePeer}); }
inline std::vector<std::string> xtLeftOut() { return joined({&kXtBarcodeLeftOut, &kAutoReconnect, &kRemotePeer}); }
inline std::vector<std::string> srLeftOut() { return joined({&kBarcodeLeftOut, &kAutoReconnect}); }

}  // namespace wendra

#endif
