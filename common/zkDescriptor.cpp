/*
 * Swaps the owned descriptor, closing the old one.
 */
#include "zkDescriptor.h"

#include <unistd.h>

int ZkDescriptor::reset(int fd) {
    int r = 0;
    // Passing the held fd again keeps it open.
    if (m_fd >= 0 && m_fd != fd) r = ::close(m_fd);
    m_fd = fd;
    return r;
}
