// Login, key and password commands end to end against the simulated reader:
// the request bytes, the argument checks, the wiping of the secret bytes
// from the request and their masking in the log.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "payloadCommandFixture.h"
#include "records/KelmKeys.h"

namespace {

using KELM::KeyAes;
using KELM::KeyEpc;
using KELM::KeyMifareClassic;
using KELM::KeyMifareDesfire;
using KELM::SetPasswordParam;
using KELM::Payload::PlBase;
using KELM::Payload::PlBuf;
using payloadtest::Bytes;
using payloadtest::bytesOf;
using payloadtest::cat;
using payloadtest::Operation;

using KeyCommands = payloadtest::PayloadCommand;

// The command codes of all requests in this suite. A test hands them to answerStatus to give them
// one common answer status.
const std::vector<unsigned char> kKeyCommands = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xAD};

// count bytes first, first + 1, ...
Bytes seq(unsigned char first, unsigned int count) {
    // Neighbouring bytes differ, so a key that is shifted, reversed or cut shows up in the
    // comparison.
    Bytes out;
    for (unsigned int i = 0; i < count; ++i) out.push_back(static_cast<unsigned char>(first + i));
    return out;
}

// Takes the mode as a plain number so that values outside the enumeration can be tried. The count
// is not matched to the mode here; that is left to the command under test. With count 0 the
// pointer handed to setKey may be null.
KeyMifareDesfire desfire(int32_t mode, unsigned int count) {
    KeyMifareDesfire key;
    key.authMode = static_cast<KeyMifareDesfire::AuthenticationMode>(mode);
    const Bytes bytes = seq(0x31, count);
    key.setKey(bytes.data(), count);
    return key;
}

// Starts at 0x51 where the DESFire keys start at 0x31, so the two can't be mixed up in a request.
// Type and count may contradict each other on purpose.
KeyAes aes(int32_t type, unsigned int count) {
    KeyAes key;
    key.aesType = type;
    const Bytes bytes = seq(0x51, count);
    key.setKey(bytes.data(), count);
    return key;
}

// A valid key whose type fills the whole byte: 0xAB is sent unchanged right behind the command.
// The failing cases change only keyType.
KeyMifareClassic mifare() {
    KeyMifareClassic key;
    key.keyType = 0xAB;
    const uint8_t bytes[6] = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16};
    key.setKey(bytes);
    return key;
}

KeyEpc epc() {
    KeyEpc key;
    const uint8_t bytes[4] = {0xE1, 0xE2, 0xE3, 0xE4};
    key.setKey(bytes);
    return key;
}

// The level is wider than the single byte it is sent in, so 255 is the last value that passes and
// 256 must be refused.
SetPasswordParam password(int32_t operation, uint32_t privLevel) {
    SetPasswordParam p;
    p.operation = operation;
    p.privLevel = privLevel;
    return p;
}

// request is what the reader must receive. firstSecret is the index in it from which the local
// copy must be zero after the call; the bytes before it have to stay.
struct Sent {
    const char* what;
    Operation op;
    Bytes request;
    size_t firstSecret;
};

// The lambdas capture the texts by value, because they run after this function has returned and
// its strings are gone.
std::vector<Sent> sentCases() {
    const std::string s16(16, 'u');
    const std::string p16(16, 'p');
    // Both texts end with a zero byte, so user "ab" and password "xyz" need 3 + 4 bytes behind A1
    // 00, and two empty texts still send two zeros. 0xA3 sends flag, index, mode and key length
    // before the key; an AES key goes out there as mode 5. In the row with mode 7 and no key,
    // firstSecret equals the request size, so there is nothing to wipe. Under 0xAD the second byte
    // is 0x00 for AES keys, followed by type and length.
    return {
        {"login by identifier, most significant byte first",
         [](PlBase& pl, PlBuf& b) { return pl.readerLogin_A0(b, 0x01020304); }, {0xA0, 0x01, 0x02, 0x03, 0x04}, 1},
        {"login, empty texts", [](PlBase& pl, PlBuf& b) { return pl.readerLogin_A1(b, "", ""); },
         {0xA1, 0x00, 0x00, 0x00}, 2},
        {"login, texts", [](PlBase& pl, PlBuf& b) { return pl.readerLogin_A1(b, "ab", "xyz"); },
         {0xA1, 0x00, 0x61, 0x62, 0x00, 0x78, 0x79, 0x7A, 0x00}, 2},
        {"login, 16-byte texts", [s16, p16](PlBase& pl, PlBuf& b) { return pl.readerLogin_A1(b, s16, p16); },
         cat({{0xA1, 0x00}, Bytes(16, 'u'), {0x00}, Bytes(16, 'p'), {0x00}}), 2},
        {"MIFARE Classic key",
         [](PlBase& pl, PlBuf& b) { return pl.writeMifareKey_A2(b, mifare(), 0x05); },
         {0xA2, 0xAB, 0x05, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16}, 3},
        {"DESFire mode 4, 24 bytes",
         [](PlBase& pl, PlBuf& b) { return pl.writeTagAuthentKey_A3(b, desfire(4, 24), 0x07, true); },
         cat({{0xA3, 0x01, 0x07, 0x04, 0x18}, seq(0x31, 24)}), 5},
        {"DESFire mode 2, 8 bytes",
         [](PlBase& pl, PlBuf& b) { return pl.writeTagAuthentKey_A3(b, desfire(2, 8), 0x00, false); },
         cat({{0xA3, 0x00, 0x00, 0x02, 0x08}, seq(0x31, 8)}), 5},
        {"DESFire mode without a length, no key",
         [](PlBase& pl, PlBuf& b) { return pl.writeTagAuthentKey_A3(b, desfire(7, 0), 0x02, false); },
         {0xA3, 0x00, 0x02, 0x07, 0x00}, 5},
        {"AES key through 0xA3",
         [](PlBase& pl, PlBuf& b) { return pl.writeTagAuthentKey_A3(b, aes(0, 16), 0x03, true); },
         cat({{0xA3, 0x01, 0x03, 0x05, 0x10}, seq(0x51, 16)}), 5},
        {"password set-up",
         [](PlBase& pl, PlBuf& b) { return pl.setupReaderPassword_A4(b, "u", "pw", password(1, 3)); },
         {0xA4, 0x01, 0x03, 0x75, 0x00, 0x70, 0x77, 0x00}, 3},
        {"password set-up, operation 2 sent as 0x00",
         [s16, p16](PlBase& pl, PlBuf& b) { return pl.setupReaderPassword_A4(b, s16, p16, password(2, 255)); },
         cat({{0xA4, 0x00, 0xFF}, Bytes(16, 'u'), {0x00}, Bytes(16, 'p'), {0x00}}), 3},
        {"AES type 2, 32 bytes", [](PlBase& pl, PlBuf& b) { return pl.writeTagAuthentKey_AD(b, aes(2, 32)); },
         cat({{0xAD, 0x00, 0x02, 0x20}, seq(0x51, 32)}), 4},
        {"AES type 0, 16 bytes", [](PlBase& pl, PlBuf& b) { return pl.writeTagAuthentKey_AD(b, aes(0, 16)); },
         cat({{0xAD, 0x00, 0x00, 0x10}, seq(0x51, 16)}), 4},
        {"EPC key", [](PlBase& pl, PlBuf& b) { return pl.writeUhfEpcTagAuthentKey_AD(b, epc(), true); },
         {0xAD, 0x01, 0x03, 0x04, 0xE1, 0xE2, 0xE3, 0xE4}, 4},
    };
}

// The request keeps its header bytes and holds only zero bytes from the
// first secret byte on.
void expectWiped(const PlBuf& buf, const Sent& c) {
    // Reads the request that the command left in the caller's buffer, not the one the reader
    // received.
    const Bytes request = bytesOf(buf.request);
    // The wiped request keeps its length. A failure here leaves only this helper, before the
    // ranges below are formed from a size that doesn't fit.
    ASSERT_EQ(c.request.size(), request.size());
    EXPECT_EQ(Bytes(c.request.begin(), c.request.begin() + static_cast<long>(c.firstSecret)),
              Bytes(request.begin(), request.begin() + static_cast<long>(c.firstSecret)));
    // The zero bytes that end the texts count as secret bytes, so everything from firstSecret to
    // the end is compared with zeros.
    EXPECT_EQ(Bytes(request.size() - c.firstSecret, 0x00),
              Bytes(request.begin() + static_cast<long>(c.firstSecret), request.end()));
}

TEST_F(KeyCommands, RequestsAreSentAndTheirSecretsWipedWhateverTheResult) {
    // A status other than 0 is returned to the caller as it is, and the wiping must not depend on
    // it.
    for (const int status : {0x00, 0x10}) {
        answerStatus(kKeyCommands, static_cast<unsigned char>(status));
        for (const Sent& c : sentCases()) {
            SCOPED_TRACE(std::string(c.what) + ", status " + std::to_string(status));
            // The list of sent requests grows over the whole test, so each case is measured
            // against its own starting count.
            const size_t before = sent().size();
            EXPECT_EQ(status, run(c.op));
            const std::vector<Bytes> got = sent();
            ASSERT_EQ(before + 1, got.size());
            // The reader must have received the real secret while the buffer is zero afterwards:
            // wiping before sending would fail here, not wiping at all in the next line.
            EXPECT_EQ(c.request, got.back());
            expectWiped(*buf_, c);
        }
    }
    // Also after an exchange that failed.
    sim::Faults faults;
    // The request goes out but no answer comes, so the command leaves by its error path, which has
    // to wipe as well.
    faults.noAnswer = true;
    reader_.setFaults(faults);
    // Index 0 is the login by identifier, index 5 the DESFire key of 24 bytes.
    for (const size_t i : {size_t{0}, size_t{5}}) {
        // Takes a copy, since the vector returned by sentCases is gone at the end of this
        // statement.
        const Sent c = sentCases()[i];
        SCOPED_TRACE(std::string(c.what) + ", no answer");
        EXPECT_EQ(-5015, run(c.op));
        expectWiped(*buf_, c);
    }
}

TEST_F(KeyCommands, FailedArgumentChecksSendAndWriteNothing) {
    // The reader would accept any of these commands, so a request that slipped past the checks
    // would come back with 0 and not with -120.
    answerStatus(kKeyCommands, 0x00);
    const std::string t16(16, 'x');
    // One byte more than the longest text allowed; 16 bytes pass in the cases that are sent.
    const std::string t17(17, 'x');
    struct Case {
        const char* what;
        Operation op;
    };
    // The checks must look at the full value before it is cut to a byte: AES type 0x100 would go
    // out as 0x00, and with 16 bytes that is a valid key. A DESFire key must have the length its
    // mode asks for, so mode 4 refuses 16 bytes, and a mode without a length refuses any. The
    // texts with a zero byte are built with an explicit length, because a string made from the
    // bare literal would end at that byte.
    const Case cases[] = {
        {"login, user of 17 bytes", [t17](PlBase& pl, PlBuf& b) { return pl.readerLogin_A1(b, t17, ""); }},
        {"login, password of 17 bytes", [t16, t17](PlBase& pl, PlBuf& b) { return pl.readerLogin_A1(b, t16, t17); }},
        {"DESFire mode 4 with 16 bytes",
         [](PlBase& pl, PlBuf& b) { return pl.writeTagAuthentKey_A3(b, desfire(4, 16), 0, false); }},
        {"DESFire key longer than the room",
         [](PlBase& pl, PlBuf& b) { return pl.writeTagAuthentKey_A3(b, desfire(4, 25), 0, false); }},
        {"DESFire mode without a length, with bytes",
         [](PlBase& pl, PlBuf& b) { return pl.writeTagAuthentKey_A3(b, desfire(6, 16), 0, false); }},
        {"AES through 0xA3, type 1",
         [](PlBase& pl, PlBuf& b) { return pl.writeTagAuthentKey_A3(b, aes(1, 16), 0, false); }},
        {"AES through 0xA3, 24 bytes",
         [](PlBase& pl, PlBuf& b) { return pl.writeTagAuthentKey_A3(b, aes(0, 24), 0, false); }},
        {"password set-up, level 256",
         [](PlBase& pl, PlBuf& b) { return pl.setupReaderPassword_A4(b, "", "", password(1, 256)); }},
        {"password set-up, password of 17 bytes",
         [t17](PlBase& pl, PlBuf& b) { return pl.setupReaderPassword_A4(b, "", t17, password(1, 0)); }},
        {"AES type 3", [](PlBase& pl, PlBuf& b) { return pl.writeTagAuthentKey_AD(b, aes(3, 40)); }},
        {"AES type 1 with 16 bytes", [](PlBase& pl, PlBuf& b) { return pl.writeTagAuthentKey_AD(b, aes(1, 16)); }},
        {"AES type -1 (0xFF)", [](PlBase& pl, PlBuf& b) { return pl.writeTagAuthentKey_AD(b, aes(-1, 16)); }},
        // Values that would go out cut into another one the reader takes.
        {"AES type 0x100 (0x00)", [](PlBase& pl, PlBuf& b) { return pl.writeTagAuthentKey_AD(b, aes(0x100, 16)); }},
        {"AES through 0xA3, type 0x100",
         [](PlBase& pl, PlBuf& b) { return pl.writeTagAuthentKey_A3(b, aes(0x100, 16), 0, false); }},
        {"MIFARE key type 0x1AB", [](PlBase& pl, PlBuf& b) {
             KeyMifareClassic key = mifare();
             // Cut to one byte this would be 0xAB, the type of the valid key, and the reader could
             // not tell the difference.
             key.keyType = 0x1AB;
             return pl.writeMifareKey_A2(b, key, 0x05);
         }},
        {"MIFARE key type -1", [](PlBase& pl, PlBuf& b) {
             KeyMifareClassic key = mifare();
             // Would go out as 0xFF.
             key.keyType = -1;
             return pl.writeMifareKey_A2(b, key, 0x05);
         }},
        {"DESFire mode 0x105 (0x05) without a length",
         [](PlBase& pl, PlBuf& b) { return pl.writeTagAuthentKey_A3(b, desfire(0x105, 0), 0, false); }},
        {"DESFire mode -1 without a length",
         [](PlBase& pl, PlBuf& b) { return pl.writeTagAuthentKey_A3(b, desfire(-1, 0), 0, false); }},
        // The reader ends a text at its first zero byte.
        {"login, zero byte in the user",
         [](PlBase& pl, PlBuf& b) { return pl.readerLogin_A1(b, std::string("ab\0c", 4), "p"); }},
        {"login, zero byte ending the password",
         [](PlBase& pl, PlBuf& b) { return pl.readerLogin_A1(b, "u", std::string("p\0", 2)); }},
        {"password set-up, zero byte in the user",
         [](PlBase& pl, PlBuf& b) { return pl.setupReaderPassword_A4(b, std::string(1, '\0'), "", password(1, 0)); }},
        {"password set-up, zero byte in the password",
         [](PlBase& pl, PlBuf& b) { return pl.setupReaderPassword_A4(b, "u", std::string("a\0b", 3), password(1, 0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The single byte stands for earlier content. It must still be there alone, which shows
        // that the checks run before the first byte is written.
        payloadtest::fill(buf_->request, {0x69});
        auto logger = logWith(payloadtest::kLogErrorOnly);
        const size_t before = sent().size();
        EXPECT_EQ(-120, run(c.op));
        EXPECT_EQ(before, sent().size());
        EXPECT_EQ(Bytes({0x69}), bytesOf(buf_->request));
        // One line with the error code and nothing else, so no part of the refused text or key
        // gets into the log.
        EXPECT_EQ(std::vector<std::string>({"LibError=-120"}), logger->messages());
        // pl_ lives for the whole test but the logger only for this round, so it is taken off
        // before it goes.
        pl_.setLogger(nullptr);
    }
}

TEST(KeyLength, FollowsTheAuthenticationMode) {
    // 0 means that the mode has no fixed key length, known or not: 6 and -1 are treated alike. The
    // 0xA3 command lets such a mode through only with an empty key, as with mode 7 in the cases
    // that are sent.
    const std::pair<int32_t, unsigned char> cases[] = {{0, 16}, {1, 16}, {2, 8},  {3, 8},
                                                       {4, 24}, {5, 16}, {6, 0},  {-1, 0}};
    for (const auto& [mode, length] : cases) {
        EXPECT_EQ(length, PlBase::getKeyLengthForAuthenticationMode(
                              static_cast<KeyMifareDesfire::AuthenticationMode>(mode)))
            << "mode " << mode;
    }
}

TEST_F(KeyCommands, PayloadLinesMaskEverySecretByte) {
    answerStatus(kKeyCommands, 0x00);
    struct Case {
        const char* what;
        Operation op;
        std::vector<std::string> messages;
    };
    // The masking starts at the same byte as the wiping, so option, index, mode and length stay
    // readable. For the login with "ab" and "c" the five marks are 3 + 2 bytes, end bytes
    // included. The login by identifier masks the status in its answer too, while the other
    // answers show it.
    const Case cases[] = {
        {"identifier", [](PlBase& pl, PlBuf& b) { return pl.readerLogin_A0(b, 0x01020304); },
         {"  >>   A0 ## ## ## ##", "  <<   A0 ##"}},
        {"user and password, their 0x00 bytes included",
         [](PlBase& pl, PlBuf& b) { return pl.readerLogin_A1(b, "ab", "c"); },
         {"  >>   A1 00 ## ## ## ## ##", "  <<   A1 00"}},
        {"MIFARE key", [](PlBase& pl, PlBuf& b) { return pl.writeMifareKey_A2(b, mifare(), 0x05); },
         {"  >>   A2 AB 05 ## ## ## ## ## ##", "  <<   A2 00"}},
        {"DESFire key: index and mode readable",
         [](PlBase& pl, PlBuf& b) { return pl.writeTagAuthentKey_A3(b, desfire(2, 8), 0x07, true); },
         {"  >>   A3 01 07 02 08 ## ## ## ## ## ## ## ##", "  <<   A3 00"}},
        {"password set-up", [](PlBase& pl, PlBuf& b) { return pl.setupReaderPassword_A4(b, "u", "p", password(1, 3)); },
         {"  >>   A4 01 03 ## ## ## ##", "  <<   A4 00"}},
        {"EPC key: option, kind and length readable",
         [](PlBase& pl, PlBuf& b) { return pl.writeUhfEpcTagAuthentKey_AD(b, epc(), true); },
         {"  >>   AD 01 03 04 ## ## ## ##", "  <<   AD 00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto logger = logWith(payloadtest::kLogPayloadOnly);
        EXPECT_EQ(0, run(c.op));
        // Exactly two lines are expected, the request and then the answer; an extra line that
        // showed the bytes in clear would fail here.
        EXPECT_EQ(c.messages, logger->messages());
        pl_.setLogger(nullptr);
    }
}

}  // namespace
