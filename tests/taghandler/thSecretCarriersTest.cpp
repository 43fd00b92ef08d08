// Keys, PINs and passwords of every kind of public call: those that take
// one (reader logins and passwords, the reader's key stores, a MIFARE
// Classic authentication), and those whose data can be one: native DESFire
// frames and ISO 7816 APDUs in T=CL blocks and through the Innovatron
// handler, MIFARE Plus writes into key blocks (WritePerso too), MIFARE
// Classic sector trailers and Ultralight C key pages written as blocks, raw
// ISO 15693 password frames of the transparent command, and raw requests of
// the reader module and of the communication library, with the answer of
// an EPC Reserved-bank read among them.
// With every log condition of both libraries on, no hex form of a secret
// reaches a log line (libkelm's call and payload lines, libquirn's frames or
// payloads, the application-log queue), and once its call is over no copy
// is left anywhere in the reader's request buffer or in the DESFire
// implementation's native request vector, whatever the call's result; the
// answer to a request for secrets leaves none in the response buffer. The
// rows of the transparent password frames, the block writes (whose blocks
// go out reversed) and an EPC bank write refused after its password was
// written also free no heap block with the secret in it (freedSecrets.cpp).
//
// The logger reads its configuration once per process; ctest runs every
// test in a process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "KelmAppLogParam.h"
#include "KelmCardInfo14443.h"
#include "KelmKeys.h"
#include "ReaderModule.h"
#include "Th14443_3_NXP_MifareClassic.h"
#include "Th14443_3_NXP_MifarePlusSL2.h"
#include "Th14443_3_NXP_MifareUltralight.h"
#include "Th14443_4.h"
#include "Th14443_4_NXP_MifareDesfire.h"
#include "Th14443_4_NXP_MifareDesfire_ImplC1.h"
#include "Th14443_4_NXP_MifarePlusSL3.h"
#include "Th14443_Innovatron.h"
#include "Th15693.h"
#include "ThEpcC1G2.h"
#include "freedSecrets.h"
#include "kelmLogFile.h"
#include "secretText.h"
#include "simCard14443_4.h"
#include "simDesfire.h"
#include "simFaults.h"
#include "simReader.h"
#include "quirn.h"

namespace {

using Bytes = std::vector<uint8_t>;
using KELM::TagHandler::ThIso14443_4;
using Desfire = KELM::TagHandler::ThIso14443_4_NXP_MifareDesfire;
using DesfireImpl = KELM::TagHandler::ThIso14443_4_NXP_MifareDesfire_ImplBase;
using MifarePlusSl3 = KELM::TagHandler::ThIso14443_4_NXP_MifarePlusSL3;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Anywhere in the buffer's room, not only within its length.
bool inRoom(const ZkPayl& payload, const Bytes& secret) {
    const unsigned char* end = payload.m_data + ZkPayl::kMaxPayload;
    return std::search(payload.m_data, end, secret.begin(), secret.end()) != end;
}
// Anywhere in the vector's storage: a cleared vector keeps its bytes there.
bool inStorage(const std::vector<uint8_t>& v, const Bytes& secret) {
    const uint8_t* end = v.data() + v.capacity();
    return v.capacity() != 0 && std::search(v.data(), end, secret.begin(), secret.end()) != end;
}

// The secrets, each with letters in every byte so that no time stamp,
// count or thread id of a log line matches them.
const Bytes kDefaultKey{0xD1, 0xB5, 0xE2, 0xC6, 0xA7, 0xCB, 0xEF, 0xFA, 0xDA, 0xCA, 0xBA, 0xEA,
                        0xFE, 0xED, 0xFA, 0xCE, 0xDE, 0xAF, 0xBE, 0xAD, 0xCA, 0xFE, 0xBA, 0xBE};
const Bytes kCryptogram{0xC1, 0xA1, 0xE1, 0xB1, 0xD1, 0xF1, 0xC2, 0xA2, 0xE2, 0xB2, 0xD2, 0xF2,
                        0xC3, 0xA3, 0xE3, 0xB3, 0xD3, 0xF3, 0xC4, 0xA4, 0xE4, 0xB4, 0xD4, 0xF4};
const Bytes kPin{0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0xA6, 0xB7, 0xC8};
const Bytes kNewPin{0xE9, 0xDA, 0xCB, 0xBC, 0xAD, 0x9E, 0x8F, 0xFE};
const Bytes kSectorKeyB(16, 0xAC);  // what the reader authenticates with
const Bytes kNewSectorKey{0xE1, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7, 0xA8,
                          0xB9, 0xCA, 0xDB, 0xEC, 0xFD, 0xAE, 0xBF, 0xCB};
const Bytes kPersoKey{0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x9F, 0x8E, 0x7D, 0x6C, 0x5B, 0x4A, 0x3F, 0x2E, 0x1D, 0x0C};
const Bytes kClassicKeyA{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};  // the card's key A
const uint8_t kClassicStoreKey[6] = {0xCA, 0xFB, 0xEC, 0xDD, 0xAE, 0x9F};
const Bytes kTrailerKeyA{0xAB, 0xBC, 0xCD, 0xDE, 0xEF, 0xFA};
const Bytes kTrailerKeyB{0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0xAF};
const Bytes kAccessBits{0xFF, 0x07, 0x80, 0x69};
const Bytes kDataBlock(16, 0x11);
const Bytes kUltralightKey{0xB1, 0xE2, 0xA3, 0xC4, 0xD5, 0xE6, 0xF7, 0xA8,
                           0x9B, 0x8C, 0x7D, 0x6E, 0x5F, 0x4A, 0x3B, 0x2C};
const Bytes kUcodeKey{0xD0, 0xC1, 0xB2, 0xA3, 0x9D, 0x8E, 0x7F, 0x6A, 0x5B, 0x4C, 0x3D, 0x2E, 0x1F, 0x0A, 0xFB, 0xEC};
const uint8_t kEpcKey[4] = {0xEA, 0xDB, 0xCC, 0xBD};
const Bytes kInnovatronPin{0xB1, 0xC2, 0xD3, 0xE4};
// The access password of an EPC bank write.
const Bytes kEpcAccessPassword{0xD1, 0xE2, 0xF3, 0xC4};
// The kill and access passwords of an EPC transponder's Reserved bank.
const Bytes kReservedBank{0xC1, 0xD2, 0xE3, 0xF4, 0xA5, 0xB6, 0xC7, 0xD8};
const std::string kReaderPassword = "Zokm:JnL";

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The card application of the ISO 14443-4 card, as ISO/IEC 7816-4 defines
// VERIFY (00 20 00 P2 Lc PIN) and CHANGE REFERENCE DATA (00 24 00 P2 Lc old
// new) on one reference: 90 00 when the PIN given is the one held, else
// 63 C0 and the tries left (2).
class PinApplication {
public:
    explicit PinApplication(Bytes pin) : pin_(std::move(pin)) {}
    Bytes operator()(const Bytes& apdu) {
        if (apdu.size() < 5 || apdu.size() != 5u + apdu[4]) return {0x67, 0x00};
        const Bytes data(apdu.begin() + 5, apdu.end());
        const Bytes given(data.begin(), data.begin() + static_cast<long>(std::min(data.size(), pin_.size())));
        if (given != pin_) return {0x63, 0xC2};
        if (apdu[1] == 0x20 && data.size() == pin_.size()) return {0x90, 0x00};
        if (apdu[1] == 0x24 && data.size() > pin_.size()) {
            pin_.assign(data.begin() + static_cast<long>(pin_.size()), data.end());
            return {0x90, 0x00};
        }
        return {0x6A, 0x86};
    }

private:
    Bytes pin_;
};

// A channel model and libquirn's log condition: whole frames or payloads.
struct Setting {
    KELM::RequestMode mode;
    sim::Mode simMode;
    const char* condition;
    const char* name;
};

class SecretCarriers : public ::testing::TestWithParam<Setting> {};

// Six key bytes of a MIFARE Classic key.
using ClassicKey = uint8_t[6];

// One step: the call, its result and the secrets its request carries.
struct Step {
    const char* what;
    std::function<int()> run;
    int result;
    std::vector<Bytes> secrets;
    // Log texts that show the carrier was logged with its secret masked.
    const char* maskedInLog;
    // Secrets given as text, which no line may hold as text either.
    std::vector<std::string> texts = {};
    // The heap blocks the call frees on its thread are read for the secrets
    // (the row builds its arguments before).
    bool freedRead = false;
};
constexpr bool kFreedRead = true;

// Any result: the card refuses what the row writes, and the row shows the
// log lines and buffers whatever the refusal.
constexpr int kAnyResult = 1000;

TEST_P(SecretCarriers, ReachNoLogAndLeaveNoCopy) {
    const logtest::LogFile log(
        "logapi=on\nlogcallback=on\nlogtaghandler=on\nlogpayload=on\nlogreaderbase=on\nlogerror=on",
        std::string("[QUIRN]\n") + GetParam().condition + "=on\nlogreader=on\nlogtcp=on\nlogerror=on");
    sim::SimReader sim(GetParam().simMode);
    sim.updateState([](sim::ReaderState& s) {
        s.field.iso14443_4 = sim::Iso14443_4Card{};
        s.field.desfire = sim::DesfireCard{};
        s.field.mifarePlus = sim::MifarePlusCard{};
        s.field.mifarePlus->aesKeys[0x4003] = kSectorKeyB;
        // Status OK and the ISO 15693 answer flags of a raw frame.
        s.field.transparentAnswer = Bytes{0x00, 0x00};
        s.field.iso14443a = sim::Iso14443ACard{};
        s.field.iso14443a->classicKeys[0x00] = kClassicKeyA;
        // A card answers a VERIFY with its status only.
        s.field.innovatron = sim::InnovatronCard{};
        s.field.innovatron->idd = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
        s.field.innovatron->reply = Bytes{0xB2, 0x00, 0x90, 0x00};
    });
    sim::attachIso14443_4Card(sim);
    KELM::ReaderModule module(GetParam().mode);
    KELM::Connector connector = KELM::Connector::createTcpConnector("127.0.0.1", sim.listenTcp());
    connector.readerInfoMode = 0;
    connector.receiveTimeout = 300;  // the silent step waits this long
    ASSERT_EQ(0, module.connect(connector));
    ASSERT_EQ(0, module.log.startLogging(KELM::AppLoggingParam::createQueueLogger()));
    auto& base = *static_cast<KELM::Internal::ReaderBase*>(module.privateInterface());
    const ZkPayl& request = base.getPlBuf().request;
    const ZkPayl& responseBuffer = base.getPlBuf().response;

    KELM::TagItem card;
    card.trType = 0x04;
    card.idd = {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    const auto make = [&](uint32_t type) {
        return std::unique_ptr<KELM::TagHandler::ThBase>(base.createTagHandler(type, card, KELM::CardInfo14443()));
    };
    const auto desfireHandler = make(Desfire::kTypeId);
    const auto tclHandler = make(ThIso14443_4::kTypeId);
    const auto mifarePlusHandler = make(MifarePlusSl3::kTypeId);
    auto* const desfire = dynamic_cast<Desfire*>(desfireHandler.get());
    auto* const tcl = dynamic_cast<ThIso14443_4*>(tclHandler.get());
    auto* const mifarePlus = dynamic_cast<MifarePlusSl3*>(mifarePlusHandler.get());
    KELM::TagItem tag;
    tag.trType = 0x03;
    tag.idd = {0xE0, 0x04, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44};
    const std::unique_ptr<KELM::TagHandler::ThBase> vicinityHandler = module.hm.createTagHandler(tag);
    auto* const vicinity = dynamic_cast<KELM::TagHandler::ThIso15693*>(vicinityHandler.get());
    ASSERT_TRUE(desfire != nullptr && tcl != nullptr && mifarePlus != nullptr && vicinity != nullptr);
    // The ISO 14443-A card of the field, addressed by its IDD.
    KELM::TagItem cardA;
    cardA.trType = 0x04;
    cardA.idd = sim.state().field.iso14443a->idd();
    const auto makeA = [&](uint32_t type) {
        return std::unique_ptr<KELM::TagHandler::ThBase>(base.createTagHandler(type, cardA, KELM::CardInfo14443()));
    };
    const auto classicHandler = makeA(KELM::TagHandler::ThIso14443_3_NXP_MifareClassic::kTypeId);
    const auto ultralightHandler = makeA(KELM::TagHandler::ThIso14443_3_NXP_MifareUltralight::kTypeId);
    const auto sl2Handler = makeA(KELM::TagHandler::ThIso14443_3_NXP_MifarePlusSL2::kTypeId);
    auto* const classic = dynamic_cast<KELM::TagHandler::ThIso14443_3_NXP_MifareClassic*>(classicHandler.get());
    auto* const sl2 = dynamic_cast<KELM::TagHandler::ThIso14443_3_NXP_MifarePlusSL2*>(sl2Handler.get());
    KELM::TagItem innovatronItem;
    innovatronItem.trType = 0x10;
    innovatronItem.idd = sim.state().field.innovatron->idd;
    const std::unique_ptr<KELM::TagHandler::ThBase> innovatronHandler(base.createTagHandler(
        KELM::TagHandler::ThIso14443_Innovatron::kTypeId, innovatronItem, KELM::CardInfo14443()));
    auto* const innovatron = dynamic_cast<KELM::TagHandler::ThIso14443_Innovatron*>(innovatronHandler.get());
    ASSERT_TRUE(classic != nullptr && ultralightHandler != nullptr && sl2 != nullptr && innovatron != nullptr);

    KELM::KeyMifareDesfire readerKey;
    readerKey.authMode = static_cast<KELM::KeyMifareDesfire::AuthenticationMode>(5);  // AES
    readerKey.setKey(kSectorKeyB.data(), static_cast<unsigned>(kSectorKeyB.size()));
    KELM::KeyMifareClassic classicStoreKey;
    classicStoreKey.setKey(kClassicStoreKey);
    KELM::KeyAes ucodeKey;
    ucodeKey.setKey(kUcodeKey.data(), static_cast<unsigned>(kUcodeKey.size()));
    KELM::KeyEpc epcKey;
    epcKey.setKey(kEpcKey);
    ClassicKey givenKey;
    std::copy(kClassicKeyA.begin(), kClassicKeyA.end(), givenKey);
    const Bytes trailer = cat({kTrailerKeyA, kAccessBits, kTrailerKeyB});
    const Bytes blockAndTrailer = cat({kDataBlock, kTrailerKeyB, kAccessBits, kTrailerKeyA});
    const std::unique_ptr<KELM::TagHandler::ThBase> epcHandler(
        base.createTagHandler(KELM::TagHandler::ThEpcClass1Gen2::kTypeId, KELM::TagItem(), KELM::CardInfo14443()));
    auto* const epc = dynamic_cast<KELM::TagHandler::ThEpcClass1Gen2*>(epcHandler.get());
    ASSERT_NE(nullptr, epc);
    const Bytes epcWord{0x12, 0x34};
    const int32_t handle = base.getPlBuf().readerHandle;
    // The reader key the MIFARE Plus step authenticates with.
    ASSERT_EQ(0, module.keyManagement.writeTagAuthentKeyIso14443(readerKey, 1, false));

    Bytes answer, response;
    // A raw ISO 15693 frame, non-addressed: flags, command, maker code, the
    // command's fields.
    const auto raw = [&](Bytes frame) {
        return [&vicinity, &response, frame] { return vicinity->transparentCommand(0x02, 0x20, 2, 0, 0, frame, response); };
    };
    const Bytes rawPasswords[] = {{0xA1, 0xB2, 0xC3, 0xD4}, {0xE5, 0xF6, 0xA7, 0xB8}, {0xC9, 0xDA, 0xEB, 0xFC},
                                  {0xAD, 0xBE, 0xCF, 0xDB}, {0xEC, 0xFD, 0xAE, 0xBF}, {0xCA, 0xDF, 0xEA, 0xFB},
                                  {0xBC, 0xCD, 0xDE, 0xEF}, {0xDC, 0xED, 0xFE, 0xAB}};
    // A frame longer than a request can carry: refused, and shown masked
    // whole on its call line, since the byte table cannot judge it.
    Bytes tooLong = cat({{0x02, 0xB3, 0x04, 0x04}, rawPasswords[7]});
    tooLong.resize(ZkPayl::kMaxPayload, 0x11);
    const Step steps[] = {
        {"DESFire default key, native frame",
         [&] { return desfire->softCrypto().setConfiguration(cat({{0x01}, kDefaultKey, {0x00}}), answer); }, 0,
         {kDefaultKey}, "BE 81 5C 01 ##"},
        {"DESFire key change, native frame",
         [&] { return desfire->apdu(cat({{0xC4, 0x00}, kCryptogram}), response); }, 0, {kCryptogram},
         "BE 81 C4 00 ##"},
        {"DESFire default key, ISO-wrapped native frame",
         [&] { return desfire->apdu(cat({{0x90, 0x5C, 0x00, 0x00, 0x1A, 0x01}, kDefaultKey, {0x00, 0x00}}), response); },
         0, {kDefaultKey}, "BE 81 90 5C 00 00 1A 01 ##"},
        {"VERIFY",
         [&] {
             sim.updateState([](sim::ReaderState& s) {
                 s.field.desfire.reset();
                 s.field.iso14443_4->application = PinApplication(kPin);
             });
             const int r = tcl->apdu(cat({{0x00, 0x20, 0x00, 0x80, 0x08}, kPin}), response);
             EXPECT_EQ((Bytes{0x90, 0x00}), response) << "the PIN was taken";
             return r;
         },
         0, {kPin}, "BE 81 00 20 00 80 08 ##"},
        {"CHANGE REFERENCE DATA",
         [&] { return tcl->apdu(cat({{0x00, 0x24, 0x00, 0x80, 0x10}, kPin, kNewPin}), response); }, 0,
         {kPin, kNewPin}, "BE 81 00 24 00 80 10 ##"},
        {"VERIFY, the reader silent",
         [&] {
             sim::Faults silent;
             silent.noAnswer = true;
             sim.setFaults(silent);
             const int r = tcl->apdu(cat({{0x00, 0x20, 0x00, 0x80, 0x08}, kNewPin}), response);
             sim.setFaults(sim::Faults{});
             return r;
         },
         -1, {kNewPin}, nullptr},
        {"VERIFY in chained blocks",
         [&] {
             // A reader that takes 10 payload bytes: 7 bytes of the APDU a block.
             sim.updateState([](sim::ReaderState& s) { s.rxBufferSize = 18; });
             EXPECT_EQ(0, module.readReaderIdentification());
             const int r = tcl->apdu(cat({{0x00, 0x20, 0x00, 0x80, 0x08}, kNewPin}), response);
             EXPECT_EQ((Bytes{0x90, 0x00}), response) << "the PIN was taken";
             sim.updateState([](sim::ReaderState& s) { s.rxBufferSize = 1024; });
             EXPECT_EQ(0, module.readReaderIdentification());
             return r;
         },
         0, {kNewPin}, "BE 01 ##"},
        {"MIFARE Plus sector key written",
         [&] {
             EXPECT_EQ(0, mifarePlus->firstAuthent(0x4003, {}, 1));
             return mifarePlus->writeEncrypted(0x4002, 1, kNewSectorKey);
         },
         0, {kNewSectorKey}, "C2 A0 00 02 40 01 ##"},
        {"ICODE SET PASSWORD", raw(cat({{0x02, 0xB3, 0x04, 0x04}, rawPasswords[0]})), 0, {rawPasswords[0]},
         "reqData=02B304########", {}, kFreedRead},
        {"ICODE WRITE PASSWORD", raw(cat({{0x02, 0xB4, 0x04, 0x04}, rawPasswords[1]})), 0, {rawPasswords[1]},
         "reqData=02B404########", {}, kFreedRead},
        {"EM login", raw(cat({{0x02, 0xE4, 0x16}, rawPasswords[2]})), 0, {rawPasswords[2]}, "reqData=02E416##", {}, kFreedRead},
        {"EM EAS toggle", raw(cat({{0x02, 0xA0, 0x16}, rawPasswords[3]})), 0, {rawPasswords[3]}, "reqData=02A016##", {}, kFreedRead},
        {"Tag-it kill", raw(cat({{0x02, 0xA4, 0x07}, rawPasswords[4]})), 0, {rawPasswords[4]}, "reqData=02A407##", {}, kFreedRead},
        {"Tag-it password write", raw(cat({{0x02, 0xA5, 0x07, 0x05}, rawPasswords[5]})), 0, {rawPasswords[5]},
         "reqData=02A507##", {}, kFreedRead},
        {"ICODE SET PASSWORD in a frame too long to send", raw(tooLong), KELM::Payload::kErrPayloadBuild,
         {rawPasswords[7]}, "reqData=########", {}, kFreedRead},
        {"ST kill", raw(cat({{0x02, 0xA6, 0x02}, rawPasswords[6]})), 0, {rawPasswords[6]}, "reqData=02A602##", {}, kFreedRead},
        {"reader key for ISO 14443 cards",
         [&] { return module.keyManagement.writeTagAuthentKeyIso14443(readerKey, 1, false); }, 0, {kSectorKeyB},
         "A3 00 01 05 10 ##"},
        {"reader key for MIFARE Classic cards",
         [&] { return module.keyManagement.writeTagAuthentKeyMifare(classicStoreKey, 2); }, 0,
         {Bytes(std::begin(kClassicStoreKey), std::end(kClassicStoreKey))}, "A2 00 02 ##"},
        {"reader key for UCODE DNA cards",
         [&] { return module.keyManagement.writeTagAuthentKeyUcodeDna(ucodeKey, 1, false); }, 0, {kUcodeKey},
         "A3 00 01 05 10 ##"},
        {"reader key for EPC transponders", [&] { return module.keyManagement.writeTagAuthentKeyEpc(epcKey, false); },
         0, {Bytes(std::begin(kEpcKey), std::end(kEpcKey))}, "AD 00 03 04 ##"},
        {"reader password set up",
         [&] { return module.keyManagement.setupReaderPassword("operator", kReaderPassword, KELM::SetPasswordParam()); },
         0, {textBytes(kReaderPassword)}, "A4 00 00 ##", {kReaderPassword}},
        {"reader login with a password", [&] { return module.config.readerLogin("operator", kReaderPassword); }, 0,
         {textBytes(kReaderPassword)}, "A1 00 ##", {kReaderPassword}},
        {"reader login with an id", [&] { return module.config.readerLogin("C1D2E3F4"); }, 0,
         {{0xC1, 0xD2, 0xE3, 0xF4}}, "A0 ##", {"C1D2E3F4"}},
        {"MIFARE Classic authentication with a key given",
         [&] { return classic->authenticate(4, 0x00, givenKey); }, 0, {kClassicKeyA}, nullptr},
        {"MIFARE Classic sector trailer written",
         [&] { return classic->writeMultipleBlocks(7, 1, 16, trailer); }, kAnyResult, {kTrailerKeyA, kTrailerKeyB},
         "Data=## ## ## ## ## ## FF 07 80 69 ## ## ## ## ## ##", {}, kFreedRead},
        {"MIFARE Classic 4K data block and trailer written",
         [&] {
             EXPECT_EQ(0, classic->authenticate(142, 0x00, givenKey));
             return classic->writeMultipleBlocks(142, 2, 16, blockAndTrailer);
         },
         kAnyResult, {kTrailerKeyA, kTrailerKeyB}, "10 ## ## ## ## ## ## 69 80 07 FF ## ## ## ## ## ##", {}, kFreedRead},
        {"Ultralight C key pages written",
         [&] { return ultralightHandler->writeMultipleBlocks(0x2C, 4, 4, kUltralightKey); }, kAnyResult,
         {kUltralightKey}, "Data=## ## ## ## ## ## ## ## ## ## ## ## ## ## ## ##", {}, kFreedRead},
        {"EPC bank write refused after its password was written",
         [&] {
             // A reader that takes 10 payload bytes: no word fits behind the
             // password. The next exchange reads the identification again.
             sim.updateState([](sim::ReaderState& s) { s.rxBufferSize = 18; });
             EXPECT_EQ(0, module.readReaderIdentification());
             const int r = epc->writeMultipleBlocks(KELM::TagHandler::ThEpcClass1Gen2::Bank::Epc, 2, 1, epcWord,
                                                    kEpcAccessPassword);
             sim.updateState([](sim::ReaderState& s) { s.rxBufferSize = 1024; });
             EXPECT_EQ(0, module.readReaderIdentification());
             return r;
         },
         -103, {kEpcAccessPassword}, nullptr, {}, kFreedRead},
        {"MIFARE Plus SL2 sector trailer written",
         [&] { return sl2->multiBlockWrite(3, 1, cat({kTrailerKeyA, kAccessBits, kTrailerKeyB})); }, kAnyResult,
         {kTrailerKeyA, kTrailerKeyB}, "C2 A8 00 03 01 ## ## ## ## ## ## FF 07 80 69 ##"},
        {"MIFARE Plus WritePerso into a key block, T=CL",
         [&] { return tcl->apdu(cat({{0xA8, 0x00, 0x40}, kPersoKey}), response); }, kAnyResult, {kPersoKey},
         "BE 81 A8 00 40 ##"},
        {"VERIFY, Innovatron",
         [&] { return innovatron->apdu(cat({{0x00, 0x20, 0x00, 0x00, 0x04}, kInnovatronPin}), response); }, 0,
         {kInnovatronPin}, "00 20 00 00 04 ## ## ## ##"},
        {"raw request as text, EPC Reserved bank read",
         [&] {
             sim.onCommand(0xB0, [](const sim::Request&) {
                 return std::optional<sim::Bytes>(cat({{0xB0, 0x00, 0x02, 0x02}, kReservedBank}));
             });
             std::string text;
             const int r = module.transceive("B0 23 22 00 00 00 04", text);
             sim.onCommand(0xB0, {});
             return r;
         },
         0, {kReservedBank}, "RspPaylString=B000####################"},
        {"raw request as text, reader login",
         [&] {
             std::string text;
             return module.transceive("A0 D4E3F2A1", text);
         },
         0, {{0xD4, 0xE3, 0xF2, 0xA1}}, "ReqPaylString=A0########"},
        {"raw request as bytes, reader login",
         [&] {
             Bytes bytes;
             return module.transceive(Bytes{0xA0, 0xE5, 0xD6, 0xC7, 0xB8}, bytes);
         },
         0, {{0xE5, 0xD6, 0xC7, 0xB8}}, "A0 ## ## ## ##"},
        {"raw request of the communication library, reader login",
         [&] {
             const unsigned char login[] = {0xA0, 0xF9, 0xEA, 0xDB, 0xCC};
             unsigned char reply[64];
             uint32_t length = sizeof(reply);
             const int r = QUIRN_Transceive(handle, login, sizeof(login), reply, &length);
             return r != 0 ? r : reply[1];
         },
         0, {{0xF9, 0xEA, 0xDB, 0xCC}}, "A0 ## ## ## ##"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        std::unique_ptr<testsupport::FreedSecrets> watch;
        if (s.freedRead) {
            watch = std::make_unique<testsupport::FreedSecrets>(s.secrets);
            watch->start(true);
        }
        const int result = s.run();
        const size_t freedWithSecret = watch ? watch->take() : 0;
        watch.reset();
        EXPECT_EQ(0u, freedWithSecret) << "heap blocks freed with the secret in them";
        if (s.result < 0) {
            EXPECT_LT(result, 0);
        } else if (s.result != kAnyResult) {
            EXPECT_EQ(s.result, result);
        }
        for (const Bytes& secret : s.secrets) {
            EXPECT_FALSE(inRoom(request, secret)) << "the request still holds it";
            EXPECT_FALSE(inRoom(responseBuffer, secret)) << "the response still holds it";
        }
        const auto* impl = DesfireImpl::softCryptoOf(*desfire);
        ASSERT_NE(nullptr, impl);
        for (const Bytes& secret : s.secrets)
            EXPECT_FALSE(inStorage(impl->heldNativeRequest(), secret)) << "the native request still holds it";
    }
    // The secrets reached the card.
    const sim::ReaderState state = sim.state();
    EXPECT_EQ(kNewSectorKey, state.field.mifarePlus->aesKeys.at(0x4002));
    EXPECT_EQ(1u, std::count(state.field.iso14443_4->apdus.begin(), state.field.iso14443_4->apdus.end(),
                             cat({{0x00, 0x24, 0x00, 0x80, 0x10}, kPin, kNewPin})));

    module.log.stopLogging();
    std::string text = log.allText();
    while (std::unique_ptr<const std::string> line = module.log.popItem()) text += *line + "\n";
    for (const Step& s : steps) {
        if (s.maskedInLog != nullptr) {
            EXPECT_NE(std::string::npos, text.find(s.maskedInLog)) << s.what << ": logged, masked";
        }
        for (const std::string& secret : s.texts)
            EXPECT_EQ(std::string::npos, text.find(secret)) << s.what << ": the text " << secret;
        for (const Bytes& secret : s.secrets)
            for (const std::string& form : secrettest::hexForms(secret)) {
                const size_t at = text.find(form);
                EXPECT_EQ(std::string::npos, at)
                    << s.what << ": " << form << " in: "
                    << (at == std::string::npos ? "" : text.substr(text.rfind('\n', at) + 1, 300));
            }
    }
    module.disconnect();
    sim.stop();
}

// Both channel models; libquirn writes either whole frames or payloads.
INSTANTIATE_TEST_SUITE_P(
    FramesOrPayloads, SecretCarriers,
    ::testing::Values(Setting{KELM::BiDirectional, sim::Mode::OnePort, "logprotocol", "logprotocol"},
                      Setting{KELM::BiDirectional, sim::Mode::OnePort, "logpayload", "logpayload"},
                      Setting{KELM::UniDirectional, sim::Mode::TwoPort, "logprotocol", "TwoPort_logprotocol"},
                      Setting{KELM::UniDirectional, sim::Mode::TwoPort, "logpayload", "TwoPort_logpayload"}),
    [](const ::testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });

}  // namespace
