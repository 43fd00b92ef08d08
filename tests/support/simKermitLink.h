// A real Kermit receiver behind the simulated reader: the external WLAN
// module of a reader takes its firmware as a Kermit file transfer, whose
// packets the host hands to the reader one by one inside packet writes of
// the firmware commands. Here G-Kermit receives them on a pseudo-terminal,
// in binary mode, and stores the file in a folder; each packet write is
// answered only once the receiver has acknowledged its packet, so the file
// it stores shows what the host's packets carried.
#ifndef KELM_SIM_KERMIT_LINK_H
#define KELM_SIM_KERMIT_LINK_H

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simTypes.h"

namespace sim {

class SimReader;

class KermitLink {
public:
    static constexpr const char* kReceiver = "/usr/bin/gkermit";
    // Whether the receiver program is installed.
    static bool available();

    // Starts the receiver in folder (which must exist); error() says why
    // when started() is false.
    explicit KermitLink(const std::string& folder);
    // Kills the receiver if it still runs, and reaps it.
    ~KermitLink();
    KermitLink(const KermitLink&) = delete;
    KermitLink& operator=(const KermitLink&) = delete;

    bool started() const { return pid_ > 0; }
    const std::string& error() const { return error_; }

    // Writes one packet (mark to terminator) to the receiver and waits for
    // its acknowledgement: "Y" of its sequence number, or "N" of the next
    // one. Sends it again after an "N" of its own number or a second without
    // an answer (a receiver that just started may have flushed it). False
    // after timeoutMs, on an error packet "E", or once the receiver ended.
    bool deliver(const Bytes& packet, int timeoutMs);
    // Waits up to timeoutMs for the receiver to end; its exit status, or -1.
    int finish(int timeoutMs);
    // The one file the receiver stored in the folder (name and bytes);
    // nullopt unless there is exactly one.
    std::optional<std::pair<std::string, Bytes>> storedFile() const;
    // Packets acknowledged so far.
    size_t acknowledged() const { return acknowledged_; }

private:
    bool readAnswer(int waitMs, uint8_t& seq, uint8_t& type);

    std::string folder_;
    std::string error_;
    int master_ = -1;
    pid_t pid_ = -1;
    Bytes input_;
    size_t acknowledged_ = 0;
};

// Packet writes (0x0F destination 0x03 ...) to this destination of the
// simulated reader go through the link first: after the acknowledgement they
// are stored and answered as the firmware commands do, without one they are
// answered [0F][20] "External device communication error". Every other 0x0F
// request is answered as the firmware commands answer it. The simulated
// reader must have the firmware commands; the link must outlive its use.
void attachKermitLink(SimReader& reader, uint8_t destination, std::shared_ptr<KermitLink> link,
                      int ackTimeoutMs);

}  // namespace sim

#endif
