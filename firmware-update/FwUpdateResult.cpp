/*
 * Turns a result code into text by asking several sources in a fixed order.
 */
#include "FwUpdateResult.h"

#include "FwUpdateErrorCode.h"
#include "KelmErrorCode.h"
#include "ReaderModule.h"

namespace KELM {
namespace Internal {

std::string FwUpdateResult::text(int code, const ReaderModule* reader, FileErrorText fileText) {
    if (code == 0 || (code >= -499 && code <= -400)) return FwUpdateErrorCode::toString(code);
    if (code > 0) return ReaderStatus::toString(code);
    // Only negative codes outside the engine's range get here, -399 or -500 for example.
    if (fileText != nullptr) {
        std::string text = fileText(code);
        if (!text.empty()) return text;
    }
    if (reader != nullptr && reader->lastError() == code) {
        std::string text = reader->lastErrorText();
        // An empty text falls through to the generic lookup below.
        if (!text.empty()) return text;
    }
    return ErrorCode::toString(code);
}

}  // namespace Internal
}  // namespace KELM
