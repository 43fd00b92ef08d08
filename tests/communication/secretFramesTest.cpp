// No frame buffer of libquirn keeps a secret once its exchange is over:
// neither the request frame sent (a login with its password) nor the frames
// an answer with passwords arrived in (an EPC Reserved-bank read), whether
// the answer came in step, late past the receive timeout, repeated in front
// of the next answer, or repeated before the next request, in both channel
// models. The frames libquirn hands back to its pool count too.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quirnError.h"
#include "readerRig.h"
#include "simAnswerForms.h"

namespace secretframes {

using simforms::Form;

// Every two neighbouring bytes of the secret: a frame that holds a part of it
// holds one of these.
bool holdsPart(const unsigned char* bytes, size_t length, const Bytes& secret) {
    for (size_t i = 0; i + 1 < secret.size(); ++i) {
        const unsigned char pair[2] = {secret[i], secret[i + 1]};
        if (std::search(bytes, bytes + length, pair, pair + 2) != bytes + length) return true;
    }
    return false;
}

// What the frame buffers of the reader's host connection still hold of the
// secret, anywhere in their room; empty when nothing.
std::string leftIn(QuirnReader& reader, const Bytes& secret) {
    std::string where;
    int index = 0;
    reader.forEachFrame([&](const ZkProt& frame) {
        if (holdsPart(frame.m_protocol, ZkProt::kMaxFrameSize, secret))
            where += "frame buffer " + std::to_string(index) + " ";
        ++index;
    });
    return where;
}

// The kill and access passwords of a transponder's Reserved bank, as the
// answer to B0 23 carries them: four words, each behind a byte not used.
const Bytes kKill{0xBC, 0xFA, 0xCE, 0xDB};
const Bytes kAccess{0xDA, 0xCB, 0xEF, 0xAD};
const Bytes kReservedAnswer{0xB0, 0x00, 0x04, 0x02, 0x00, 0xBC, 0xFA, 0x00, 0xCE,
                            0xDB, 0x00, 0xDA, 0xCB, 0x00, 0xEF, 0xAD};
// B0 23 in its bank form, non-addressed: bank 0 (Reserved), words 0 to 3.
const Bytes kReservedRead{0xB0, 0x23, 0x20, 0x00, 0x00, 0x00, 0x04};
const Bytes kLoginPassword{0xE9, 0xDA, 0xCB, 0xBC};
constexpr uint8_t kFollowUp = 0x6E;

class SecretFrames : public ::testing::TestWithParam<bool> {};

TEST_P(SecretFrames, NoFrameKeepsASecretAfterItsExchange) {
    const bool onePort = GetParam();
    for (const Form form : simforms::kForms) {
        SCOPED_TRACE(simforms::formName(form));
        ReaderRig rig(onePort);
        ASSERT_EQ(0, rig.connect());
        rig.reader->setReceiveTimeout(form == Form::kLate ? 150 : 3000);

        // The sent frame of a request with a password.
        Bytes answer;
        ASSERT_EQ(0, rig.transceive(testframes::Bytes{0xA0, 0xE9, 0xDA, 0xCB, 0xBC}, answer));
        EXPECT_EQ("", leftIn(*rig.reader, kLoginPassword)) << "the login's frame";

        simforms::AnswerScript script(rig.sim, 0xB0, kReservedAnswer, form, kFollowUp);
        const int32_t r = rig.transceive(kReservedRead, answer);
        if (form == Form::kLate) {
            EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, r);
            script.gaveUp();
        } else {
            ASSERT_EQ(0, r);
            EXPECT_EQ(kReservedAnswer, answer);
        }
        if (form == Form::kDrained) {
            ASSERT_TRUE(script.waitWritten());
        }
        // A repeat already on the line waits for the next request's drain.
        if (form != Form::kDrained) {
            for (const Bytes& secret : {kKill, kAccess})
                EXPECT_EQ("", leftIn(*rig.reader, secret)) << "after the read";
        }
        rig.reader->setReceiveTimeout(3000);
        ASSERT_EQ(0, rig.transceive(testframes::Bytes{kFollowUp}, answer));
        EXPECT_EQ((Bytes{kFollowUp, 0x00}), answer);
        for (const Bytes& secret : {kKill, kAccess})
            EXPECT_EQ("", leftIn(*rig.reader, secret)) << "after the next command";
    }
}

INSTANTIATE_TEST_SUITE_P(BothModels, SecretFrames, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OnePort" : "TwoPort");
                         });

}  // namespace secretframes
