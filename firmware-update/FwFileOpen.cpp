#include "FwFileOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KELM {
namespace Internal {

std::FILE* openFileForReading(const char* path) {
    if (path == nullptr) return nullptr;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // Reads of a regular file never wait; back to the usual mode all the same.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "r");
    if (file == nullptr) ::close(fd);
    return file;
}

}  // namespace Internal
}  // namespace KELM
