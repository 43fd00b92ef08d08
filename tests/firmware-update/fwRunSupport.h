// Helpers of the tests of whole update runs: update files written by
// makeRunUpdateFile.py with their manifests, the simulated reader made a
// given reader type, and the messages of a run as comparable texts.
// The including test defines KELM_TEST_PYTHON and KELM_FW_TEST_DIR.
#ifndef KELM_TEST_FW_RUN_SUPPORT_H
#define KELM_TEST_FW_RUN_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FwUpdateMessage.h"
#include "fwEngineRig.h"

namespace fwtest {

using Values = std::map<std::string, std::string>;

// "<type>:<id>:<text>" of an event, "<type>:<text> <current>/<total>" of a
// progress, "<type>:<code>:<text>" of an error, "<type>:<text>" else.
inline std::string describe(const KELM::FwUpdateMessage& m) {
    std::string out = std::to_string(m.type) + ":";
    switch (m.type) {
    case 1: return out + std::to_string(m.id) + ":" + m.text;
    case 2:
    case 3: return out + m.text + " " + std::to_string(m.current) + "/" + std::to_string(m.total);
    case 5: return out + std::to_string(m.errorCode) + ":" + m.text;
    default: return out + m.text;
    }
}

inline std::vector<std::string> describe(const std::vector<KELM::FwUpdateMessage>& all, int onlyType = 0) {
    std::vector<std::string> out;
    for (const KELM::FwUpdateMessage& m : all)
        if (onlyType == 0 || m.type == onlyType) out.push_back(describe(m));
    return out;
}

inline std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The CPU of the RF controller that becomeReader gives the simulated reader
// (information mode 0x12: manufacturer 1, chip 7, revision 1, 256 KB of
// flash), as generate writes it into RF-controller entries with withCpu.
constexpr const char* kFileCpu = "1,7,256";

// Writes an update file for fileReaderType with the entries given as
// makeRunUpdateFile.py takes them; its manifest. keepBinaries: the random
// bytes of entry i are written to path.i.bin too; withCpu: the RF-controller
// entries name the CPU of becomeReader; options: further options of the
// script (--functions, --min, --edit), each word one element.
inline Values generate(const std::string& path, unsigned fileReaderType, const std::vector<std::string>& entries,
                       bool keepBinaries = false, bool withCpu = false, const std::vector<std::string>& options = {}) {
    std::string command = std::string(KELM_TEST_PYTHON " '" KELM_FW_TEST_DIR "/makeRunUpdateFile.py' ") +
                          (keepBinaries ? "--keep-binaries " : "") + (withCpu ? "--cpu " + std::string(kFileCpu) + " " : "");
    for (const std::string& o : options) command += "'" + o + "' ";
    command += "'" + path + "' " + std::to_string(fileReaderType);
    for (const std::string& e : entries) command += " '" + e + "'";
    Values values;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) {
        ADD_FAILURE() << command;
        return values;
    }
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
    EXPECT_EQ(0, ::pclose(p)) << command;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find('=');
        if (at != std::string::npos) values[line.substr(0, at)] = line.substr(at + 1);
    }
    return values;
}

// The commands that start the flash loader or update a destination: 0x55
// and 0x0F but for its version query (0x0F 0x00 0x0A).
inline std::vector<Bytes> updateCommands(const std::vector<Bytes>& sent) {
    std::vector<Bytes> out;
    for (const Bytes& p : sent) {
        const bool versionQuery = p.size() >= 3 && p[0] == 0x0F && p[1] == 0x00 && p[2] == 0x0A;
        if (!p.empty() && (p[0] == 0x55 || p[0] == 0x0F) && !versionQuery) out.push_back(p);
    }
    return out;
}

// The simulated reader plays a reader of that type, revision and hardware
// type byte.
inline void becomeReader(FwEngineRig& rig, unsigned type, uint8_t revision, uint8_t hardwareType) {
    rig.sim.updateState([&](sim::ReaderState& s) {
        s.useReaderType(static_cast<uint16_t>(type));
        s.readerRevision = revision;
        s.hwRevision = hardwareType;
        s.syncInfoModes();
        s.infoModes[0x12] = {0x01, 0x00, 0x07, 0x01, 0x00, 0x00, 0x01, 0x00};
    });
}

}  // namespace fwtest

#endif
