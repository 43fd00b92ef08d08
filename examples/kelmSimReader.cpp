// A simulated reader for trying programs against: it serves one-channel
// connections on a loopback TCP port with one ISO 15693 transponder in its
// field, prints "port <number>" once it listens, and stops when its standard
// input ends.
//   kelm-sim-reader
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "simReader.h"

int main() {
    try {
        sim::SimReader reader(sim::Mode::OnePort);
        reader.updateState([](sim::ReaderState& state) {
            state.field.iso15693.push_back(sim::Iso15693Tag::make({0xE0, 0x04, 0x01, 0x10, 0x12, 0x34, 0x56, 0x78}));
        });
        std::printf("port %d\n", reader.listenTcp());
        std::fflush(stdout);
        char buffer[256];
        while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        reader.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelm-sim-reader: %s\n", e.what());
        return 1;
    }
    return 0;
}
