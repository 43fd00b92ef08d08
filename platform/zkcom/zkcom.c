/* Stand-in for the serial device library libzkcom.so, over termios on the
   named terminal device (a serial port, or the slave side of a
   pseudo-terminal).

   A port is one open descriptor of the device in raw mode with its parameter
   set. "baud" and "frame" (data bits, parity N/E/O, stop bits: 8E1, 7O2 ...)
   go to the line; "TIMEOUT" is the wait of a receive in milliseconds; every
   other parameter, and the commands "SETRTS" and "SETDTR", are kept as given;
   all of them are readable by ZKCOM_GetPortPara. Names match in any letter
   case. For tests, "RECEIVECALLS" reads how many receives the port has had:
   a caller that waits in the receive wakes once per call.

   A pseudo-terminal keeps neither the parity-enable flag nor the data bits,
   refuses the modem-line ioctls, and answers EINVAL to a tcsetattr that
   changes only what it does not keep: such refusals are taken as done, since
   the line then holds everything it can hold.

   ZKCOM_Receive hands over one whole reader protocol frame, cut from the byte
   stream by its length field (zkStandInFrames.h): a head no frame can have,
   an impossible length or a wrong CRC of a standard frame costs one byte, an
   advanced or enhanced frame with a wrong CRC goes whole, a head gives way to
   a whole frame behind it, and a frame that stops arriving dies once the line
   has held nothing more for the port's head lifetime after its newest byte.
   The head lifetime is "FRAMETIMEOUT" (milliseconds, 1 or more) once set,
   else the latest "TIMEOUT" of 300 ms or more (a shorter wait is a caller's
   bound, not a pause a frame may take); a change reaches a receive already
   waiting. The receive blocks in poll() until data, its deadline or the
   moment such a frame dies. The port command "RESYNC" (value "ON"), the word
   that the bytes held are left over, is accepted and needs nothing more: a
   head gives way to the whole frame that follows it at every look.

   One transmit and one receive may run at once on a port, and any number of
   ports at once. A port closed while a call is inside it ends that call
   (ZKCOM_ERR_CLOSED); its descriptor goes when the last call has left.

   ZKCOM_DetectPort(n) is 0 when the device "PORTPREFIX" followed by n - 1
   opens as a terminal; ZKCOM_ERR_OPEN when it does not open,
   ZKCOM_ERR_NOT_SERIAL when it is no terminal, ZKCOM_ERR_PARAMETER while no
   prefix is set.

   Test builds may leave out entry points to show how the loader reports a
   missing one: ZKCOM_STANDIN_WITHOUT_DETECT_PORT, ZKCOM_STANDIN_WITHOUT_TRANSMIT. */
#define _GNU_SOURCE
#include "zkcom.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "zkStandIn.h"
#include "zkStandInFrames.h"

#define ZKCOM_BUILT_IN_VERSION "4.1.3"

enum {
    kDefaultTimeoutMs = 300,     /* also the shortest wait that sets how long a frame may pause */
    kMaxTimeoutMs = 600000,
    kMinTransmitWaitMs = 1000,   /* a transmit waits at least this long for the line */
    kMaxParameterText = 255
};

typedef struct Parameter {
    char* name;
    char* value;
    struct Parameter* next;
} Parameter;

typedef struct Port {
    int handle;
    int fd;
    int wake;                    /* eventfd: readable once the port is closing */
    int refs;                    /* the table's and each call's; g_mutex */
    atomic_int closing;

    pthread_mutex_t settings;    /* parameters, line settings, timeout */
    Parameter* parameters;
    int timeoutMs;
    int staleMs;                 /* the head lifetime: how long a frame may stop arriving */
    int staleMsSet;              /* "FRAMETIMEOUT" came: "TIMEOUT" no longer sets staleMs */
    unsigned long receiveCalls;  /* for tests: how often a receive was entered */

    pthread_mutex_t receiving;   /* one receive at a time; the fields below */
    ZkFrames rx;
    int peerGone;

    pthread_mutex_t transmitting; /* one transmit at a time */
} Port;

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static Port** g_ports;           /* open ports; g_mutex */
static size_t g_portCount;
static size_t g_portRoom;
static int g_nextHandle = 1;     /* handles are not reused soon, so a stale one finds nothing */
static char g_portPrefix[kMaxParameterText + 1];

/* ---------------------------------------------------------------- time */

static int64_t nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static int remainingMs(int64_t deadline) {
    const int64_t left = deadline - nowMs();
    return left <= 0 ? 0 : (left > 0x7FFFFFFF ? 0x7FFFFFFF : (int)left);
}

/* ---------------------------------------------------------------- port table */

static void freePort(Port* p) {
    Parameter* q = p->parameters;
    while (q != NULL) {
        Parameter* next = q->next;
        free(q->name);
        free(q->value);
        free(q);
        q = next;
    }
    if (p->fd >= 0) close(p->fd);
    if (p->wake >= 0) close(p->wake);
    zkFramesFree(&p->rx);
    pthread_mutex_destroy(&p->settings);
    pthread_mutex_destroy(&p->receiving);
    pthread_mutex_destroy(&p->transmitting);
    free(p);
}

/* The open port of handle with a reference for the caller, or NULL. */
static Port* acquire(int handle) {
    Port* found = NULL;
    pthread_mutex_lock(&g_mutex);
    for (size_t i = 0; i < g_portCount; ++i)
        if (g_ports[i]->handle == handle) {
            found = g_ports[i];
            ++found->refs;
            break;
        }
    pthread_mutex_unlock(&g_mutex);
    return found;
}

static void release(Port* p) {
    pthread_mutex_lock(&g_mutex);
    const int last = --p->refs == 0;
    pthread_mutex_unlock(&g_mutex);
    if (last) freePort(p);
}

/* Takes the port out of the table; NULL when no open port has the handle.
   The table's reference passes to the caller. */
static Port* unlist(int handle) {
    Port* found = NULL;
    pthread_mutex_lock(&g_mutex);
    for (size_t i = 0; i < g_portCount; ++i)
        if (g_ports[i]->handle == handle) {
            found = g_ports[i];
            g_ports[i] = g_ports[--g_portCount];
            break;
        }
    pthread_mutex_unlock(&g_mutex);
    return found;
}

/* Library unload: nobody can call in any more, so every port left open goes. */
__attribute__((destructor)) static void closeAllPorts(void) {
    pthread_mutex_lock(&g_mutex);
    Port** ports = g_ports;
    const size_t count = g_portCount;
    g_ports = NULL;
    g_portCount = g_portRoom = 0;
    pthread_mutex_unlock(&g_mutex);
    for (size_t i = 0; i < count; ++i) release(ports[i]);
    free(ports);
}

/* ---------------------------------------------------------------- parameters (p->settings held) */

static Parameter* findParameter(Port* p, const char* name) {
    for (Parameter* q = p->parameters; q != NULL; q = q->next)
        if (strcasecmp(q->name, name) == 0) return q;
    return NULL;
}

static int storeParameter(Port* p, const char* name, const char* value) {
    char* copy = strdup(value);
    if (copy == NULL) return ZKCOM_ERR_RESOURCES;
    Parameter* q = findParameter(p, name);
    if (q != NULL) {
        free(q->value);
        q->value = copy;
        return ZKCOM_OK;
    }
    q = (Parameter*)calloc(1, sizeof(Parameter));
    char* nameCopy = strdup(name);
    if (q == NULL || nameCopy == NULL) {
        free(q);
        free(nameCopy);
        free(copy);
        return ZKCOM_ERR_RESOURCES;
    }
    q->name = nameCopy;
    q->value = copy;
    q->next = p->parameters;
    p->parameters = q;
    return ZKCOM_OK;
}

/* A whole decimal number within [low, high]. */
static int readDecimal(const char* text, long low, long high, long* out) {
    if (text == NULL || *text < '0' || *text > '9') return 0;
    errno = 0;
    char* end = NULL;
    const long v = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) return 0;
    *out = v;
    return 1;
}

static int speedOf(const char* text, speed_t* speed) {
    static const struct {
        long baud;
        speed_t speed;
    } speeds[] = {
        {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},
        {38400, B38400},   {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800},
        {921600, B921600},
    };
    long baud = 0;
    if (!readDecimal(text, 1, 0x7FFFFFFF, &baud)) return 0;
    for (size_t i = 0; i < sizeof(speeds) / sizeof(speeds[0]); ++i)
        if (speeds[i].baud == baud) {
            *speed = speeds[i].speed;
            return 1;
        }
    return 0;
}

/* Data bits 5 to 8, parity N, E or O, stop bits 1 or 2 ("8E1"). */
static int frameOf(const char* text, tcflag_t* flags) {
    if (text == NULL || strlen(text) != 3) return 0;
    tcflag_t f = 0;
    switch (text[0]) {
    case '5': f |= CS5; break;
    case '6': f |= CS6; break;
    case '7': f |= CS7; break;
    case '8': f |= CS8; break;
    default: return 0;
    }
    switch (text[1]) {
    case 'N': case 'n': break;
    case 'E': case 'e': f |= PARENB; break;
    case 'O': case 'o': f |= PARENB | PARODD; break;
    default: return 0;
    }
    switch (text[2]) {
    case '1': break;
    case '2': f |= CSTOPB; break;
    default: return 0;
    }
    *flags = f;
    return 1;
}

static const tcflag_t kFrameFlags = CSIZE | PARENB | PARODD | CSTOPB;
/* What a pseudo-terminal does not keep. */
static const tcflag_t kNotKeptByPty = CSIZE | PARENB;

/* Puts speed and frame flags on the line. A refusal (EINVAL) after which the
   line holds all of it but what a pseudo-terminal does not keep counts as done. */
static int applyLine(int fd, const speed_t* speed, const tcflag_t* frame) {
    struct termios t;
    if (tcgetattr(fd, &t) != 0) return ZKCOM_ERR_LINE;
    if (speed != NULL && (cfsetispeed(&t, *speed) != 0 || cfsetospeed(&t, *speed) != 0)) return ZKCOM_ERR_LINE;
    if (frame != NULL) t.c_cflag = (t.c_cflag & ~kFrameFlags) | *frame;
    if (tcsetattr(fd, TCSANOW, &t) == 0) return ZKCOM_OK;
    if (errno != EINVAL) return ZKCOM_ERR_LINE;
    struct termios now;
    if (tcgetattr(fd, &now) != 0) return ZKCOM_ERR_LINE;
    const tcflag_t kept = kFrameFlags & ~kNotKeptByPty;
    if (cfgetospeed(&now) != cfgetospeed(&t) || (now.c_cflag & kept) != (t.c_cflag & kept)) return ZKCOM_ERR_LINE;
    return ZKCOM_OK;
}

/* Sets one modem line; a terminal without modem lines (a pseudo-terminal)
   takes the command as done. */
static int setModemLine(int fd, int line, int on) {
    if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0) return ZKCOM_OK;
    return errno == ENOTTY || errno == EINVAL ? ZKCOM_OK : ZKCOM_ERR_LINE;
}

/* ---------------------------------------------------------------- entry points */

const char* ZKCOM_GetDLLVersion(void) { return zkStandInVersion("ZKCOM_VERSION", ZKCOM_BUILT_IN_VERSION); }

int ZKCOM_GetErrorText(int code, char* buffer) {
    const char* text;
    switch (code) {
    case ZKCOM_OK: text = "ZKCOM: no error"; break;
    case ZKCOM_ERR_NOT_SUPPORTED: text = "ZKCOM: function not supported"; break;
    case ZKCOM_ERR_PARAMETER: text = "ZKCOM: invalid parameter"; break;
    case ZKCOM_ERR_NO_PORT: text = "ZKCOM: no such port"; break;
    case ZKCOM_ERR_OPEN: text = "ZKCOM: cannot open the device"; break;
    case ZKCOM_ERR_NOT_SERIAL: text = "ZKCOM: the device is no serial port"; break;
    case ZKCOM_ERR_LINE: text = "ZKCOM: line settings refused"; break;
    case ZKCOM_ERR_RESOURCES: text = "ZKCOM: out of resources"; break;
    case ZKCOM_ERR_TRANSMIT: text = "ZKCOM: transmit failed"; break;
    case ZKCOM_ERR_TX_TIMEOUT: text = "ZKCOM: transmit timed out"; break;
    case ZKCOM_ERR_NO_DATA: text = "ZKCOM: no data received"; break;
    case ZKCOM_ERR_RECEIVE: text = "ZKCOM: receive failed"; break;
    case ZKCOM_ERR_FRAME_SIZE: text = "ZKCOM: frame larger than the receive buffer"; break;
    case ZKCOM_ERR_PEER_GONE: text = "ZKCOM: line hung up"; break;
    case ZKCOM_ERR_CLOSED: text = "ZKCOM: port closed"; break;
    default: text = "ZKCOM: unknown error"; break;
    }
    return zkStandInCopyText(buffer, ZKCOM_ERROR_TEXT_SIZE, text) == 0 ? ZKCOM_OK : ZKCOM_ERR_PARAMETER;
}

int ZKCOM_OpenPort(const char* deviceName) {
    if (deviceName == NULL || *deviceName == '\0') return ZKCOM_ERR_PARAMETER;
    const int fd = open(deviceName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return ZKCOM_ERR_OPEN;
    struct termios t;
    if (!isatty(fd) || tcgetattr(fd, &t) != 0) {
        close(fd);
        return ZKCOM_ERR_NOT_SERIAL;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    const speed_t speed = B38400;
    tcflag_t frame = 0;
    frameOf("8E1", &frame);
    if (tcsetattr(fd, TCSANOW, &t) != 0 || applyLine(fd, &speed, &frame) != ZKCOM_OK) {
        close(fd);
        return ZKCOM_ERR_LINE;
    }
    tcflush(fd, TCIOFLUSH); /* nothing from before this open */

    Port* p = (Port*)calloc(1, sizeof(Port));
    if (p == NULL) {
        close(fd);
        return ZKCOM_ERR_RESOURCES;
    }
    p->fd = fd;
    p->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    p->refs = 1;
    p->timeoutMs = kDefaultTimeoutMs;
    p->staleMs = kDefaultTimeoutMs;
    pthread_mutex_init(&p->settings, NULL);
    pthread_mutex_init(&p->receiving, NULL);
    pthread_mutex_init(&p->transmitting, NULL);
    if (p->wake < 0 || zkFramesInit(&p->rx) != 0 || storeParameter(p, "baud", "38400") != ZKCOM_OK || storeParameter(p, "frame", "8E1") != ZKCOM_OK ||
        storeParameter(p, "TIMEOUT", "300") != ZKCOM_OK) {
        freePort(p);
        return ZKCOM_ERR_RESOURCES;
    }

    pthread_mutex_lock(&g_mutex);
    if (g_portCount == g_portRoom) {
        const size_t room = g_portRoom == 0 ? 8 : g_portRoom * 2;
        Port** grown = (Port**)realloc(g_ports, room * sizeof(Port*));
        if (grown == NULL) {
            pthread_mutex_unlock(&g_mutex);
            freePort(p);
            return ZKCOM_ERR_RESOURCES;
        }
        g_ports = grown;
        g_portRoom = room;
    }
    p->handle = g_nextHandle;
    g_nextHandle = g_nextHandle == 0x7FFFFFFF ? 1 : g_nextHandle + 1;
    g_ports[g_portCount++] = p;
    const int handle = p->handle;
    pthread_mutex_unlock(&g_mutex);
    return handle;
}

int ZKCOM_ClosePort(int port) {
    Port* p = unlist(port);
    if (p == NULL) return ZKCOM_ERR_NO_PORT;
    atomic_store(&p->closing, 1);
    const uint64_t one = 1;
    if (write(p->wake, &one, sizeof one) < 0) {
        /* Only a full counter fails, and then it is readable already. */
    }
    release(p);
    return ZKCOM_OK;
}

#ifndef ZKCOM_STANDIN_WITHOUT_TRANSMIT
int ZKCOM_Transmit(int port, const unsigned char* data, unsigned int length) {
    if (data == NULL && length > 0) return ZKCOM_ERR_PARAMETER;
    Port* p = acquire(port);
    if (p == NULL) return ZKCOM_ERR_NO_PORT;
    pthread_mutex_lock(&p->settings);
    const int wait = p->timeoutMs > kMinTransmitWaitMs ? p->timeoutMs : kMinTransmitWaitMs;
    pthread_mutex_unlock(&p->settings);
    const int64_t deadline = nowMs() + wait;
    int result = (int)length;
    pthread_mutex_lock(&p->transmitting);
    size_t sent = 0;
    while (sent < length) {
        if (atomic_load(&p->closing)) {
            result = ZKCOM_ERR_CLOSED;
            break;
        }
        const ssize_t n = write(p->fd, data + sent, length - sent);
        if (n > 0) {
            sent += (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EIO) {
            result = ZKCOM_ERR_PEER_GONE;
            break;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            result = ZKCOM_ERR_TRANSMIT;
            break;
        }
        const int left = remainingMs(deadline);
        if (left == 0) {
            result = ZKCOM_ERR_TX_TIMEOUT;
            break;
        }
        struct pollfd fds[2] = {{p->fd, POLLOUT, 0}, {p->wake, POLLIN, 0}};
        if (poll(fds, 2, left) < 0 && errno != EINTR) {
            result = ZKCOM_ERR_TRANSMIT;
            break;
        }
        if (fds[0].revents & (POLLHUP | POLLERR)) {
            result = ZKCOM_ERR_PEER_GONE;
            break;
        }
    }
    pthread_mutex_unlock(&p->transmitting);
    release(p);
    return result;
}
#endif

/* The next whole frame of the buffer into out: its length, 0 while none is
   complete, ZKCOM_ERR_FRAME_SIZE for one longer than room (dropped). */
static int takeFrame(Port* p, unsigned char* out, unsigned int room) {
    const int r = zkFramesTake(&p->rx, out, room);
    return r == ZK_FRAMES_TOO_LONG ? ZKCOM_ERR_FRAME_SIZE : r;
}

int ZKCOM_Receive(int port, unsigned char* buffer, unsigned int size) {
    if (buffer == NULL || size == 0) return ZKCOM_ERR_PARAMETER;
    Port* p = acquire(port);
    if (p == NULL) return ZKCOM_ERR_NO_PORT;
    pthread_mutex_lock(&p->settings);
    const int wait = p->timeoutMs;
    ++p->receiveCalls;
    pthread_mutex_unlock(&p->settings);
    const int64_t deadline = nowMs() + wait;
    pthread_mutex_lock(&p->receiving);
    int looked = 0; /* a receive without a wait still reads what the line holds, once */
    int result;
    for (;;) {
        result = takeFrame(p, buffer, size);
        if (result != 0) break;
        if (atomic_load(&p->closing)) {
            result = ZKCOM_ERR_CLOSED;
            break;
        }
        int left = remainingMs(deadline);
        if (p->peerGone) {
            /* Nothing will come; the caller learns so only after the wait, so
               that a caller that tries again at once does not spin. */
            struct pollfd wake = {p->wake, POLLIN, 0};
            if (left > 0 && (poll(&wake, 1, left) != 0 || remainingMs(deadline) > 0)) continue;
            result = ZKCOM_ERR_PEER_GONE;
            break;
        }
        if (left == 0 && looked) {
            result = ZKCOM_ERR_NO_DATA;
            break;
        }
        looked = 1;
        /* Read at every look: a lifetime set for the command under way
           reaches a receive that began before it. */
        pthread_mutex_lock(&p->settings);
        const int staleMs = p->staleMs;
        pthread_mutex_unlock(&p->settings);
        /* A partial frame that goes stale meanwhile is given up on time. */
        const int stale = zkFramesStaleInMs(&p->rx, nowMs(), staleMs);
        if (stale >= 0 && stale < left) left = stale;
        struct pollfd fds[2] = {{p->fd, POLLIN, 0}, {p->wake, POLLIN, 0}};
        const int r = poll(fds, 2, left);
        if (r < 0) {
            if (errno == EINTR) continue;
            result = ZKCOM_ERR_RECEIVE;
            break;
        }
        if (r == 0) {
            zkFramesLineEmpty(&p->rx, nowMs(), staleMs);
            continue;
        }
        if (fds[1].revents != 0) continue; /* closing: looked at above */
        if (fds[0].revents & POLLIN) {
            size_t room = 0;
            unsigned char* space = zkFramesSpace(&p->rx, &room);
            const ssize_t n = read(p->fd, space, room);
            if (n > 0) {
                zkFramesAdded(&p->rx, (size_t)n, nowMs());
            } else if (n == 0 || errno == EIO) {
                p->peerGone = 1;
            } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                result = ZKCOM_ERR_RECEIVE;
                break;
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            p->peerGone = 1;
        }
    }
    pthread_mutex_unlock(&p->receiving);
    release(p);
    return result;
}

int ZKCOM_GetPortPara(int port, const char* name, char* value, unsigned int size) {
    if (name == NULL || value == NULL || size == 0) return ZKCOM_ERR_PARAMETER;
    if (strcasecmp(name, "PORTPREFIX") == 0) {
        pthread_mutex_lock(&g_mutex);
        zkStandInCopyText(value, size, g_portPrefix);
        pthread_mutex_unlock(&g_mutex);
        return ZKCOM_OK;
    }
    Port* p = acquire(port);
    if (p == NULL) return ZKCOM_ERR_NO_PORT;
    pthread_mutex_lock(&p->settings);
    if (strcasecmp(name, "RECEIVECALLS") == 0) {
        /* For tests: a caller that waits wakes once per receive. */
        char count[24];
        snprintf(count, sizeof count, "%lu", p->receiveCalls);
        zkStandInCopyText(value, size, count);
        pthread_mutex_unlock(&p->settings);
        release(p);
        return ZKCOM_OK;
    }
    const Parameter* q = findParameter(p, name);
    const int result = q != NULL ? ZKCOM_OK : ZKCOM_ERR_PARAMETER;
    zkStandInCopyText(value, size, q != NULL ? q->value : "");
    pthread_mutex_unlock(&p->settings);
    release(p);
    return result;
}

int ZKCOM_SetPortPara(int port, const char* name, const char* value) {
    if (name == NULL || value == NULL || *name == '\0' || strlen(value) > kMaxParameterText) return ZKCOM_ERR_PARAMETER;
    /* The prefix belongs to the library, not to a port (ZKCOM_DetectPort). */
    if (strcasecmp(name, "PORTPREFIX") == 0) {
        pthread_mutex_lock(&g_mutex);
        zkStandInCopyText(g_portPrefix, sizeof(g_portPrefix), value);
        pthread_mutex_unlock(&g_mutex);
        return ZKCOM_OK;
    }
    Port* p = acquire(port);
    if (p == NULL) return ZKCOM_ERR_NO_PORT;
    int result = ZKCOM_OK;
    pthread_mutex_lock(&p->settings);
    if (strcasecmp(name, "baud") == 0) {
        speed_t speed;
        result = speedOf(value, &speed) ? applyLine(p->fd, &speed, NULL) : ZKCOM_ERR_PARAMETER;
    } else if (strcasecmp(name, "frame") == 0) {
        tcflag_t frame;
        result = frameOf(value, &frame) ? applyLine(p->fd, NULL, &frame) : ZKCOM_ERR_PARAMETER;
    } else if (strcasecmp(name, "TIMEOUT") == 0) {
        long ms = 0;
        if (readDecimal(value, 0, kMaxTimeoutMs, &ms)) {
            p->timeoutMs = (int)ms;
            if (ms >= kDefaultTimeoutMs && !p->staleMsSet) p->staleMs = (int)ms;
        } else
            result = ZKCOM_ERR_PARAMETER;
    } else if (strcasecmp(name, "FRAMETIMEOUT") == 0) {
        long ms = 0;
        if (readDecimal(value, 1, INT_MAX, &ms)) {
            p->staleMs = (int)ms;
            p->staleMsSet = 1;
        } else
            result = ZKCOM_ERR_PARAMETER;
    } else if (strcasecmp(name, "opmode") == 0) {
        if (strcasecmp(value, "RS232") != 0 && strcasecmp(value, "RS485") != 0 && strcasecmp(value, "RS422") != 0)
            result = ZKCOM_ERR_PARAMETER;
    }
    if (result == ZKCOM_OK) result = storeParameter(p, name, value);
    pthread_mutex_unlock(&p->settings);
    release(p);
    return result;
}

int ZKCOM_DoPortCmd(int port, const char* command, const char* value) {
    if (command == NULL || value == NULL) return ZKCOM_ERR_PARAMETER;
    if (strcasecmp(command, "RESYNC") == 0) {
        if (strcasecmp(value, "ON") != 0) return ZKCOM_ERR_PARAMETER;
        Port* p = acquire(port);
        if (p == NULL) return ZKCOM_ERR_NO_PORT;
        release(p);
        return ZKCOM_OK;
    }
    int line;
    if (strcasecmp(command, "SETRTS") == 0)
        line = TIOCM_RTS;
    else if (strcasecmp(command, "SETDTR") == 0)
        line = TIOCM_DTR;
    else
        return ZKCOM_ERR_PARAMETER;
    const int on = strcasecmp(value, "ON") == 0;
    if (!on && strcasecmp(value, "OFF") != 0) return ZKCOM_ERR_PARAMETER;
    Port* p = acquire(port);
    if (p == NULL) return ZKCOM_ERR_NO_PORT;
    pthread_mutex_lock(&p->settings);
    int result = setModemLine(p->fd, line, on);
    if (result == ZKCOM_OK) result = storeParameter(p, command, on ? "ON" : "OFF");
    pthread_mutex_unlock(&p->settings);
    release(p);
    return result;
}

#ifndef ZKCOM_STANDIN_WITHOUT_DETECT_PORT
int ZKCOM_DetectPort(int portNumber) {
    char prefix[sizeof(g_portPrefix)];
    pthread_mutex_lock(&g_mutex);
    memcpy(prefix, g_portPrefix, sizeof(prefix));
    pthread_mutex_unlock(&g_mutex);
    if (prefix[0] == '\0') return ZKCOM_ERR_PARAMETER;
    /* Port numbers count from 1: number n is the device prefix + (n - 1). */
    char device[sizeof(prefix) + 24];
    snprintf(device, sizeof(device), "%s%lld", prefix, (long long)portNumber - 1);
    /* Non-blocking, so that a port waiting for its carrier does not hold the
       detection; the device is only opened and closed again. */
    const int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return ZKCOM_ERR_OPEN;
    const int terminal = isatty(fd);
    close(fd);
    return terminal ? ZKCOM_OK : ZKCOM_ERR_NOT_SERIAL;
}
#endif
