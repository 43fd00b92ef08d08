/* Stand-in for the USB device library libzkusb.so: version and error texts,
   the bus scan and plug events. The devices themselves are in
   zkusbConnection.c.

   The bus is the folder ZKUSB_BUS_DIR: every Unix socket in it whose name is
   a device id in 8 upper-case hexadecimal digits is a reader, its device name
   the first line of "<id>.name" beside it. A scan lists the readers in
   ascending order of device id. While event handlers are installed, a thread
   of the library watches the folder (inotify): a reader socket that appears
   is a plug event, one that goes an unplug event. Built with ZKUSB_STANDIN_WITHOUT_DEL_EVENT_HANDLER it
   lacks that entry point, for the loader's missing-entry-point report. */
#include "zkusb.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zkStandIn.h"

#define ZKUSB_BUILT_IN_VERSION "7.1.2"

const char* ZKUSB_GetDLLVersion(void) { return zkStandInVersion("ZKUSB_VERSION", ZKUSB_BUILT_IN_VERSION); }

int ZKUSB_GetErrorText(int code, char* buffer) {
    const char* text;
    switch (code) {
    case ZKUSB_OK: text = "ZKUSB: no error"; break;
    case ZKUSB_ERR_NOT_SUPPORTED: text = "ZKUSB: function not supported"; break;
    case ZKUSB_ERR_PARAMETER: text = "ZKUSB: invalid parameter"; break;
    case ZKUSB_ERR_INVALID_HANDLE: text = "ZKUSB: invalid device handle"; break;
    case ZKUSB_ERR_TOO_MANY: text = "ZKUSB: too many open devices"; break;
    case ZKUSB_ERR_NOT_FOUND: text = "ZKUSB: device not found"; break;
    case ZKUSB_ERR_NO_DEVICE: text = "ZKUSB: no device found"; break;
    case ZKUSB_ERR_NO_DATA: text = "ZKUSB: no data received"; break;
    case ZKUSB_ERR_DEVICE_GONE: text = "ZKUSB: device removed"; break;
    case ZKUSB_ERR_TRANSFER: text = "ZKUSB: transfer incomplete"; break;
    case ZKUSB_ERR_NO_BUS: text = "ZKUSB: the bus cannot be watched"; break;
    default: text = "ZKUSB: unknown error"; break;
    }
    return zkStandInCopyText(buffer, ZKUSB_ERROR_TEXT_SIZE, text) == 0 ? ZKUSB_OK : ZKUSB_ERR_PARAMETER;
}


/* ---------------------------------------------------------------- the bus */

/* Readers a scan lists at most; a bus folder with more lists the lowest ids. */
#define ZKUSB_SCAN_MAX 256
#define ZKUSB_ID_DIGITS 8

typedef struct {
    unsigned int deviceId;
    char name[ZKUSB_DEVICE_NAME_SIZE];
} ZkusbScanEntry;

static pthread_mutex_t g_scanMutex = PTHREAD_MUTEX_INITIALIZER;
static ZkusbScanEntry g_scanList[ZKUSB_SCAN_MAX];
static int g_scanCount;

/* The device id that an entry name of exactly 8 upper-case hex digits gives. */
static int parseDeviceId(const char* name, unsigned int* deviceId) {
    unsigned int id = 0;
    for (int i = 0; i < ZKUSB_ID_DIGITS; ++i) {
        const char c = name[i];
        unsigned int digit;
        if (c >= '0' && c <= '9')
            digit = (unsigned int)(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = (unsigned int)(c - 'A' + 10);
        else
            return 0;
        id = id * 16u + digit;
    }
    if (name[ZKUSB_ID_DIGITS] != '\0') return 0;
    *deviceId = id;
    return 1;
}

/* The first line of "<dir>/<id>.name", cut to the room of a name; empty when
   there is none. */
static void readName(const char* dir, unsigned int deviceId, char* name) {
    name[0] = '\0';
    char path[PATH_MAX];
    const int n = snprintf(path, sizeof(path), "%s/%08X.name", dir, deviceId);
    if (n < 0 || (size_t)n >= sizeof(path)) return;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    size_t got = 0;
    while (got < ZKUSB_DEVICE_NAME_SIZE - 1) {
        const ssize_t r = read(fd, name + got, ZKUSB_DEVICE_NAME_SIZE - 1 - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += (size_t)r;
    }
    close(fd);
    name[got] = '\0';
    name[strcspn(name, "\r\n")] = '\0';
}

static int isSocketIn(int dirFd, const char* entry) {
    struct stat st;
    return fstatat(dirFd, entry, &st, 0) == 0 && S_ISSOCK(st.st_mode);
}

static int byDeviceId(const void* a, const void* b) {
    const unsigned int x = ((const ZkusbScanEntry*)a)->deviceId;
    const unsigned int y = ((const ZkusbScanEntry*)b)->deviceId;
    return x < y ? -1 : (x > y ? 1 : 0);
}

int ZKUSB_Scan(int scanMask, int flags) {
    (void)scanMask;
    (void)flags;
    /* Built aside, so that a scan list being read stays whole meanwhile. */
    ZkusbScanEntry* found = calloc(ZKUSB_SCAN_MAX + 1, sizeof(*found));
    if (found == NULL) return ZKUSB_ERR_TOO_MANY;
    int count = 0;
    const char* dir = getenv("ZKUSB_BUS_DIR");
    DIR* d = dir != NULL && dir[0] != '\0' ? opendir(dir) : NULL;
    if (d != NULL) {
        const struct dirent* entry;
        while ((entry = readdir(d)) != NULL) {
            unsigned int id;
            if (!parseDeviceId(entry->d_name, &id) || !isSocketIn(dirfd(d), entry->d_name)) continue;
            found[count].deviceId = id;
            readName(dir, id, found[count].name);
            /* One spare slot: past the limit the highest id is dropped. */
            if (++count > ZKUSB_SCAN_MAX) {
                qsort(found, (size_t)count, sizeof(*found), byDeviceId);
                count = ZKUSB_SCAN_MAX;
            }
        }
        closedir(d);
    }
    qsort(found, (size_t)count, sizeof(*found), byDeviceId);
    pthread_mutex_lock(&g_scanMutex);
    memcpy(g_scanList, found, (size_t)count * sizeof(*found));
    g_scanCount = count;
    pthread_mutex_unlock(&g_scanMutex);
    free(found);
    return count > 0 ? count : ZKUSB_ERR_NO_DEVICE;
}

int ZKUSB_GetScanListSize(void) {
    pthread_mutex_lock(&g_scanMutex);
    const int count = g_scanCount;
    pthread_mutex_unlock(&g_scanMutex);
    return count;
}

int ZKUSB_GetScanListPara(int index, const char* name, char* value) {
    if (value == NULL) return ZKUSB_ERR_PARAMETER;
    /* The caller's room is at least one byte for either parameter. */
    value[0] = '\0';
    if (name == NULL) return ZKUSB_ERR_PARAMETER;
    int result = ZKUSB_OK;
    pthread_mutex_lock(&g_scanMutex);
    if (index < 0 || index >= g_scanCount)
        result = ZKUSB_ERR_PARAMETER;
    else if (strcmp(name, "Device-ID") == 0)
        snprintf(value, ZKUSB_DEVICE_ID_SIZE, "%08X", g_scanList[index].deviceId);
    else if (strcmp(name, "DeviceName") == 0)
        zkStandInCopyText(value, ZKUSB_DEVICE_NAME_SIZE, g_scanList[index].name);
    else
        result = ZKUSB_ERR_PARAMETER;
    pthread_mutex_unlock(&g_scanMutex);
    return result;
}

/* ---------------------------------------------------------------- plug events */

#define ZKUSB_MAX_HANDLERS 16
#define ZKUSB_EVENT_ROOM (16 * (sizeof(struct inotify_event) + NAME_MAX + 1))

/* One watch of the bus folder and the thread that serves it. A thread told to
   end keeps its own watch until it is joined, so that a new one can start
   meanwhile. The flags are guarded by g_eventMutex. */
typedef struct {
    pthread_t thread;
    int watchFd;
    int wakeFd;
    int wanted;          /* the thread goes on watching */
    int ending;          /* the thread has left its loop and calls nothing more */
    int dispatching;     /* the thread is calling handlers */
    unsigned long round; /* counts the thread's rounds of handler calls */
    char dir[PATH_MAX];
} ZkusbWatch;

/* The installed handlers and the current watch. The thread calls the handlers
   with no lock held, so that a handler may scan, install or remove handlers. */
static pthread_mutex_t g_eventMutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_eventChanged = PTHREAD_COND_INITIALIZER;
static ZKUSB_EventHandlerRecord g_handlers[ZKUSB_MAX_HANDLERS];
static int g_handlerCount;
static ZkusbWatch* g_watch;

static int sameRecord(const ZKUSB_EventHandlerRecord* a, const ZKUSB_EventHandlerRecord* b) {
    return a->event == b->event && a->flags == b->flags && a->filter == b->filter && a->context == b->context &&
           a->handler == b->handler;
}

static int installedLocked(const ZKUSB_EventHandlerRecord* record) {
    for (int i = 0; i < g_handlerCount; ++i)
        if (sameRecord(&g_handlers[i], record)) return 1;
    return 0;
}

/* Calls every handler of event still installed when its turn comes. */
static void dispatch(int event, unsigned int deviceId, const char* deviceName) {
    ZKUSB_EventHandlerRecord handlers[ZKUSB_MAX_HANDLERS];
    pthread_mutex_lock(&g_eventMutex);
    const int count = g_handlerCount;
    memcpy(handlers, g_handlers, sizeof(handlers));
    pthread_mutex_unlock(&g_eventMutex);
    for (int i = 0; i < count; ++i) {
        if (handlers[i].event != event) continue;
        pthread_mutex_lock(&g_eventMutex);
        const int still = installedLocked(&handlers[i]);
        pthread_mutex_unlock(&g_eventMutex);
        if (still) handlers[i].handler(handlers[i].context, event, deviceId, deviceName);
    }
}

/* One read of the watch: a plug or unplug event per reader socket. Every
   length the kernel gives is checked against what was read. */
static void handleWatch(ZkusbWatch* w) {
    union {
        struct inotify_event event;
        char bytes[ZKUSB_EVENT_ROOM];
    } buffer;
    const ssize_t n = read(w->watchFd, buffer.bytes, sizeof(buffer.bytes));
    if (n <= 0) return;
    const int dirFd = open(w->dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t at = 0; at + sizeof(struct inotify_event) <= (size_t)n;) {
        struct inotify_event e;
        memcpy(&e, buffer.bytes + at, sizeof(e));
        const size_t size = sizeof(e) + e.len;
        if (size > (size_t)n - at) break;
        char entry[NAME_MAX + 1] = "";
        if (e.len > 0) {
            const size_t len = e.len < sizeof(entry) ? e.len : sizeof(entry) - 1;
            memcpy(entry, buffer.bytes + at + sizeof(e), len);
            entry[len] = '\0';
        }
        at += size;
        unsigned int id;
        if (e.len == 0 || !parseDeviceId(entry, &id)) continue;
        char name[ZKUSB_DEVICE_NAME_SIZE];
        if (e.mask & (IN_CREATE | IN_MOVED_TO)) {
            if (dirFd < 0 || !isSocketIn(dirFd, entry)) continue;
            readName(w->dir, id, name);
            dispatch(ZKUSB_EVENT_PLUG, id, name);
        } else if (e.mask & (IN_DELETE | IN_MOVED_FROM)) {
            readName(w->dir, id, name);
            dispatch(ZKUSB_EVENT_UNPLUG, id, name);
        }
    }
    if (dirFd >= 0) close(dirFd);
}

static void* watchMain(void* argument) {
    ZkusbWatch* w = argument;
    pthread_mutex_lock(&g_eventMutex);
    while (w->wanted) {
        pthread_mutex_unlock(&g_eventMutex);
        struct pollfd fds[2] = {{w->watchFd, POLLIN, 0}, {w->wakeFd, POLLIN, 0}};
        const int ready = poll(fds, 2, -1);
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            uint64_t count;
            if (read(w->wakeFd, &count, sizeof(count)) < 0) {
                /* Nothing to do: the flag below says what is wanted. */
            }
        }
        pthread_mutex_lock(&g_eventMutex);
        if (!w->wanted) break;
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            w->dispatching = 1;
            pthread_mutex_unlock(&g_eventMutex);
            handleWatch(w);
            pthread_mutex_lock(&g_eventMutex);
            w->dispatching = 0;
            ++w->round;
            pthread_cond_broadcast(&g_eventChanged);
        }
    }
    w->ending = 1;
    pthread_mutex_unlock(&g_eventMutex);
    return NULL;
}

static void wake(ZkusbWatch* w) {
    const uint64_t one = 1;
    if (write(w->wakeFd, &one, sizeof(one)) < 0) {
        /* The counter is full: the thread is woken already. */
    }
}

static void freeWatch(ZkusbWatch* w) {
    if (w->watchFd >= 0) close(w->watchFd);
    if (w->wakeFd >= 0) close(w->wakeFd);
    free(w);
}

static int onWatchThread(const ZkusbWatch* w) { return w != NULL && pthread_equal(w->thread, pthread_self()); }

/* Tells the current watch to end and, unless this is its own thread, joins
   it, releasing g_eventMutex meanwhile. From its own thread (inside a handler)
   the thread ends after its round and is joined by the next installation or
   at unload. Under g_eventMutex. */
static void endWatchLocked(void) {
    ZkusbWatch* w = g_watch;
    if (w == NULL) return;
    w->wanted = 0;
    wake(w);
    if (onWatchThread(w)) return;
    g_watch = NULL;
    pthread_mutex_unlock(&g_eventMutex);
    pthread_join(w->thread, NULL);
    freeWatch(w);
    pthread_mutex_lock(&g_eventMutex);
}

/* The thread watching the bus folder, running; 0, or an error. Under
   g_eventMutex. */
static int startWatchLocked(void) {
    if (g_watch != NULL && g_watch->ending && !onWatchThread(g_watch)) endWatchLocked(); /* calls nothing more: quick */
    if (g_watch != NULL) {
        /* Told to end but still in its round (or this is the thread itself):
           it goes on. */
        g_watch->wanted = 1;
        return ZKUSB_OK;
    }
    const char* dir = getenv("ZKUSB_BUS_DIR");
    if (dir == NULL || dir[0] == '\0' || strlen(dir) >= sizeof(g_watch->dir)) return ZKUSB_ERR_NO_BUS;
    ZkusbWatch* w = calloc(1, sizeof(*w));
    if (w == NULL) return ZKUSB_ERR_TOO_MANY;
    w->watchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    w->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (w->watchFd < 0 || w->wakeFd < 0 ||
        inotify_add_watch(w->watchFd, dir, IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR) < 0) {
        freeWatch(w);
        return ZKUSB_ERR_NO_BUS;
    }
    snprintf(w->dir, sizeof(w->dir), "%s", dir);
    w->wanted = 1;
    if (pthread_create(&w->thread, NULL, watchMain, w) != 0) {
        freeWatch(w);
        return ZKUSB_ERR_TOO_MANY;
    }
    g_watch = w;
    return ZKUSB_OK;
}

int ZKUSB_AddEventHandler(int reserved, const ZKUSB_EventHandlerRecord* record) {
    (void)reserved;
    if (record == NULL || record->handler == NULL ||
        (record->event != ZKUSB_EVENT_PLUG && record->event != ZKUSB_EVENT_UNPLUG))
        return ZKUSB_ERR_PARAMETER;
    pthread_mutex_lock(&g_eventMutex);
    int result = ZKUSB_OK;
    /* An identical installation is there already: nothing changes. */
    if (!installedLocked(record)) {
        if (g_handlerCount == ZKUSB_MAX_HANDLERS) {
            result = ZKUSB_ERR_TOO_MANY;
        } else {
            result = startWatchLocked();
            if (result == ZKUSB_OK) g_handlers[g_handlerCount++] = *record;
        }
    }
    pthread_mutex_unlock(&g_eventMutex);
    return result;
}

#ifndef ZKUSB_STANDIN_WITHOUT_DEL_EVENT_HANDLER
int ZKUSB_DelEventHandler(int reserved, const ZKUSB_EventHandlerRecord* record) {
    (void)reserved;
    if (record == NULL) return ZKUSB_ERR_PARAMETER;
    pthread_mutex_lock(&g_eventMutex);
    int found = 0;
    for (int i = 0; i < g_handlerCount; ++i)
        if (sameRecord(&g_handlers[i], record)) {
            g_handlers[i] = g_handlers[--g_handlerCount];
            found = 1;
            break;
        }
    ZkusbWatch* w = g_watch;
    if (found && g_handlerCount == 0) {
        endWatchLocked();
    } else if (found && w != NULL && w->dispatching && !onWatchThread(w)) {
        /* Once removed, a handler is not running and not called again. */
        const unsigned long round = w->round;
        while (g_watch == w && w->dispatching && w->round == round)
            pthread_cond_wait(&g_eventChanged, &g_eventMutex);
    }
    pthread_mutex_unlock(&g_eventMutex);
    return found ? ZKUSB_OK : ZKUSB_ERR_PARAMETER;
}
#endif

__attribute__((destructor)) static void zkusbUnload(void) {
    pthread_mutex_lock(&g_eventMutex);
    g_handlerCount = 0;
    endWatchLocked();
    pthread_mutex_unlock(&g_eventMutex);
}
