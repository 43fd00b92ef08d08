/* Advertisement scan of the Bluetooth stand-in.

   While a scan runs, one thread of the library reads the datagram socket
   ZKBLE_SCAN_SOCKET (".advertisements", which no MAC address can be) in the
   folder ZKBLE_DIR, read at each start, and hands every advertisement to the
   registered handler, with no lock held, so the handler may stop the scan,
   start it again or register another handler. A stop from another thread
   returns once the thread has ended; a stop from inside the handler only asks
   it to end and removes the socket at once.

   Datagram, text, one advertisement each, lines ended by "\n", each key
   exactly once, in any order:
     state=<signed decimal>         handed to the handler unchanged
     mac=<text>                     at most 35 characters, may be empty
     device=<hexadecimal>           1 to 8 digits
     type=<unsigned decimal>        reader type code, 32 bits
   A datagram longer than 511 bytes, with a zero byte, a line without "=", an
   unknown or repeated or missing key, or a value that does not parse or fit,
   is dropped whole. */
#define _GNU_SOURCE /* pipe2 */
#include "zkbleScan.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#define MAX_DATAGRAM 512

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_joined = PTHREAD_COND_INITIALIZER;
static void* g_context;
static ZKBLE_ScanCallback g_handler;

static pthread_t g_thread;
static int g_threadExists; /* created and not joined yet */
static int g_exiting;      /* the thread left its loop: it calls nothing more */
static int g_joining;      /* a stop is joining the thread */
static int g_wanted;       /* the scan runs */
static int g_socket = -1;
static int g_wake[2] = {-1, -1};
static char g_socketPath[sizeof(((struct sockaddr_un*)0)->sun_path)];

/* ---------------------------------------------------------------- datagrams */

static int parseUnsigned(const char* text, size_t length, int base, unsigned long long limit, unsigned long long* out) {
    if (length == 0 || length > 20) return -1;
    char digits[24];
    memcpy(digits, text, length);
    digits[length] = '\0';
    for (size_t i = 0; i < length; ++i) {
        const char c = digits[i];
        const int ok = base == 16 ? ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
                                  : (c >= '0' && c <= '9');
        if (!ok) return -1;
    }
    errno = 0;
    const unsigned long long n = strtoull(digits, NULL, base);
    if (errno != 0 || n > limit) return -1;
    *out = n;
    return 0;
}

static int parseState(const char* text, size_t length, int* out) {
    int negative = 0;
    if (length > 0 && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        ++text;
        --length;
    }
    unsigned long long n;
    if (parseUnsigned(text, length, 10, negative ? 2147483648ULL : 2147483647ULL, &n) != 0) return -1;
    *out = negative ? (int)(-(long long)n) : (int)n;
    return 0;
}

/* 0 with state and record filled from a well-formed datagram, else -1. */
int zkbleScanParse(const char* data, size_t length, int* state, ZKBLE_AdvertisementRecord* record) {
    if (data == NULL || state == NULL || record == NULL || length == 0 || length >= MAX_DATAGRAM) return -1;
    if (memchr(data, '\0', length) != NULL) return -1;
    memset(record, 0, sizeof(*record));
    enum { kState = 1, kMac = 2, kDevice = 4, kType = 8, kAll = 15 };
    int seen = 0;
    size_t at = 0;
    while (at < length) {
        const char* line = data + at;
        const char* end = memchr(line, '\n', length - at);
        if (end == NULL) return -1; /* every line ends with "\n" */
        const size_t lineLength = (size_t)(end - line);
        at += lineLength + 1;
        const char* equals = memchr(line, '=', lineLength);
        if (equals == NULL) return -1;
        const size_t keyLength = (size_t)(equals - line);
        const char* value = equals + 1;
        const size_t valueLength = lineLength - keyLength - 1;
        unsigned long long n;
        int key;
        if (keyLength == 5 && memcmp(line, "state", 5) == 0) {
            key = kState;
            if (parseState(value, valueLength, state) != 0) return -1;
        } else if (keyLength == 3 && memcmp(line, "mac", 3) == 0) {
            key = kMac;
            if (valueLength >= sizeof(record->macAddress)) return -1;
            memcpy(record->macAddress, value, valueLength);
        } else if (keyLength == 6 && memcmp(line, "device", 6) == 0) {
            key = kDevice;
            if (valueLength > 8 || parseUnsigned(value, valueLength, 16, 0xFFFFFFFFULL, &n) != 0) return -1;
            record->deviceId = (uint32_t)n;
        } else if (keyLength == 4 && memcmp(line, "type", 4) == 0) {
            key = kType;
            if (parseUnsigned(value, valueLength, 10, 0xFFFFFFFFULL, &n) != 0) return -1;
            record->readerType = (uint32_t)n;
        } else {
            return -1;
        }
        if (seen & key) return -1;
        seen |= key;
    }
    return seen == kAll ? 0 : -1;
}

/* ---------------------------------------------------------------- the scan thread */

/* Closes and removes the scan socket. Called with g_mutex held. */
static void closeSocket(void) {
    if (g_socket >= 0) {
        close(g_socket);
        g_socket = -1;
        unlink(g_socketPath);
    }
}

/* Binds a new scan socket in ZKBLE_DIR. Called with g_mutex held. */
static int openSocket(void) {
    const char* dir = getenv("ZKBLE_DIR");
    if (dir == NULL || dir[0] == '\0') return ZKBLE_ERR_NO_ADAPTER;
    struct sockaddr_un address;
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    const int n = snprintf(address.sun_path, sizeof(address.sun_path), "%s/%s", dir, ZKBLE_SCAN_SOCKET);
    if (n < 0 || (size_t)n >= sizeof(address.sun_path)) return ZKBLE_ERR_PARAMETER;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return errno == EMFILE || errno == ENFILE ? ZKBLE_ERR_NO_RESOURCES : ZKBLE_ERR_IO;
    unlink(address.sun_path); /* left by a scan of a process that ended */
    if (bind(fd, (const struct sockaddr*)&address, sizeof(address)) != 0) {
        close(fd);
        return ZKBLE_ERR_NO_ADAPTER;
    }
    memcpy(g_socketPath, address.sun_path, sizeof(g_socketPath));
    g_socket = fd;
    return ZKBLE_OK;
}

static void* scanMain(void* argument) {
    (void)argument;
    char* buffer = malloc(MAX_DATAGRAM);
    pthread_mutex_lock(&g_mutex);
    while (g_wanted && buffer != NULL) {
        struct pollfd fds[2] = {{g_socket, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
        pthread_mutex_unlock(&g_mutex);
        const int ready = poll(fds, 2, -1);
        if (fds[1].revents != 0) {
            char drain[16];
            while (read(fds[1].fd, drain, sizeof(drain)) > 0) {
            }
        }
        ssize_t n = -1;
        if (ready > 0 && (fds[0].revents & POLLIN)) n = recv(fds[0].fd, buffer, MAX_DATAGRAM, MSG_DONTWAIT | MSG_TRUNC);
        pthread_mutex_lock(&g_mutex);
        if (ready < 0 && errno != EINTR) break;
        int state = 0;
        ZKBLE_AdvertisementRecord record;
        if (n <= 0 || !g_wanted || fds[0].fd != g_socket || zkbleScanParse(buffer, (size_t)n, &state, &record) != 0)
            continue;
        ZKBLE_ScanCallback handler = g_handler;
        void* context = g_context;
        if (handler == NULL) continue;
        pthread_mutex_unlock(&g_mutex);
        handler(context, state, &record);
        pthread_mutex_lock(&g_mutex);
    }
    g_exiting = 1;
    pthread_mutex_unlock(&g_mutex);
    free(buffer);
    return NULL;
}

/* Joins the thread, which was told to end. Called with g_mutex held, from
   another thread than the scan thread; releases it during the join. */
static void joinThread(void) {
    g_joining = 1;
    const pthread_t thread = g_thread;
    pthread_mutex_unlock(&g_mutex);
    pthread_join(thread, NULL);
    pthread_mutex_lock(&g_mutex);
    g_threadExists = 0;
    g_exiting = 0;
    g_joining = 0;
    closeSocket();
    close(g_wake[0]);
    close(g_wake[1]);
    g_wake[0] = g_wake[1] = -1;
    pthread_cond_broadcast(&g_joined);
}

int zkbleScanStart(void) {
    pthread_mutex_lock(&g_mutex);
    while (g_joining) pthread_cond_wait(&g_joined, &g_mutex);
    /* A thread that has left its loop calls nothing more: it is joined at once. */
    if (g_threadExists && g_exiting && !pthread_equal(g_thread, pthread_self())) joinThread();
    int result = ZKBLE_OK;
    if (g_threadExists && !g_exiting) {
        /* Running, or stopped from inside the handler and still in it: it goes on. */
        if (!g_wanted) {
            result = openSocket();
            if (result == ZKBLE_OK) g_wanted = 1;
        }
    } else if (g_threadExists) {
        result = ZKBLE_ERR_IO; /* only its own thread, past its loop, comes here */
    } else if ((result = openSocket()) == ZKBLE_OK) {
        if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            g_wake[0] = g_wake[1] = -1;
            result = ZKBLE_ERR_NO_RESOURCES;
        } else {
            g_wanted = 1;
            if (pthread_create(&g_thread, NULL, scanMain, NULL) == 0) {
                g_threadExists = 1;
            } else {
                g_wanted = 0;
                close(g_wake[0]);
                close(g_wake[1]);
                g_wake[0] = g_wake[1] = -1;
                result = ZKBLE_ERR_NO_RESOURCES;
            }
        }
        if (result != ZKBLE_OK) closeSocket();
    }
    pthread_mutex_unlock(&g_mutex);
    return result;
}

int zkbleScanStop(void) {
    pthread_mutex_lock(&g_mutex);
    if (g_threadExists) {
        g_wanted = 0;
        const char byte = 1;
        (void)!write(g_wake[1], &byte, 1);
        if (pthread_equal(g_thread, pthread_self())) {
            /* From inside the handler: the thread ends after it. */
            closeSocket();
        } else if (g_joining) {
            while (g_joining) pthread_cond_wait(&g_joined, &g_mutex);
        } else {
            joinThread();
        }
    }
    pthread_mutex_unlock(&g_mutex);
    return ZKBLE_OK;
}

int zkbleScanRegister(void* context, ZKBLE_ScanCallback handler) {
    if ((context != NULL || handler != NULL) && handler == NULL) return ZKBLE_ERR_PARAMETER;
    pthread_mutex_lock(&g_mutex);
    g_context = context;
    g_handler = handler;
    pthread_mutex_unlock(&g_mutex);
    return ZKBLE_OK;
}

/* Unloading ends a scan that still runs, and its thread. */
__attribute__((destructor)) static void zkbleScanUnload(void) { (void)zkbleScanStop(); }
