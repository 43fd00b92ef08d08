/* Fake USB-gadget device library for the listener and plug-in tests: a gadget
   starts on every controller except "absent" (handle 0x2A), a receive waits
   5 ms and finds nothing. What no real host shows on demand is set through the
   test-only entry points:
     ZKFAKE_GadgetsRunning()      gadgets started and not stopped
     ZKFAKE_LastStopped()         the handle of the last ZKGADGET_StopGadget (-2: none yet)
     ZKFAKE_SetReceiveResult(r)   what every receive answers from now on (0: nothing came)
     ZKFAKE_SetTransmitResult(r)  what every transmit answers (-1: the frame's length)
     ZKFAKE_LastStartRecord(v, r, t)  the version, reserved and timeout fields of the
                                  last record ZKGADGET_StartGadget received; 0 when
                                  none came yet, else 1 */
#include <pthread.h>
#include <string.h>
#include <time.h>

#include "zkgadget.h"

#define FAKE_API __attribute__((visibility("default")))

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static int g_running;
static int g_lastStopped = -2;
static int g_receiveResult;
static int g_transmitResult = -1;
static int g_started;
static ZKGADGET_START_PARAM g_lastStart;

static int readLocked(const int* value) {
    pthread_mutex_lock(&g_mutex);
    const int v = *value;
    pthread_mutex_unlock(&g_mutex);
    return v;
}

static void writeLocked(int* target, int value) {
    pthread_mutex_lock(&g_mutex);
    *target = value;
    pthread_mutex_unlock(&g_mutex);
}

FAKE_API int ZKFAKE_GadgetsRunning(void) { return readLocked(&g_running); }
FAKE_API int ZKFAKE_LastStopped(void) { return readLocked(&g_lastStopped); }
FAKE_API void ZKFAKE_SetReceiveResult(int result) { writeLocked(&g_receiveResult, result); }
FAKE_API void ZKFAKE_SetTransmitResult(int result) { writeLocked(&g_transmitResult, result); }
FAKE_API int ZKFAKE_LastStartRecord(uint16_t* version, uint32_t* reserved, uint32_t* timeout) {
    pthread_mutex_lock(&g_mutex);
    const int started = g_started;
    *version = g_lastStart.version;
    *reserved = g_lastStart.reserved;
    *timeout = g_lastStart.timeout;
    pthread_mutex_unlock(&g_mutex);
    return started;
}

const char* ZKGADGET_GetVersion(void) { return "0.1.0"; }

const char* ZKGADGET_GetErrorText(int code) {
    return code == ZKGADGET_ERR_PARAMETER ? "fake ZKGADGET: no such controller" : "fake ZKGADGET: error";
}

int ZKGADGET_StartGadget(const ZKGADGET_START_PARAM* param) {
    if (param == NULL) return ZKGADGET_ERR_PARAMETER;
    pthread_mutex_lock(&g_mutex);
    /* Only the fixed fields: the texts belong to the caller. */
    g_lastStart.version = param->version;
    g_lastStart.reserved = param->reserved;
    g_lastStart.timeout = param->timeout;
    g_started = 1;
    pthread_mutex_unlock(&g_mutex);
    if (strcmp(param->usbController, "absent") == 0) return ZKGADGET_ERR_PARAMETER;
    pthread_mutex_lock(&g_mutex);
    ++g_running;
    pthread_mutex_unlock(&g_mutex);
    return 0x2A;
}

int ZKGADGET_StopGadget(int connection) {
    pthread_mutex_lock(&g_mutex);
    g_lastStopped = connection;
    const int stopped = connection == 0x2A && g_running > 0;
    if (stopped) --g_running;
    pthread_mutex_unlock(&g_mutex);
    return stopped ? ZKGADGET_OK : ZKGADGET_ERR_PARAMETER;
}

int ZKGADGET_GetStatus(int connection) {
    (void)connection;
    return ZKGADGET_OK;
}

int ZKGADGET_Accept(int connection, int timeoutMs) {
    (void)connection;
    (void)timeoutMs;
    return ZKGADGET_OK;
}

int ZKGADGET_Disconnect(int connection) {
    (void)connection;
    return ZKGADGET_OK;
}

int ZKGADGET_Transmit(int connection, const unsigned char* data, unsigned int length) {
    (void)connection;
    (void)data;
    const int result = readLocked(&g_transmitResult);
    return result == -1 ? (int)length : result;
}

int ZKGADGET_Receive(int connection, unsigned char* buffer, unsigned int size) {
    (void)connection;
    (void)buffer;
    (void)size;
    const int result = readLocked(&g_receiveResult);
    if (result != 0) return result;
    const struct timespec wait = {0, 5000000L};
    nanosleep(&wait, NULL);
    return 0;
}
