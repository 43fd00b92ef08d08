#include "zkFileSave.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

bool writeAt(int fd, const char* data, size_t size, off_t at) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, at + static_cast<off_t>(done));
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

// A rename reaches the disk with its folder. A file system that cannot
// sync a folder (EINVAL) keeps its renames by other means.
bool syncFolderOf(const std::string& path) {
    const int fd = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    return ::close(fd) == 0 && ok;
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
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    temp.clear();
    return -1;
}

// Replaces the text old of the open file fd by text. The bytes past the old
// end are written first, before any old byte is touched, so that a full
// disk or a file size limit fails while the old text is still whole; the
// old blocks are then overwritten, which needs no further room. Should
// anything still fail, the old text is written back.
bool replaceText(int fd, const std::string& old, const std::string& text) {
    const size_t oldSize = old.size();
    if (text.size() > oldSize &&
        !writeAt(fd, text.data() + oldSize, text.size() - oldSize, static_cast<off_t>(oldSize))) {
        (void)!::ftruncate(fd, static_cast<off_t>(oldSize));
        return false;
    }
    const size_t head = text.size() < oldSize ? text.size() : oldSize;
    const bool ok = writeAt(fd, text.data(), head, 0) &&
                    (text.size() >= oldSize || ::ftruncate(fd, static_cast<off_t>(text.size())) == 0) &&
                    ::fsync(fd) == 0;
    if (!ok && writeAt(fd, old.data(), oldSize, 0)) {
        (void)!::ftruncate(fd, static_cast<off_t>(oldSize));
        (void)!::fsync(fd);
    }
    return ok;
}

}  // namespace

ZkFileSave::ZkFileSave(mode_t createMode, int mode) : m_createMode(createMode & 07777), m_mode(mode) {}

ZkFileSave::~ZkFileSave() { abandon(); }

void ZkFileSave::abandon() {
    if (m_tempFd >= 0) ::close(m_tempFd);
    m_tempFd = -1;
    if (!m_temp.empty()) ::unlink(m_temp.c_str());
    m_temp.clear();
    m_prepared = false;
}

bool ZkFileSave::open(const std::string& path) {
    abandon();
    m_inPlace = false;
    m_exists = false;
    if (path.empty() || !resolveTarget(path, m_target, m_status, m_exists)) return false;
    if (m_exists && !S_ISREG(m_status.st_mode)) return false;
    if (m_exists && m_status.st_nlink > 1) {
        m_inPlace = true;
        m_prepared = true;
        return true;
    }
    // A new file is created no wider than asked, so a secret is never
    // readable by others, then set to the mode given exactly (the umask may
    // have narrowed it). A replacement starts private and takes the old
    // file's owner, group and mode (or the mode given) before it takes its
    // place.
    m_tempFd = createTemporary(m_target, m_exists ? 0600 : m_createMode, m_temp);
    if (m_tempFd < 0) return false;
    if (m_exists && ::fchown(m_tempFd, m_status.st_uid, m_status.st_gid) != 0) {
        abandon();
        m_inPlace = true;
        m_prepared = true;
        return true;
    }
    bool ok = true;
    if (m_mode >= 0)
        ok = ::fchmod(m_tempFd, static_cast<mode_t>(m_mode) & 07777) == 0;
    else if (m_exists)
        ok = ::fchmod(m_tempFd, m_status.st_mode & 07777) == 0;
    if (!ok) {
        abandon();
        return false;
    }
    m_prepared = true;
    return true;
}

bool ZkFileSave::commit(const std::string& text) {
    if (!m_prepared) return false;
    const bool ok = m_inPlace ? commitInPlace(text) : commitByRename(text);
    abandon();
    return ok;
}

bool ZkFileSave::commitByRename(const std::string& text) {
    bool ok = writeAt(m_tempFd, text.data(), text.size(), 0) && ::fsync(m_tempFd) == 0;
    // A file system may report a failed write only at the close.
    if (::close(m_tempFd) != 0) ok = false;
    m_tempFd = -1;
    if (!ok || ::rename(m_temp.c_str(), m_target.c_str()) != 0) return false;
    m_temp.clear();
    // The file holds the whole new text now; a folder that cannot be synced
    // may lose the rename to a crash, which the caller learns.
    return syncFolderOf(m_target);
}

// Written into the file itself, so that every name it has (its hard
// links), its owner, group and mode stay what they are. The exclusive lock
// keeps two saves from mixing their texts, from this process or another:
// it belongs to this open of the file, so two threads conflict as two
// processes do. The old text is read under the lock, so that it is a whole
// save too.
bool ZkFileSave::commitInPlace(const std::string& text) {
    const int fd = ::open(m_target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == m_status.st_dev &&
              st.st_ino == m_status.st_ino;
    while (ok && ::flock(fd, LOCK_EX) != 0) {
        // A file system that has no locks still takes the save, unlocked.
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) break;
        if (errno != EINTR) ok = false;
    }
    std::string old;
    ok = ok && readAll(fd, old);
    const mode_t oldMode = st.st_mode & 07777;
    const bool newMode = ok && m_mode >= 0 && oldMode != (static_cast<mode_t>(m_mode) & 07777);
    if (newMode) ok = ::fchmod(fd, static_cast<mode_t>(m_mode) & 07777) == 0;
    if (ok && !replaceText(fd, old, text)) {
        if (newMode) (void)!::fchmod(fd, oldMode);
        ok = false;
    }
    // Closing the file ends the lock.
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool ZkFileSave::write(const std::string& path, const std::string& text, mode_t createMode, int mode) {
    ZkFileSave save(createMode, mode);
    return save.open(path) && save.commit(text);
}
