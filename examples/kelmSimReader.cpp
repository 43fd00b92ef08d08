// A simulated reader for trying programs against: it serves one-channel
// connections on a loopback TCP port with one ISO 15693 transponder in its
// field, prints "port <number>" once it listens, and runs until it gets
// SIGINT or SIGTERM, then stops the reader and exits with 0. Its standard
// input is never read, so it runs in the background of a script as well:
//   kelm-sim-reader > sim.txt &  ...  kill %1
#include <signal.h>

#include <cstdio>
#include <exception>

#include "simReader.h"

int main() {
    // Both signals are blocked before the reader starts its threads, which
    // inherit the mask: only the sigwait below takes them. The default
    // action is set first because a shell without job control starts
    // background programs with SIGINT ignored.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) {
        std::fprintf(stderr, "kelm-sim-reader: cannot block SIGINT and SIGTERM\n");
        return 1;
    }
    try {
        sim::SimReader reader(sim::Mode::OnePort);
        reader.updateState([](sim::ReaderState& state) {
            state.field.iso15693.push_back(sim::Iso15693Tag::make({0xE0, 0x04, 0x01, 0x10, 0x12, 0x34, 0x56, 0x78}));
        });
        std::printf("port %d\n", reader.listenTcp());
        std::fflush(stdout);
        int signalNumber = 0;
        while (sigwait(&stopSignals, &signalNumber) != 0) {
        }
        reader.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelm-sim-reader: %s\n", e.what());
        return 1;
    }
    return 0;
}
