// How the simulated reader answers one command for tests of what the host
// does with an answer however it arrives: in step; late, once the host's
// call has given up waiting; repeated in front of the answer to the command
// after it; or repeated right behind itself, so that it is on the line
// before the next request goes out; or repeated in front of the answer to
// the next request of its own command byte, which takes it.
#ifndef KELM_TEST_SIM_ANSWER_FORMS_H
#define KELM_TEST_SIM_ANSWER_FORMS_H

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "oneWayEvent.h"
#include "simReader.h"
#include "testFrames.h"

namespace simforms {

enum class Form { kInStep, kLate, kRepeated, kDrained, kTakenByLater };

inline const char* formName(Form form) {
    switch (form) {
    case Form::kInStep: return "in step";
    case Form::kLate: return "late, past the receive timeout";
    case Form::kRepeated: return "repeated in front of the next answer";
    case Form::kDrained: return "repeated before the next request";
    case Form::kTakenByLater: return "repeated in front of the answer to a later request of its command byte";
    }
    return "";
}

constexpr Form kForms[] = {Form::kInStep, Form::kLate, Form::kRepeated, Form::kDrained};

// While it lives, the reader answers command with answer in the given form,
// and followUp (the command the test sends next) with [followUp][00]; in
// the form kTakenByLater, the next request of command gets the repeat and
// then laterAnswer, its own. The
// simulated reader serves a connection's frames one after the other, so a
// late answer goes out before anything the host sent after it is answered.
class AnswerScript {
public:
    AnswerScript(sim::SimReader& sim, uint8_t command, sim::Bytes answer, Form form, uint8_t followUp,
                 sim::Bytes laterAnswer = {})
        : sim_(sim),
          command_(command),
          followUp_(followUp),
          answer_(std::move(answer)),
          laterAnswer_(std::move(laterAnswer)),
          form_(form) {
        sim_.onCommand(command_, [this](const sim::Request& r) { return carrier(r); });
        sim_.onCommand(followUp_, [this](const sim::Request& r) { return next(r); });
    }
    ~AnswerScript() {
        gaveUp();
        sim_.onCommand(command_, {});
        sim_.onCommand(followUp_, {});
    }
    AnswerScript(const AnswerScript&) = delete;
    AnswerScript& operator=(const AnswerScript&) = delete;

    // The host's call has returned without the answer: a late one goes now.
    void gaveUp() { gaveUp_.set(); }
    // Every frame of the answer's form that comes before the next request
    // has been written.
    bool waitWritten() { return written_.wait(); }

private:
    std::optional<sim::Bytes> carrier(const sim::Request& r) {
        const sim::Bytes frame = testframes::frame(r.generation, 0x02, answer_, 0xFF);
        switch (form_) {
        case Form::kInStep: break;
        case Form::kTakenByLater: {
            std::optional<sim::Bytes> repeat;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                repeat.swap(repeat_);
                if (!repeat && !answered_) repeat_ = frame;
                answered_ = true;
            }
            if (!repeat) break;
            sim_.sendRaw(*repeat);
            return laterAnswer_;
        }
        case Form::kLate: gaveUp_.wait(); break;
        case Form::kRepeated: {
            std::lock_guard<std::mutex> lock(mutex_);
            repeat_ = frame;
            break;
        }
        case Form::kDrained:
            sim_.sendRaw(frame);
            sim_.sendRaw(frame);
            written_.set();
            return sim::Bytes();  // written already
        }
        return answer_;
    }
    std::optional<sim::Bytes> next(const sim::Request&) {
        std::optional<sim::Bytes> repeat;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            repeat.swap(repeat_);
        }
        if (repeat) sim_.sendRaw(*repeat);
        return sim::SimReader::ok(followUp_);
    }

    sim::SimReader& sim_;
    const uint8_t command_;
    const uint8_t followUp_;
    const sim::Bytes answer_;
    const sim::Bytes laterAnswer_;
    const Form form_;
    testsupport::OneWayEvent gaveUp_;
    testsupport::OneWayEvent written_;
    std::mutex mutex_;
    std::optional<sim::Bytes> repeat_;
    bool answered_ = false;
};

}  // namespace simforms

#endif
