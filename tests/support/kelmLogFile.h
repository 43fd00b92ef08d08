// The reader log of libkelm written to a file in a new folder: a logger
// configuration with the given "[KELM]" conditions, named by the
// environment before the reader module is created.
#ifndef KELM_TEST_KELM_LOG_FILE_H
#define KELM_TEST_KELM_LOG_FILE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace logtest {

class LogFile {
public:
    // extraSections: further sections of the configuration (for example a
    // "[QUIRN]" section with the communication library's conditions);
    // outputs: further entries of the "[OUTPUTTER]" section (console, UDP).
    explicit LogFile(const std::string& conditions, const std::string& extraSections = "",
                     const std::string& outputs = "") {
        char dir[] = "/tmp/kelm-log-XXXXXX";
        if (::mkdtemp(dir) == nullptr) return;
        dir_ = dir;
        config_ = dir_ + "/kelm.conf";
        std::ofstream out(config_);
        out << "[OUTPUTTER]\nlogpath=" << dir_ << "\nlogfile=run\nlogfileshared=on\n" << outputs << "\n[KELM]\n"
            << conditions << "\n" << extraSections << "\n";
        ::setenv("KELM_LOGGER_CONGIG_FILE", config_.c_str(), 1);
    }
    ~LogFile() {
        for (const char* name : {"/run-KELM.log", "/run-QUIRN.log", "/kelm.conf"}) std::remove((dir_ + name).c_str());
        ::rmdir(dir_.c_str());
    }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // The folder the files are written to.
    const std::string& folder() const { return dir_; }

    // The lines of libkelm, in the order written.
    std::vector<std::string> lines() const {
        std::ifstream in(dir_ + "/run-KELM.log");
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            if (line.find(" :: KELM") != std::string::npos) out.push_back(line);
        return out;
    }

    // Everything both libraries wrote, whatever the file.
    std::string allText() const {
        std::string out;
        for (const char* name : {"/run-KELM.log", "/run-QUIRN.log"}) {
            std::ifstream in(dir_ + name);
            for (std::string line; std::getline(in, line);) out += line + "\n";
        }
        return out;
    }

private:
    std::string dir_;
    std::string config_;
};

// Both libraries read their logger configuration once per process, when the
// first reader is built, so a LogFile made after another test of the same
// program built a reader writes nothing. Runs body in a new run of this
// program that runs only the current test (where a LogFile made in body is
// the first configuration read); its failures fail the test.
inline void inFreshProcess(const std::function<void()>& body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::fflush(nullptr);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// True when one of the lines holds every part.
inline bool hasLine(const std::vector<std::string>& lines, std::initializer_list<const char*> parts) {
    for (const std::string& l : lines) {
        bool all = true;
        for (const char* p : parts) all = all && l.find(p) != std::string::npos;
        if (all) return true;
    }
    return false;
}

}  // namespace logtest

#endif
