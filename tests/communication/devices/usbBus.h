// The stand-in USB library's bus: a folder of reader sockets (ZKUSB_BUS_DIR)
// that the library scans and watches on its own thread.
#ifndef USB_BUS_H
#define USB_BUS_H

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "scopedEnv.h"
#include "tempFolder.h"

// A reader on the stand-in's bus: its name file, then its socket (the order
// in which the library expects them). Removing it takes the socket first.
class BusReader {
public:
    BusReader(const testsupport::TempFolder& bus, const std::string& id, const char* name)
        : m_socketPath(bus.file(id)), m_namePath(bus.file(id + ".name")) {
        if (name != nullptr) std::ofstream(m_namePath) << name << "\n";
        plug();
    }
    ~BusReader() {
        unplug();
        ::unlink(m_namePath.c_str());
    }
    BusReader(const BusReader&) = delete;
    BusReader& operator=(const BusReader&) = delete;

    void plug() {
        if (m_fd >= 0) return;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", m_socketPath.c_str());
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_fd, 4) != 0)
            throw std::runtime_error("cannot put a reader on the bus at " + m_socketPath);
    }
    void unplug() {
        if (m_fd < 0) return;
        ::unlink(m_socketPath.c_str());
        ::close(m_fd);
        m_fd = -1;
    }

private:
    std::string m_socketPath;
    std::string m_namePath;
    int m_fd = -1;
};

struct UsbBus {
    testsupport::TempFolder folder{"kelm-usbdisc"};
    testsupport::ScopedEnv busDir{"ZKUSB_BUS_DIR", folder.path().c_str()};
};

#endif
