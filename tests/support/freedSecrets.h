// Counts the heap blocks freed with part of a secret still in them: a copy
// that no wipe reached. While a watch lives, every block freed through
// operator delete (by any thread, the SDK's libraries included) is read
// before it goes back, and one that holds two neighbouring bytes of a
// watched secret, in either order, is counted. The program's operator new and delete are
// replaced in freedSecrets.cpp, which only programs that watch link.
#ifndef KELM_TEST_FREED_SECRETS_H
#define KELM_TEST_FREED_SECRETS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

class FreedSecrets {
public:
    // The secrets to watch for; one watch at a time. Watching starts with
    // start(), so that the copies made for the call are not counted.
    explicit FreedSecrets(const std::vector<std::vector<uint8_t>>& secrets);
    ~FreedSecrets();
    FreedSecrets(const FreedSecrets&) = delete;
    FreedSecrets& operator=(const FreedSecrets&) = delete;

    // Every thread's frees count; with callingThreadOnly, only those of the
    // thread that starts (not those of a simulated reader in the same
    // process, whose own copies of what it sends do not count).
    void start(bool callingThreadOnly = false);
    // Blocks freed since start (or the last take) that held part of a
    // secret; counting starts again from 0.
    size_t take();
};

}  // namespace testsupport

#endif
