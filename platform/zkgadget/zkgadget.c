/* Stand-in for the USB-gadget device library libzkgadget.so, over a Unix
   stream socket that plays the USB link.

   ZKGADGET_StartGadget listens on <ZKGADGET_DIR>/<usbController> and accepts
   the host side on a thread of the library, one host at a time (a second host
   is closed at once; after the first has gone the next one is taken). The
   record's ten texts go to <ZKGADGET_DIR>/<usbController>.texts, one
   "key=value" line each, in record order. ZKGADGET_Receive delivers one whole
   reader protocol frame, found by its length field, within the record's
   timeout (0 when none came): a broken head costs one byte, a head gives
   way to a whole frame behind it, a frame that stops arriving dies after a
   whole timeout without a byte (zkStandInFrames.h). ZKGADGET_Transmit sends one frame to the host.
   ZKGADGET_StopGadget ends the gadget, wakes the calls still waiting on it,
   waits for them to leave and removes socket and texts file.

   One receive and one transmit may run at once on a handle; receives are
   served one after another, and so are transmits. The version text is
   ZKGADGET_VERSION when that is set. Built with ZKGADGET_STANDIN_WITHOUT_RECEIVE
   it lacks ZKGADGET_Receive (for the loader's missing-entry-point report). */
#define _GNU_SOURCE
#include "zkgadget.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "zkStandIn.h"
#include "zkStandInFrames.h"

#define ZKGADGET_BUILT_IN_VERSION "0.1.1"

#define DEFAULT_TIMEOUT_MS 300
#define MAX_TIMEOUT_MS 10000
/* How long a transmit waits for a host that does not take the bytes. */
#define MIN_SEND_WAIT_MS 1000

typedef struct Gadget {
    struct Gadget* next;
    int handle;
    int timeoutMs;
    char socketPath[sizeof(((struct sockaddr_un*)0)->sun_path)];
    char textsPath[PATH_MAX];
    int listenFd;
    int wakeRead; /* readable once the gadget stops */
    int wakeWrite;
    pthread_t acceptThread;

    /* Guarded by g_mutex. */
    int users;    /* receive and transmit calls under way */
    int hostUsers; /* calls using hostFd right now */
    int stopping; /* no new call gets the gadget */
    int hostFd;   /* -1 while no host has connected */
    int hostGone; /* the host closed its side; the next one may come */
    unsigned hostGeneration;

    pthread_mutex_t transmitMutex; /* one transmit at a time */
    pthread_mutex_t receiveMutex;  /* one receive at a time, and the fields below */
    ZkFrames pending;
    unsigned pendingGeneration; /* the host the pending bytes came from */
} Gadget;

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_changed; /* a host came or went, a call left, a gadget stops */
static pthread_once_t g_once = PTHREAD_ONCE_INIT;
static Gadget* g_gadgets;
static int g_nextHandle = 1;

static void initOnce(void) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&g_changed, &attr);
    pthread_condattr_destroy(&attr);
}

static int64_t nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

/* Waits on g_changed (g_mutex held) until deadlineMs at most. */
static void waitChange(int64_t deadlineMs) {
    struct timespec until;
    until.tv_sec = (time_t)(deadlineMs / 1000);
    until.tv_nsec = (long)(deadlineMs % 1000) * 1000000L;
    pthread_cond_timedwait(&g_changed, &g_mutex, &until);
}

const char* ZKGADGET_GetVersion(void) {
    return zkStandInVersion("ZKGADGET_VERSION", ZKGADGET_BUILT_IN_VERSION);
}

const char* ZKGADGET_GetErrorText(int code) {
    switch (code) {
    case ZKGADGET_OK: return "ZKGADGET: no error";
    case ZKGADGET_ERR_NOT_SUPPORTED: return "ZKGADGET: function not supported";
    case ZKGADGET_ERR_PARAMETER: return "ZKGADGET: invalid parameter";
    case ZKGADGET_ERR_HOST_GONE: return "ZKGADGET: the host has gone";
    case ZKGADGET_ERR_NO_HOST: return "ZKGADGET: no host connected";
    case ZKGADGET_ERR_FRAME_SIZE: return "ZKGADGET: frame larger than the buffer";
    case ZKGADGET_ERR_NO_CONTROLLER: return "ZKGADGET: no USB device controller";
    case ZKGADGET_ERR_BUSY: return "ZKGADGET: a gadget already runs on the controller";
    case ZKGADGET_ERR_SYSTEM: return "ZKGADGET: system error";
    default: return "ZKGADGET: unknown error";
    }
}

/* A controller names a file in the controllers' folder and nothing else. */
static int controllerNameOk(const char* name) {
    return name[0] != '\0' && strchr(name, '/') == NULL && strstr(name, "..") == NULL;
}

static int recordTextsOk(const ZKGADGET_START_PARAM* p) {
    return p->usbController != NULL && p->deviceId != NULL && p->identification != NULL && p->family != NULL &&
           p->manufacturer != NULL && p->readerType != NULL && p->interfaceName != NULL && p->productId != NULL &&
           p->pcsc != NULL && p->readerTypeId != NULL;
}

static int writeTexts(const char* path, const ZKGADGET_START_PARAM* p) {
    FILE* file = fopen(path, "we");
    if (file == NULL) return errno == ENOENT ? ZKGADGET_ERR_NO_CONTROLLER : ZKGADGET_ERR_SYSTEM;
    fprintf(file,
            "usbcontroller=%s\ndeviceid=%s\nidentification=%s\nfamily=%s\nmanufacturer=%s\n"
            "readertype=%s\ninterface=%s\nproductid=%s\npcsc=%s\nreadertypeid=%s\n",
            p->usbController, p->deviceId, p->identification, p->family, p->manufacturer, p->readerType,
            p->interfaceName, p->productId, p->pcsc, p->readerTypeId);
    return fclose(file) == 0 ? ZKGADGET_OK : ZKGADGET_ERR_SYSTEM;
}

static void closeFd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

/* Frees a gadget whose accept thread has ended (or never ran). */
static void destroyGadget(Gadget* g, int threads) {
    closeFd(&g->listenFd);
    closeFd(&g->wakeRead);
    closeFd(&g->wakeWrite);
    closeFd(&g->hostFd);
    if (g->socketPath[0] != '\0') unlink(g->socketPath);
    if (g->textsPath[0] != '\0') unlink(g->textsPath);
    if (threads) {
        pthread_mutex_destroy(&g->transmitMutex);
        pthread_mutex_destroy(&g->receiveMutex);
    }
    zkFramesFree(&g->pending);
    free(g);
}

static int hungUp(int fd) {
    struct pollfd p = {fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

static void* acceptLoop(void* arg) {
    Gadget* g = (Gadget*)arg;
    for (;;) {
        struct pollfd fds[2] = {{g->listenFd, POLLIN, 0}, {g->wakeRead, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;
        if ((fds[0].revents & POLLIN) == 0) break; /* the listening socket failed */
        const int fd = accept4(g->listenFd, NULL, NULL, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            /* Out of descriptors or the like: try again a little later, or stop. */
            struct pollfd wake = {g->wakeRead, POLLIN, 0};
            if (poll(&wake, 1, 100) != 0) break;
            continue;
        }
        pthread_mutex_lock(&g_mutex);
        /* A new host comes once the last one has hung up, also when no call
           has seen that yet. */
        if (!g->stopping && g->hostFd >= 0 && !g->hostGone && hungUp(g->hostFd)) {
            g->hostGone = 1;
            pthread_cond_broadcast(&g_changed);
        }
        if (g->stopping || (g->hostFd >= 0 && !g->hostGone)) {
            /* One host at a time. */
            pthread_mutex_unlock(&g_mutex);
            close(fd);
            continue;
        }
        /* The descriptor of a host that has gone may still be in a call. */
        while (g->hostUsers > 0 && !g->stopping) pthread_cond_wait(&g_changed, &g_mutex);
        if (g->stopping) {
            pthread_mutex_unlock(&g_mutex);
            close(fd);
            break;
        }
        closeFd(&g->hostFd);
        g->hostFd = fd;
        g->hostGone = 0;
        ++g->hostGeneration;
        pthread_cond_broadcast(&g_changed);
        pthread_mutex_unlock(&g_mutex);
    }
    return NULL;
}

static int startLocked(const ZKGADGET_START_PARAM* param, const char* dir) {
    Gadget* g = (Gadget*)calloc(1, sizeof(Gadget));
    if (g == NULL) return ZKGADGET_ERR_SYSTEM;
    g->listenFd = g->wakeRead = g->wakeWrite = g->hostFd = -1;
    g->timeoutMs = param->timeout == 0 ? DEFAULT_TIMEOUT_MS
                   : param->timeout > MAX_TIMEOUT_MS ? MAX_TIMEOUT_MS
                                                     : (int)param->timeout;
    const int socketLength = snprintf(g->socketPath, sizeof g->socketPath, "%s/%s", dir, param->usbController);
    const int textsLength = snprintf(g->textsPath, sizeof g->textsPath, "%s/%s.texts", dir, param->usbController);
    if (socketLength < 0 || (size_t)socketLength >= sizeof g->socketPath || textsLength < 0 ||
        (size_t)textsLength >= sizeof g->textsPath) {
        g->socketPath[0] = g->textsPath[0] = '\0';
        destroyGadget(g, 0);
        return ZKGADGET_ERR_PARAMETER;
    }
    for (const Gadget* other = g_gadgets; other != NULL; other = other->next) {
        if (strcmp(other->socketPath, g->socketPath) == 0) {
            g->socketPath[0] = g->textsPath[0] = '\0'; /* the running gadget's */
            destroyGadget(g, 0);
            return ZKGADGET_ERR_BUSY;
        }
    }
    if (zkFramesInit(&g->pending) != 0) {
        g->socketPath[0] = g->textsPath[0] = '\0';
        destroyGadget(g, 0);
        return ZKGADGET_ERR_SYSTEM;
    }

    int r = writeTexts(g->textsPath, param);
    if (r != ZKGADGET_OK) {
        g->socketPath[0] = '\0';
        if (r == ZKGADGET_ERR_NO_CONTROLLER) g->textsPath[0] = '\0';
        destroyGadget(g, 0);
        return r;
    }
    /* A socket file left behind by a gadget of an ended process. */
    struct stat st;
    if (lstat(g->socketPath, &st) == 0 && S_ISSOCK(st.st_mode)) unlink(g->socketPath);

    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, g->socketPath, (size_t)socketLength + 1);
    int pipeFds[2];
    g->listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (g->listenFd < 0 || bind(g->listenFd, (struct sockaddr*)&address, sizeof address) != 0) {
        g->socketPath[0] = '\0'; /* nothing bound: whatever is there is not ours */
        destroyGadget(g, 0);
        return ZKGADGET_ERR_SYSTEM;
    }
    if (listen(g->listenFd, 4) != 0 || pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        destroyGadget(g, 0);
        return ZKGADGET_ERR_SYSTEM;
    }
    g->wakeRead = pipeFds[0];
    g->wakeWrite = pipeFds[1];
    pthread_mutex_init(&g->transmitMutex, NULL);
    pthread_mutex_init(&g->receiveMutex, NULL);
    if (pthread_create(&g->acceptThread, NULL, acceptLoop, g) != 0) {
        destroyGadget(g, 1);
        return ZKGADGET_ERR_SYSTEM;
    }
    g->handle = g_nextHandle;
    g_nextHandle = g_nextHandle == INT_MAX ? 1 : g_nextHandle + 1;
    g->next = g_gadgets;
    g_gadgets = g;
    return g->handle;
}

int ZKGADGET_StartGadget(const ZKGADGET_START_PARAM* param) {
    pthread_once(&g_once, initOnce);
    if (param == NULL || !recordTextsOk(param) || !controllerNameOk(param->usbController))
        return ZKGADGET_ERR_PARAMETER;
    const char* dir = getenv("ZKGADGET_DIR");
    if (dir == NULL || dir[0] == '\0') return ZKGADGET_ERR_NO_CONTROLLER;
    pthread_mutex_lock(&g_mutex);
    const int r = startLocked(param, dir);
    pthread_mutex_unlock(&g_mutex);
    return r;
}

int ZKGADGET_StopGadget(int connection) {
    pthread_once(&g_once, initOnce);
    pthread_mutex_lock(&g_mutex);
    Gadget** link = &g_gadgets;
    while (*link != NULL && (*link)->handle != connection) link = &(*link)->next;
    Gadget* g = *link;
    if (g == NULL) {
        pthread_mutex_unlock(&g_mutex);
        return ZKGADGET_ERR_PARAMETER;
    }
    *link = g->next;
    g->stopping = 1;
    const char wake = 1;
    ssize_t written;
    do
        written = write(g->wakeWrite, &wake, 1);
    while (written < 0 && errno == EINTR);
    pthread_cond_broadcast(&g_changed);
    while (g->users > 0) pthread_cond_wait(&g_changed, &g_mutex);
    pthread_mutex_unlock(&g_mutex);
    pthread_join(g->acceptThread, NULL);
    destroyGadget(g, 1);
    return ZKGADGET_OK;
}

/* Gadgets still running when the library goes: their threads must not outlive
   its code. */
__attribute__((destructor)) static void stopAllGadgets(void) {
    for (;;) {
        pthread_mutex_lock(&g_mutex);
        const int handle = g_gadgets != NULL ? g_gadgets->handle : -1;
        pthread_mutex_unlock(&g_mutex);
        if (handle < 0) return;
        ZKGADGET_StopGadget(handle);
    }
}

/* The gadget of a handle, counted as in use; NULL for an unknown or stopping one. */
static Gadget* acquire(int connection) {
    pthread_once(&g_once, initOnce);
    pthread_mutex_lock(&g_mutex);
    Gadget* g = g_gadgets;
    while (g != NULL && g->handle != connection) g = g->next;
    if (g != NULL) ++g->users;
    pthread_mutex_unlock(&g_mutex);
    return g;
}

static void leave(Gadget* g) {
    pthread_mutex_lock(&g_mutex);
    --g->users;
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_mutex);
}

/* Counts a call as using the host's descriptor, while that host is still the
   one of generation and has not gone; 0 otherwise. */
static int useHost(Gadget* g, unsigned generation) {
    pthread_mutex_lock(&g_mutex);
    const int usable = g->hostGeneration == generation && !g->hostGone && g->hostFd >= 0 && !g->stopping;
    if (usable) ++g->hostUsers;
    pthread_mutex_unlock(&g_mutex);
    return usable;
}

static void doneWithHost(Gadget* g) {
    pthread_mutex_lock(&g_mutex);
    --g->hostUsers;
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_mutex);
}

#ifndef ZKGADGET_STANDIN_WITHOUT_RECEIVE
/* The first whole frame of the pending bytes into buffer: its length, 0 when
   none is complete yet, or ZKGADGET_ERR_FRAME_SIZE (frame dropped). */
static int takeFrame(Gadget* g, unsigned char* buffer, unsigned int size) {
    const int r = zkFramesTake(&g->pending, buffer, size);
    return r == ZK_FRAMES_TOO_LONG ? ZKGADGET_ERR_FRAME_SIZE : r;
}

static int receiveFrame(Gadget* g, unsigned char* buffer, unsigned int size) {
    const int64_t deadline = nowMs() + g->timeoutMs;
    for (;;) {
        pthread_mutex_lock(&g_mutex);
        const int stopping = g->stopping;
        const int fd = g->hostFd;
        const int gone = g->hostGone;
        const unsigned generation = g->hostGeneration;
        pthread_mutex_unlock(&g_mutex);
        if (stopping) return 0;
        if (generation != g->pendingGeneration) {
            zkFramesClear(&g->pending); /* bytes of a host that has gone */
            g->pendingGeneration = generation;
        }
        const int taken = takeFrame(g, buffer, size);
        if (taken != 0) return taken;
        if (fd < 0 || gone) {
            /* Wait for a (new) host; a gone one is reported once the wait has passed. */
            pthread_mutex_lock(&g_mutex);
            if (!g->stopping && g->hostGeneration == generation && nowMs() < deadline) waitChange(deadline);
            const int changed = g->stopping || g->hostGeneration != generation;
            pthread_mutex_unlock(&g_mutex);
            if (changed) continue;
            if (nowMs() < deadline) continue;
            return gone ? ZKGADGET_ERR_HOST_GONE : 0;
        }
        int64_t left = deadline - nowMs();
        if (left <= 0) return 0;
        if (!useHost(g, generation)) continue;
        /* A partial frame that goes stale meanwhile is given up on time. */
        const int stale = zkFramesStaleInMs(&g->pending, nowMs(), g->timeoutMs);
        if (stale >= 0 && stale < left) left = stale;
        struct pollfd fds[2] = {{fd, POLLIN, 0}, {g->wakeRead, POLLIN, 0}};
        const int ready = poll(fds, 2, (int)left);
        const int pollError = ready < 0 ? errno : 0;
        ssize_t got = -1;
        int recvError = 0;
        if (ready > 0 && fds[1].revents == 0) {
            size_t room = 0;
            unsigned char* space = zkFramesSpace(&g->pending, &room);
            got = recv(fd, space, room, MSG_DONTWAIT);
            if (got < 0) recvError = errno;
        }
        doneWithHost(g);
        if (ready < 0) {
            if (pollError == EINTR) continue;
            return ZKGADGET_ERR_SYSTEM;
        }
        if (fds[1].revents != 0) return 0;
        if (ready == 0) {
            zkFramesLineEmpty(&g->pending, nowMs(), g->timeoutMs);
            continue; /* the deadline is looked at above */
        }
        if (got > 0) {
            zkFramesAdded(&g->pending, (size_t)got, nowMs());
            continue;
        }
        if (got < 0 && (recvError == EINTR || recvError == EAGAIN || recvError == EWOULDBLOCK)) continue;
        /* End of stream or a broken link: the host has gone. */
        pthread_mutex_lock(&g_mutex);
        if (g->hostGeneration == generation) g->hostGone = 1;
        pthread_cond_broadcast(&g_changed);
        pthread_mutex_unlock(&g_mutex);
    }
}

int ZKGADGET_Receive(int connection, unsigned char* buffer, unsigned int size) {
    if (buffer == NULL || size == 0) return ZKGADGET_ERR_PARAMETER;
    Gadget* g = acquire(connection);
    if (g == NULL) return ZKGADGET_ERR_PARAMETER;
    pthread_mutex_lock(&g->receiveMutex);
    const int r = receiveFrame(g, buffer, size);
    pthread_mutex_unlock(&g->receiveMutex);
    leave(g);
    return r;
}
#endif

static int sendToHost(Gadget* g, int fd, unsigned generation, const unsigned char* data, unsigned int length);

static int sendAll(Gadget* g, const unsigned char* data, unsigned int length) {
    const int64_t deadline = nowMs() + g->timeoutMs;
    pthread_mutex_lock(&g_mutex);
    while (!g->stopping && g->hostFd < 0 && nowMs() < deadline) waitChange(deadline);
    const int stopping = g->stopping;
    const int fd = g->hostFd;
    const int gone = g->hostGone;
    const unsigned generation = g->hostGeneration;
    pthread_mutex_unlock(&g_mutex);
    if (stopping) return ZKGADGET_ERR_PARAMETER;
    if (fd < 0) return ZKGADGET_ERR_NO_HOST;
    if (gone || !useHost(g, generation)) return ZKGADGET_ERR_HOST_GONE;
    const int r = sendToHost(g, fd, generation, data, length);
    doneWithHost(g);
    return r;
}

static int sendToHost(Gadget* g, int fd, unsigned generation, const unsigned char* data, unsigned int length) {
    const int64_t deadline = nowMs() + (g->timeoutMs > MIN_SEND_WAIT_MS ? g->timeoutMs : MIN_SEND_WAIT_MS);
    size_t sent = 0;
    while (sent < length) {
        const ssize_t w = send(fd, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            sent += (size_t)w;
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int64_t left = deadline - nowMs();
            struct pollfd fds[2] = {{fd, POLLOUT, 0}, {g->wakeRead, POLLIN, 0}};
            const int ready = left > 0 ? poll(fds, 2, (int)left) : 0;
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return ZKGADGET_ERR_NO_HOST; /* the host takes nothing */
            if (fds[1].revents != 0) return ZKGADGET_ERR_PARAMETER;
            continue;
        }
        pthread_mutex_lock(&g_mutex);
        if (g->hostGeneration == generation) g->hostGone = 1;
        pthread_cond_broadcast(&g_changed);
        pthread_mutex_unlock(&g_mutex);
        return ZKGADGET_ERR_HOST_GONE;
    }
    return (int)length;
}

int ZKGADGET_Transmit(int connection, const unsigned char* data, unsigned int length) {
    if ((data == NULL && length != 0) || length > (unsigned int)INT_MAX) return ZKGADGET_ERR_PARAMETER;
    Gadget* g = acquire(connection);
    if (g == NULL) return ZKGADGET_ERR_PARAMETER;
    pthread_mutex_lock(&g->transmitMutex);
    const int r = sendAll(g, data, length);
    pthread_mutex_unlock(&g->transmitMutex);
    leave(g);
    return r;
}

int ZKGADGET_GetStatus(int connection) {
    (void)connection;
    return ZKGADGET_ERR_NOT_SUPPORTED;
}

int ZKGADGET_Accept(int connection, int timeoutMs) {
    (void)connection;
    (void)timeoutMs;
    return ZKGADGET_ERR_NOT_SUPPORTED;
}

int ZKGADGET_Disconnect(int connection) {
    (void)connection;
    return ZKGADGET_ERR_NOT_SUPPORTED;
}
