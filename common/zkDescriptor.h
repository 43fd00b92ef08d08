// An owning file descriptor: closed when the owner goes, moved, never copied.
#ifndef ZK_DESCRIPTOR_H
#define ZK_DESCRIPTOR_H

class ZkDescriptor {
public:
    ZkDescriptor() = default;
    explicit ZkDescriptor(int fd) : m_fd(fd) {}
    ~ZkDescriptor() { reset(); }
    ZkDescriptor(ZkDescriptor&& other) noexcept : m_fd(other.release()) {}
    ZkDescriptor& operator=(ZkDescriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ZkDescriptor(const ZkDescriptor&) = delete;
    ZkDescriptor& operator=(const ZkDescriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Gives the descriptor up without closing it.
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes the held descriptor (if any) and takes fd. Returns close's result.
    int reset(int fd = -1);

private:
    int m_fd = -1;
};

#endif
