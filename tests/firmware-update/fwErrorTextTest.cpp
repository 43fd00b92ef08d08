// Texts of the engine's result codes, and the text chosen for a recorded
// result by the range of its code.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "FwUpdateErrorCode.h"
#include "FwUpdateResult.h"
#include "IntRdrBase.h"
#include "KelmConnector.h"
#include "KelmErrorCode.h"
#include "ReaderModule.h"
#include "loopbackPort.h"

namespace {

using KELM::FwUpdateErrorCode;
using KELM::ReaderModule;
using KELM::Internal::FwUpdateResult;

TEST(FwErrorText, EngineCodes) {
    const std::pair<int, const char*> cases[] = {
        {0, "Ok"},
        {-400, "No reader module given"},
        {-401, "An operation thread is already running"},
        {-402, "Cannot create thread"},
        {-403, "Never should happen error"},
        {-404, "Invalid null pointer"},
        {-405, "Payload length error"},
        {-406, "Payload build error"},
        {-407, "Payload parser error"},
        {-408, "Command parameter error"},
        {-410, "There are no update images for controllers in the XML file"},
        {-411, "The firmware file is not specified for the detected reader type"},
        {-412, "The reader firmware does not match to the update requirements"},
        {-413, "Reader info does not match to the update requirements (missing parts)"},
        {-414, "Multiple firmware banks not supported"},
        {-415, "Unsupported controller type in XML file"},
        {-416, "Unsupported reader type"},
        {-417, "No verify result available"},
        {-418, "Standard and generic controller types mixed"},
        {-430, "Missing controller update image"},
        {-431, "Unexpected reader type"},
        {-432, "Decoding controller image error"},
        {-433, "Reconnect timeout"},
        {-434, "Error while upload of firmware file"},
        {-435, "Corrupt image data"},
        {-436, "Unexpected reader revision"},
        {-440, "Update EEPROM error"},
        {-442, "Timout while waiting for key pressed"},
        {-450, "No peripheral device information available"},
        {-451, "Boot loader already running"},
        // Gaps of the engine's range, its edges, and codes of other ranges:
        // the XML texts are the update files', not these.
        {-409, "Error code (-409)"},
        {-419, "Error code (-419)"},
        {-441, "Error code (-441)"},
        {-399, "Error code (-399)"},
        {-452, "Error code (-452)"},
        {-499, "Error code (-499)"},
        {-500, "Error code (-500)"},
        {-105, "Error code (-105)"},
        {16, "Error code (16)"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(text, FwUpdateErrorCode::toString(code)) << code;
}

// A stand-in of the update files' texts, as they are given for -599 to -500
// and -699 to -600 and empty for every other code.
std::string fileTexts(int code) {
    if (code == -512) return "Null pointer error";
    if (code <= -500 && code >= -599) return "XML error code " + std::to_string(code);
    if (code == -600) return "Invalid update file";
    if (code <= -600 && code >= -699) return "FW update file error code " + std::to_string(code);
    return std::string();
}

std::string emptyFileTexts(int) { return std::string(); }

TEST(FwErrorText, RecordedResultByRange) {
    ReaderModule module(KELM::BiDirectional);
    auto& base = *static_cast<KELM::Internal::ReaderBase*>(module.privateInterface());
    const ReaderModule* const noReader = nullptr;
    struct Case {
        int code;
        int readerLast;  // the reader module's last result
        const ReaderModule* reader;
        FwUpdateResult::FileErrorText fileText;
        std::string text;
    };
    const Case cases[] = {
        {0, -106, &module, fileTexts, "Ok"},
        {0x10, 0, &module, fileTexts, "EEPROM Error"},
        {0xFE, 0, &module, fileTexts, "Reader status 0xfe"},
        {-402, 0, &module, fileTexts, "Cannot create thread"},
        // The engine's own text, not the reader module's text of its last
        // result (a failed reconnect leaves one).
        {-433, -106, &module, fileTexts, "Reconnect timeout"},
        {-409, 0, &module, fileTexts, "Error code (-409)"},
        {-530, -106, &module, fileTexts, "XML error code -530"},
        {-512, 0, &module, fileTexts, "Null pointer error"},
        {-604, 0, &module, fileTexts, "FW update file error code -604"},
        // The core library's codes: the reader module's text of its last result.
        {-105, -105, &module, fileTexts, "Unsupported address mode"},
        {-106, -106, &module, fileTexts, "Connect error (reader busy)"},
        // When the reader module's last result is not this code, its text
        // would describe another result, "Ok" even: the library's text of
        // the code is taken instead.
        {-105, 0, &module, fileTexts, "Unsupported address mode"},
        {-106, -105, &module, fileTexts, "Connect error (reader busy)"},
        {-105, 0, noReader, fileTexts, "Unsupported address mode"},
        {-299, 0, noReader, fileTexts, "Error code (-299)"},
        // Without update-file texts, the XML codes still get a text.
        {-500, 0, &module, emptyFileTexts, "Not an XML document"},
        {-530, 0, &module, nullptr, "Error code (-530)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        base.setLastResult(c.readerLast);
        EXPECT_EQ(c.text, FwUpdateResult::text(c.code, c.reader, c.fileText));
    }
}


// A code of the communication library: its own text, which only the reader
// module knows, not a text made from the code.
TEST(FwErrorText, RecordedCommunicationFailure) {
    const int port = testnet::unusedLoopbackPort();
    ASSERT_GT(port, 0);
    ReaderModule module(KELM::BiDirectional);
    const int code = module.connect(KELM::Connector::createTcpConnector("127.0.0.1", port));
    ASSERT_LT(code, -300);
    const std::string text = FwUpdateResult::text(code, &module, fileTexts);
    EXPECT_EQ(module.lastErrorText(), text);
    EXPECT_NE(std::string::npos, text.find("Connect failed")) << text;
}

}  // namespace
