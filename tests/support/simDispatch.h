// Dispatch of the simulated reader: tells a host command from a host answer,
// records both, and finds a command's answer: the explicit handler, else a
// command family's, else the unknown-command answer [command][0x80].
#ifndef KELM_SIM_DISPATCH_H
#define KELM_SIM_DISPATCH_H

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "simCommands.h"
#include "simReaderState.h"
#include "simTypes.h"

namespace sim {

// What arrived from the host, for the tests to look at and wait for.
class Recorder {
public:
    void add(bool command, const Request& request);
    void countInvalid();

    std::vector<Request> commands() const;
    std::vector<Request> answers() const;
    bool waitCommands(size_t n, int timeoutMs) const;
    bool waitAnswers(size_t n, int timeoutMs) const;
    size_t invalid() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<Request> commands_;
    std::vector<Request> answers_;
    size_t invalid_ = 0;
};

class Dispatch {
public:
    using Handler = std::function<std::optional<Bytes>(const Request&)>;

    static constexpr uint8_t kUnknownCommand = 0x80;

    explicit Dispatch(StateStore& state);

    // An empty handler removes the command's explicit handler.
    void onCommand(uint8_t command, Handler handler);
    // Registers a family's handlers over those of earlier families.
    void addFamily(const Family& family);

    // Records a frame from the host that came in on a connection of the given
    // role. For a host command, returns the answer payload (std::nullopt or
    // empty: send nothing); for a host answer, std::nullopt. Explicit handlers
    // run without any lock held, family handlers under the state's lock.
    std::optional<Bytes> route(Side side, const Request& request);

    Recorder& records() { return records_; }
    const Recorder& records() const { return records_; }

private:
    bool isCommand(Side side, const Request& request) const;
    std::optional<Bytes> answerFor(const Request& request);

    StateStore& state_;
    Recorder records_;
    mutable std::mutex mutex_;  // the two tables
    std::map<uint8_t, Handler> handlers_;
    CommandTable families_;
};

}  // namespace sim

#endif
