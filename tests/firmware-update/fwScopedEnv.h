// An environment variable set for the life of an object, e.g. the bus
// folder of the USB stand-in.
#ifndef KELM_TEST_FW_SCOPED_ENV_H
#define KELM_TEST_FW_SCOPED_ENV_H

#include <cstdlib>
#include <string>

namespace fwtest {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_.c_str(), old_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace fwtest

#endif
