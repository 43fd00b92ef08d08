/* Fake USB device library for the discovery tests: two readers on the bus,
   and while event handlers are registered a plug and an unplug event in turn
   about every millisecond. The devices are the stand-in's (zkusbConnection.c),
   with what no real peer shows on demand set by the test-only ZKFAKE_* entry
   points: failure results of the discovery calls, a record of the discovery
   calls received, the event flood switched off, and single events fired on
   the caller's thread. */
#include <stdio.h>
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

/* ---------------------------------------------------------------- discovery calls */

/* One discovery call received, as ZKFAKE_UsbCalls hands it out. */
typedef struct {
    int function; /* FAKE_CALL_... */
    int arg1;     /* scan mask, entry index or reserved */
    int arg2;     /* scan flags */
    char text[32]; /* parameter name of ZKUSB_GetScanListPara */
    ZKUSB_EventHandlerRecord record;
} FakeUsbCall;

enum { FAKE_CALL_SCAN = 1, FAKE_CALL_SIZE, FAKE_CALL_PARA, FAKE_CALL_ADD, FAKE_CALL_DEL };
#define FAKE_MAX_CALLS 64

static FakeUsbCall g_calls[FAKE_MAX_CALLS];
static int g_callCount;
static int g_scanResult = FAKE_READERS;
static int g_sizeResult = FAKE_READERS;
static int g_addResult[3]; /* by event */
static int g_eventsOff;

/* Under g_mutex. Calls past the room are not kept. */
static void recordCall(int function, int arg1, int arg2, const char* text, const ZKUSB_EventHandlerRecord* record) {
    if (g_callCount == FAKE_MAX_CALLS) return;
    FakeUsbCall* call = &g_calls[g_callCount++];
    memset(call, 0, sizeof(*call));
    call->function = function;
    call->arg1 = arg1;
    call->arg2 = arg2;
    if (text != NULL) snprintf(call->text, sizeof(call->text), "%s", text);
    if (record != NULL) call->record = *record;
}

/* Back to the start: no calls kept, no failures, the event flood on. */
__attribute__((visibility("default"))) void ZKFAKE_UsbReset(void) {
    pthread_mutex_lock(&g_mutex);
    g_callCount = 0;
    g_scanResult = FAKE_READERS;
    g_sizeResult = FAKE_READERS;
    g_addResult[1] = g_addResult[2] = 0;
    g_eventsOff = 0;
    pthread_mutex_unlock(&g_mutex);
}

/* What ZKUSB_Scan, ZKUSB_GetScanListSize and ZKUSB_AddEventHandler for the
   plug and the unplug event answer from now on (an installation answered
   with a result other than 0 is not made). */
__attribute__((visibility("default"))) void ZKFAKE_UsbSetResults(int scan, int size, int addPlug, int addUnplug) {
    pthread_mutex_lock(&g_mutex);
    g_scanResult = scan;
    g_sizeResult = size;
    g_addResult[1] = addPlug;
    g_addResult[2] = addUnplug;
    pthread_mutex_unlock(&g_mutex);
}

/* 0: installing a handler no longer starts the event flood; 1: it does. */
__attribute__((visibility("default"))) void ZKFAKE_UsbSetEvents(int on) {
    pthread_mutex_lock(&g_mutex);
    g_eventsOff = !on;
    pthread_mutex_unlock(&g_mutex);
}

/* Copies at most room of the calls received since the reset; their number. */
__attribute__((visibility("default"))) int ZKFAKE_UsbCalls(FakeUsbCall* out, int room) {
    pthread_mutex_lock(&g_mutex);
    const int n = g_callCount < room ? g_callCount : room;
    if (n > 0) memcpy(out, g_calls, (size_t)n * sizeof(*out));
    pthread_mutex_unlock(&g_mutex);
    return n;
}

/* Calls the installed handlers of event on the calling thread, with this
   device id and name (which may be null). */
__attribute__((visibility("default"))) void ZKFAKE_UsbFire(int event, unsigned int deviceId, const char* name) {
    ZKUSB_EventHandlerRecord handlers[FAKE_MAX_HANDLERS];
    pthread_mutex_lock(&g_mutex);
    const int count = g_handlerCount;
    memcpy(handlers, g_handlers, sizeof(handlers));
    pthread_mutex_unlock(&g_mutex);
    for (int i = 0; i < count; ++i)
        if (handlers[i].event == event) handlers[i].handler(handlers[i].context, 0, deviceId, name);
}

int ZKUSB_Scan(int scanMask, int flags) {
    pthread_mutex_lock(&g_mutex);
    recordCall(FAKE_CALL_SCAN, scanMask, flags, NULL, NULL);
    const int result = g_scanResult;
    pthread_mutex_unlock(&g_mutex);
    return result;
}

int ZKUSB_GetScanListSize(void) {
    pthread_mutex_lock(&g_mutex);
    recordCall(FAKE_CALL_SIZE, 0, 0, NULL, NULL);
    const int result = g_sizeResult;
    pthread_mutex_unlock(&g_mutex);
    return result;
}

int ZKUSB_GetScanListPara(int index, const char* name, char* value) {
    pthread_mutex_lock(&g_mutex);
    recordCall(FAKE_CALL_PARA, index, 0, name, NULL);
    pthread_mutex_unlock(&g_mutex);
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
    if (record == NULL || record->handler == NULL) return ZKUSB_ERR_PARAMETER;
    pthread_mutex_lock(&g_mutex);
    recordCall(FAKE_CALL_ADD, reserved, 0, NULL, record);
    const int forced = record->event == 1 || record->event == 2 ? g_addResult[record->event] : 0;
    /* As the real library: an identical installation is kept once. */
    int present = 0;
    for (int i = 0; i < g_handlerCount; ++i)
        present = present || (g_handlers[i].event == record->event && g_handlers[i].flags == record->flags &&
                              g_handlers[i].filter == record->filter && g_handlers[i].context == record->context &&
                              g_handlers[i].handler == record->handler);
    const int added = forced == 0 && (present || g_handlerCount < FAKE_MAX_HANDLERS);
    if (added && !present) g_handlers[g_handlerCount++] = *record;
    const int flood = !g_eventsOff;
    pthread_mutex_unlock(&g_mutex);
    if (forced != 0) return forced;
    if (!added || (flood && fakePumpStart(&g_pump) != 0)) return ZKUSB_ERR_PARAMETER;
    return ZKUSB_OK;
}

int ZKUSB_DelEventHandler(int reserved, const ZKUSB_EventHandlerRecord* record) {
    if (record == NULL) return ZKUSB_ERR_PARAMETER;
    pthread_mutex_lock(&g_mutex);
    recordCall(FAKE_CALL_DEL, reserved, 0, NULL, record);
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
