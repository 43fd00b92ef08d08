// G-Kermit on a pseudo-terminal as the receiver of a Kermit file transfer,
// and its place behind the simulated reader's packet writes. The answers are
// read with the published packet layout: mark 0x01, LEN, SEQ, TYPE, data,
// a type-1 block check, all characters offset by 32.
#include "simKermitLink.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "simCommands.h"
#include "simReader.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// Also the resync point: readAnswer drops whatever comes before this byte.
constexpr uint8_t kMark = 0x01;
constexpr int kResendAfterMs = 1000;
constexpr uint8_t kExternalDevice = 0x20;

// Milliseconds until the deadline, clamped to 0, because poll() takes a negative timeout as "wait
// forever".
int msLeft(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Repeats short writes until all bytes are out. An interrupted write is retried; any other
// failure, or a write of nothing, ends it.
bool writeAll(int fd, const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// Sums bytes [from, to), folds the top two bits of the low byte into the lower six and makes the
// result printable. For the acknowledgement "#", space, "Y": 35 + 32 + 89 = 156, whose top bits
// give 2; 158 & 63 = 30, plus 32 is 62, the character ">".
uint8_t blockCheck(const Bytes& bytes, size_t from, size_t to) {
    unsigned s = 0;
    for (size_t i = from; i < to; ++i) s += bytes[i];
    s &= 0xFF;
    return static_cast<uint8_t>(((s + ((s & 0xC0) >> 6)) & 0x3F) + 32);
}

}  // namespace

bool KermitLink::available() { return ::access(kReceiver, X_OK) == 0; }

KermitLink::KermitLink(const std::string& folder) : folder_(folder) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
        error_ = "no pseudo-terminal";
        return;
    }
    // Raw mode is set before the fork, so the line neither echoes packets back into readAnswer nor
    // alters control bytes, even before the receiver runs. The parent closes this descriptor after
    // the fork, or the line would stay open once the receiver has ended.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slave < 0 || ::tcgetattr(slave, &tio) != 0) {
        if (slave >= 0) ::close(slave);
        error_ = std::string("cannot open ") + name;
        return;
    }
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::setsid();
        // dup2 clears close-on-exec on the new descriptors, so only 0, 1 and 2 survive the exec. A
        // failed open of /dev/null also ends here, as dup2 refuses -1.
        if (::dup2(slave, 0) < 0 || ::dup2(slave, 1) < 0 || ::dup2(devNull, 2) < 0 || ::chdir(folder.c_str()) != 0)
            ::_exit(126);
        // -i binary: in text mode the receiver would change line ends.
        const char* argv[] = {kReceiver, "-i", "-q", "-r", nullptr};
        ::execv(kReceiver, const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(slave);
    if (devNull >= 0) ::close(devNull);
    if (pid < 0) {
        error_ = "fork failed";
        return;
    }
    // started() therefore tells only that the fork worked. A child that could not be set up (126)
    // or executed (127) shows through finish().
    pid_ = pid;
}

KermitLink::~KermitLink() {
    // finish() sets pid_ to -1 once it has reaped the child, so a number the system may have
    // reused is not killed here.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) ::close(master_);
}

// The next well-formed packet of the receiver within waitMs.
bool KermitLink::readAnswer(int waitMs, uint8_t& seq, uint8_t& type) {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Bytes left over from an earlier call stay in input_ and are parsed first. Without a mark
        // the buffer empties.
        input_.erase(input_.begin(), std::find(input_.begin(), input_.end(), kMark));
        if (input_.size() >= 2) {
            const size_t length = static_cast<size_t>(input_[1]) - 32;  // SEQ through CHECK
            // A length character below 32 wraps to a huge size_t and fails this test too. Only the
            // mark is dropped, so the search goes on right behind it.
            if (length < 3 || length > 94) {
                input_.erase(input_.begin());
                continue;
            }
            // LEN does not count the mark or itself: "#" (35) means 3 more characters, 5 bytes in
            // all, with the check at index 4.
            if (input_.size() >= length + 2) {
                const bool good = blockCheck(input_, 1, length + 1) == input_[length + 1];
                // These are set even if the check fails, so the caller may use them only after
                // true.
                seq = static_cast<uint8_t>(input_[2] - 32);
                type = input_[3];
                input_.erase(input_.begin(), input_.begin() + static_cast<long>(length + 2));
                if (good) return true;
                continue;
            }
        }
        // The deadline is looked at only after the buffer is parsed, so a complete packet already
        // read is returned even with no time left.
        const int left = msLeft(until);
        if (left == 0) return false;
        pollfd p{master_, POLLIN, 0};
        const int r = ::poll(&p, 1, left);
        if (r < 0 && errno != EINTR) return false;
        if (r <= 0) continue;
        uint8_t chunk[512];
        const ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n <= 0) return false;  // the receiver has let go of the line
        input_.insert(input_.end(), chunk, chunk + n);
    }
}

bool KermitLink::deliver(const Bytes& packet, int timeoutMs) {
    if (!started() || packet.size() < 4 || packet[0] != kMark) return false;
    // Sequence numbers run modulo 64, so after 63 an "N" for 0 counts as the acknowledgement.
    const uint8_t expected = static_cast<uint8_t>((packet[2] - 32) & 63);
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (msLeft(until) > 0) {
        if (!writeAll(master_, packet)) return false;
        uint8_t seq = 0;
        uint8_t type = 0;
        // Answers that fit none of the cases below, such as a repeated "Y" for the previous
        // packet, are skipped and the wait starts anew. When it runs out, the outer loop sends the
        // packet again.
        while (readAnswer(std::min(kResendAfterMs, msLeft(until)), seq, type)) {
            if (type == 'E') return false;
            if ((type == 'Y' && seq == expected) || (type == 'N' && seq == ((expected + 1) & 63))) {
                ++acknowledged_;
                return true;
            }
            if (type == 'N' && seq == expected) break;  // send it again
        }
    }
    return false;
}

int KermitLink::finish(int timeoutMs) {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid_ > 0) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            // A receiver ended by a signal gives 128 plus its number, so SIGKILL (9) gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // On a timeout pid_ is kept, so finish() can be called again and the destructor still
        // kills the child.
        if (r < 0 || msLeft(until) == 0) return -1;
        // The receiver closes the line as it ends: wait on that, not a clock.
        pollfd p{master_, POLLIN, 0};
        // Capped at 50 ms so that waitpid is asked again even if the line stays quiet. Output is
        // read and thrown away, so it can't fill the line and block the receiver.
        if (::poll(&p, 1, std::min(50, msLeft(until))) > 0) {
            uint8_t chunk[512];
            (void)::read(master_, chunk, sizeof chunk);
        }
    }
    return -1;
}

std::optional<std::pair<std::string, Bytes>> KermitLink::storedFile() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) files.push_back(entry.path());
    // Any entry counts, including a subdirectory, so the folder should be empty before the
    // transfer.
    if (files.size() != 1) return std::nullopt;
    std::ifstream in(files[0], std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::make_pair(files[0].filename().string(), bytes);
}

void attachKermitLink(SimReader& reader, uint8_t destination, std::shared_ptr<KermitLink> link,
                      int ackTimeoutMs) {
    CommandTable firmware;
    addFirmwareCommands(firmware);
    // A copy of the handler, since the local table is gone when this function returns.
    const FamilyHandler fileUpload = *firmware.find(0x0F);
    // The shared_ptr is captured by value and keeps the link alive as long as this handler exists;
    // the reader is captured by reference.
    reader.onCommand(0x0F, [&reader, destination, link, ackTimeoutMs, fileUpload](const Request& r) {
        const Bytes& p = r.payload;
        // The Kermit packet starts at payload byte 6. deliver() runs only if destination and 0x03
        // match; a write with nothing after byte 5 is refused by its size check and gets the
        // device error.
        if (p.size() >= 6 && p[1] == destination && p[2] == 0x03 &&
            !link->deliver(Bytes(p.begin() + 6, p.end()), ackTimeoutMs))
            return std::optional<Bytes>(Bytes{0x0F, kExternalDevice});
        // Reached for a matching write only after its acknowledgement, so a failed packet leaves
        // the reader state untouched.
        std::optional<Bytes> answer;
        reader.updateState([&](ReaderState& s) { answer = fileUpload(s, r); });
        return answer;
    });
}

}  // namespace sim
