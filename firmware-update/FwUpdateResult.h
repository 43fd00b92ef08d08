// The result codes of the update engine by name, and the text that goes with
// any result the engine records, chosen by the range of its code:
//   0 and -499 to -400  the engine's own texts (FwUpdateErrorCode)
//   1 and above         the reader status byte's text (ReaderStatus)
//   other negative      the update files' text of the code, else the text of
//                       the core or communication library.
#ifndef KELM_FW_UPDATE_RESULT_H
#define KELM_FW_UPDATE_RESULT_H

#include <string>

namespace KELM {

class ReaderModule;

namespace Internal {

namespace FwErr {
constexpr int Ok = 0;
constexpr int NoReaderModule = -400;
constexpr int OperationRunning = -401;
constexpr int CannotCreateThread = -402;
constexpr int NeverShouldHappen = -403;
constexpr int InvalidNullPointer = -404;
constexpr int PayloadLength = -405;
constexpr int PayloadBuild = -406;
constexpr int PayloadParser = -407;
constexpr int CommandParameter = -408;
constexpr int NoControllerImages = -410;
constexpr int FileNotForReaderType = -411;
constexpr int FirmwareMismatch = -412;
constexpr int ReaderInfoMismatch = -413;
constexpr int MultipleBanks = -414;
constexpr int UnsupportedControllerType = -415;
constexpr int UnsupportedReaderType = -416;
constexpr int NoVerifyResult = -417;
constexpr int MixedControllerTypes = -418;
constexpr int MissingControllerImage = -430;
constexpr int UnexpectedReaderType = -431;
constexpr int ImageDecoding = -432;
constexpr int ReconnectTimeout = -433;
constexpr int UploadError = -434;
constexpr int CorruptImageData = -435;
constexpr int UnexpectedReaderRevision = -436;
constexpr int VersionNotTaken = -437;
constexpr int EepromError = -440;
constexpr int KeyPressTimeout = -442;
constexpr int NoPeripheralInfo = -450;
constexpr int BootLoaderRunning = -451;
}  // namespace FwErr

class FwUpdateResult {
public:
    // The update files' text of a code: a text for -599 to -500 and -699 to
    // -600, empty for every other code.
    using FileErrorText = std::string (*)(int code);

    // The text of a result being recorded. For a negative code outside the
    // engine's range without an update-file text, the reader module's text
    // of its last result is taken when that result is this code, so that a
    // text never describes another result (or "Ok"); otherwise, and without
    // a reader module, the core library's text of the code. Never empty.
    static std::string text(int code, const ReaderModule* reader, FileErrorText fileText);
};

}  // namespace Internal
}  // namespace KELM

#endif
