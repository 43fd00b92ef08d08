/* Fake USB device library for the discovery tests: two readers on the bus,
   and while event handlers are registered a plug and an unplug event in turn
   about every millisecond. The devices are the stand-in's (zkusbConnection.c),
   with what no real peer shows on demand set by the test-only ZKFAKE_* entry
   points. */
#include <string.h>

#include "fakePump.h"
#include "zkusb.h"
#include "zkusbConnection.h"

#define FAKE_MAX_HANDLERS 8

static const struct {
    const char* id;
    const char* name;
} kReaders[] = {{"00AB12", "Reader:One"}, {"00CD34", "Reader Two"}};
#define FAKE_READERS ((int)(sizeof(kReaders) / sizeof(kReaders[0])))

static void fakeFire(void);

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static ZKUSB_EventHandlerRecord g_handlers[FAKE_MAX_HANDLERS];
static int g_handlerCount;
static unsigned int g_round;
static FakePump g_pump = FAKE_PUMP(fakeFire);

static void fakeFire(void) {
    ZKUSB_EventHandlerRecord handlers[FAKE_MAX_HANDLERS];
    pthread_mutex_lock(&g_mutex);
    const int count = g_handlerCount;
    memcpy(handlers, g_handlers, sizeof(handlers));
    const unsigned int round = ++g_round;
    pthread_mutex_unlock(&g_mutex);
    const int event = (round % 2) != 0 ? ZKUSB_EVENT_PLUG : ZKUSB_EVENT_UNPLUG;
    for (int i = 0; i < count; ++i)
        if (handlers[i].event == event) handlers[i].handler(handlers[i].context, event, 0x00EF56u, "Pumped");
}

__attribute__((destructor)) static void fakeUnload(void) { fakePumpFinish(&g_pump); }

const char* ZKUSB_GetDLLVersion(void) { return "7.1.0"; }

int ZKUSB_GetErrorText(int code, char* buffer) {
    strcpy(buffer, code == ZKUSB_ERR_NOT_SUPPORTED ? "fake ZKUSB: not supported" : "fake ZKUSB: error");
    return ZKUSB_OK;
}

int ZKUSB_Scan(int scanMask, int flags) {
    (void)scanMask;
    (void)flags;
    return FAKE_READERS;
}

int ZKUSB_GetScanListSize(void) { return FAKE_READERS; }

int ZKUSB_GetScanListPara(int index, const char* name, char* value) {
    if (index < 0 || index >= FAKE_READERS || name == NULL || value == NULL) return ZKUSB_ERR_PARAMETER;
    if (strcmp(name, "Device-ID") == 0)
        strcpy(value, kReaders[index].id);
    else if (strcmp(name, "DeviceName") == 0)
        strcpy(value, kReaders[index].name);
    else
        return ZKUSB_ERR_PARAMETER;
    return ZKUSB_OK;
}

int ZKUSB_AddEventHandler(int reserved, const ZKUSB_EventHandlerRecord* record) {
    (void)reserved;
    if (record == NULL || record->handler == NULL) return ZKUSB_ERR_PARAMETER;
    pthread_mutex_lock(&g_mutex);
    const int added = g_handlerCount < FAKE_MAX_HANDLERS;
    if (added) g_handlers[g_handlerCount++] = *record;
    pthread_mutex_unlock(&g_mutex);
    if (!added || fakePumpStart(&g_pump) != 0) return ZKUSB_ERR_PARAMETER;
    return ZKUSB_OK;
}

int ZKUSB_DelEventHandler(int reserved, const ZKUSB_EventHandlerRecord* record) {
    (void)reserved;
    if (record == NULL) return ZKUSB_ERR_PARAMETER;
    pthread_mutex_lock(&g_mutex);
    for (int i = 0; i < g_handlerCount; ++i) {
        const ZKUSB_EventHandlerRecord* h = &g_handlers[i];
        if (h->event == record->event && h->context == record->context && h->handler == record->handler) {
            g_handlers[i] = g_handlers[--g_handlerCount];
            break;
        }
    }
    const int left = g_handlerCount;
    pthread_mutex_unlock(&g_mutex);
    if (left == 0) fakePumpStop(&g_pump);
    return ZKUSB_OK;
}

/* ---------------------------------------------------------------- device faults */

static int g_overReport;      /* a receive that filled its room reports this many bytes more */
static int g_closeResult;     /* the next close answers this instead (when g_closeOverride) */
static int g_closeOverride;

/* From now on a receive that fills the whole room it was given reports extra
   bytes more than it wrote; 0 ends it. */
__attribute__((visibility("default"))) void ZKFAKE_UsbOverReport(int extra) {
    pthread_mutex_lock(&g_mutex);
    g_overReport = extra;
    pthread_mutex_unlock(&g_mutex);
}

/* The next ZKUSB_CloseDevice answers result: a negative one leaves the device
   open, as a close that failed does; 0 or more closes it. */
__attribute__((visibility("default"))) void ZKFAKE_UsbCloseResult(int result) {
    pthread_mutex_lock(&g_mutex);
    g_closeResult = result;
    g_closeOverride = 1;
    pthread_mutex_unlock(&g_mutex);
}

int ZKUSB_Receive(int device, const char* interfaceName, unsigned char* buffer, unsigned int size) {
    const int r = zkusbDeviceReceive(device, interfaceName, buffer, size);
    pthread_mutex_lock(&g_mutex);
    const int extra = g_overReport;
    pthread_mutex_unlock(&g_mutex);
    return r > 0 && (unsigned int)r == size ? r + extra : r;
}

int ZKUSB_CloseDevice(int device) {
    pthread_mutex_lock(&g_mutex);
    const int override = g_closeOverride;
    const int result = g_closeResult;
    g_closeOverride = 0;
    pthread_mutex_unlock(&g_mutex);
    if (!override) return zkusbDeviceClose(device);
    if (result < 0) return result;
    zkusbDeviceClose(device);
    return result;
}
