// The barcode pages (97 to 118) of the key lists of the 2D Bluetooth LE
// reader and of the wearable readers that share its barcode table, each
// page's keys in the order of start byte and start bit. Both lists state
// these pages alike; each model's own pages come before them.
#ifndef KELM_TEST_MAPS_BARCODE_KEYS_H
#define KELM_TEST_MAPS_BARCODE_KEYS_H

#include <vector>

namespace mapstest {

// Pairs a page number with the names expected on that page, as plain data without constructors.
// The initialisers below fill the members by position, the number first and the inner braces as
// the list, so the order of the two members is part of how the table is written. Copying an entry
// copies the list of pointers but not the text behind them.
struct PageKeys {
    // The page number is stored and cannot be worked out from an entry's place in a list: the
    // table below jumps from 97 to 100 and from 112 to 118. Code that wants a certain page has to
    // search for this value; an index of 1, for instance, gives page 100.
    unsigned page;
    // The pointers own nothing. Those in the table below are string literals, which live as long
    // as the program; a pointer taken from a temporary string would dangle as soon as that string
    // is gone. Comparing two of these with == compares addresses, so a check by name has to
    // compare the text, for example through std::string.
    std::vector<const char*> keys;
};

// The order inside a page carries meaning, so a new key goes where its byte and bit put it, not at
// the end of its group. Page 104 has 48 keys: 22 Enable keys, then 13 pairs of minimum and maximum
// length. The two groups do not run alike: AIM_128 is fourteenth among the Enable keys but third
// among the pairs, and EAN_8 has no pair, so one group cannot be derived from the other. Names
// listed in kBarcodeLeftOut stand here too, such as EAN_8.TransmitCheckDigit on page 110.
inline const std::vector<PageKeys> kBarcodeKeysByPage = {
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
        "Barcode.Type1D.Code_128.Enable",
        "Barcode.Type1D.UCC_EAN_128.Enable",
        "Barcode.Type1D.EAN_8.Enable",
        "Barcode.Type1D.EAN_13.Enable",
        "Barcode.Type1D.UPC_E.Enable",
        "Barcode.Type1D.UPC_A.Enable",
        "Barcode.Type1D.Interleaved_2of5.Enable",
        "Barcode.Type1D.ITF_14.Enable",
        "Barcode.Type1D.ITF_6.Enable",
        "Barcode.Type1D.Matrix_25.Enable",
        "Barcode.Type1D.Code_39.Enable",
        "Barcode.Type1D.Codabar.Enable",
        "Barcode.Type1D.Code_93.Enable",
        "Barcode.Type1D.AIM_128.Enable",
        "Barcode.Type1D.ISSN.Enable",
        "Barcode.Type1D.ISBN.Enable",
        "Barcode.Type1D.Industrial_25.Enable",
        "Barcode.Type1D.Standard_25.Enable",
        "Barcode.Type1D.Plessey.Enable",
        "Barcode.Type1D.Code_11.Enable",
        "Barcode.Type1D.MSI_Plessey.Enable",
        "Barcode.Type1D.GS1_DataBar.Enable",
        "Barcode.Type1D.Code_128.MinMessageLength",
        "Barcode.Type1D.Code_128.MaxMessageLength",
        "Barcode.Type1D.UCC_EAN_128.MinMessageLength",
        "Barcode.Type1D.UCC_EAN_128.MaxMessageLength",
        "Barcode.Type1D.AIM_128.MinMessageLength",
        "Barcode.Type1D.AIM_128.MaxMessageLength",
        "Barcode.Type1D.Interleaved_2of5.MinMessageLength",
        "Barcode.Type1D.Interleaved_2of5.MaxMessageLength",
        "Barcode.Type1D.Matrix_25.MinMessageLength",
        "Barcode.Type1D.Matrix_25.MaxMessageLength",
        "Barcode.Type1D.Code_39.MinMessageLength",
        "Barcode.Type1D.Code_39.MaxMessageLength",
        "Barcode.Type1D.Codabar.MinMessageLength",
        "Barcode.Type1D.Codabar.MaxMessageLength",
        "Barcode.Type1D.Code_93.MinMessageLength",
        "Barcode.Type1D.Code_93.MaxMessageLength",
        "Barcode.Type1D.Industrial_25.MinMessageLength",
        "Barcode.Type1D.Industrial_25.MaxMessageLength",
        "Barcode.Type1D.Standard_25.MinMessageLength",
        "Barcode.Type1D.Standard_25.MaxMessageLength",
        "Barcode.Type1D.Plessey.MinMessageLength",
        "Barcode.Type1D.Plessey.MaxMessageLength",
        "Barcode.Type1D.Code_11.MinMessageLength",
        "Barcode.Type1D.Code_11.MaxMessageLength",
        "Barcode.Type1D.MSI_Plessey.MinMessageLength",
        "Barcode.Type1D.MSI_Plessey.MaxMessageLength",
    }},
    {107, {
        "Barcode.Type2D.PDF417.Enable",
        "Barcode.Type2D.QR_Code.Enable",
        "Barcode.Type2D.DataMatrix.Enable",
        "Barcode.Type2D.Chinese_Sensible_Code.Enable",
        "Barcode.Type2D.PDF417.MinMessageLength",
        "Barcode.Type2D.PDF417.MaxMessageLength",
        "Barcode.Type2D.QR_Code.MinMessageLength",
        "Barcode.Type2D.QR_Code.MaxMessageLength",
        "Barcode.Type2D.DataMatrix.MinMessageLength",
        "Barcode.Type2D.DataMatrix.MaxMessageLength",
        "Barcode.Type2D.Chinese_Sensible_Code.MinMessageLength",
        "Barcode.Type2D.Chinese_Sensible_Code.MaxMessageLength",
    }},
    {110, {
        "Barcode.Type1D.EAN_8.ExpandToEAN_13",
        "Barcode.Type1D.EAN_8.TransmitCheckDigit",
        "Barcode.Type1D.EAN_8.Enable2BitsExpandCharacters",
        "Barcode.Type1D.EAN_8.Enable5BitsExpandCharacters",
        "Barcode.Type1D.EAN_8.AddOnCodeRequired",
        "Barcode.Type1D.EAN_13.TransmitCheckDigit",
        "Barcode.Type1D.EAN_13.Enable2BitsAddendaCode",
        "Barcode.Type1D.EAN_13.Enable5BitsAddendaCode",
        "Barcode.Type1D.EAN_13.AddOnCodeRequired",
        "Barcode.Type1D.ISBN.Format",
        "Barcode.Type1D.ISBN.Enable2BitsAddendaCode",
        "Barcode.Type1D.ISBN.Enable5BitsAddendaCode",
        "Barcode.Type1D.ISBN.AddOnCodeRequired",
        "Barcode.Type1D.UPC_E.AddOnCodeRequired",
        "Barcode.Type1D.UPC_E.ExpandToUPC_A",
        "Barcode.Type1D.UPC_E.TransmitCheckDigit",
        "Barcode.Type1D.UPC_E.Enable2BitsAddendaCode",
        "Barcode.Type1D.UPC_E.Enable5BitsAddendaCode",
        "Barcode.Type1D.UPC_E.TransmitPrecursor",
        "Barcode.Type1D.UPC_A.AddOnCodeRequired",
        "Barcode.Type1D.UPC_A.TransmitCheckDigit",
        "Barcode.Type1D.UPC_A.Enable2BitsAddendaCode",
        "Barcode.Type1D.UPC_A.Enable5BitsAddendaCode",
        "Barcode.Type1D.UPC_A.TransmitPrecursor",
        "Barcode.Type1D.Interleaved_2of5.TransmitCheckDigit",
        "Barcode.Type1D.Interleaved_2of5.TransmitCheckDigit_ITF_14",
        "Barcode.Type1D.Interleaved_2of5.TransmitCheckDigit_ITF_6",
    }},
    {111, {
        "Barcode.Type1D.Matrix_25.TransmitCheckDigit",
        "Barcode.Type1D.Code_39.TransmitCode32Prefix",
        "Barcode.Type1D.Code_39.ConvertCode39ToCode32",
        "Barcode.Type1D.Code_39.TransmitCheckDigit",
        "Barcode.Type1D.Code_39.TransmitStartStopCharacters",
        "Barcode.Type1D.Code_39.ASCIIDecode",
        "Barcode.Type1D.Codabar.StartStopCharacters",
        "Barcode.Type1D.Codabar.Letter",
        "Barcode.Type1D.Codabar.TransmitCheckDigit",
        "Barcode.Type1D.Codabar.TransmitStartStopCharacters",
        "Barcode.Type1D.GS1_DataBar.TransmitApplicationID",
        "Barcode.Type1D.Code_11.CheckDigitVerification",
        "Barcode.Type1D.Code_11.TransmitCheckDigit",
        "Barcode.Type1D.Industrial_25.TransmitCheckDigit",
    }},
    {112, {
        "Barcode.Type1D.Standard_25.TransmitCheckDigit",
        "Barcode.Type1D.Plessey.TransmitCheckDigit",
        "Barcode.Type1D.MSI_Plessey.CheckDigitVerification",
        "Barcode.Type1D.MSI_Plessey.TransmitCheckDigit",
        "Barcode.Type1D.Code_93.TransmitCheckDigit",
    }},
    {118, {
        "Barcode.Type2D.PDF417.SingleTwin",
        "Barcode.Type2D.PDF417.CharacterEncoding",
        "Barcode.Type2D.QR_Code.SingleTwin",
        "Barcode.Type2D.QR_Code.CharacterEncoding",
        "Barcode.Type2D.DataMatrix.SingleTwin",
        "Barcode.Type2D.DataMatrix.MirrorImages",
        "Barcode.Type2D.DataMatrix.DisableRectangularSymbols",
        "Barcode.Type2D.DataMatrix.CharacterEncoding",
        "Barcode.Type2D.Chinese_Sensible_Code.SingleTwin",
    }},
};

// A model's own pages followed by the barcode pages.
inline std::vector<PageKeys> withBarcodePages(std::vector<PageKeys> own)
{
    // Appending at the end keeps the caller's pages first and in the order given. Nothing is
    // sorted or merged: a list that already holds page 97 ends up with two entries for it. Two own
    // pages give ten entries, since the table has eight, and an empty list gives a plain copy of
    // the table. The shared table itself stays as it was.
    own.insert(own.end(), kBarcodeKeysByPage.begin(), kBarcodeKeysByPage.end());
    // The parameter was taken by value, so it is the function's own and is moved out on return. A
    // caller that passes a temporary list pays for copying the barcode pages but not for copying
    // its own.
    return own;
}

}  // namespace mapstest

#endif
