/* Fake Bluetooth device library for the discovery tests: while a scan runs,
   one advertisement about every millisecond to the registered handler.
   Connections are not supported. */
#include <string.h>

#include "fakePump.h"
#include "zkble.h"

static void fakeFire(void);

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static void* g_context;
static ZKBLE_ScanCallback g_handler;
static FakePump g_pump = FAKE_PUMP(fakeFire);

static void fakeFire(void) {
    pthread_mutex_lock(&g_mutex);
    void* context = g_context;
    ZKBLE_ScanCallback handler = g_handler;
    pthread_mutex_unlock(&g_mutex);
    if (handler == NULL) return;
    ZKBLE_AdvertisementRecord record;
    memset(&record, 0, sizeof(record));
    strcpy(record.macAddress, "AA:BB:CC:DD:EE:FF");
    record.deviceId = 0xAB12u;
    record.readerType = 91;
    handler(context, 1, &record);
}

__attribute__((destructor)) static void fakeUnload(void) { fakePumpFinish(&g_pump); }

const char* ZKBLE_GetVersion(void) { return "0.1.0"; }

const char* ZKBLE_GetErrorText(int code) {
    return code == ZKBLE_ERR_NOT_SUPPORTED ? "fake ZKBLE: not supported" : "fake ZKBLE: error";
}

int ZKBLE_StartScan(void) { return fakePumpStart(&g_pump) == 0 ? ZKBLE_OK : ZKBLE_ERR_PARAMETER; }

int ZKBLE_StopScan(void) {
    fakePumpStop(&g_pump);
    return ZKBLE_OK;
}

int ZKBLE_RegisterScanCallback(void* context, ZKBLE_ScanCallback handler) {
    pthread_mutex_lock(&g_mutex);
    g_context = context;
    g_handler = handler;
    pthread_mutex_unlock(&g_mutex);
    return ZKBLE_OK;
}
