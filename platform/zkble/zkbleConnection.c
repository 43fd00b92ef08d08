/* Connections of the Bluetooth stand-in over local sockets. Where a device
   would be reached by radio, it listens on a Unix stream socket in the folder
   named by the environment variable ZKBLE_DIR, named by its MAC address as
   the caller writes it ("AA:BB:CC:DD:EE:FF"). LE and serial port profile
   connections go to the same socket; the kind and the secure flag are kept
   with the connection and can be read back with ZKBLE_GetParameter.

   The socket carries a byte stream; a receive hands out one whole reader
   protocol frame, cut from that stream by the frame's own length field
   (zkStandInFrames.h: a broken head costs one byte, a head gives way to a
   whole frame behind it, a frame that stops arriving dies after its head
   lifetime without a byte), and keeps whatever follows it for the next
   receive. The head lifetime is "frametimeout" (ms, 1 or more) once set,
   else the latest "timeout" of 300 ms or more (a shorter timeout is a
   caller's bound, not a pause a frame may take); a change reaches a receive
   already waiting. "resync", the word that the bytes held are left over, is
   accepted and needs nothing more: a head gives way to the whole frame that
   follows it at every look. A receive waits at most the connection's
   "timeout" for the frame. For tests, the parameter "receivecalls" reads how
   many receives the connection has had.

   Connection handles are indexes into a fixed table. A call in progress holds
   its connection (users); a disconnect shuts the socket down at once, which
   wakes a waiting receive or transmit, and the last call out closes it. */
#define _GNU_SOURCE
#include "zkbleConnection.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "zkble.h"
#include "zkStandInFrames.h"

#define MAX_CONNECTIONS 64
#define DEFAULT_TIMEOUT_MS 300
#define MAX_TIMEOUT_MS 60000
#define MIN_TRANSMIT_WAIT_MS 1000  /* a transmit waits for room at least this long */
#define CONNECT_WAIT_S 3           /* a device that does not take the connection */

typedef struct Connection {
    int open;    /* slot in use (possibly closing) */
    int closing; /* disconnected: no new call, waiting calls end */
    int users;   /* calls inside */
    int fd;
    int kind;
    int secure;
    int timeoutMs;
    int staleMs;    /* the head lifetime: how long a frame may stop arriving */
    int staleMsSet; /* "frametimeout" came: "timeout" no longer sets staleMs */
    unsigned long receiveCalls;
    char mac[sizeof(((struct sockaddr_un*)0)->sun_path)];
    /* one receive at a time; guards the receive buffer and peerGone */
    pthread_mutex_t rxMutex;
    ZkFrames rx;
    int peerGone;
    /* one transmit at a time */
    pthread_mutex_t txMutex;
} Connection;

/* g_mutex guards the table fields other than the receive state */
static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_closed; /* broadcast by every disconnect, monotonic clock */
static pthread_once_t g_once = PTHREAD_ONCE_INIT;
static Connection g_connections[MAX_CONNECTIONS];

static void initOnce(void) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&g_closed, &attr);
    pthread_condattr_destroy(&attr);
    for (int i = 0; i < MAX_CONNECTIONS; ++i) {
        pthread_mutex_init(&g_connections[i].rxMutex, NULL);
        pthread_mutex_init(&g_connections[i].txMutex, NULL);
        g_connections[i].fd = -1;
    }
}

static void lockTable(void) {
    pthread_once(&g_once, initOnce);
    pthread_mutex_lock(&g_mutex);
}

static int64_t nowMs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* g_mutex held: the open connection of that handle, or NULL. */
static Connection* findLocked(int connection) {
    if (connection < 0 || connection >= MAX_CONNECTIONS) return NULL;
    Connection* c = &g_connections[connection];
    return c->open && !c->closing ? c : NULL;
}

/* g_mutex held: ends a closing connection once no call is inside. */
static void freeIfDoneLocked(Connection* c) {
    if (!c->closing || c->users > 0) return;
    close(c->fd);
    c->fd = -1;
    zkFramesFree(&c->rx);
    c->open = 0;
    c->closing = 0;
}

/* Enters a call on the connection; timeoutMs gets its timeout. A receive
   is counted. */
static Connection* enter(int connection, int* timeoutMs, int receiving) {
    lockTable();
    Connection* c = findLocked(connection);
    if (c != NULL) {
        ++c->users;
        if (timeoutMs != NULL) *timeoutMs = c->timeoutMs;
        if (receiving) ++c->receiveCalls;
    }
    pthread_mutex_unlock(&g_mutex);
    return c;
}

static void leave(Connection* c) {
    pthread_mutex_lock(&g_mutex);
    --c->users;
    freeIfDoneLocked(c);
    pthread_mutex_unlock(&g_mutex);
}

static int isClosing(Connection* c) {
    pthread_mutex_lock(&g_mutex);
    const int closing = c->closing;
    pthread_mutex_unlock(&g_mutex);
    return closing;
}

/* How long a frame may stop arriving, read at every look: a lifetime set
   for the command under way reaches a receive that began before it. */
static int staleMsOf(Connection* c) {
    pthread_mutex_lock(&g_mutex);
    const int staleMs = c->staleMs;
    pthread_mutex_unlock(&g_mutex);
    return staleMs;
}

/* Waits until the deadline or a disconnect of c, whichever comes first. */
static void waitUntilClosedOr(Connection* c, int64_t deadlineMs) {
    struct timespec until;
    until.tv_sec = (time_t)(deadlineMs / 1000);
    until.tv_nsec = (long)(deadlineMs % 1000) * 1000000L;
    pthread_mutex_lock(&g_mutex);
    while (!c->closing && nowMs() < deadlineMs)
        if (pthread_cond_timedwait(&g_closed, &g_mutex, &until) == ETIMEDOUT) break;
    pthread_mutex_unlock(&g_mutex);
}

int zkbleConnOpen(const char* macAddress, int kind, int secure) {
    if (macAddress == NULL || macAddress[0] == '\0') return ZKBLE_ERR_PARAMETER;
    /* The address names a file in ZKBLE_DIR: it must not lead out of it. */
    if (strchr(macAddress, '/') != NULL || strstr(macAddress, "..") != NULL) return ZKBLE_ERR_PARAMETER;
    if (secure != 0 && secure != 1) return ZKBLE_ERR_PARAMETER;
    const char* dir = getenv("ZKBLE_DIR");
    if (dir == NULL || dir[0] == '\0') return ZKBLE_ERR_NO_DEVICE;

    struct sockaddr_un address;
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    const int n = snprintf(address.sun_path, sizeof(address.sun_path), "%s/%s", dir, macAddress);
    if (n < 0 || (size_t)n >= sizeof(address.sun_path)) return ZKBLE_ERR_PARAMETER;

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno == EMFILE || errno == ENFILE ? ZKBLE_ERR_NO_RESOURCES : ZKBLE_ERR_IO;
    /* A device whose queue of waiting connections is full refuses after this. */
    struct timeval wait = {CONNECT_WAIT_S, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
    int r;
    do {
        r = connect(fd, (const struct sockaddr*)&address, sizeof(address));
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        const int error = errno;
        close(fd);
        switch (error) {
        case ENOENT:
        case ECONNREFUSED:
        case ENOTDIR:
        case EACCES:
        case ENOTSOCK:
        case EPROTOTYPE:
        case EAGAIN:
        case ETIMEDOUT: return ZKBLE_ERR_NO_DEVICE;
        default: return ZKBLE_ERR_IO;
        }
    }
    ZkFrames rx;
    if (zkFramesInit(&rx) != 0) {
        close(fd);
        return ZKBLE_ERR_NO_RESOURCES;
    }

    lockTable();
    int handle = -1;
    for (int i = 0; i < MAX_CONNECTIONS && handle < 0; ++i)
        if (!g_connections[i].open) handle = i;
    if (handle < 0) {
        pthread_mutex_unlock(&g_mutex);
        close(fd);
        zkFramesFree(&rx);
        return ZKBLE_ERR_NO_RESOURCES;
    }
    Connection* c = &g_connections[handle];
    c->open = 1;
    c->closing = 0;
    c->users = 0;
    c->fd = fd;
    c->kind = kind;
    c->secure = secure;
    c->timeoutMs = DEFAULT_TIMEOUT_MS;
    c->staleMs = DEFAULT_TIMEOUT_MS;
    c->staleMsSet = 0;
    c->receiveCalls = 0;
    snprintf(c->mac, sizeof(c->mac), "%s", macAddress);
    c->rx = rx;
    c->peerGone = 0;
    pthread_mutex_unlock(&g_mutex);
    return handle;
}

int zkbleConnClose(int connection) {
    lockTable();
    Connection* c = findLocked(connection);
    if (c == NULL) {
        pthread_mutex_unlock(&g_mutex);
        return ZKBLE_ERR_NO_CONNECTION;
    }
    c->closing = 1;
    /* Wakes a receive or transmit waiting on the socket; the descriptor itself
       stays until the last of them has left. */
    shutdown(c->fd, SHUT_RDWR);
    pthread_cond_broadcast(&g_closed);
    freeIfDoneLocked(c);
    pthread_mutex_unlock(&g_mutex);
    return ZKBLE_OK;
}

int zkbleConnTransmit(int connection, const unsigned char* data, unsigned int length) {
    if ((data == NULL && length > 0) || length > (unsigned int)INT_MAX) return ZKBLE_ERR_PARAMETER;
    int timeoutMs = 0;
    Connection* c = enter(connection, &timeoutMs, 0);
    if (c == NULL) return ZKBLE_ERR_NO_CONNECTION;
    pthread_mutex_lock(&c->txMutex);
    const int64_t deadline = nowMs() + (timeoutMs > MIN_TRANSMIT_WAIT_MS ? timeoutMs : MIN_TRANSMIT_WAIT_MS);
    unsigned int sent = 0;
    int result = 0;
    while (sent < length) {
        const ssize_t n = send(c->fd, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += (unsigned int)n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int64_t remaining = deadline - nowMs();
            if (remaining <= 0) {
                result = ZKBLE_ERR_TIMEOUT;
                break;
            }
            struct pollfd p = {c->fd, POLLOUT, 0};
            if (poll(&p, 1, (int)remaining) < 0 && errno != EINTR) {
                result = ZKBLE_ERR_IO;
                break;
            }
            continue;
        }
        if (isClosing(c))
            result = ZKBLE_ERR_NO_CONNECTION;
        else if (n < 0 && (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN))
            result = ZKBLE_ERR_DISCONNECTED;
        else
            result = ZKBLE_ERR_IO;
        break;
    }
    pthread_mutex_unlock(&c->txMutex);
    leave(c);
    return result < 0 ? result : (int)sent;
}

/* rxMutex held: reads what the socket has. */
static void readSome(Connection* c) {
    size_t room = 0;
    unsigned char* space = zkFramesSpace(&c->rx, &room);
    const ssize_t n = recv(c->fd, space, room, MSG_DONTWAIT);
    if (n > 0)
        zkFramesAdded(&c->rx, (size_t)n, nowMs());
    else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        c->peerGone = 1;
}

int zkbleConnReceive(int connection, unsigned char* buffer, unsigned int size) {
    if (buffer == NULL || size == 0) return ZKBLE_ERR_PARAMETER;
    int timeoutMs = 0;
    Connection* c = enter(connection, &timeoutMs, 1);
    if (c == NULL) return ZKBLE_ERR_NO_CONNECTION;
    pthread_mutex_lock(&c->rxMutex);
    const int64_t deadline = nowMs() + timeoutMs;
    int looked = 0; /* a receive without a wait still reads what the link holds, once */
    int result;
    while (1) {
        result = zkFramesTake(&c->rx, buffer, size);
        if (result == ZK_FRAMES_TOO_LONG) result = ZKBLE_ERR_FRAME_TOO_LONG;
        if (result != 0) break;
        if (isClosing(c)) {
            result = ZKBLE_ERR_NO_CONNECTION;
            break;
        }
        if (c->peerGone) {
            /* A gone device is reported once the wait is over, so that a caller
               that keeps receiving does not spin. */
            waitUntilClosedOr(c, deadline);
            result = isClosing(c) ? ZKBLE_ERR_NO_CONNECTION : ZKBLE_ERR_DISCONNECTED;
            break;
        }
        int64_t remaining = deadline - nowMs();
        if (remaining <= 0 && looked) break; /* nothing within the timeout: 0 */
        looked = 1;
        if (remaining < 0) remaining = 0;
        const int staleMs = staleMsOf(c);
        /* A partial frame that goes stale meanwhile is given up on time. */
        const int stale = zkFramesStaleInMs(&c->rx, nowMs(), staleMs);
        if (stale >= 0 && stale < remaining) remaining = stale;
        struct pollfd p = {c->fd, POLLIN, 0};
        const int ready = poll(&p, 1, (int)remaining);
        if (ready < 0 && errno != EINTR) {
            result = ZKBLE_ERR_IO;
            break;
        }
        if (ready == 0) zkFramesLineEmpty(&c->rx, nowMs(), staleMs);
        if (ready > 0) readSome(c);
    }
    pthread_mutex_unlock(&c->rxMutex);
    leave(c);
    return result;
}

/* A decimal number from first to last, and nothing else. */
static int parseNumber(const char* text, long first, long last, long* value) {
    if (text == NULL || text[0] < '0' || text[0] > '9') return 0;
    char* end = NULL;
    errno = 0;
    const long v = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < first || v > last) return 0;
    *value = v;
    return 1;
}

int zkbleConnPutParameter(int connection, const char* name, const char* value) {
    if (name == NULL || value == NULL) return ZKBLE_ERR_PARAMETER;
    long number = 0;
    int result = ZKBLE_OK;
    lockTable();
    Connection* c = findLocked(connection);
    if (c == NULL)
        result = ZKBLE_ERR_NO_CONNECTION;
    else if (strcmp(name, "timeout") == 0 && parseNumber(value, 0, MAX_TIMEOUT_MS, &number)) {
        c->timeoutMs = (int)number;
        if (number >= DEFAULT_TIMEOUT_MS && !c->staleMsSet) c->staleMs = (int)number;
    }
    else if (strcmp(name, "frametimeout") == 0 && parseNumber(value, 1, INT_MAX, &number)) {
        c->staleMs = (int)number;
        c->staleMsSet = 1;
    }
    else if (strcmp(name, "resync") == 0 && strcmp(value, "1") == 0) {
        /* Nothing to do: see the head lifetime above. */
    }
    else if (strcmp(name, "secure") == 0 && parseNumber(value, 0, 1, &number))
        c->secure = (int)number;
    else
        result = ZKBLE_ERR_PARAMETER;
    pthread_mutex_unlock(&g_mutex);
    return result;
}

int zkbleConnGetParameter(int connection, const char* name, char* value, unsigned int size) {
    if (name == NULL || value == NULL || size == 0) return ZKBLE_ERR_PARAMETER;
    value[0] = '\0';
    char text[sizeof(((Connection*)0)->mac)];
    int result = ZKBLE_OK;
    lockTable();
    Connection* c = findLocked(connection);
    if (c == NULL)
        result = ZKBLE_ERR_NO_CONNECTION;
    else if (strcmp(name, "timeout") == 0)
        snprintf(text, sizeof(text), "%d", c->timeoutMs);
    else if (strcmp(name, "secure") == 0)
        snprintf(text, sizeof(text), "%d", c->secure);
    else if (strcmp(name, "kind") == 0)
        snprintf(text, sizeof(text), "%s", c->kind == ZKBLE_KIND_SPP ? "spp" : "le");
    else if (strcmp(name, "macaddress") == 0)
        snprintf(text, sizeof(text), "%s", c->mac);
    else if (strcmp(name, "receivecalls") == 0)
        snprintf(text, sizeof(text), "%lu", c->receiveCalls);
    else
        result = ZKBLE_ERR_PARAMETER;
    pthread_mutex_unlock(&g_mutex);
    if (result != ZKBLE_OK) return result;
    if (strlen(text) >= size) return ZKBLE_ERR_PARAMETER;
    memcpy(value, text, strlen(text) + 1);
    return ZKBLE_OK;
}
