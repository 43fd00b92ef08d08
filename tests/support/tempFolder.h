// A folder of a test's own under the system's temporary folder, removed
// with everything in it when the test ends, on every way out, so that no
// socket or file is left behind and two runs at once never share a name.
#ifndef KELM_TEST_TEMP_FOLDER_H
#define KELM_TEST_TEMP_FOLDER_H

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

class TempFolder {
public:
    // tag names the folder for whoever looks into /tmp meanwhile.
    explicit TempFolder(const std::string& tag = "kelm-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // The path of an entry of the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace testsupport

#endif
