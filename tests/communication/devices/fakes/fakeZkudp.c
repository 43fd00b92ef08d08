/* Fake UDP discovery library for the discovery tests: while a discovery runs,
   one "found" event about every millisecond to the callback of its start
   record. Network setup is accepted and does nothing.

   Test-only entry points (ZKFAKE_Udp*): results on demand for the next calls
   of ZKUDP_Discover and ZKUDP_Setup, the event flood switched off, and a
   record of every call with the records it received. */
#include <string.h>

#include "fakePump.h"
#include "zkudp.h"

#define FAKE_MAX_CALLS 64
#define ZKFAKE_API __attribute__((visibility("default")))

typedef struct ZKFAKE_UdpCall {
    int command;
    int mode;
    unsigned int reserved;
    char address[64];
    int hadParam;
    ZKUDP_DISCOVER_PARAM param;
} ZKFAKE_UdpCall;

static void fakeFire(void);

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static void* g_context;
static ZKUDP_EventCallback g_callback;
static FakePump g_pump = FAKE_PUMP(fakeFire);
static int g_pumpEvents = 1;
static int g_discoverResult; /* 0: the call does its work */
static int g_setupResult;
static ZKFAKE_UdpCall g_calls[FAKE_MAX_CALLS];
static int g_callCount;
static ZKUDP_READER_ITEM g_setupItem;
static int g_setupCount;

static void fakeFire(void) {
    pthread_mutex_lock(&g_mutex);
    void* context = g_context;
    ZKUDP_EventCallback callback = g_pumpEvents ? g_callback : NULL;
    pthread_mutex_unlock(&g_mutex);
    if (callback == NULL) return;
    ZKUDP_READER_ITEM item;
    memset(&item, 0, sizeof(item));
    item.deviceId = 7;
    item.readerType = 3;
    item.ethernetPresent = 1;
    item.ethernet.valid = 1;
    item.ethernet.presentFlags = ZKUDP_HAS_IP_ADDRESS;
    strcpy(item.ethernet.ipAddress, "10.0.0.1");
    callback(context, ZKUDP_STATE_FOUND, ZKUDP_PORT_ETHERNET, &item);
}

__attribute__((destructor)) static void fakeUnload(void) { fakePumpFinish(&g_pump); }

/* Forgets the calls and results; events on. */
ZKFAKE_API void ZKFAKE_UdpReset(void) {
    pthread_mutex_lock(&g_mutex);
    g_pumpEvents = 1;
    g_discoverResult = 0;
    g_setupResult = 0;
    g_callCount = 0;
    g_setupCount = 0;
    memset(&g_setupItem, 0, sizeof(g_setupItem));
    pthread_mutex_unlock(&g_mutex);
}

/* Results of the following calls: 0 does the work; any other value is returned
   without doing it. */
ZKFAKE_API void ZKFAKE_UdpSetResults(int discoverResult, int setupResult) {
    pthread_mutex_lock(&g_mutex);
    g_discoverResult = discoverResult;
    g_setupResult = setupResult;
    pthread_mutex_unlock(&g_mutex);
}

ZKFAKE_API void ZKFAKE_UdpSetEvents(int on) {
    pthread_mutex_lock(&g_mutex);
    g_pumpEvents = on;
    pthread_mutex_unlock(&g_mutex);
}

/* The calls of ZKUDP_Discover so far (at most FAKE_MAX_CALLS are kept). */
ZKFAKE_API int ZKFAKE_UdpCalls(ZKFAKE_UdpCall* out, int max) {
    pthread_mutex_lock(&g_mutex);
    const int n = g_callCount < max ? g_callCount : max;
    memcpy(out, g_calls, (size_t)n * sizeof(ZKFAKE_UdpCall));
    pthread_mutex_unlock(&g_mutex);
    return n;
}

/* The number of ZKUDP_Setup calls, and the record of the last one. */
ZKFAKE_API int ZKFAKE_UdpLastSetup(ZKUDP_READER_ITEM* out) {
    pthread_mutex_lock(&g_mutex);
    *out = g_setupItem;
    const int n = g_setupCount;
    pthread_mutex_unlock(&g_mutex);
    return n;
}

const char* ZKUDP_GetDLLVersion(void) { return "1.0.0"; }

int ZKUDP_GetErrorText(int code, char* buffer) {
    strcpy(buffer, code == ZKUDP_ERR_NOT_SUPPORTED ? "fake ZKUDP: not supported" : "fake ZKUDP: error");
    return ZKUDP_OK;
}

int ZKUDP_Discover(int command, int mode, unsigned int reserved, const char* address,
                   const ZKUDP_DISCOVER_PARAM* param) {
    pthread_mutex_lock(&g_mutex);
    if (g_callCount < FAKE_MAX_CALLS) {
        ZKFAKE_UdpCall* call = &g_calls[g_callCount++];
        memset(call, 0, sizeof(*call));
        call->command = command;
        call->mode = mode;
        call->reserved = reserved;
        if (address != NULL) strncpy(call->address, address, sizeof(call->address) - 1);
        call->hadParam = param != NULL;
        if (param != NULL) call->param = *param;
    }
    const int result = g_discoverResult;
    pthread_mutex_unlock(&g_mutex);
    if (result != 0) return result;
    if (command == ZKUDP_CMD_START_DISCOVER) {
        if (param == NULL || param->callback == NULL) return ZKUDP_ERR_PARAMETER;
        pthread_mutex_lock(&g_mutex);
        g_context = param->context;
        g_callback = param->callback;
        pthread_mutex_unlock(&g_mutex);
        return fakePumpStart(&g_pump) == 0 ? ZKUDP_OK : ZKUDP_ERR_PARAMETER;
    }
    if (command == ZKUDP_CMD_STOP_DISCOVER) {
        pthread_mutex_lock(&g_mutex);
        g_context = NULL;
        g_callback = NULL;
        pthread_mutex_unlock(&g_mutex);
        fakePumpStop(&g_pump);
        return ZKUDP_OK;
    }
    return ZKUDP_ERR_PARAMETER;
}

int ZKUDP_Setup(int command, const ZKUDP_READER_ITEM* item) {
    pthread_mutex_lock(&g_mutex);
    ++g_setupCount;
    if (item != NULL) g_setupItem = *item;
    const int result = g_setupResult;
    pthread_mutex_unlock(&g_mutex);
    if (result != 0) return result;
    return command == 1 && item != NULL ? ZKUDP_OK : ZKUDP_ERR_PARAMETER;
}
