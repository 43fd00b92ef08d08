// The barcode options that the maps of the 2D Bluetooth LE reader and of
// the wearable readers share and leave out: each has a byte but no bit, or
// two bytes and no split, in what the memory layout states.
#ifndef KELM_TEST_MAPS_BARCODE_LEFT_OUT_H
#define KELM_TEST_MAPS_BARCODE_LEFT_OUT_H

#include <string>
#include <vector>

namespace mapstest {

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

}  // namespace mapstest

#endif
