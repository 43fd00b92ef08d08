#include "zkParameter.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
}  // namespace

std::string ZkParameter::getSection(const std::string& text, const std::string& name) {
    const std::string header = "[" + name + "]";
    const size_t at = text.find(header);
    if (at == std::string::npos) return std::string();
    const size_t start = at + header.size();
    if (start >= text.size() || text[start] == '[') return std::string();
    const size_t end = text.find('[', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

const char* ZkParameter::getSection(const char* position, std::string& name, std::string& body) {
    name.clear();
    body.clear();
    if (position == nullptr || *position == '\0') return nullptr;
    const char* open = std::strchr(position, '[');
    if (open == nullptr) return nullptr;
    const char* close = std::strchr(open + 1, ']');
    if (close == nullptr) {
        // An unterminated header ends the walk; the characters read after
        // the '[' are left in name so that a caller can keep them.
        name.assign(open + 1);
        return nullptr;
    }
    name.assign(open + 1, close);
    const char* start = close + 1;
    const char* end = std::strchr(start, '[');
    if (end == nullptr) end = start + std::strlen(start);
    body.assign(start, end);
    return end;
}

std::string ZkParameter::buildSectionBody(const std::string& name, const std::string& body) {
    return "[" + name + "]\n" + body + "\n";
}

const char* ZkParameter::parseSection(const char* p, std::string& tag, std::string& value, char sep,
                                      bool lowerCase) {
    tag.clear();
    value.clear();
    if (p == nullptr || *p == '\0') return nullptr;
    if (*p == sep) return p + 1;
    // Tag: white space vanishes, '=' ends it.
    while (true) {
        const char c = *p;
        if (c == '=') {
            ++p;
            break;
        }
        if (!isSpace(c))
            tag.push_back(lowerCase ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c);
        ++p;
        if (*p == '\0') return nullptr;
        if (*p == sep) return p + 1;
    }
    // Value: white space vanishes outside double quotes; quoted parts are kept whole.
    bool quoted = false;
    while (*p != '\0') {
        const char c = *p++;
        if (quoted) {
            if (c == '"')
                quoted = false;
            else
                value.push_back(c);
        } else if (c == sep) {
            return p;
        } else if (c == '"') {
            quoted = true;
        } else if (!isSpace(c)) {
            value.push_back(c);
        }
    }
    return nullptr;
}

void ZkParameter::sectionToMap(const std::string& text, Map& map, char sep, bool lowerCase) {
    map.clear();
    const char* p = text.c_str();
    std::string tag, value;
    while (true) {
        const char* next = parseSection(p, tag, value, sep, lowerCase);
        if (!tag.empty()) map.emplace(tag, value);
        if (next == nullptr) break;
        p = next;
    }
}

std::string ZkParameter::mapToSection(const Map& map, char sep, const char* prefix) {
    std::string out;
    for (const auto& entry : map) {
        if (prefix != nullptr) out += prefix;
        out += entry.first;
        out += '=';
        out += entry.second;
        out += sep;
    }
    return out;
}

bool ZkParameter::valueOfTag(const Map& map, const std::string& tag, std::string& value) {
    const auto it = map.find(tag);
    if (it == map.end()) return false;
    value = it->second;
    return true;
}

// Opened without waiting for a writer, so that a FIFO never blocks the call;
// only a regular file is read (a directory would read as an empty text, a
// device or pipe may never end). A read error fails the whole load, so that
// text is never a part of the file.
bool ZkParameter::readFromFile(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::string content;
    char buffer[4096];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (ok) text.swap(content);
    return ok;
}

namespace {

std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Follows the symbolic links that path leads through to the file they end
// at, which need not exist yet (a link may point at a file still to be
// made). exists tells whether it does, st then holds its status.
bool resolveTarget(const std::string& path, std::string& target, struct stat& st, bool& exists) {
    std::string p = path;
    for (int hop = 0; hop < 40; ++hop) {
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT) return false;
            exists = false;
            target = p;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            target = p;
            return true;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(p.c_str(), &link[0], link.size());
        if (n <= 0 || static_cast<size_t>(n) >= link.size()) return false;
        link.resize(static_cast<size_t>(n));
        p = link[0] == '/' ? link : directoryOf(p) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

bool writeAll(int fd, const std::string& text, off_t at) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, std::string& text) {
    text.clear();
    char buffer[4096];
    off_t at = 0;
    while (true) {
        const ssize_t n = ::pread(fd, buffer, sizeof(buffer), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(buffer, static_cast<size_t>(n));
        at += n;
    }
}

// Creates a new temporary file beside path with mode (the process umask
// applies, as to every file the process creates); its name goes to temp.
int createTemporary(const std::string& path, mode_t mode, std::string& temp) {
    static std::atomic<unsigned> counter{0};
    const unsigned long pid = static_cast<unsigned long>(::getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned long stamp = static_cast<unsigned long>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        char suffix[64];
        std::snprintf(suffix, sizeof(suffix), ".tmp-%lx-%x-%lx", pid, counter.fetch_add(1), stamp & 0xFFFFFFul);
        temp = path + suffix;
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Writes text into the file itself, so that every name it has (its hard
// links), its owner, group and mode stay what they are. The old text is
// read first and put back should the write fail, so that a failure leaves
// the file as it was wherever the disk takes the old text again (its blocks
// are still the file's).
bool writeInPlace(const std::string& target, const struct stat& expected, const std::string& text, int mode) {
    const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    std::string old;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == expected.st_dev &&
              st.st_ino == expected.st_ino && readAll(fd, old);
    if (ok && mode >= 0 && (st.st_mode & 07777) != (static_cast<mode_t>(mode) & 07777))
        ok = ::fchmod(fd, static_cast<mode_t>(mode) & 07777) == 0;
    if (ok) {
        ok = writeAll(fd, text, 0) && ::ftruncate(fd, static_cast<off_t>(text.size())) == 0 && ::fsync(fd) == 0;
        if (!ok && writeAll(fd, old, 0)) {
            (void)!::ftruncate(fd, static_cast<off_t>(old.size()));
            (void)!::fsync(fd);
        }
    }
    if (::close(fd) != 0) ok = false;
    return ok;
}

}  // namespace

// The file that path leads to is the one written, links followed. A new
// text goes to a temporary file beside it, which takes the old file's owner,
// group and mode and is then renamed into its place, so a failed write never
// leaves a truncated file behind. A file with further hard links, or one
// whose owner or group this process cannot give a new file, is written in
// place instead, which keeps all of them. The process umask is never
// touched: a file another thread creates meanwhile gets the mode it asked for.
bool ZkParameter::writeToFile(const std::string& path, const std::string& text, int mode) {
    if (path.empty()) return false;
    std::string target;
    struct stat st {};
    bool exists = false;
    if (!resolveTarget(path, target, st, exists)) return false;
    if (exists && !S_ISREG(st.st_mode)) return false;
    if (exists && st.st_nlink > 1) return writeInPlace(target, st, text, mode);

    std::string temp;
    // A new file is created no wider than mode, so a secret is never
    // readable by others, then set to mode exactly (the umask may have
    // narrowed it). A replacement starts private and takes the old file's
    // owner, group and mode (or the mode given) before it takes its place.
    const mode_t createMode = exists ? 0600 : (mode < 0 ? 0666 : static_cast<mode_t>(mode) & 0777);
    const int fd = createTemporary(target, createMode, temp);
    if (fd < 0) return false;
    bool ok = true;
    if (exists && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
        ::close(fd);
        ::unlink(temp.c_str());
        return writeInPlace(target, st, text, mode);
    }
    if (mode >= 0)
        ok = ::fchmod(fd, static_cast<mode_t>(mode) & 07777) == 0;
    else if (exists)
        ok = ::fchmod(fd, st.st_mode & 07777) == 0;
    ok = ok && writeAll(fd, text, 0) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}
