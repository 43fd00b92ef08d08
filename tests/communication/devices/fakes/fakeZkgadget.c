/* Fake USB-gadget device library for the listener tests: a gadget starts on
   every controller except "absent", a receive waits 5 ms and finds nothing.
   ZKFAKE_GadgetsRunning tells how many gadgets are started and not stopped. */
#include <pthread.h>
#include <string.h>
#include <time.h>

#include "zkgadget.h"

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static int g_running;

__attribute__((visibility("default"))) int ZKFAKE_GadgetsRunning(void) {
    pthread_mutex_lock(&g_mutex);
    const int running = g_running;
    pthread_mutex_unlock(&g_mutex);
    return running;
}

const char* ZKGADGET_GetVersion(void) { return "0.1.0"; }

const char* ZKGADGET_GetErrorText(int code) {
    return code == ZKGADGET_ERR_PARAMETER ? "fake ZKGADGET: no such controller" : "fake ZKGADGET: error";
}

int ZKGADGET_StartGadget(const ZKGADGET_START_PARAM* param) {
    if (param == NULL || strcmp(param->usbController, "absent") == 0) return ZKGADGET_ERR_PARAMETER;
    pthread_mutex_lock(&g_mutex);
    ++g_running;
    pthread_mutex_unlock(&g_mutex);
    return 0x2A;
}

int ZKGADGET_StopGadget(int connection) {
    (void)connection;
    pthread_mutex_lock(&g_mutex);
    const int stopped = g_running > 0;
    if (stopped) --g_running;
    pthread_mutex_unlock(&g_mutex);
    return stopped ? ZKGADGET_OK : -1;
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
    return (int)length;
}

int ZKGADGET_Receive(int connection, unsigned char* buffer, unsigned int size) {
    (void)connection;
    (void)buffer;
    (void)size;
    const struct timespec wait = {0, 5000000L};
    nanosleep(&wait, NULL);
    return 0;
}
