/* Stand-in for the UDP discovery library libzkudp.so, on real UDP sockets.

   Discovery (ZKUDP_Discover, command 2) runs one thread with one socket bound
   to an ephemeral port. Every request interval of the start record it sends a
   discovery request to the given IPv4 address, at each port of the
   environment variable ZKUDP_DISCOVERY_PORT (one port, or several separated
   by commas; default 10002), read at each start. Never a broadcast: the
   socket has no broadcast permission, and the limited broadcast and the
   wildcard address are refused.

   A reader is told apart by its device id and net type. Only answers from
   an address and port that a request went to count; any other is dropped.
   The first valid answer of a reader reports it found (status 1), an answer
   whose record differs, or that comes from another of the asked addresses
   than the last one, reports it changed (3), and a reader that has not
   answered for the reader timeout of the start record is reported gone (2),
   with its last record. A reader's address moves to the new one only as its
   change is reported, so no setup follows it there before the application
   was told. The event function runs on the library's thread with no lock held,
   so it may stop the discovery or call ZKUDP_Setup. A stop from another
   thread returns once the thread has ended, so no event follows it.

   ZKUDP_Setup sends the settings block of the item (the ethernet block when
   it is present and valid, else the wifi block) from a socket of its own to
   the address and port at which the reader with the item's device id was
   last reported, and waits up to ZKUDP_SETUP_ANSWER_MS on that socket for
   the reader's confirmation from there: 0 with it, ZKUDP_ERR_NO_ANSWER
   without it (a reader gone, silent or no longer listening).

   Datagrams, text, one message each, lines ended by "\n":
     request   "ZKUDP/1 DISCOVER\n"
     answer    "ZKUDP/1 READER\n" followed by key=value lines
     setup     "ZKUDP/1 SETUP\n" followed by key=value lines
     confirm   "ZKUDP/1 SETUP-OK\n" followed by "device=<hex>\n", the reader's
               answer to a setup it took, to the setup's source
   Keys: device (hexadecimal, required), type (decimal, required in an
   answer), net ("ethernet" or "wifi", required), mac, ip, mask, gateway,
   host, domain (texts, each at most its field's width), tcpport (decimal),
   dhcp and hostnameon ("0" or "1"). A text key present sets its present flag,
   even when empty. An answer with an unknown first line, a missing required
   key, a value too long for its field, a number that does not parse, a line
   without "=" or a zero byte is dropped whole; unknown keys are ignored. */
#define _GNU_SOURCE /* pipe2 */
#include "zkudp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "zkStandIn.h"

#define ZKUDP_BUILT_IN_VERSION "1.0.4"

/* The discovery managers build and read these records byte for byte. */
_Static_assert(sizeof(ZKUDP_SETTINGS_BLOCK) == 1292, "settings block is 1292 bytes");
_Static_assert(offsetof(ZKUDP_SETTINGS_BLOCK, presentFlags) == 20, "present flags at 20");
_Static_assert(offsetof(ZKUDP_SETTINGS_BLOCK, ipAddress) == 25, "IPv4 address at 25");
_Static_assert(offsetof(ZKUDP_SETTINGS_BLOCK, discoveryAddress) == 73, "discovery address at 73");
_Static_assert(offsetof(ZKUDP_SETTINGS_BLOCK, hostname) == 89, "host name at 89");
_Static_assert(offsetof(ZKUDP_SETTINGS_BLOCK, domain) == 345, "domain at 345");
_Static_assert(offsetof(ZKUDP_SETTINGS_BLOCK, port) == 604, "port at 604");
_Static_assert(sizeof(ZKUDP_READER_ITEM) == 2600, "reader item is 2600 bytes");
_Static_assert(offsetof(ZKUDP_READER_ITEM, ethernet) == 12, "ethernet block at 12");
_Static_assert(offsetof(ZKUDP_READER_ITEM, wifi) == 1304, "wifi block at 1304");

#define DEFAULT_DISCOVERY_PORT 10002
#define MAX_PORTS 16
#define MAX_READERS 64
#define MAX_DATAGRAM 2048

static const char kRequest[] = "ZKUDP/1 DISCOVER\n";
static const char kAnswerHead[] = "ZKUDP/1 READER\n";
static const char kSetupHead[] = "ZKUDP/1 SETUP\n";
static const char kConfirmHead[] = "ZKUDP/1 SETUP-OK\n";

typedef struct Reader {
    int used;
    struct timespec lastSeen;
    struct sockaddr_in from;
    unsigned int portType;
    ZKUDP_READER_ITEM item;
} Reader;

/* One discovery, from its start to the join of its thread. */
typedef struct Session {
    pthread_t thread;
    int socket;
    int wake[2];
    int stopped; /* guarded by g_mutex */
    struct sockaddr_in destinations[MAX_PORTS];
    int destinationCount;
    ZKUDP_DISCOVER_PARAM param;
    Reader readers[MAX_READERS]; /* guarded by g_mutex */
    struct Session* nextEnded;
} Session;

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static Session* g_running;
/* Sessions stopped from their own thread, joined later from another one. */
static Session* g_ended;

const char* ZKUDP_GetDLLVersion(void) { return zkStandInVersion("ZKUDP_VERSION", ZKUDP_BUILT_IN_VERSION); }

int ZKUDP_GetErrorText(int code, char* buffer) {
    const char* text;
    switch (code) {
    case ZKUDP_OK: text = "ZKUDP: no error"; break;
    case ZKUDP_ERR_NOT_SUPPORTED: text = "ZKUDP: function not supported"; break;
    case ZKUDP_ERR_PARAMETER: text = "ZKUDP: invalid parameter"; break;
    case ZKUDP_ERR_RUNNING: text = "ZKUDP: discovery already running"; break;
    case ZKUDP_ERR_NOT_RUNNING: text = "ZKUDP: discovery not running"; break;
    case ZKUDP_ERR_NO_READER: text = "ZKUDP: reader not discovered"; break;
    case ZKUDP_ERR_SOCKET: text = "ZKUDP: socket error"; break;
    case ZKUDP_ERR_NO_ANSWER: text = "ZKUDP: reader did not confirm the setup"; break;
    default: text = "ZKUDP: unknown error"; break;
    }
    return zkStandInCopyText(buffer, ZKUDP_ERROR_TEXT_SIZE, text) == 0 ? ZKUDP_OK : ZKUDP_ERR_PARAMETER;
}

/* ---------------------------------------------------------------- time */

static struct timespec now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

static long long msSince(struct timespec from, struct timespec to) {
    return (long long)(to.tv_sec - from.tv_sec) * 1000 + (to.tv_nsec - from.tv_nsec) / 1000000;
}

/* ---------------------------------------------------------------- datagrams */

/* Copies value[0, n) into a zeroed text field; 0 when it fits. */
static int putText(char* field, size_t size, const char* value, size_t n) {
    if (n >= size) return -1;
    memcpy(field, value, n);
    field[n] = '\0';
    return 0;
}

static int parseUnsigned(const char* value, size_t n, int hex, uint32_t* out) {
    if (n == 0 || n > 10) return -1;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = value[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = (unsigned)(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = (unsigned)(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = (unsigned)(c - 'A' + 10);
        else
            return -1;
        v = v * (hex ? 16u : 10u) + digit;
        if (v > 0xFFFFFFFFu) return -1;
    }
    *out = (uint32_t)v;
    return 0;
}

/* Parses the key=value lines after the head into item (its block of the net
   type) and *portType. 0 when the body is well formed and has the required
   keys (type only when needType). */
static int parseBody(const char* p, const char* end, int needType, ZKUDP_READER_ITEM* item, unsigned* portType) {
    ZKUDP_SETTINGS_BLOCK block;
    memset(item, 0, sizeof(*item));
    memset(&block, 0, sizeof(block));
    int haveDevice = 0, haveType = 0;
    unsigned net = 0;
    while (p < end) {
        const char* eol = memchr(p, '\n', (size_t)(end - p));
        if (eol == NULL) eol = end;
        const char* eq = memchr(p, '=', (size_t)(eol - p));
        if (eq == NULL) return -1;
        const size_t keyLength = (size_t)(eq - p);
        const char* value = eq + 1;
        const size_t n = (size_t)(eol - value);
#define KEY(name) (keyLength == sizeof(name) - 1 && memcmp(p, name, keyLength) == 0)
        int bad = 0;
        uint32_t number = 0;
        if (KEY("device")) {
            bad = parseUnsigned(value, n, 1, &item->deviceId);
            haveDevice = 1;
        } else if (KEY("type")) {
            bad = parseUnsigned(value, n, 0, &item->readerType);
            haveType = 1;
        } else if (KEY("net")) {
            if (n == 8 && memcmp(value, "ethernet", 8) == 0)
                net = ZKUDP_PORT_ETHERNET;
            else if (n == 4 && memcmp(value, "wifi", 4) == 0)
                net = ZKUDP_PORT_WIFI;
            else
                bad = 1;
        } else if (KEY("mac")) {
            bad = putText(block.macAddress, sizeof(block.macAddress), value, n);
            block.presentFlags |= ZKUDP_HAS_MAC_ADDRESS;
        } else if (KEY("ip")) {
            bad = putText(block.ipAddress, sizeof(block.ipAddress), value, n);
            block.presentFlags |= ZKUDP_HAS_IP_ADDRESS;
        } else if (KEY("mask")) {
            bad = putText(block.netMask, sizeof(block.netMask), value, n);
            block.presentFlags |= ZKUDP_HAS_NET_MASK;
        } else if (KEY("gateway")) {
            bad = putText(block.gateway, sizeof(block.gateway), value, n);
            block.presentFlags |= ZKUDP_HAS_GATEWAY;
        } else if (KEY("host")) {
            bad = putText(block.hostname, sizeof(block.hostname), value, n);
            block.presentFlags |= ZKUDP_HAS_HOSTNAME;
        } else if (KEY("domain")) {
            bad = putText(block.domain, sizeof(block.domain), value, n);
            block.presentFlags |= ZKUDP_HAS_DOMAIN;
        } else if (KEY("tcpport")) {
            bad = parseUnsigned(value, n, 0, &block.port);
            block.presentFlags |= ZKUDP_HAS_PORT;
        } else if (KEY("dhcp") || KEY("hostnameon")) {
            bad = parseUnsigned(value, n, 0, &number) != 0 || number > 1;
            if (number == 1) block.options |= KEY("dhcp") ? ZKUDP_OPT_DHCP : ZKUDP_OPT_HOSTNAME;
        }
#undef KEY
        if (bad) return -1;
        p = eol + 1;
    }
    if (!haveDevice || net == 0 || (needType && !haveType)) return -1;
    block.valid = 1;
    block.presentFlags |= ZKUDP_HAS_DEVICE_ID;
    if (net == ZKUDP_PORT_ETHERNET) {
        item->ethernetPresent = 1;
        item->ethernet = block;
    } else {
        item->wifiPresent = 1;
        item->wifi = block;
    }
    *portType = net;
    return 0;
}

/* An answer datagram: 0 with the record and net type, -1 when dropped. */
static int parseAnswer(const char* data, size_t length, ZKUDP_READER_ITEM* item, unsigned* portType) {
    const size_t head = sizeof(kAnswerHead) - 1;
    if (length < head || memcmp(data, kAnswerHead, head) != 0) return -1;
    if (memchr(data, '\0', length) != NULL) return -1;
    return parseBody(data + head, data + length, 1, item, portType);
}

static void appendLine(char* buffer, size_t size, size_t* used, const char* key, const char* value) {
    const int n = snprintf(buffer + *used, size - *used, "%s=%s\n", key, value);
    if (n > 0 && (size_t)n < size - *used) *used += (size_t)n;
}

/* A setup datagram for the block of item; its length, or 0 when it does not fit. */
__attribute__((unused)) static size_t setupDatagram(const ZKUDP_READER_ITEM* item, const ZKUDP_SETTINGS_BLOCK* block, int wifi, char* out,
                            size_t size) {
    char number[16];
    if (size < sizeof(kSetupHead)) return 0;
    memcpy(out, kSetupHead, sizeof(kSetupHead) - 1);
    size_t used = sizeof(kSetupHead) - 1;
    snprintf(number, sizeof(number), "%08X", item->deviceId);
    appendLine(out, size, &used, "device", number);
    appendLine(out, size, &used, "net", wifi ? "wifi" : "ethernet");
    const uint32_t f = block->presentFlags;
    /* Texts are read within their fields: a record without a terminating zero
       is cut at the field's end. */
    char text[256];
#define TEXT(flag, key, field)                                                      \
    if (f & (flag)) {                                                               \
        const size_t n = strnlen(block->field, sizeof(block->field));               \
        memcpy(text, block->field, n < sizeof(text) - 1 ? n : sizeof(text) - 1);    \
        text[n < sizeof(text) - 1 ? n : sizeof(text) - 1] = '\0';                   \
        if (strchr(text, '\n') != NULL) return 0;                                   \
        appendLine(out, size, &used, key, text);                                    \
    }
    TEXT(ZKUDP_HAS_MAC_ADDRESS, "mac", macAddress)
    TEXT(ZKUDP_HAS_IP_ADDRESS, "ip", ipAddress)
    TEXT(ZKUDP_HAS_NET_MASK, "mask", netMask)
    TEXT(ZKUDP_HAS_GATEWAY, "gateway", gateway)
    TEXT(ZKUDP_HAS_HOSTNAME, "host", hostname)
    TEXT(ZKUDP_HAS_DOMAIN, "domain", domain)
#undef TEXT
    if (f & ZKUDP_HAS_PORT) {
        snprintf(number, sizeof(number), "%u", block->port);
        appendLine(out, size, &used, "tcpport", number);
    }
    appendLine(out, size, &used, "dhcp", (block->options & ZKUDP_OPT_DHCP) ? "1" : "0");
    appendLine(out, size, &used, "hostnameon", (block->options & ZKUDP_OPT_HOSTNAME) ? "1" : "0");
    return used < size - 1 ? used : 0;
}

/* ---------------------------------------------------------------- the discovery thread */

typedef struct Event {
    unsigned status;
    unsigned portType;
    ZKUDP_READER_ITEM item;
    int moved; /* the reader answered from newFrom */
    struct sockaddr_in newFrom;
} Event;

static int sameAddress(const struct sockaddr_in* a, const struct sockaddr_in* b) {
    return a->sin_addr.s_addr == b->sin_addr.s_addr && a->sin_port == b->sin_port;
}

/* Calls the event function unless the session was stopped meanwhile. A
   reader that moved gets its new address now, as the change is reported. */
static void deliver(Session* s, Event* event) {
    pthread_mutex_lock(&g_mutex);
    const int stopped = s->stopped;
    if (!stopped && event->moved) {
        for (int i = 0; i < MAX_READERS; ++i) {
            Reader* r = &s->readers[i];
            if (r->used && r->item.deviceId == event->item.deviceId && r->portType == event->portType) {
                r->from = event->newFrom;
                break;
            }
        }
    }
    pthread_mutex_unlock(&g_mutex);
    if (!stopped) s->param.callback(s->param.context, event->status, event->portType, &event->item);
}

static void sendRequests(Session* s) {
    for (int i = 0; i < s->destinationCount; ++i)
        (void)sendto(s->socket, kRequest, sizeof(kRequest) - 1, MSG_DONTWAIT,
                     (const struct sockaddr*)&s->destinations[i], sizeof(s->destinations[i]));
}

/* One received datagram: an event to deliver, or none. */
static int takeAnswer(Session* s, const char* data, size_t length, const struct sockaddr_in* from, Event* event) {
    unsigned portType = 0;
    int asked = 0;
    for (int i = 0; i < s->destinationCount && !asked; ++i) asked = sameAddress(from, &s->destinations[i]);
    if (!asked) return 0;
    event->moved = 0;
    if (parseAnswer(data, length, &event->item, &portType) != 0) return 0;
    const uint32_t deviceId = event->item.deviceId;
    int result = 0;
    pthread_mutex_lock(&g_mutex);
    Reader* slot = NULL;
    Reader* known = NULL;
    for (int i = 0; i < MAX_READERS; ++i) {
        Reader* r = &s->readers[i];
        if (!r->used) {
            if (slot == NULL) slot = r;
        } else if (r->item.deviceId == deviceId && r->portType == portType) {
            known = r;
            break;
        }
    }
    if (known != NULL) {
        known->lastSeen = now();
        const int moved = !sameAddress(&known->from, from);
        if (moved || memcmp(&known->item, &event->item, sizeof(event->item)) != 0) {
            known->item = event->item;
            event->status = ZKUDP_STATE_CHANGED;
            event->moved = moved;
            event->newFrom = *from;
            result = 1;
        }
    } else if (slot != NULL) {
        slot->used = 1;
        slot->lastSeen = now();
        slot->from = *from;
        slot->portType = portType;
        slot->item = event->item;
        event->status = ZKUDP_STATE_FOUND;
        result = 1;
    }
    pthread_mutex_unlock(&g_mutex);
    event->portType = portType;
    return result;
}

/* A reader silent for the reader timeout: removed, its event filled. */
static int takeGone(Session* s, Event* event, long long* waitMs) {
    const struct timespec t = now();
    const long long timeout = s->param.readerTimeout;
    int result = 0;
    pthread_mutex_lock(&g_mutex);
    for (int i = 0; i < MAX_READERS; ++i) {
        Reader* r = &s->readers[i];
        if (!r->used) continue;
        const long long left = timeout - msSince(r->lastSeen, t);
        if (left <= 0 && !result) {
            r->used = 0;
            event->status = ZKUDP_STATE_GONE;
            event->portType = r->portType;
            event->item = r->item;
            result = 1;
        } else if (left > 0 && left < *waitMs) {
            *waitMs = left;
        }
    }
    if (result) event->moved = 0;
    pthread_mutex_unlock(&g_mutex);
    return result;
}

static void* discoveryMain(void* argument) {
    Session* s = (Session*)argument;
    Event* event = malloc(sizeof(Event));
    char* buffer = malloc(MAX_DATAGRAM);
    if (event == NULL || buffer == NULL) {
        free(event);
        free(buffer);
        return NULL;
    }
    struct timespec nextRequest = now();
    for (;;) {
        pthread_mutex_lock(&g_mutex);
        const int stopped = s->stopped;
        pthread_mutex_unlock(&g_mutex);
        if (stopped) break;
        struct timespec t = now();
        if (msSince(nextRequest, t) >= 0) {
            sendRequests(s);
            nextRequest = t;
            nextRequest.tv_sec += s->param.requestInterval / 1000;
            nextRequest.tv_nsec += (long)(s->param.requestInterval % 1000) * 1000000L;
            if (nextRequest.tv_nsec >= 1000000000L) {
                nextRequest.tv_nsec -= 1000000000L;
                nextRequest.tv_sec += 1;
            }
        }
        long long waitMs = msSince(now(), nextRequest);
        if (waitMs < 0) waitMs = 0;
        if (takeGone(s, event, &waitMs)) {
            deliver(s, event);
            continue;
        }
        struct pollfd fds[2] = {{s->socket, POLLIN, 0}, {s->wake[0], POLLIN, 0}};
        const int ready = poll(fds, 2, (int)(waitMs + 1));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        if (fds[1].revents != 0) continue; /* woken: the stop is seen above */
        if (fds[0].revents & POLLIN) {
            struct sockaddr_in from;
            socklen_t fromLength = sizeof(from);
            const ssize_t n = recvfrom(s->socket, buffer, MAX_DATAGRAM, MSG_DONTWAIT, (struct sockaddr*)&from,
                                       &fromLength);
            if (n > 0 && n < MAX_DATAGRAM && fromLength == sizeof(from) && takeAnswer(s, buffer, (size_t)n, &from, event))
                deliver(s, event);
        }
    }
    free(event);
    free(buffer);
    return NULL;
}

/* ---------------------------------------------------------------- sessions */

static void closeSession(Session* s) {
    if (s->socket >= 0) close(s->socket);
    if (s->wake[0] >= 0) close(s->wake[0]);
    if (s->wake[1] >= 0) close(s->wake[1]);
    free(s);
}

/* Joins the sessions stopped from their own thread, except one of the calling
   thread (joined by a later call). Called with g_mutex held; releases it
   around each join. */
static void joinEnded(void) {
    Session** link = &g_ended;
    while (*link != NULL) {
        Session* s = *link;
        if (pthread_equal(s->thread, pthread_self())) {
            link = &s->nextEnded;
            continue;
        }
        *link = s->nextEnded;
        pthread_mutex_unlock(&g_mutex);
        pthread_join(s->thread, NULL);
        closeSession(s);
        pthread_mutex_lock(&g_mutex);
        link = &g_ended;
    }
}

static int destinationsFrom(const char* address, Session* s) {
    struct in_addr ip;
    if (address == NULL || inet_pton(AF_INET, address, &ip) != 1) return -1;
    if (ip.s_addr == htonl(INADDR_BROADCAST) || ip.s_addr == htonl(INADDR_ANY)) return -1;
    const char* ports = getenv("ZKUDP_DISCOVERY_PORT");
    char defaultPort[8];
    if (ports == NULL || *ports == '\0') {
        snprintf(defaultPort, sizeof(defaultPort), "%d", DEFAULT_DISCOVERY_PORT);
        ports = defaultPort;
    }
    s->destinationCount = 0;
    for (const char* p = ports; *p != '\0';) {
        char* end = NULL;
        errno = 0;
        const long port = strtol(p, &end, 10);
        if (end == p || errno != 0 || port < 1 || port > 65535 || s->destinationCount == MAX_PORTS) return -1;
        struct sockaddr_in* d = &s->destinations[s->destinationCount++];
        memset(d, 0, sizeof(*d));
        d->sin_family = AF_INET;
        d->sin_addr = ip;
        d->sin_port = htons((uint16_t)port);
        if (*end == ',') ++end;
        else if (*end != '\0') return -1;
        p = end;
    }
    return s->destinationCount > 0 ? 0 : -1;
}

static int startDiscovery(int mode, const char* address, const ZKUDP_DISCOVER_PARAM* param) {
    if ((mode != 1 && mode != 2) || param == NULL || param->callback == NULL || param->requestInterval == 0 ||
        param->readerTimeout == 0)
        return ZKUDP_ERR_PARAMETER;
    Session* s = calloc(1, sizeof(Session));
    if (s == NULL) return ZKUDP_ERR_SOCKET;
    s->socket = -1;
    s->wake[0] = s->wake[1] = -1;
    s->param = *param;
    if (destinationsFrom(address, s) != 0) {
        closeSession(s);
        return ZKUDP_ERR_PARAMETER;
    }
    s->socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in local;
    memset(&local, 0, sizeof(local));
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (s->socket < 0 || bind(s->socket, (const struct sockaddr*)&local, sizeof(local)) != 0 ||
        pipe2(s->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        closeSession(s);
        return ZKUDP_ERR_SOCKET;
    }
    pthread_mutex_lock(&g_mutex);
    if (g_running != NULL) {
        pthread_mutex_unlock(&g_mutex);
        closeSession(s);
        return ZKUDP_ERR_RUNNING;
    }
    joinEnded();
    if (g_running != NULL || pthread_create(&s->thread, NULL, discoveryMain, s) != 0) {
        const int running = g_running != NULL;
        pthread_mutex_unlock(&g_mutex);
        closeSession(s);
        return running ? ZKUDP_ERR_RUNNING : ZKUDP_ERR_SOCKET;
    }
    g_running = s;
    pthread_mutex_unlock(&g_mutex);
    return ZKUDP_OK;
}

static int stopDiscovery(void) {
    pthread_mutex_lock(&g_mutex);
    Session* s = g_running;
    if (s == NULL) {
        pthread_mutex_unlock(&g_mutex);
        return ZKUDP_ERR_NOT_RUNNING;
    }
    g_running = NULL;
    s->stopped = 1;
    const char byte = 1;
    (void)!write(s->wake[1], &byte, 1);
    if (pthread_equal(s->thread, pthread_self())) {
        /* From inside an event: the thread ends after it. */
        s->nextEnded = g_ended;
        g_ended = s;
        pthread_mutex_unlock(&g_mutex);
        return ZKUDP_OK;
    }
    pthread_mutex_unlock(&g_mutex);
    pthread_join(s->thread, NULL);
    closeSession(s);
    return ZKUDP_OK;
}

int ZKUDP_Discover(int command, int mode, unsigned int reserved, const char* address,
                   const ZKUDP_DISCOVER_PARAM* param) {
    if (reserved != 0) return ZKUDP_ERR_PARAMETER;
    if (command == ZKUDP_CMD_START_DISCOVER) return startDiscovery(mode, address, param);
    if (command == ZKUDP_CMD_STOP_DISCOVER) return stopDiscovery();
    return ZKUDP_ERR_PARAMETER;
}

/* The reader's confirmation of a setup for deviceId: "ZKUDP/1 SETUP-OK\n"
   and a device line; 1 when data is one. */
__attribute__((unused)) static int isConfirmation(const char* data, size_t length, uint32_t deviceId) {
    const size_t head = sizeof(kConfirmHead) - 1;
    if (length < head || memcmp(data, kConfirmHead, head) != 0 || memchr(data, '\0', length) != NULL) return 0;
    const char* p = data + head;
    const char* end = data + length;
    while (p < end) {
        const char* eol = memchr(p, '\n', (size_t)(end - p));
        if (eol == NULL) eol = end;
        uint32_t id = 0;
        if ((size_t)(eol - p) > 7 && memcmp(p, "device=", 7) == 0)
            return parseUnsigned(p + 7, (size_t)(eol - p - 7), 1, &id) == 0 && id == deviceId;
        p = eol + 1;
    }
    return 0;
}

/* Sends the setup from a socket of its own, connected to the reader's
   address, so that the discovery thread (which may be the caller, inside an
   event) needs not take part, only the reader's datagrams arrive, and a
   closed port is told at once; then waits on it for the confirmation. */
__attribute__((unused)) static int sendSetup(const struct sockaddr_in* to, uint32_t deviceId, const char* datagram, size_t length) {
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return ZKUDP_ERR_SOCKET;
    int result = ZKUDP_ERR_SOCKET;
    if (connect(sock, (const struct sockaddr*)to, sizeof(*to)) == 0 &&
        send(sock, datagram, length, MSG_DONTWAIT) == (ssize_t)length) {
        result = ZKUDP_ERR_NO_ANSWER;
        const struct timespec started = now();
        char answer[MAX_DATAGRAM];
        for (;;) {
            const long long left = ZKUDP_SETUP_ANSWER_MS - msSince(started, now());
            if (left <= 0) break;
            struct pollfd fd = {sock, POLLIN, 0};
            const int ready = poll(&fd, 1, (int)left);
            if (ready < 0 && errno != EINTR) {
                result = ZKUDP_ERR_SOCKET;
                break;
            }
            if (ready <= 0) continue;
            const ssize_t n = recv(sock, answer, sizeof(answer), MSG_DONTWAIT);
            /* A closed port answers with an error: the reader is not there. */
            if (n < 0 && errno == ECONNREFUSED) break;
            if (n > 0 && isConfirmation(answer, (size_t)n, deviceId)) {
                result = ZKUDP_OK;
                break;
            }
        }
    }
    close(sock);
    return result;
}

/* Left out of a test build, for the loaders' missing-entry-point report. */
#ifndef ZKUDP_STANDIN_WITHOUT_SETUP
int ZKUDP_Setup(int command, const ZKUDP_READER_ITEM* item) {
    if (command != 1 || item == NULL) return ZKUDP_ERR_PARAMETER;
    int wifi;
    const ZKUDP_SETTINGS_BLOCK* block;
    if (item->ethernetPresent && item->ethernet.valid) {
        block = &item->ethernet;
        wifi = 0;
    } else if (item->wifiPresent && item->wifi.valid) {
        block = &item->wifi;
        wifi = 1;
    } else {
        return ZKUDP_ERR_PARAMETER;
    }
    if ((block->presentFlags & ZKUDP_HAS_DEVICE_ID) == 0) return ZKUDP_ERR_PARAMETER;
    char datagram[MAX_DATAGRAM];
    const size_t length = setupDatagram(item, block, wifi, datagram, sizeof(datagram));
    if (length == 0) return ZKUDP_ERR_PARAMETER;
    struct sockaddr_in to;
    memset(&to, 0, sizeof(to));
    pthread_mutex_lock(&g_mutex);
    int result = ZKUDP_ERR_NOT_RUNNING;
    if (g_running != NULL) {
        result = ZKUDP_ERR_NO_READER;
        for (int i = 0; i < MAX_READERS; ++i) {
            const Reader* r = &g_running->readers[i];
            if (!r->used || r->item.deviceId != item->deviceId) continue;
            to = r->from;
            result = ZKUDP_OK;
            break;
        }
    }
    pthread_mutex_unlock(&g_mutex);
    if (result != ZKUDP_OK) return result;
    return sendSetup(&to, item->deviceId, datagram, length);
}
#endif

/* Unloading ends a discovery that still runs, and every thread of it. */
__attribute__((destructor)) static void zkudpUnload(void) {
    (void)stopDiscovery();
    pthread_mutex_lock(&g_mutex);
    joinEnded();
    pthread_mutex_unlock(&g_mutex);
}
