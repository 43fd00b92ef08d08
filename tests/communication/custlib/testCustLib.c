/* Test customer transport library: reader frames over a unix-domain stream
 * socket (tags and codes in testCustLib.h). Built twice: complete as
 * libtestcust.so, and with TESTCUST_WITHOUT_GET_PORT_PARAMETER as
 * libtestcust_missing.so, which lacks QUIRN_PLI_GetPortParameter. */
#define _POSIX_C_SOURCE 200809L

#include "testCustLib.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "quirnPli.h"

#define TESTCUST_HOOK __attribute__((visibility("default")))

enum {
    kMaxPorts = 8,
    kReceiveWaitMs = 50,
    kMinFrame = 5,
    /* Room for one largest frame plus the start of the next. */
    kStreamRoom = 2 * QUIRN_PLI_RECEIVE_BUFFER_SIZE,
};

typedef struct {
    int used;
    int fd;
    int32_t disconnectResult;
    size_t filled;
    unsigned char stream[kStreamRoom];
} Port;

/* Connect and disconnect change the table under the lock. The stream buffer of
 * a port belongs to its receiving thread alone. */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static Port g_ports[kMaxPorts];
static char g_lastConnector[1024];
static int g_parameterCalls;

/* Value of the first entry whose tag matches (any case), with blanks outside
 * double quotes dropped and the quotes removed; 1 when found. */
static int tagValue(const char* connector, const char* tag, char* value, size_t room) {
    const char* p = connector;
    const size_t tagLength = strlen(tag);
    while (p != NULL && *p != '\0') {
        while (*p == ' ' || *p == '\t') ++p;
        const int match = strncasecmp(p, tag, tagLength) == 0 && p[tagLength] == '=';
        const char* q = match ? p + tagLength + 1 : p;
        size_t n = 0;
        int quoted = 0;
        for (; *q != '\0' && (quoted || *q != ':'); ++q) {
            if (*q == '"') {
                quoted = !quoted;
            } else if (match && (quoted || (*q != ' ' && *q != '\t')) && n + 1 < room) {
                value[n++] = *q;
            }
        }
        if (match) {
            value[n] = '\0';
            return 1;
        }
        p = *q == ':' ? q + 1 : NULL;
    }
    return 0;
}

/* fd of a connected port, or -1. */
static int portFd(int32_t port) {
    int fd = -1;
    pthread_mutex_lock(&g_lock);
    if (port >= 0 && port < kMaxPorts && g_ports[port].used) fd = g_ports[port].fd;
    pthread_mutex_unlock(&g_lock);
    return fd;
}

/* Length of the whole frame at the start of the stream, 0 while it is
 * incomplete, -1 for a length field no frame can have. */
static long wholeFrame(const Port* p) {
    if (p->filled == 0) return 0;
    size_t length;
    if (p->stream[0] == 0x02 || p->stream[0] == 0x03) {
        if (p->filled < 3) return 0;
        length = ((size_t)p->stream[1] << 8) | p->stream[2];
    } else {
        length = p->stream[0];
    }
    if (length < kMinFrame || length > QUIRN_PLI_RECEIVE_BUFFER_SIZE) return -1;
    return p->filled >= length ? (long)length : 0;
}

QUIRN_PLI_API const char* QUIRN_PLI_GetVersion(void) { return TESTCUST_VERSION; }

/* Unknown codes get no text at all, as a careless library might answer. */
QUIRN_PLI_API const char* QUIRN_PLI_GetErrorText(int32_t code) {
    switch (code) {
    case 0: return "No error";
    case TESTCUST_ERR_UNKNOWN_PORT: return "Unknown port handle";
    case TESTCUST_ERR_CANNOT_REACH: return "Cannot reach the peer socket";
    case TESTCUST_ERR_OUT_OF_SYNC: return "Stream out of sync";
    case TESTCUST_ERR_SEND: return "Send failed";
    case TESTCUST_ERR_NO_ROOM: return "Too many connections";
    case TESTCUST_ERR_NO_PATH: return "Connector has no path tag";
    case TESTCUST_ERR_PEER_CLOSED: return "Peer closed the socket";
    default: return NULL;
    }
}

QUIRN_PLI_API int32_t QUIRN_PLI_Connect(const char* connector) {
    pthread_mutex_lock(&g_lock);
    strncpy(g_lastConnector, connector != NULL ? connector : "", sizeof(g_lastConnector) - 1);
    g_lastConnector[sizeof(g_lastConnector) - 1] = '\0';
    pthread_mutex_unlock(&g_lock);

    struct sockaddr_un address;
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (!tagValue(connector, "path", address.sun_path, sizeof(address.sun_path)) || address.sun_path[0] == '\0')
        return TESTCUST_ERR_NO_PATH;
    char number[16];
    const int32_t disconnectResult =
        tagValue(connector, "disconnect", number, sizeof(number)) ? (int32_t)strtol(number, NULL, 10) : 0;

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return TESTCUST_ERR_CANNOT_REACH;
    if (connect(fd, (const struct sockaddr*)&address, sizeof(address)) != 0) {
        close(fd);
        return TESTCUST_ERR_CANNOT_REACH;
    }
    int32_t port = TESTCUST_ERR_NO_ROOM;
    pthread_mutex_lock(&g_lock);
    for (int i = 0; i < kMaxPorts; ++i) {
        if (!g_ports[i].used) {
            g_ports[i].used = 1;
            g_ports[i].fd = fd;
            g_ports[i].disconnectResult = disconnectResult;
            g_ports[i].filled = 0;
            port = i;
            break;
        }
    }
    pthread_mutex_unlock(&g_lock);
    if (port < 0) close(fd);
    return port;
}

QUIRN_PLI_API int32_t QUIRN_PLI_Disconnect(int32_t port) {
    int32_t result = TESTCUST_ERR_UNKNOWN_PORT;
    pthread_mutex_lock(&g_lock);
    if (port >= 0 && port < kMaxPorts && g_ports[port].used) {
        close(g_ports[port].fd);
        g_ports[port].used = 0;
        g_ports[port].fd = -1;
        result = g_ports[port].disconnectResult;
    }
    pthread_mutex_unlock(&g_lock);
    return result;
}

QUIRN_PLI_API int32_t QUIRN_PLI_Transmit(int32_t port, const unsigned char* bytes, size_t length) {
    const int fd = portFd(port);
    if (fd < 0) return TESTCUST_ERR_UNKNOWN_PORT;
    size_t done = 0;
    while (done < length) {
        const ssize_t n = send(fd, bytes + done, length - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) return TESTCUST_ERR_PEER_CLOSED;
        if (n <= 0) return TESTCUST_ERR_SEND;
        done += (size_t)n;
    }
    return (int32_t)length;
}

/* One whole frame per call. Bytes beyond it stay in the port's stream for the
 * next call; when no whole frame is there, waits up to 50 ms for more bytes. */
QUIRN_PLI_API int32_t QUIRN_PLI_Receive(int32_t port, unsigned char* buffer, size_t size) {
    const int fd = portFd(port);
    if (fd < 0) return TESTCUST_ERR_UNKNOWN_PORT;
    Port* p = &g_ports[port];
    long length = wholeFrame(p);
    if (length == 0) {
        struct pollfd ready = {fd, POLLIN, 0};
        if (poll(&ready, 1, kReceiveWaitMs) > 0) {
            const ssize_t n = recv(fd, p->stream + p->filled, sizeof(p->stream) - p->filled, 0);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return TESTCUST_ERR_PEER_CLOSED;
            if (n > 0) p->filled += (size_t)n;
        }
        length = wholeFrame(p);
    }
    if (length < 0 || (size_t)length > size) return TESTCUST_ERR_OUT_OF_SYNC;
    if (length == 0) return QUIRN_PLI_NO_DATA;
    memcpy(buffer, p->stream, (size_t)length);
    p->filled -= (size_t)length;
    memmove(p->stream, p->stream + length, p->filled);
    return (int32_t)length;
}

QUIRN_PLI_API int32_t QUIRN_PLI_PutPortParameter(int32_t port, const char* name, const char* value) {
    (void)port;
    (void)name;
    (void)value;
    __atomic_add_fetch(&g_parameterCalls, 1, __ATOMIC_SEQ_CST);
    return 0;
}

#ifndef TESTCUST_WITHOUT_GET_PORT_PARAMETER
QUIRN_PLI_API int32_t QUIRN_PLI_GetPortParameter(int32_t port, const char* name, char* buffer, size_t size) {
    (void)port;
    (void)name;
    if (buffer != NULL && size > 0) buffer[0] = '\0';
    __atomic_add_fetch(&g_parameterCalls, 1, __ATOMIC_SEQ_CST);
    return 0;
}
#endif

TESTCUST_HOOK const char* testcust_lastConnector(void) { return g_lastConnector; }

TESTCUST_HOOK int testcust_parameterCalls(void) { return __atomic_load_n(&g_parameterCalls, __ATOMIC_SEQ_CST); }
