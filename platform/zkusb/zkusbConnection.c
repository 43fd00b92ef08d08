/* Device operations of the USB stand-in: each reader on the bus is a Unix
   stream socket in the folder ZKUSB_BUS_DIR, named by its device id in 8
   upper-case hexadecimal digits, with its device name in "<id>.name" beside
   it. An open device is a connection to that socket and carries the byte
   stream of the reader's interface both ways. For tests, the device parameter
   "ReceiveCalls" reads how many receives the device has had: a caller that
   waits in the receive wakes once per call.

   Shared by the stand-in and the tests' fake library. The entry points are
   weak, so that the fake can put its own in front of one and still call the
   operation below it (zkusbDevice...). */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "zkStandIn.h"
#include "zkusb.h"
#include "zkusbConnection.h"

#define ZKUSB_SLOTS 64
#define ZKUSB_PARAMS 16
#define ZKUSB_PARAM_NAME 64
#define ZKUSB_PARAM_VALUE 256
#define ZKUSB_DEFAULT_TIMEOUT_MS 1000
#define ZKUSB_MAX_TIMEOUT_MS 600000
/* The one interface of a reader that carries its protocol frames. */
#define ZKUSB_FRAME_INTERFACE "ARVO-RCI2"

typedef struct {
    char name[ZKUSB_PARAM_NAME];
    char value[ZKUSB_PARAM_VALUE];
} ZkusbParam;

/* One open device. Everything but the socket's own traffic is guarded by
   g_mutex. A device stays in its slot until it is closed and no call is using
   it any more; the last one out closes the socket, so a close never pulls the
   socket from under a receive or transmit under way. */
typedef struct {
    int inUse;
    int closing;
    int users;
    unsigned int generation;
    int fd;
    unsigned int deviceId;
    int timeoutMs;
    unsigned long receiveCalls;
    ZkusbParam params[ZKUSB_PARAMS];
    int paramCount;
    pthread_mutex_t writeMutex; /* one transmit at a time, so that frames never interleave */
    pthread_cond_t changed;     /* closing set: a receive waiting out a gone reader stops waiting */
} ZkusbDevice;

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_once_t g_once = PTHREAD_ONCE_INIT;
static int g_ready;
static ZkusbDevice g_devices[ZKUSB_SLOTS];

static void zkusbInit(void) {
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0) return;
    int ok = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0;
    for (int i = 0; ok && i < ZKUSB_SLOTS; ++i) {
        ok = pthread_mutex_init(&g_devices[i].writeMutex, NULL) == 0 &&
             pthread_cond_init(&g_devices[i].changed, &attr) == 0;
        g_devices[i].fd = -1;
    }
    pthread_condattr_destroy(&attr);
    g_ready = ok;
}

static int zkusbReady(void) {
    pthread_once(&g_once, zkusbInit);
    return g_ready;
}

/* Handles name the slot and its generation, so that the handle of a closed
   device never reaches the device that takes its slot later. */
static int handleOf(int slot) { return (int)((g_devices[slot].generation % 0x1000000u) * ZKUSB_SLOTS) + slot; }

/* The device of handle, marked as used by one more call; NULL when no open
   device has it. Under g_mutex. */
static ZkusbDevice* acquireLocked(int handle) {
    if (handle < 0) return NULL;
    const int slot = handle % ZKUSB_SLOTS;
    ZkusbDevice* d = &g_devices[slot];
    if (!d->inUse || d->closing || handleOf(slot) != handle) return NULL;
    ++d->users;
    return d;
}

static ZkusbDevice* acquire(int handle) {
    if (!zkusbReady()) return NULL;
    pthread_mutex_lock(&g_mutex);
    ZkusbDevice* d = acquireLocked(handle);
    pthread_mutex_unlock(&g_mutex);
    return d;
}

/* Frees the slot of a closed device that nobody uses any more. Under g_mutex. */
static void finishLocked(ZkusbDevice* d) {
    if (!d->closing || d->users > 0) return;
    if (d->fd >= 0) close(d->fd);
    d->fd = -1;
    d->inUse = 0;
    d->closing = 0;
    d->paramCount = 0;
}

static void release(ZkusbDevice* d) {
    pthread_mutex_lock(&g_mutex);
    --d->users;
    finishLocked(d);
    pthread_mutex_unlock(&g_mutex);
}

static struct timespec deadlineAfter(int ms) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += (long)(ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        t.tv_sec += 1;
    }
    return t;
}

/* Milliseconds left until deadline, 0 once it has passed. */
static int msUntil(const struct timespec* deadline) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long left = (long long)(deadline->tv_sec - now.tv_sec) * 1000LL +
                           (deadline->tv_nsec - now.tv_nsec + 999999L) / 1000000L;
    return left <= 0 ? 0 : (left > ZKUSB_MAX_TIMEOUT_MS ? ZKUSB_MAX_TIMEOUT_MS : (int)left);
}

/* Polls fd for events until deadline; the revents, 0 when the wait ran out,
   -1 on a failure of poll itself. */
static int pollUntil(int fd, short events, const struct timespec* deadline) {
    while (1) {
        struct pollfd p = {fd, events, 0};
        const int r = poll(&p, 1, msUntil(deadline));
        if (r > 0) return p.revents;
        if (r == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

static int deviceTimeout(ZkusbDevice* d) {
    pthread_mutex_lock(&g_mutex);
    const int ms = d->timeoutMs;
    pthread_mutex_unlock(&g_mutex);
    return ms;
}

/* The reader has gone: the caller learns it once its wait has passed (or the
   device is closed meanwhile), so that a caller that tries again does not spin. */
static int goneAfterWait(ZkusbDevice* d, const struct timespec* deadline) {
    pthread_mutex_lock(&g_mutex);
    while (!d->closing && pthread_cond_timedwait(&d->changed, &g_mutex, deadline) != ETIMEDOUT) {
    }
    const int closed = d->closing;
    pthread_mutex_unlock(&g_mutex);
    return closed ? ZKUSB_ERR_INVALID_HANDLE : ZKUSB_ERR_DEVICE_GONE;
}

static int busPath(char* path, size_t size, unsigned int deviceId, const char* suffix) {
    const char* dir = getenv("ZKUSB_BUS_DIR");
    if (dir == NULL || dir[0] == '\0') return -1;
    const int n = snprintf(path, size, "%s/%08X%s", dir, deviceId, suffix);
    return n < 0 || (size_t)n >= size ? -1 : 0;
}

int zkusbDeviceOpen(unsigned int deviceId) {
    if (!zkusbReady()) return ZKUSB_ERR_TOO_MANY;
    struct sockaddr_un address;
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (busPath(address.sun_path, sizeof(address.sun_path), deviceId, "") != 0) return ZKUSB_ERR_NOT_FOUND;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return ZKUSB_ERR_TOO_MANY;
    int r;
    do {
        r = connect(fd, (const struct sockaddr*)&address, sizeof(address));
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        close(fd);
        return ZKUSB_ERR_NOT_FOUND;
    }
    pthread_mutex_lock(&g_mutex);
    int slot = 0;
    while (slot < ZKUSB_SLOTS && g_devices[slot].inUse) ++slot;
    if (slot == ZKUSB_SLOTS) {
        pthread_mutex_unlock(&g_mutex);
        close(fd);
        return ZKUSB_ERR_TOO_MANY;
    }
    ZkusbDevice* d = &g_devices[slot];
    d->inUse = 1;
    d->closing = 0;
    d->users = 0;
    ++d->generation;
    d->fd = fd;
    d->deviceId = deviceId;
    d->timeoutMs = ZKUSB_DEFAULT_TIMEOUT_MS;
    d->receiveCalls = 0;
    d->paramCount = 0;
    const int handle = handleOf(slot);
    pthread_mutex_unlock(&g_mutex);
    return handle;
}

int zkusbDeviceClose(int device) {
    if (!zkusbReady()) return ZKUSB_ERR_INVALID_HANDLE;
    pthread_mutex_lock(&g_mutex);
    ZkusbDevice* d = acquireLocked(device);
    if (d == NULL) {
        pthread_mutex_unlock(&g_mutex);
        return ZKUSB_ERR_INVALID_HANDLE;
    }
    --d->users;
    d->closing = 1;
    /* Wakes a receive or transmit that waits on the socket. */
    shutdown(d->fd, SHUT_RDWR);
    pthread_cond_broadcast(&d->changed);
    finishLocked(d);
    pthread_mutex_unlock(&g_mutex);
    return ZKUSB_OK;
}

static int knownInterface(const char* interfaceName) {
    return interfaceName != NULL && strcmp(interfaceName, ZKUSB_FRAME_INTERFACE) == 0;
}

int zkusbDeviceTransmit(int device, const char* interfaceName, const unsigned char* data, unsigned int length) {
    if (!knownInterface(interfaceName) || (data == NULL && length > 0) || length > 0x7FFFFFFFu)
        return ZKUSB_ERR_PARAMETER;
    ZkusbDevice* d = acquire(device);
    if (d == NULL) return ZKUSB_ERR_INVALID_HANDLE;
    const struct timespec deadline = deadlineAfter(deviceTimeout(d));
    int result = (int)length;
    pthread_mutex_lock(&d->writeMutex);
    for (unsigned int sent = 0; sent < length;) {
        const ssize_t n = send(d->fd, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += (unsigned int)n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int ready = pollUntil(d->fd, POLLOUT, &deadline);
            if (ready > 0 && (ready & POLLOUT) != 0) continue;
            if (ready == 0) {
                result = ZKUSB_ERR_TRANSFER;
                break;
            }
        }
        result = ZKUSB_ERR_DEVICE_GONE;
        break;
    }
    pthread_mutex_unlock(&d->writeMutex);
    pthread_mutex_lock(&g_mutex);
    if (d->closing) result = ZKUSB_ERR_INVALID_HANDLE;
    pthread_mutex_unlock(&g_mutex);
    release(d);
    return result;
}

int zkusbDeviceReceive(int device, const char* interfaceName, unsigned char* buffer, unsigned int size) {
    if (!knownInterface(interfaceName) || buffer == NULL || size == 0) return ZKUSB_ERR_PARAMETER;
    ZkusbDevice* d = acquire(device);
    if (d == NULL) return ZKUSB_ERR_INVALID_HANDLE;
    pthread_mutex_lock(&g_mutex);
    ++d->receiveCalls;
    pthread_mutex_unlock(&g_mutex);
    const struct timespec deadline = deadlineAfter(deviceTimeout(d));
    int result;
    while (1) {
        const int ready = pollUntil(d->fd, POLLIN, &deadline);
        if (ready == 0) {
            result = ZKUSB_ERR_NO_DATA;
            break;
        }
        const ssize_t n = ready > 0 ? recv(d->fd, buffer, size > 0x7FFFFFFFu ? 0x7FFFFFFFu : size, MSG_DONTWAIT) : -1;
        if (n > 0) {
            result = (int)n;
            break;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        result = goneAfterWait(d, &deadline);
        break;
    }
    pthread_mutex_lock(&g_mutex);
    if (d->closing) result = ZKUSB_ERR_INVALID_HANDLE;
    pthread_mutex_unlock(&g_mutex);
    release(d);
    return result;
}

/* The name file's first line, without its line break. */
static int readDeviceName(unsigned int deviceId, char* value, unsigned int size) {
    char path[sizeof(((struct sockaddr_un*)0)->sun_path) + 8];
    if (busPath(path, sizeof(path), deviceId, ".name") != 0) return ZKUSB_ERR_NOT_FOUND;
    FILE* file = fopen(path, "re");
    if (file == NULL) return ZKUSB_ERR_NOT_FOUND;
    char name[ZKUSB_DEVICE_NAME_SIZE];
    const size_t n = fread(name, 1, sizeof(name) - 1, file);
    fclose(file);
    name[n] = '\0';
    name[strcspn(name, "\r\n")] = '\0';
    return zkStandInCopyText(value, size, name) == 0 ? ZKUSB_OK : ZKUSB_ERR_PARAMETER;
}

int zkusbDeviceGetPara(int device, const char* name, char* value, unsigned int size) {
    if (name == NULL || value == NULL || size == 0) return ZKUSB_ERR_PARAMETER;
    value[0] = '\0';
    ZkusbDevice* d = acquire(device);
    if (d == NULL) return ZKUSB_ERR_INVALID_HANDLE;
    int result = ZKUSB_ERR_PARAMETER;
    char text[ZKUSB_PARAM_VALUE];
    text[0] = '\0';
    pthread_mutex_lock(&g_mutex);
    const unsigned int deviceId = d->deviceId;
    if (strcmp(name, "TIMEOUT") == 0) {
        snprintf(text, sizeof(text), "%d", d->timeoutMs);
        result = ZKUSB_OK;
    } else if (strcmp(name, "Device-ID") == 0) {
        snprintf(text, sizeof(text), "%08X", deviceId);
        result = ZKUSB_OK;
    } else if (strcmp(name, "ReceiveCalls") == 0) {
        snprintf(text, sizeof(text), "%lu", d->receiveCalls);
        result = ZKUSB_OK;
    }
    for (int i = 0; result != ZKUSB_OK && i < d->paramCount; ++i)
        if (strcmp(d->params[i].name, name) == 0) {
            snprintf(text, sizeof(text), "%s", d->params[i].value);
            result = ZKUSB_OK;
        }
    pthread_mutex_unlock(&g_mutex);
    if (result == ZKUSB_OK)
        result = zkStandInCopyText(value, size, text) == 0 ? ZKUSB_OK : ZKUSB_ERR_PARAMETER;
    else if (strcmp(name, "DeviceName") == 0)
        result = readDeviceName(deviceId, value, size);
    release(d);
    return result;
}

/* "TIMEOUT" as a whole number of milliseconds in range, else -1. */
static int timeoutValue(const char* value) {
    char* end = NULL;
    errno = 0;
    const long ms = strtol(value, &end, 10);
    if (errno != 0 || end == value || *end != '\0' || ms < 0 || ms > ZKUSB_MAX_TIMEOUT_MS) return -1;
    return (int)ms;
}

int zkusbDeviceSetPara(int device, const char* name, const char* value) {
    if (name == NULL || value == NULL || name[0] == '\0' || strlen(name) >= ZKUSB_PARAM_NAME ||
        strlen(value) >= ZKUSB_PARAM_VALUE || strcmp(name, "Device-ID") == 0 || strcmp(name, "DeviceName") == 0 ||
        strcmp(name, "ReceiveCalls") == 0)
        return ZKUSB_ERR_PARAMETER;
    const int ms = strcmp(name, "TIMEOUT") == 0 ? timeoutValue(value) : 0;
    if (ms < 0) return ZKUSB_ERR_PARAMETER;
    ZkusbDevice* d = acquire(device);
    if (d == NULL) return ZKUSB_ERR_INVALID_HANDLE;
    int result = ZKUSB_OK;
    pthread_mutex_lock(&g_mutex);
    if (strcmp(name, "TIMEOUT") == 0) {
        d->timeoutMs = ms;
    } else {
        int i = 0;
        while (i < d->paramCount && strcmp(d->params[i].name, name) != 0) ++i;
        if (i == ZKUSB_PARAMS) {
            result = ZKUSB_ERR_TOO_MANY;
        } else {
            if (i == d->paramCount) ++d->paramCount;
            snprintf(d->params[i].name, sizeof(d->params[i].name), "%s", name);
            snprintf(d->params[i].value, sizeof(d->params[i].value), "%s", value);
        }
    }
    pthread_mutex_unlock(&g_mutex);
    release(d);
    return result;
}

#define ZKUSB_WEAK __attribute__((weak))

ZKUSB_WEAK int ZKUSB_OpenDevice(unsigned int deviceId) { return zkusbDeviceOpen(deviceId); }

ZKUSB_WEAK int ZKUSB_CloseDevice(int device) { return zkusbDeviceClose(device); }

ZKUSB_WEAK int ZKUSB_Transmit(int device, const char* interfaceName, const unsigned char* data, unsigned int length) {
    return zkusbDeviceTransmit(device, interfaceName, data, length);
}

ZKUSB_WEAK int ZKUSB_Receive(int device, const char* interfaceName, unsigned char* buffer, unsigned int size) {
    return zkusbDeviceReceive(device, interfaceName, buffer, size);
}

ZKUSB_WEAK int ZKUSB_GetDevicePara(int device, const char* name, char* value, unsigned int size) {
    return zkusbDeviceGetPara(device, name, value, size);
}

ZKUSB_WEAK int ZKUSB_SetDevicePara(int device, const char* name, const char* value) {
    return zkusbDeviceSetPara(device, name, value);
}
