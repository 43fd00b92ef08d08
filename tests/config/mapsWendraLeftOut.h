// The parameters of the wearable readers (types 140, 396 and 652) whose
// place in the configuration memory is not determined: each is a name the
// model has, and none is in its access-ID map.
#ifndef KELM_TEST_MAPS_WENDRA_LEFT_OUT_H
#define KELM_TEST_MAPS_WENDRA_LEFT_OUT_H

#include "mapsBarcodeLeftOut.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace wendra {

using mapstest::kBarcodeLeftOut;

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
