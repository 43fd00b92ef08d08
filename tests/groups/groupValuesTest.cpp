// Values from the application that must fit the field that carries them,
// through the reader module against the simulated reader: for every field,
// its largest value that fits goes out as it is, and the smallest that does
// not is refused with the operation's code, sending nothing, so that no
// value is ever cut into another one the reader would take. A field of -1
// where -1 means "not set" keeps that meaning; -2 does not fit.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KelmAppLogParam.h"
#include "KelmDateTime.h"
#include "KelmInvParam.h"
#include "KelmKeys.h"
#include "KelmOutSett04.h"
#include "KelmTagEventLayout.h"
#include "ReaderModule.h"
#include "simReader.h"
#include "tempFolder.h"

namespace {

using Bytes = std::vector<unsigned char>;
using KELM::DateTime;
using KELM::ReaderModule;

class GroupValues : public ::testing::Test {
protected:
    void SetUp() override {
        sim = std::make_unique<sim::SimReader>(sim::Mode::OnePort);
        sim->updateState([](sim::ReaderState& s) {
            s.useReaderType(43);
            s.syncInfoModes();
        });
        module = std::make_unique<ReaderModule>(KELM::BiDirectional);
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim->listenTcp());
        c.postConnectDelay = 0;
        ASSERT_EQ(0, module->connect(c));
    }
    void TearDown() override {
        module.reset();
        if (sim) sim->stop();
    }
    std::vector<Bytes> sentDuring(const std::function<int()>& call, int& result) const {
        const size_t from = sim->applicationCommands().size();
        result = call();
        std::vector<Bytes> out;
        const std::vector<sim::Request> all = sim->applicationCommands();
        for (size_t i = from; i < all.size(); ++i) out.emplace_back(all[i].payload.begin(), all[i].payload.end());
        return out;
    }

    std::unique_ptr<sim::SimReader> sim;
    std::unique_ptr<ReaderModule> module;
};

// One field: the call that carries value v in it, the largest value that
// fits with the request it sends, and the smallest value that does not
// with the code it is refused with.
struct FieldCase {
    const char* field;
    uint32_t readerType;
    std::function<int(ReaderModule&, int64_t)> call;
    int64_t fits;
    Bytes sent;
    int64_t doesNotFit;
    int code;
    int fitsResult = 0;  // the simulated reader's answer to the fitting value
};

DateTime withField(int DateTime::*field, int64_t v) {
    DateTime dt(2024, 1, 2, 3, 4, 5, 6);
    dt.*field = static_cast<int>(v);
    return dt;
}

// A date-and-time value with one field changed.
std::function<int(ReaderModule&, int64_t)> clockField(int DateTime::*field) {
    return [field](ReaderModule& m, int64_t v) { return m.clock.setSystemClock(withField(field, v)); };
}

std::function<int(ReaderModule&, int64_t)> password(std::function<KELM::SetPasswordParam(int64_t)> param) {
    return [param](ReaderModule& m, int64_t v) { return m.keyManagement.setupReaderPassword("u", "p", param(v)); };
}

std::function<int(ReaderModule&, int64_t)> outputs(std::function<KELM::OutputSetting_04(int64_t)> setting) {
    return [setting](ReaderModule& m, int64_t v) { return m.io.setOutput({setting(v)}); };
}

// The 16 bytes of one extended output entry.
Bytes outputEntry(Bytes head) {
    head.resize(16, 0x00);
    Bytes out{0x72, 0x04, 0x01};
    out.insert(out.end(), head.begin(), head.end());
    return out;
}

TEST_F(GroupValues, EveryFieldSendsItsLargestValueAndRefusesTheNextOne) {
    const Bytes dateTail{0x03, 0x04, 0x13, 0x8E};  // 03:04:05.006
    auto dateTime = [&](Bytes date) {
        Bytes out{0x87};
        out.insert(out.end(), date.begin(), date.end());
        out.push_back(0x00);
        out.insert(out.end(), dateTail.begin(), dateTail.end());
        return out;
    };
    auto seconds = [](int64_t v) { return DateTime(2024, 1, 2, 3, 4, static_cast<int>(v), 535); };
    auto millis = [](int64_t v) { return DateTime(2024, 1, 2, 3, 4, 0, static_cast<int>(v)); };
    auto mifare = [](int64_t type) {
        KELM::KeyMifareClassic k;
        k.keyType = static_cast<int32_t>(type);
        k.setKey({0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6});
        return k;
    };
    auto desfire = [](int64_t mode) {
        KELM::KeyMifareDesfire k;
        k.authMode = static_cast<KELM::KeyMifareDesfire::AuthenticationMode>(mode);
        k.setKey(nullptr, 0);
        return k;
    };
    auto aes = [](int64_t type) {
        KELM::KeyAes k;
        k.aesType = static_cast<int32_t>(type);
        const std::vector<uint8_t> bytes(16, 0xAE);
        k.setKey(bytes.data(), 16);
        return k;
    };
    Bytes aesRequest{0xA3, 0x00, 0x00, 0x05, 0x10};
    aesRequest.resize(21, 0xAE);
    auto level = [](int64_t v) {
        KELM::SetPasswordParam p;
        p.operation = 1;
        p.privLevel = static_cast<uint32_t>(v);
        return p;
    };
    using KELM::OutputSetting_04;
    const int kEntryRefused = -103;
    const int kNoTransponder = 0x01;
    const FieldCase cases[] = {
        // Reader clock, date and time (0x87): century and year, then a byte
        // each; second and millisecond share one 16-bit count. Each field
        // takes the calendar's range, which the clock's own read keeps.
        {"clock year", 43, clockField(&DateTime::year), 9999, dateTime({0x63, 0x63, 0x01, 0x02}), 10000, -120},
        {"clock month", 43, clockField(&DateTime::month), 12, dateTime({0x14, 0x18, 0x0C, 0x02}), 13, -120},
        {"clock day", 43, clockField(&DateTime::day), 31, dateTime({0x14, 0x18, 0x01, 0x1F}), 32, -120},
        {"clock hour", 43, clockField(&DateTime::hour), 23,
         {0x87, 0x14, 0x18, 0x01, 0x02, 0x00, 0x17, 0x04, 0x13, 0x8E}, 24, -120},
        {"clock minute", 43, clockField(&DateTime::minute), 59,
         {0x87, 0x14, 0x18, 0x01, 0x02, 0x00, 0x03, 0x3B, 0x13, 0x8E}, 60, -120},
        {"clock second, 535 ms", 43, [&](ReaderModule& m, int64_t v) { return m.clock.setSystemClock(seconds(v)); },
         59, {0x87, 0x14, 0x18, 0x01, 0x02, 0x00, 0x03, 0x04, 0xE8, 0x8F}, 60, -120},
        {"clock millisecond", 43, [&](ReaderModule& m, int64_t v) { return m.clock.setSystemClock(millis(v)); },
         999, {0x87, 0x14, 0x18, 0x01, 0x02, 0x00, 0x03, 0x04, 0x03, 0xE7}, 1000, -120},
        // An unset field goes as its low byte; below -1 nothing fits.
        {"clock month, unset", 43, clockField(&DateTime::month), -1, dateTime({0x14, 0x18, 0xFF, 0x02}), -2, -120},
        {"clock year, unset", 43, clockField(&DateTime::year), -1, dateTime({0x00, 0xFF, 0x01, 0x02}), -2, -120},
        // Reader clock, time only (0x85).
        {"time-only clock hour", 45, clockField(&DateTime::hour), 23, {0x85, 0x17, 0x04, 0x13, 0x8E}, 24, -120},
        {"time-only clock minute", 45, clockField(&DateTime::minute), 59, {0x85, 0x03, 0x3B, 0x13, 0x8E}, 60,
         -120},
        {"time-only clock millisecond", 45,
         [&](ReaderModule& m, int64_t v) { return m.clock.setSystemClock(millis(v)); }, 999,
         {0x85, 0x03, 0x04, 0x03, 0xE7}, 1000, -120},
        // Keys and the reader password.
        {"MIFARE key type", 43,
         [&](ReaderModule& m, int64_t v) { return m.keyManagement.writeTagAuthentKeyMifare(mifare(v), 1); }, 255,
         {0xA2, 0xFF, 0x01, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}, 256, -120},
        {"MIFARE key type, negative", 43,
         [&](ReaderModule& m, int64_t v) { return m.keyManagement.writeTagAuthentKeyMifare(mifare(v), 1); }, 0,
         {0xA2, 0x00, 0x01, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}, -1, -120},
        // A mode without a key length of its own passes with no key bytes,
        // but 0x105 would go out as the AES mode 0x05.
        {"ISO 14443 key mode", 43,
         [&](ReaderModule& m, int64_t v) { return m.keyManagement.writeTagAuthentKeyIso14443(desfire(v), 2, false); },
         255, {0xA3, 0x00, 0x02, 0xFF, 0x00}, 0x105, -120},
        {"UCODE DNA AES type", 43,
         [&](ReaderModule& m, int64_t v) { return m.keyManagement.writeTagAuthentKeyUcodeDna(aes(v), 0, false); }, 0,
         aesRequest, 0x100, -120},
        {"password privilege level", 43, password(level), 255, {0xA4, 0x01, 0xFF, 'u', 0x00, 'p', 0x00}, 256, -120},
        // Triggers and the tag-event layout: one 16-bit word each.
        {"RFID scan time", 43, [](ReaderModule& m, int64_t v) { return m.tagEvent.triggerStartRfidEvent(int(v)); },
         65535, {0x34, 0x01, 0x84, 0xFF, 0xFF}, 65536, -120},
        {"RFID scan time, negative", 43,
         [](ReaderModule& m, int64_t v) { return m.tagEvent.triggerStartRfidEvent(int(v)); }, 0,
         {0x34, 0x01, 0x84, 0x00, 0x00}, -1, -120},
        {"barcode scan time, negative", 43,
         [](ReaderModule& m, int64_t v) { return m.tagEvent.triggerStartBarcodeEvent(int(v)); }, 0,
         {0x34, 0x01, 0xC2, 0x00, 0x00}, -1, -120},
        {"tag-event scan engine", 43,
         [](ReaderModule& m, int64_t v) {
             return m.tagEvent.changeReaderTagEventLayout(KELM::TagEventLayout(0x1234), int(v));
         },
         0, {0x3A, 0x00, 0x00, 0x00, 0x12, 0x34, 0x00, 0x00}, -1, -120},
        // Extended outputs: a byte for number and mode, 16 bits for the
        // buzzer's and vibrator's parameters; the default number -1 (no
        // number given) goes as 0xFF.
        {"output mode", 43, outputs([](int64_t v) { return OutputSetting_04::settingLed(1, int(v), 5); }), 255,
         outputEntry({0x01, 0x02, 0x00, 0x00, 0x00, 0x05, 0xFF}), 256, kEntryRefused},
        {"output mode, negative", 43, outputs([](int64_t v) { return OutputSetting_04::settingLed(1, int(v), 5); }),
         0, outputEntry({0x01, 0x02, 0x00, 0x00, 0x00, 0x05, 0x00}), -1, kEntryRefused},
        {"output number", 43, outputs([](int64_t v) { return OutputSetting_04::settingLed(int(v), 1, 5); }), 255,
         outputEntry({0xFF, 0x02, 0x00, 0x00, 0x00, 0x05, 0x01}), 256, kEntryRefused},
        {"output number, unset", 43, outputs([](int64_t v) { return OutputSetting_04::settingLed(int(v), 1, 5); }),
         -1, outputEntry({0xFF, 0x02, 0x00, 0x00, 0x00, 0x05, 0x01}), -2, kEntryRefused},
        {"vibrator parameter, negative", 43,
         outputs([](int64_t v) { return OutputSetting_04::settingVibrator(1, 1, int(v), 5); }), 0,
         outputEntry({0x01, 0x05, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x01}), -1, kEntryRefused},
        {"buzzer second parameter, negative", 43,
         outputs([](int64_t v) { return OutputSetting_04::settingBuzzer(1, 1, 2, int(v), 5); }), 65535,
         outputEntry({0x01, 0x04, 0x00, 0x00, 0x00, 0x05, 0xFF, 0xFF, 0x00, 0x02, 0x01}), -1, kEntryRefused},
        // Host mode: each transponder type of an inventory goes as one byte.
        {"inventory transponder type", 43,
         [](ReaderModule& m, int64_t v) {
             KELM::InventoryParam p;
             p.addTransponderType(static_cast<int32_t>(v));
             return m.hm.inventory(true, p);
         },
         255, {0xB0, 0x01, 0x08, 0x01, 0xFF}, 256, kEntryRefused, kNoTransponder},
        {"inventory transponder type, negative", 43,
         [](ReaderModule& m, int64_t v) {
             KELM::InventoryParam p;
             p.addTransponderType(static_cast<int32_t>(v));
             return m.hm.inventory(true, p);
         },
         0, {0xB0, 0x01, 0x08, 0x01, 0x00}, -1, kEntryRefused, kNoTransponder},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.field);
        module->setReaderType(c.readerType);
        int result = 1;
        const std::vector<Bytes> sent = sentDuring([&] { return c.call(*module, c.fits); }, result);
        EXPECT_EQ(c.fitsResult, result) << "value " << c.fits;
        EXPECT_EQ(std::vector<Bytes>{c.sent}, sent) << "value " << c.fits;

        const std::vector<Bytes> none = sentDuring([&] { return c.call(*module, c.doesNotFit); }, result);
        EXPECT_EQ(c.code, result) << "value " << c.doesNotFit;
        EXPECT_EQ(c.code, module->lastError());
        EXPECT_TRUE(none.empty()) << "value " << c.doesNotFit;
    }
}

// The reader takes a zero byte for a text's end; a text holding one would
// reach it as another, shorter text, and the rest as the next field.
TEST_F(GroupValues, TextsWithAZeroByteInsideAreRefused) {
    const std::string cut("ab\0cd", 5);
    KELM::SetPasswordParam param;
    param.operation = 1;
    param.privLevel = 3;
    struct Case {
        const char* what;
        std::function<int(ReaderModule&)> call;
        std::optional<Bytes> sent;  // none: refused with -120
    };
    const Case cases[] = {
        {"login, user", [&](ReaderModule& m) { return m.config.readerLogin(cut, "pw"); }, std::nullopt},
        {"login, password", [&](ReaderModule& m) { return m.config.readerLogin("user", cut); }, std::nullopt},
        {"login, zero byte last", [&](ReaderModule& m) { return m.config.readerLogin(std::string("ab\0", 3), "p"); },
         std::nullopt},
        {"login, sixteen bytes", [&](ReaderModule& m) { return m.config.readerLogin(std::string(16, 'u'), "p"); },
         [] {
             Bytes b{0xA1, 0x00};
             b.insert(b.end(), 16, 'u');
             b.insert(b.end(), {0x00, 'p', 0x00});
             return b;
         }()},
        {"password set-up, user", [&](ReaderModule& m) { return m.keyManagement.setupReaderPassword(cut, "p", param); },
         std::nullopt},
        {"password set-up, password",
         [&](ReaderModule& m) { return m.keyManagement.setupReaderPassword("u", cut, param); }, std::nullopt},
        {"password set-up, plain texts",
         [&](ReaderModule& m) { return m.keyManagement.setupReaderPassword("ab", "cd", param); },
         Bytes{0xA4, 0x01, 0x03, 'a', 'b', 0x00, 'c', 'd', 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const sim::ReaderState before = sim->state();
        int result = 1;
        const std::vector<Bytes> sent = sentDuring([&] { return c.call(*module); }, result);
        if (c.sent) {
            EXPECT_EQ(0, result);
            EXPECT_EQ(std::vector<Bytes>{*c.sent}, sent);
            continue;
        }
        EXPECT_EQ(-120, result);
        EXPECT_EQ(-120, module->lastError());
        EXPECT_TRUE(sent.empty());
        const sim::ReaderState after = sim->state();
        EXPECT_EQ(before.passwords.size(), after.passwords.size());
        EXPECT_EQ(before.lastLogin.has_value(), after.lastLogin.has_value());
    }
}

// A reader identifier is eight hexadecimal digits; any other character
// would be read as another identifier, or as 0.
TEST_F(GroupValues, ReaderIdentifierIsEightHexadecimalDigits) {
    struct Case {
        std::string id;
        std::optional<Bytes> sent;  // none: refused with -120
    };
    const Case cases[] = {
        {"FFFFFFFF", Bytes{0xA0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"0a1B2c3D", Bytes{0xA0, 0x0A, 0x1B, 0x2C, 0x3D}},
        {"-0000001", std::nullopt},
        {"+1234567", std::nullopt},
        {" 1234567", std::nullopt},
        {"1234567Z", std::nullopt},
        {"0x123456", std::nullopt},
        {std::string("1234\0" "567", 8), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        int result = 1;
        const std::vector<Bytes> sent = sentDuring([&] { return module->config.readerLogin(c.id); }, result);
        if (c.sent) {
            EXPECT_EQ(0, result);
            EXPECT_EQ(std::vector<Bytes>{*c.sent}, sent);
        } else {
            EXPECT_EQ(-120, result);
            EXPECT_TRUE(sent.empty());
        }
    }
}

}  // namespace

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The communication library takes a log destination up to its first zero
// byte: a file name or address holding one would log elsewhere.
TEST_F(GroupValues, LogDestinationsWithAZeroByteInsideAreRefused) {
    testsupport::TempFolder dir("kelm-values");
    const std::string file = dir.file("app.log");
    const KELM::AppLoggingParam refused[] = {
        KELM::AppLoggingParam::createFileLogger(file + std::string("\0.old", 5)),
        KELM::AppLoggingParam::createUdpLogger(std::string("127.0.0.1\0:9", 12), 4000),
    };
    for (const KELM::AppLoggingParam& p : refused) {
        SCOPED_TRACE(p.toString());
        EXPECT_EQ(-120, module->log.startLogging(p));
        EXPECT_EQ(-120, module->lastError());
    }
    module->log.appendLogMessage("refused destinations");
    EXPECT_FALSE(std::filesystem::exists(file));

    ASSERT_EQ(0, module->log.startLogging(KELM::AppLoggingParam::createFileLogger(file)));
    module->log.appendLogMessage("taken destination");
    EXPECT_NE(std::string::npos, fileText(file).find("taken destination"));
    EXPECT_EQ(std::string::npos, fileText(file).find("refused destinations"));
}

}  // namespace
