// No frame buffer of libquirn keeps a secret once its exchange is over:
// neither the request frame sent (a login with its password) nor the frames
// an answer with passwords arrived in (an EPC Reserved-bank read), whether
// the answer came in step, late past the receive timeout, repeated in front
// of the next answer, or repeated before the next request, in both channel
// models. The frames libquirn hands back to its pool count too. And the
// marks a received frame is logged with, as requests go and answers come.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "quirnAnswerMarks.h"
#include "quirnError.h"
#include "readerRig.h"
#include "secretParts.h"
#include "simAnswerForms.h"

namespace secretframes {

using simforms::Form;

using testsupport::holdsPart;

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
        rig.reader->setReceiveTimeout(3000);

        // The sent frame of a request with a password.
        Bytes answer;
        ASSERT_EQ(0, rig.transceive(testframes::Bytes{0xA0, 0xE9, 0xDA, 0xCB, 0xBC}, answer));
        EXPECT_EQ("", leftIn(*rig.reader, kLoginPassword)) << "the login's frame";

        simforms::AnswerScript script(rig.sim, 0xB0, kReservedAnswer, form, kFollowUp);
        if (form == Form::kLate) rig.reader->setReceiveTimeout(150);
        const int32_t r = rig.transceive(kReservedRead, answer);
        if (form == Form::kLate) {
            EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, r);
        } else {
            ASSERT_EQ(0, r);
            EXPECT_EQ(kReservedAnswer, answer);
        }
        // A repeat already on the line, or a late answer let go, waits for
        // the next request's drain or barrier.
        if (form == Form::kDrained) {
            ASSERT_TRUE(script.waitWritten());
        } else {
            for (const Bytes& secret : {kKill, kAccess})
                EXPECT_EQ("", leftIn(*rig.reader, secret)) << "after the read";
        }
        if (form == Form::kLate) script.gaveUp();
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

// A received answer frame with the command byte and status 0.
ZkProt answerFrame(unsigned char command) {
    ZkProt frame;
    const unsigned char payload[] = {command, 0x00, 0xBC, 0xFA};
    frame.setPayload(payload, sizeof(payload), ZkProt::kGenEnhanced, ZkProt::kDirResponse, 0xFF);
    return frame;
}

ZkSecrets answerFromByte2() {
    ZkSecrets secrets;
    secrets.answer.markFrom(2);
    return secrets;
}

// Which marks a frame is logged with, as requests go out and have their
// own answers: a request's stay until a later one has had its own answer,
// and a frame no kept request has the command byte of (a wrong echo) may
// answer any of them.
TEST(AnswerMarks, KeptWhileAnAnswerMayStillCome) {
    struct Step {
        const char* what;
        std::function<void(QuirnAnswerMarks&)> run;
        unsigned char frameCommand;
        bool masked;
    };
    const auto send = [](int command, bool marked) {
        return [command, marked](QuirnAnswerMarks& m) {
            m.prepare(marked ? answerFromByte2() : ZkSecrets(), command);
            m.requestGoesOut();
        };
    };
    const auto own = [](QuirnAnswerMarks& m) { m.ownAnswer(); };
    const auto none = [](QuirnAnswerMarks&) {};
    const Step steps[] = {
        {"a marked request is prepared, not yet sent",
         [](QuirnAnswerMarks& m) { m.prepare(answerFromByte2(), 0xB0); }, 0xB0, false},
        {"it goes out", [](QuirnAnswerMarks& m) { m.requestGoesOut(); }, 0xB0, true},
        {"its own answer came", own, 0xB0, true},
        {"a wrong echo meanwhile", none, 0xB1, true},
        {"an unmarked request with the same byte goes out", send(0xB0, false), 0xB0, true},
        {"which has its own answer", own, 0xB0, false},
        {"a wrong echo after that", none, 0xB1, false},
        {"a marked request that gets no answer", send(0xB0, true), 0xB0, true},
        {"another command goes out", send(0x65, false), 0x65, false},
        {"the late answer of the first", none, 0xB0, true},
        // Past the bound the oldest kept requests merge into one that answers
        // any command byte: the marked one's answer may still come, also
        // while an unmarked request with its byte is kept.
        {"forty more of another byte without an answer, then one of the first's", [&](QuirnAnswerMarks& m) {
             for (int i = 0; i < 40; ++i) send(0x66, false)(m);
             send(0xB0, false)(m);
         }, 0xB0, true},
        {"forty more without an answer", [&](QuirnAnswerMarks& m) {
             for (int i = 0; i < 40; ++i) send(0x66, false)(m);
         }, 0xB0, true},
        {"one has its own answer", own, 0xB0, false},
        {"a receive without a request adds marks to the request before",
         [](QuirnAnswerMarks& m) { m.prepare(answerFromByte2(), -1); }, 0x66, true},
    };
    QuirnAnswerMarks marks;
    for (const Step& step : steps) {
        step.run(marks);
        const ZkProt frame = answerFrame(step.frameCommand);
        EXPECT_EQ(step.masked, marks.forFrame(frame).covers(2)) << step.what;
    }
    // A reader's own request is no answer.
    ZkProt request;
    const unsigned char payload[] = {0x66, 0x00, 0xBC};
    request.setPayload(payload, sizeof(payload), ZkProt::kGenEnhanced, ZkProt::kDirRequest, 0xFF);
    EXPECT_TRUE(marks.forFrame(request).empty());
}

}  // namespace secretframes
