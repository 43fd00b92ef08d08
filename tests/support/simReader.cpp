/*
 * Joins transport, frame splitting, command dispatch, shared state and fault knobs into one
 * simulated reader. Bytes from a connection are split into frames on its serving thread, routed to
 * an answer payload, altered, framed and written back before the next frame is taken. Reader state
 * is reached through its store's lock, while the reboot fields have a mutex of their own. A reboot
 * first marks the reader down, then drops listeners and connections, and a timer thread brings the
 * listeners back. Stopping ends that timer before the transport.
 */
#include "simReader.h"

#include <algorithm>
#include <utility>

#include "testFrames.h"

namespace sim {

namespace {
constexpr uint8_t kRequest = 0x01;   // direction of the reader's own requests
constexpr uint8_t kResponse = 0x02;  // direction of its answers
}  // namespace

// Members are built in header order: the state exists before dispatch binds to it, and the
// transport, whose receivers use both, comes last.
SimReader::SimReader(Mode mode, uint8_t busAddress)
    : state_([&] {
          ReaderState initial;
          initial.mode = mode;
          initial.busAddress = busAddress;
          return initial;
      }()),
      dispatch_(state_),
      transport_([this](const std::shared_ptr<Connection>& conn) { return receiverFor(conn); }) {
    // No listener or connection exists yet, so no frame can arrive while the handlers are being
    // registered.
    for (const Family& family : builtInFamilies()) dispatch_.addFamily(family);
}

SimReader::~SimReader() { stop(); }

// Layout is command, status 0x00, data: ok(0x0F, {0x07}) gives 0F 00 07. The reboot decision reads
// that second byte as success.
Bytes SimReader::ok(uint8_t command, const Bytes& data) {
    Bytes p(2 + data.size());
    p[0] = command;
    p[1] = 0x00;
    std::copy(data.begin(), data.end(), p.begin() + 2);
    return p;
}

// ---- connections --------------------------------------------------------------

int SimReader::listenTcp(const std::string& address) { return transport_.listenTcp(address); }
void SimReader::listenUnix(const std::string& path) { transport_.listenUnix(path); }
bool SimReader::connectTcp(const std::string& address, int port) { return transport_.connectTcp(address, port); }
bool SimReader::connectUnix(const std::string& path) { return transport_.connectUnix(path); }
bool SimReader::adopt(int fd, Side role) { return transport_.adopt(fd, role); }
void SimReader::closeConnections() { transport_.closeConnections(); }

std::string SimReader::openPty(const LineSettings& line) {
    // Set before the terminal exists, so that its first frame is already judged by these settings.
    // They are shared by every pseudo-terminal of this reader.
    setLine(line);
    return transport_.openPty();
}

void SimReader::setLine(const LineSettings& line) {
    std::lock_guard<std::mutex> lock(lineMutex_);
    line_ = line;
}

std::optional<LineSettings> SimReader::lineSeen() const {
    const auto conn = transport_.pick(Side::Latest);
    LineSettings seen;
    if (!conn || !conn->lineSettings(seen)) return std::nullopt;
    return seen;
}

// Sockets always pass. On a pseudo-terminal the settings must be readable, match the wanted ones
// and come with our bus address; failing any of these counts the frame as ignored.
bool SimReader::ignoredOnLine(Connection& conn, const Request& request) {
    if (!conn.tty()) return false;
    LineSettings wanted;
    {
        std::lock_guard<std::mutex> lock(lineMutex_);
        wanted = line_;
    }
    LineSettings seen;
    const uint8_t bus = state_.with([](const ReaderState& s) { return s.busAddress; });
    if (conn.lineSettings(seen) && seen.sameOnPty(wanted) && request.bus == bus) return false;
    ++ignored_;
    return true;
}
void SimReader::stop() {
    {
        std::lock_guard<std::mutex> lock(rebootMutex_);
        // Set under the mutex, so the timer thread cannot miss it between testing the flag and
        // starting to wait.
        stopped_ = true;
        rebootCv_.notify_all();
    }
    // Joined without the mutex, which the timer needs to leave its wait; holding it here would
    // deadlock. Joining before the transport stops also keeps the timer from raising listeners
    // afterwards.
    if (timer_.joinable()) timer_.join();
    transport_.stop();
}
size_t SimReader::openConnections() const { return transport_.openConnections(); }
bool SimReader::waitOpenConnections(size_t n, int timeoutMs) const {
    return transport_.waitOpenConnections(n, timeoutMs);
}

// ---- receiving and answering ----------------------------------------------------

// Runs on the connection's serving thread: frames off the stream, each one
// handled before the next is taken, none once the connection is closing.
Transport::Receiver SimReader::receiverFor(const std::shared_ptr<Connection>& conn) {
    // The splitter is captured by value and kept between calls, so each connection has its own:
    // half a frame waits there until a later read completes it.
    return [this, conn, splitter = testframes::Splitter()](const uint8_t* data, size_t n) mutable {
        splitter.append(data, n);
        while (!conn->closing()) {
            testframes::Splitter::Item item = splitter.next();
            if (item.kind == testframes::Splitter::Kind::NeedMore) break;
            if (item.kind == testframes::Splitter::Kind::Invalid) {
                dispatch_.records().countInvalid();
                continue;
            }
            const testframes::Parsed& f = item.frame;
            handleFrame(*conn, Request{f.generation, f.direction, f.bus, f.payload});
        }
    };
}

void SimReader::handleFrame(Connection& conn, const Request& request) {
    if (down_.load()) return;  // rebooting: nothing is heard
    if (ignoredOnLine(conn, request)) return;
    // A copy of an earlier answer goes out before this command's answer.
    const std::optional<Bytes> again = state_.with([&](ReaderState& s) -> std::optional<Bytes> {
        // With this knob on, a 0x52 leaves the stored copy in place for the next other command.
        if (s.repeatPassesProbe && request.command() == 0x52) return std::nullopt;
        return std::exchange(s.answerAgain, std::nullopt);
    });
    std::optional<Bytes> payload = dispatch_.route(conn.side(), request);
    if (again) answer(conn, request, *again);
    // One-shot. The command has already been routed, so its effects remain although the host sees
    // the connection cut instead of an answer.
    if (state_.with([](ReaderState& s) { return std::exchange(s.closeInsteadOfAnswer, false); })) {
        Connection::Writer w(conn);
        w.cut();
        return;
    }
    if (!payload || payload->empty()) return;
    alterations_.apply(request.payload, *payload);
    if (request.command() != 0x52)
        state_.with([&](ReaderState& s) {
            // Counts down over answers other than 0x52. From 2, two answers pass, the third is
            // stored and the counter ends at -1, which is off. The copy includes any alteration
            // made above.
            if (s.repeatAnswerIn >= 0 && s.repeatAnswerIn-- == 0) s.answerAgain = *payload;
        });
    // The reader counts as down from here, so that whoever got the answer
    // finds it down; what goes away goes after the answer.
    const int downMs = rebootAfter(request, *payload);
    const bool rebooting = downMs >= 0 && beginReboot(downMs);
    answer(conn, request, std::move(*payload));
    if (rebooting) takeDown(false);
}

void SimReader::answer(Connection& conn, const Request& request, Bytes payload) {
    const std::optional<Faults> faults = faults_.forAnswer(request.command());
    if (!faults) return;
    // Spoiled before framing, so the frame is built around the changed payload; spoilFrame then
    // works on the finished bytes.
    spoilPayload(*faults, request.command(), payload);
    const uint8_t bus = state_.with([](const ReaderState& s) { return s.busAddress; });
    Bytes frame = testframes::frame(request.generation, kResponse, payload, bus);
    spoilFrame(*faults, frame);
    deliverAnswer(conn, frame, *faults);
}

// ---- reboots ----------------------------------------------------------------------

int SimReader::rebootAfter(const Request& request, const Bytes& answer) {
    // Decided on the payload before the fault knobs touch it, so a command whose answer they drop
    // still reboots the reader.
    if (answer.size() < 2 || answer[1] != 0x00) return -1;
    const uint8_t command = request.command();
    const bool destinationReset = request.payload.size() >= 3 && request.payload[2] == 0x04;
    if (command == 0x0F && !destinationReset) return -1;
    return state_.with([command](const ReaderState& s) {
        // A negative downMs becomes 0, since -1 would mean no reboot.
        return s.reboot.commands.count(command) != 0 ? std::max(0, s.reboot.downMs) : -1;
    });
}

void SimReader::reboot(int downMs) {
    if (beginReboot(downMs)) takeDown(true);
}

// Each true result must be followed by takeDown: takingDown_ holds the timer back until then.
bool SimReader::beginReboot(int downMs) {
    std::lock_guard<std::mutex> lock(rebootMutex_);
    if (stopped_) return false;
    ++reboots_;
    ++takingDown_;
    down_ = true;
    // The latest reboot decides: one of 500 ms at time 0 and one of 100 ms at 200 end the down
    // time at 300.
    upAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, downMs));
    if (!timer_.joinable()) timer_ = std::thread(&SimReader::upTimer, this);
    return true;
}

void SimReader::takeDown(bool wait) {
    // Listeners first, so that no host gets in again between the two steps.
    transport_.takeListenersDown();
    transport_.closeSockets(wait);
    std::lock_guard<std::mutex> lock(rebootMutex_);
    // Lowered only after the sockets were dealt with; the notify lets the timer start watching the
    // end time.
    --takingDown_;
    rebootCv_.notify_all();
}

// The reader comes back once its down time is over and no reboot is still
// taking it down. The lock is held while the listeners come back, so that a
// new reboot takes them down only afterwards.
void SimReader::upTimer() {
    std::unique_lock<std::mutex> lock(rebootMutex_);
    while (!stopped_) {
        // Every wakeup goes round the loop and tests afresh, so spurious ones do no harm.
        if (!down_.load() || takingDown_ > 0) {
            rebootCv_.wait(lock);
        } else if (std::chrono::steady_clock::now() < upAt_) {
            // A notify ends this wait early, so an end time moved by endDownTime or a new reboot
            // is picked up.
            rebootCv_.wait_until(lock, upAt_);
        } else {
            transport_.bringListenersUp();
            // Cleared after the listeners are up, so a successful waitBack means that hosts can
            // connect again.
            down_ = false;
            rebootCv_.notify_all();
        }
    }
}

void SimReader::endDownTime() {
    std::lock_guard<std::mutex> lock(rebootMutex_);
    if (!down_.load()) return;
    // Only the end time moves; a reboot still dropping connections is finished first.
    upAt_ = std::chrono::steady_clock::now();
    rebootCv_.notify_all();
}

bool SimReader::waitBack(int timeoutMs) const {
    std::unique_lock<std::mutex> lock(rebootMutex_);
    return rebootCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return !down_.load() || stopped_; }) &&
           !down_.load();
}

unsigned SimReader::reboots() const {
    std::lock_guard<std::mutex> lock(rebootMutex_);
    return reboots_;
}

// ---- sending of our own -----------------------------------------------------------

bool SimReader::sendRequests(const std::vector<Bytes>& payloads) {
    // One snapshot gives all frames the same mode and bus address, even if the state changes
    // meanwhile.
    const ReaderState s = state_.snapshot();
    const bool onePort = s.mode == Mode::OnePort;
    Bytes out;
    for (const Bytes& p : payloads) {
        // One empty payload refuses the whole batch, and nothing has been written by then.
        if (p.empty()) return false;
        const Bytes f = testframes::frame(onePort ? 3 : 2, kRequest, p, s.busAddress);
        out.insert(out.end(), f.begin(), f.end());
    }
    if (out.empty()) return false;
    const auto conn = transport_.pick(onePort ? Side::Latest : Side::Outgoing);
    return conn && conn->write(out);
}

bool SimReader::sendRequest(const Bytes& payload) { return sendRequests({payload}); }

bool SimReader::sendRaw(const Bytes& bytes, Side side) {
    const auto conn = transport_.pick(side);
    return conn && conn->write(bytes);
}

size_t SimReader::unreadInput(Side side) const {
    const auto conn = transport_.pick(side);
    return conn ? conn->unread() : 0;
}

// ---- scripting, state and records -------------------------------------------------

void SimReader::onCommand(uint8_t command, Handler handler) { dispatch_.onCommand(command, std::move(handler)); }
void SimReader::addCommands(const Family& family) { dispatch_.addFamily(family); }
void SimReader::setFaults(const Faults& faults) { faults_.set(faults); }

ReaderState SimReader::state() const { return state_.snapshot(); }

void SimReader::updateState(const std::function<void(ReaderState&)>& change) {
    // An empty function is skipped, as calling it would throw std::bad_function_call.
    if (change) state_.with([&](ReaderState& s) { change(s); });
}

std::vector<Request> SimReader::commands() const { return dispatch_.records().commands(); }
std::vector<Request> SimReader::applicationCommands() const {
    // Only a payload of exactly 52 00 is left out; 52 01 or 52 00 00 stays in the list.
    std::vector<Request> out;
    for (Request& r : dispatch_.records().commands())
        if (!(r.payload.size() == 2 && r.payload[0] == 0x52 && r.payload[1] == 0x00)) out.push_back(std::move(r));
    return out;
}
std::vector<Request> SimReader::answers() const { return dispatch_.records().answers(); }
bool SimReader::waitCommands(size_t n, int timeoutMs) const { return dispatch_.records().waitCommands(n, timeoutMs); }
bool SimReader::waitAnswers(size_t n, int timeoutMs) const { return dispatch_.records().waitAnswers(n, timeoutMs); }
size_t SimReader::invalidFrames() const { return dispatch_.records().invalid(); }

}  // namespace sim
