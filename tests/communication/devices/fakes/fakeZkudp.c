/* Fake UDP discovery library for the discovery tests: while a discovery runs,
   one "found" event about every millisecond to the callback of its start
   record. Network setup is accepted and does nothing. */
#include <string.h>

#include "fakePump.h"
#include "zkudp.h"

static void fakeFire(void);

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static void* g_context;
static ZKUDP_EventCallback g_callback;
static FakePump g_pump = FAKE_PUMP(fakeFire);

static void fakeFire(void) {
    pthread_mutex_lock(&g_mutex);
    void* context = g_context;
    ZKUDP_EventCallback callback = g_callback;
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

const char* ZKUDP_GetDLLVersion(void) { return "1.0.0"; }

int ZKUDP_GetErrorText(int code, char* buffer) {
    strcpy(buffer, code == ZKUDP_ERR_NOT_SUPPORTED ? "fake ZKUDP: not supported" : "fake ZKUDP: error");
    return ZKUDP_OK;
}

int ZKUDP_Discover(int command, int mode, unsigned int reserved, const char* address,
                   const ZKUDP_DISCOVER_PARAM* param) {
    (void)mode;
    (void)reserved;
    (void)address;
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
    (void)command;
    return item != NULL ? ZKUDP_OK : ZKUDP_ERR_PARAMETER;
}
