/*
 * Takes each frame from the host through route(), which has isCommand() classify it by the
 * reader's mode, records it, and lets answerFor() find the reply to a command. A host answer only
 * updates the state and the record. The recorder's mutex and the one for the handler tables are
 * separate, and neither is held while a handler runs, so an explicit handler may register handlers
 * or read the records without deadlock.
 */
#include "simDispatch.h"

#include <chrono>

namespace sim {

namespace {
constexpr uint8_t kRequest = 0x01;  // direction bit of an enhanced frame
}

// ---- records -------------------------------------------------------------------

void Recorder::add(bool command, const Request& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    (command ? commands_ : answers_).push_back(request);
    // Wakes the waiters on both lists; each checks its own count again, so a wake-up for the other
    // list does no harm.
    cv_.notify_all();
}

void Recorder::countInvalid() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++invalid_;
}

std::vector<Request> Recorder::commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::vector<Request> Recorder::answers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
}

bool Recorder::waitCommands(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts from the start of the recording, not from the call, so frames already recorded
    // satisfy the wait at once. False means the time ran out.
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return commands_.size() >= n; });
}

bool Recorder::waitAnswers(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return answers_.size() >= n; });
}

size_t Recorder::invalid() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return invalid_;
}

// ---- routing -------------------------------------------------------------------

Dispatch::Dispatch(StateStore& state) : state_(state) {}

void Dispatch::onCommand(uint8_t command, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handler)
        handlers_[command] = std::move(handler);
    else
        handlers_.erase(command);
}

void Dispatch::addFamily(const Family& family) {
    if (!family) return;
    CommandTable added;
    family(added);  // outside the lock: a family only fills its table
    std::lock_guard<std::mutex> lock(mutex_);
    families_.merge(added);
}

// One-port: the direction byte tells a command from an answer (both bits set
// counts as a request; frames of the other generations are commands).
// Two-port: the connection tells it.
bool Dispatch::isCommand(Side side, const Request& request) const {
    const Mode mode = state_.with([](const ReaderState& s) { return s.mode; });
    if (mode == Mode::OnePort) return request.generation != 3 || (request.direction & kRequest);
    return side == Side::Accepted;
}

std::optional<Bytes> Dispatch::route(Side side, const Request& request) {
    const bool command = isCommand(side, request);
    // The state is updated before the answer is recorded, so a test woken by waitAnswers() already
    // sees the effect of that answer.
    if (!command) state_.with([&](ReaderState& s) { takeBufferAnswer(s, request); });
    records_.add(command, request);
    if (!command) return std::nullopt;
    return answerFor(request);
}

std::optional<Bytes> Dispatch::answerFor(const Request& request) {
    // Copies taken under the lock and called after it is released. A handler replaced or removed
    // meanwhile still finishes its current call.
    Handler handler;
    FamilyHandler family;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = handlers_.find(request.command());
        if (it != handlers_.end())
            handler = it->second;
        else if (const FamilyHandler* f = families_.find(request.command()))
            family = *f;
    }
    if (handler) return handler(request);
    if (family) return state_.with([&](ReaderState& s) { return family(s, request); });
    // Reached when neither table knows the command; an explicit handler that returns std::nullopt
    // does not fall through to here.
    return Bytes{request.command(), kUnknownCommand};
}

}  // namespace sim
