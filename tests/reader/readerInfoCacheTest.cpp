// Reader information reads of the reader core against the simulated
// reader: the requests each read sends, its result, and what a failed read
// leaves in the cache.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "connectedBase.h"
#include "KelmConnector.h"
#include "simReader.h"

namespace {

using KELM::Connector;
using KELM::Internal::ReaderBase;
using Bytes = std::vector<unsigned char>;

constexpr int kReceiveTimeout = -5015;

class ReaderInfoCache : public ConnectedBase<300> {
protected:
    // 0x66 answered per mode by answer (nothing to send: no answer at all).
    void answer66(std::function<std::optional<sim::Bytes>(unsigned char mode)> answer) {
        sim_.onCommand(0x66, [answer](const sim::Request& r) -> std::optional<sim::Bytes> {
            if (r.payload.size() != 2) return sim::Bytes{0x66, 0x81};
            return answer(r.payload[1]);
        });
    }
};

sim::Bytes ok(unsigned char mode) {
    sim::Bytes out{0x66, 0x00};
    // Mode 0x00 in full (version, hardware, type 100, transponder types,
    // buffers, UHF types, revision, assembly, extension, configuration id);
    // the other modes with enough bytes for their fixed parts.
    const sim::Bytes firmware{0x02, 0x0A, 0x01, 0x03, 0x64, 0x00, 0x18, 0x04, 0x00, 0x04,
                              0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03};
    if (mode == 0x00)
        out.insert(out.end(), firmware.begin(), firmware.end());
    else
        out.resize(out.size() + 30, 0);
    return out;
}

TEST_F(ReaderInfoCache, MinimumReadSendsModes00And80) {
    answer66([](unsigned char mode) { return ok(mode); });
    EXPECT_EQ(0, base_->readReaderInfo(false));
    EXPECT_EQ(std::vector<Bytes>({{0x66, 0x00}, {0x66, 0x80}}), sent());
    EXPECT_EQ(0, base_->getLastResult());
}

// Each row: the status answered to which mode of the minimum read, the
// requests sent and the result.
TEST_F(ReaderInfoCache, MinimumReadFailsWhenEitherRequestFails) {
    struct Case {
        unsigned char refusedMode;
        std::vector<Bytes> requests;
    };
    const Case cases[] = {
        {0x00, {{0x66, 0x00}}},
        {0x80, {{0x66, 0x00}, {0x66, 0x80}}},
    };
    for (const Case& c : cases) {
        const size_t before = sim_.commands().size();
        answer66([&c](unsigned char mode) { return mode == c.refusedMode ? sim::Bytes{0x66, 0x82} : ok(mode); });
        EXPECT_EQ(0x82, base_->readReaderInfo(false));
        EXPECT_EQ(0x82, base_->getLastResult());
        const std::vector<Bytes> all = sent();
        EXPECT_EQ(c.requests, std::vector<Bytes>(all.begin() + static_cast<long>(before), all.end()));
    }
}

TEST_F(ReaderInfoCache, EntireReadAsksForAllModesAtOnce) {
    answer66([](unsigned char mode) -> std::optional<sim::Bytes> {
        if (mode != 0xFF) return sim::Bytes{0x66, 0x82};
        sim::Bytes out{0x66, 0x00, 0x01, 0x00};  // one block: mode 0x00 and 30 bytes
        out.resize(out.size() + 30, 0);
        return out;
    });
    EXPECT_EQ(0, base_->readReaderInfo(true));
    EXPECT_EQ(std::vector<Bytes>({{0x66, 0xFF}}), sent());
}

// A reader that refuses the all-modes read is asked mode by mode, and the
// modes it refuses are skipped.
TEST_F(ReaderInfoCache, EntireReadFallsBackToSingleModes) {
    answer66([](unsigned char mode) -> std::optional<sim::Bytes> {
        if (mode == 0xFF || (mode != 0x00 && mode != 0x80 && mode != 0x11)) return sim::Bytes{0x66, 0x82};
        return ok(mode);
    });
    EXPECT_EQ(0, base_->readReaderInfo(true));
    const std::vector<Bytes> requests = sent();
    ASSERT_EQ(131u, requests.size());
    EXPECT_EQ(Bytes({0x66, 0xFF}), requests[0]);
    for (unsigned mode = 0; mode <= 0x81; ++mode)
        EXPECT_EQ(Bytes({0x66, static_cast<unsigned char>(mode)}), requests[1 + mode]);
    EXPECT_EQ(0, base_->getLastResult());
}

// Each row: what goes wrong in the fallback, the requests sent and the
// result. A status to mode 0x00 ends it; so does an exchange that fails
// (the reader went away), instead of one timeout per mode left.
TEST_F(ReaderInfoCache, FallbackEndsAtMode00StatusOrAFailedExchange) {
    struct Case {
        const char* what;
        std::optional<unsigned char> silentMode;  // the reader stops answering here
        unsigned char mode00Status;
        size_t requests;
        int result;
    };
    const Case cases[] = {
        {"mode 0x00 refused", std::nullopt, 0x82, 2, 0x82},
        {"reader silent from mode 0x03 on", 0x03, 0x00, 5, kReceiveTimeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = sim_.commands().size();
        bool silent = false;
        answer66([&](unsigned char mode) -> std::optional<sim::Bytes> {
            if (c.silentMode && mode == *c.silentMode) silent = true;
            if (silent) return std::nullopt;
            if (mode == 0xFF) return sim::Bytes{0x66, 0x82};
            if (mode == 0x00) return c.mode00Status == 0 ? ok(mode) : sim::Bytes{0x66, c.mode00Status};
            return sim::Bytes{0x66, 0x82};
        });
        EXPECT_EQ(c.result, base_->readReaderInfo(true));
        EXPECT_EQ(c.result, base_->getLastResult());
        EXPECT_EQ(c.requests, sim_.commands().size() - before);
        sim_.onCommand(0x66, nullptr);
    }
}

// An all-modes answer whose blocks pass its end is a payload error: no
// fallback.
TEST_F(ReaderInfoCache, AllModesAnswerCutShortIsALengthError) {
    answer66([](unsigned char mode) -> std::optional<sim::Bytes> {
        if (mode != 0xFF) return ok(mode);
        sim::Bytes out{0x66, 0x00, 0x02, 0x00};  // two blocks announced, one and a half sent
        out.resize(out.size() + 30 + 15, 0);
        out[4 + 30] = 0x80;
        return out;
    });
    EXPECT_EQ(-102, base_->readReaderInfo(true));
    EXPECT_EQ(std::vector<Bytes>({{0x66, 0xFF}}), sent());
}

// Each row: the single-mode read, its request; a status leaves the cache.
TEST_F(ReaderInfoCache, SingleSubRecordReads) {
    struct Case {
        const char* what;
        int (ReaderBase::*read)();
        unsigned char mode;
    };
    const Case cases[] = {
        {"SAM slots", &ReaderBase::readSamInfo, 0x11},
        {"readable pages", &ReaderBase::readRdCfgInfo, 0x40},
        {"writable pages", &ReaderBase::readWrCfgInfo, 0x41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = sim_.commands().size();
        answer66([](unsigned char mode) { return ok(mode); });
        EXPECT_EQ(0, (base_.get()->*c.read)());
        answer66([](unsigned char) { return sim::Bytes{0x66, 0x15}; });
        EXPECT_EQ(0x15, (base_.get()->*c.read)());
        EXPECT_EQ(0x15, base_->getLastResult());
        const std::vector<Bytes> all = sent();
        EXPECT_EQ(std::vector<Bytes>(2, Bytes{0x66, c.mode}),
                  std::vector<Bytes>(all.begin() + static_cast<long>(before), all.end()));
    }
}

// What a stored reader information changes: the reader type with the
// image sizes, and the identification's firmware fields and ids.
TEST_F(ReaderInfoCache, EntireReadSetsTheReaderTypeAndTheIdentification) {
    sim_.updateState([](sim::ReaderState& s) {
        s.useReaderType(44);
        s.deviceId = 0x0BADCAFE;
        s.swMajor = 3;
        s.swMinor = 7;
        s.rxBufferSize = 2048;
        s.syncInfoModes();
    });
    ASSERT_EQ(0, base_->readReaderInfo(true));
    EXPECT_EQ(44u, base_->getReaderType());
    EXPECT_EQ(87u, base_->getConfigMemory(true).pageCount);
    EXPECT_EQ(30u, base_->getConfigMemory(false).pageSize);

    const KELM::ReaderIdentification id = base_->readerId();
    EXPECT_EQ(3, id.swMajor);
    EXPECT_EQ(7, id.swMinor);
    EXPECT_EQ(44, id.readerTypeLow);
    EXPECT_EQ(2048u, id.rxBufferSize);
    EXPECT_EQ(0x0BADCAFEu, id.deviceId);
    EXPECT_EQ("SIM-READER", id.scannerId);
    EXPECT_EQ(-1, id.dateTime.year) << "the date stays as it was";
    EXPECT_EQ(2040u, base_->maxRxPayloadSizeOfReader());
    const KELM::ReaderInfo info = base_->readerInfo();
    EXPECT_TRUE(info.rfcFw.isRead);
    EXPECT_EQ(0x0BADCAFEu, info.deviceId());

    // A read that fails leaves all of it as it was.
    sim_.updateState([](sim::ReaderState& s) {
        s.useReaderType(100);
        s.commandStatus[0x66] = 0x82;
    });
    EXPECT_EQ(0x82, base_->readReaderInfo(true));
    EXPECT_EQ(44u, base_->getReaderType());
    EXPECT_EQ(0x0BADCAFEu, base_->readerId().deviceId);
    EXPECT_EQ(info.getReport(), base_->readerInfo().getReport());
}

// Readers of types 76 and 78 permit fixed pages, whatever they report.
TEST_F(ReaderInfoCache, Types76And78PermitTheirFixedPages) {
    for (const uint16_t type : {76, 78}) {
        SCOPED_TRACE(type);
        sim_.updateState([type](sim::ReaderState& s) {
            s.useReaderType(type);
            for (uint16_t p = 0; p < 64; ++p) s.notReadablePages.insert(p);
            s.syncInfoModes();
        });
        ASSERT_EQ(0, base_->readReaderInfo(true));
        for (const KELM::ReaderInfo::CfgInfo& cfg : {base_->rdCfgInfo(), base_->wrCfgInfo()}) {
            EXPECT_TRUE(cfg.isRead);
            EXPECT_EQ(64u, cfg.noOfCfgPages);
            std::vector<uint32_t> permitted;
            for (uint32_t p = 0; p < 70; ++p)
                if (cfg.isPagePermitted(p)) permitted.push_back(p);
            EXPECT_EQ(std::vector<uint32_t>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 48, 63}), permitted);
        }
    }
}

TEST_F(ReaderInfoCache, SamReadReplacesOnlyTheSamSubRecord) {
    sim_.updateState([](sim::ReaderState& s) { s.infoModes[0x11] = {0x02, 0x11, 0x20}; });
    ASSERT_EQ(0, base_->readReaderInfo(true));
    const std::string firmware = base_->readerInfo().rfcFw.toReport(100);
    sim_.updateState([](sim::ReaderState& s) { s.infoModes[0x11] = {0x01, 0x21}; });
    ASSERT_EQ(0, base_->readSamInfo());
    EXPECT_EQ(std::vector<uint8_t>({0x21}), base_->samInfo().slots);
    EXPECT_EQ(firmware, base_->readerInfo().rfcFw.toReport(100));
    EXPECT_TRUE(base_->readerInfo().deviceInfo.isRead);
}

// An identification fills the information's firmware and device records.
TEST_F(ReaderInfoCache, IdentificationIsMirroredIntoTheInformation) {
    KELM::ReaderIdentification id;
    id.swMajor = 1;
    id.swMinor = 2;
    id.swDev = 3;
    id.readerTypeLow = 0x5F;
    id.readerAssembly = 3;
    id.rxBufferSize = 512;
    id.deviceId = 0x11223344;
    id.scannerId = "DOOR-7";
    base_->setReaderId(id);
    EXPECT_EQ(863u, base_->getReaderType());
    EXPECT_EQ(64u, base_->getConfigMemory(true).pageCount);
    const KELM::ReaderInfo info = base_->readerInfo();
    EXPECT_TRUE(info.rfcFw.isRead);
    EXPECT_EQ("01.02.03", info.rfcFw.versionToString());
    EXPECT_EQ(512u, info.rfcFw.rxBufferSize);
    EXPECT_EQ(3, info.rfcFw.readerAssembly);
    EXPECT_EQ(0x11223344u, info.deviceId());
    EXPECT_TRUE(info.deviceInfo.isScannerIdRead);
    EXPECT_EQ("DOOR-7", info.deviceInfo.scannerId);
}

// The diagnostics in one request, and mode by mode from a reader that
// refuses the all-modes read.
TEST_F(ReaderInfoCache, DiagnosticReadAllModesOrModeByMode) {
    ASSERT_EQ(0, base_->setReaderType(91));
    sim_.updateState([](sim::ReaderState& s) { s.diagModes[0x01] = {0x80, 0x00}; });
    ASSERT_EQ(0, base_->readReaderDiagnostic());
    EXPECT_EQ(std::vector<Bytes>({{0x6E, 0xFF}}), sent());
    const KELM::ReaderDiag diag = base_->readerDiag();
    EXPECT_TRUE(diag.diagStatus.isRead);
    EXPECT_EQ(0x80, diag.diagStatus.statusA);
    EXPECT_EQ(91u, diag.readerType) << "the cache words its report by the reader type";

    // A reader that refuses every request: its first status, and the cache
    // as it was.
    sim_.updateState([](sim::ReaderState& s) { s.commandStatus[0x6E] = 0x82; });
    const size_t before = sim_.commands().size();
    EXPECT_EQ(0x82, base_->readReaderDiagnostic());
    EXPECT_EQ(0x82, base_->getLastResult());
    std::vector<Bytes> expected{{0x6E, 0xFF}};
    for (unsigned mode = 0; mode <= 0x21; ++mode) expected.push_back({0x6E, static_cast<unsigned char>(mode)});
    const std::vector<Bytes> all = sent();
    EXPECT_EQ(expected, std::vector<Bytes>(all.begin() + static_cast<long>(before), all.end()));
    EXPECT_EQ(diag.getReport(), base_->readerDiag().getReport());
    EXPECT_TRUE(base_->readerDiag().diagStatus.isRead);
}

}  // namespace
