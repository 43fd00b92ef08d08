// Texts of result codes: the library's error texts, the reader's status
// texts, and the reader module's queries of its last result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "KelmErrorCode.h"
#include "ReaderModule.h"
#include "quirn.h"
#include "simReader.h"

namespace {

using KELM::ReaderModule;
using KELM::Internal::ReaderBase;

TEST(ResultText, ErrorCodes) {
    const std::pair<int, const char*> cases[] = {
        {0, "Ok"},
        {-101, "Unknown reader type"},
        {-102, "Payload length error"},
        {-106, "Connect error (reader busy)"},
        {-114, "Configuration memory (RAM) not available"},
        {-126, "The command executed on a tag failed"},
        {-127, "Queue full: records not queued"},
        {-181, "Wrapper: Length of the data buffer is insufficient"},
        {-184, "Wrapper: Data of 'KELM_ReaderInfo/KELM_ReaderDiag' is corrupt"},
        {-189, "Wrapper: Internal Java Wrapper Error"},
        // The XML layer's and the configuration file's.
        {-500, "Not an XML document"},
        {-524, "Configuration file: configuration data unusable"},
        // Without a text of their own.
        {-502, "Error code (-502)"},
        {-599, "Error code (-599)"},
        {-107, "Error code (-107)"},
        {-128, "Error code (-128)"},
        {-190, "Error code (-190)"},
        {-1, "Error code (-1)"},
        {5, "Error code (5)"},
        {0x83, "Error code (131)"},
        {-5012, "Error code (-5012)"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(text, KELM::ErrorCode::toString(code)) << code;
}

TEST(ResultText, ReaderStatuses) {
    const std::pair<int, const char*> cases[] = {
        {0x00, "Ok"},
        {0x01, "No transponder in reader field"},
        {0x0E, "General error"},
        {0x10, "EEPROM Error"},
        {0x36, "SAM Timeout"},
        {0x80, "Unknown Command"},
        {0x95, "Iso error"},
        {0x96, "Iso14443 error"},
        {0xF8, "Internal process cancelled"},
        // Without a text of their own: lower-case hex, at least two digits.
        {0x0D, "Reader status 0x0d"},
        {0x12, "Reader status 0x12"},
        {0xFE, "Reader status 0xfe"},
        {300, "Reader status 0x12c"},
        {-1, "Reader status 0xffffffff"},
    };
    for (const auto& [status, text] : cases) EXPECT_EQ(text, KELM::ReaderStatus::toString(status)) << status;
}

ReaderBase& baseOf(ReaderModule& module) { return *static_cast<ReaderBase*>(module.privateInterface()); }

// Each row: last result and ISO error byte, and what the queries give.
TEST(ResultText, QueriesOfTheLastResult) {
    ReaderModule module(KELM::BiDirectional);
    ReaderBase& base = baseOf(module);
    struct Case {
        int result;
        uint32_t iso;
        int error, status, isoError;
        std::string errorText, statusText, errorStatusText, logText;
    };
    const std::string noState = "No reader state available, a library error is on hand.";
    const Case cases[] = {
        {0, 0, 0, 0, 0, "Ok", "Reader state: Ok", "Ok", "RdrState=0x00: Ok"},
        {0x01, 0, 0, 1, 0, "Error code (1)", "Reader state: No transponder in reader field",
         "Reader state: No transponder in reader field", "RdrState=0x01: No transponder in reader field"},
        {0x95, 0x0F, 0, 0x95, 0x0F, "Error code (149)", "Reader state: Iso error", "ISO error: 0x000F",
         "IsoErr=0x0f"},
        {0x95, 0, 0, 0x95, 0, "Error code (149)", "Reader state: Iso error", "Reader state: Iso error",
         "IsoErr=0x00"},
        {0x96, 0x1A2, 0, 0x96, 0x1A2, "Error code (150)", "Reader state: Iso14443 error", "ISO error: 0x01A2",
         "IsoErr=0x1a2"},
        // The ISO error byte counts only after the two ISO statuses.
        {0x84, 0x0F, 0, 0x84, 0, "Error code (132)", "Reader state: RF warning", "Reader state: RF warning",
         "RdrState=0x84: RF warning"},
        {-106, 0, -106, 0, 0, "Connect error (reader busy)", noState, "Connect error (reader busy)",
         "LibError=-106: Connect error (reader busy)"},
        // -299 is still a code of this library, -300 one of the communication library.
        {-299, 0, -299, 0, 0, "Error code (-299)", noState, "Error code (-299)", "LibError=-299: Error code (-299)"},
        // The codes of a configuration file load are not the communication library's.
        {-523, 0, -523, 0, 0, "Configuration file: reader type differs from the connected reader", noState,
         "Configuration file: reader type differs from the connected reader",
         "LibError=-523: Configuration file: reader type differs from the connected reader"},
        {-510, 0, -510, 0, 0, "Error code (-510)", noState, "Error code (-510)", "LibError=-510: Error code (-510)"},
    };
    for (const Case& c : cases) {
        base.setLastResult(c.result);
        base.setLastIsoError(c.iso);
        SCOPED_TRACE(c.result);
        EXPECT_EQ(c.error, module.lastError());
        EXPECT_EQ(c.status, module.lastStatus());
        EXPECT_EQ(c.isoError, module.lastIsoError());
        EXPECT_EQ(c.errorText, module.lastErrorText());
        EXPECT_EQ(c.statusText, module.lastStatusText());
        EXPECT_EQ(c.errorStatusText, module.lastErrorStatusText());
        EXPECT_EQ(c.logText, base.errorToLogString());
        EXPECT_EQ(c.result, base.getLastResult()) << "the queries change nothing";
    }

    base.setLastResult(-300);
    const std::string libraryText = QUIRN_GetLastErrorText(base.readerHandle());
    EXPECT_EQ(libraryText, module.lastErrorText());
    EXPECT_EQ("LibError=-300: " + libraryText, base.errorToLogString());
}

// A reader that closes the connection under a command: the communication
// library's own code and text come through.
TEST(ResultText, DisconnectByThePeerCarriesTheCommunicationLibrarysText) {
    sim::SimReader sim(sim::Mode::OnePort);
    KELM::Connector connector = KELM::Connector::createTcpConnector("127.0.0.1", sim.listenTcp());
    connector.readerInfoMode = 0;
    ReaderModule module(KELM::BiDirectional);
    ASSERT_EQ(0, module.connect(connector));
    sim::Faults faults;
    faults.closeAfterBytes = 0;
    sim.setFaults(faults);
    std::vector<unsigned char> response;
    EXPECT_EQ(-5012, module.transceive({0x69}, response));

    const std::string libraryText = QUIRN_GetLastErrorText(module.privateInterface()->readerHandle());
    EXPECT_FALSE(libraryText.empty());
    EXPECT_EQ(-5012, module.lastError());
    EXPECT_EQ(0, module.lastStatus());
    EXPECT_EQ(libraryText, module.lastErrorText());
    EXPECT_EQ("No reader state available, a library error is on hand.", module.lastStatusText());
    EXPECT_EQ(libraryText, module.lastErrorStatusText());
    EXPECT_EQ("LibError=-5012: " + libraryText, baseOf(module).errorToLogString());

    // Closing without an error of its own keeps the peer's disconnect the last result.
    EXPECT_TRUE(baseOf(module).isDisconnectByPeerError());
    baseOf(module).disconnectWithoutError();
    EXPECT_TRUE(baseOf(module).isDisconnectByPeerError());
    EXPECT_EQ(0, module.disconnect());
    EXPECT_FALSE(baseOf(module).isDisconnectByPeerError());
}

}  // namespace
