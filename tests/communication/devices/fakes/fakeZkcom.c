/* Fake serial device library, for what no real line shows on demand. Every
   device opens except those named /dev/absent..., port parameters and
   commands are accepted, a receive waits 5 ms and finds nothing. Test-only
   entry points:
     ZKFAKE_ComOpenPorts()          how many ports are open
     ZKFAKE_ComRefuse(step, code)   the parameter or command named step (or
                                    "OpenPort") answers code from now on;
                                    a null step refuses nothing again
     ZKFAKE_ComTransmitResult(r)    a transmit answers r instead of its length;
                                    ZKFAKE_COM_LENGTH gives the length again
     ZKFAKE_ComDetectResult(r)      ZKCOM_DetectPort answers r (at first 1)
     ZKFAKE_ComCalls(buffer, size)  the calls since the last ZKFAKE_ComReset,
                                    one a line: "Set <port> <name>=<value>",
                                    "Cmd <port> <command>=<value>", "Open <name>",
                                    "Close <port>", "Detect <number>"
     ZKFAKE_ComHold(kind)           the calls of kind ("Detect" or "Open") wait,
                                    once noted, until ZKFAKE_ComRelease; null
                                    holds none
     ZKFAKE_ComRelease()            lets held calls go on and holds no more
     ZKFAKE_ComWaitFor(text, ms)    1 once the calls noted hold text, waiting
                                    at most ms, else 0
     ZKFAKE_ComReset()              forgets calls, refusals, the transmit and the
                                    detection result, and releases held calls */
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "zkcom.h"

#define ZKFAKE_API __attribute__((visibility("default")))
#define ZKFAKE_COM_LENGTH (-0x7FFFFFFF)

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static int g_nextPort = 3;
static int g_openPorts;
static char g_refusedStep[64];
static int g_refusedCode;
static int g_transmitResult = ZKFAKE_COM_LENGTH;
static int g_detectResult = 1;
static char g_calls[8192];
static pthread_cond_t g_changed = PTHREAD_COND_INITIALIZER;
static char g_held[16];

/* g_mutex held. Calls that do not fit any more are left out. */
static void noteCall(const char* kind, const char* first, const char* name, const char* value) {
    const size_t used = strlen(g_calls);
    if (value != NULL)
        snprintf(g_calls + used, sizeof(g_calls) - used, "%s %s %s=%s\n", kind, first, name, value);
    else
        snprintf(g_calls + used, sizeof(g_calls) - used, "%s %s\n", kind, first);
    pthread_cond_broadcast(&g_changed);
}

/* g_mutex held: a call of kind waits here while such calls are held. */
static void holdIfAsked(const char* kind) {
    while (g_held[0] != '\0' && strcmp(g_held, kind) == 0) pthread_cond_wait(&g_changed, &g_mutex);
}

ZKFAKE_API void ZKFAKE_ComHold(const char* kind) {
    pthread_mutex_lock(&g_mutex);
    snprintf(g_held, sizeof(g_held), "%s", kind != NULL ? kind : "");
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_mutex);
}

ZKFAKE_API void ZKFAKE_ComRelease(void) { ZKFAKE_ComHold(NULL); }

ZKFAKE_API int ZKFAKE_ComWaitFor(const char* text, int ms) {
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += (long)(ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        ++until.tv_sec;
        until.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&g_mutex);
    int found = 0;
    while (!(found = strstr(g_calls, text) != NULL) && pthread_cond_timedwait(&g_changed, &g_mutex, &until) == 0) {
    }
    if (!found) found = strstr(g_calls, text) != NULL;
    pthread_mutex_unlock(&g_mutex);
    return found;
}

/* g_mutex held: the code for a refused step, else 0. */
static int refusal(const char* step) {
    return g_refusedStep[0] != '\0' && step != NULL && strcmp(step, g_refusedStep) == 0 ? g_refusedCode : 0;
}

ZKFAKE_API int ZKFAKE_ComOpenPorts(void) {
    pthread_mutex_lock(&g_mutex);
    const int open = g_openPorts;
    pthread_mutex_unlock(&g_mutex);
    return open;
}

ZKFAKE_API void ZKFAKE_ComRefuse(const char* step, int code) {
    pthread_mutex_lock(&g_mutex);
    snprintf(g_refusedStep, sizeof(g_refusedStep), "%s", step != NULL ? step : "");
    g_refusedCode = code;
    pthread_mutex_unlock(&g_mutex);
}

ZKFAKE_API void ZKFAKE_ComTransmitResult(int result) {
    pthread_mutex_lock(&g_mutex);
    g_transmitResult = result;
    pthread_mutex_unlock(&g_mutex);
}

ZKFAKE_API void ZKFAKE_ComDetectResult(int result) {
    pthread_mutex_lock(&g_mutex);
    g_detectResult = result;
    pthread_mutex_unlock(&g_mutex);
}

ZKFAKE_API void ZKFAKE_ComCalls(char* buffer, unsigned int size) {
    if (buffer == NULL || size == 0) return;
    pthread_mutex_lock(&g_mutex);
    snprintf(buffer, size, "%s", g_calls);
    pthread_mutex_unlock(&g_mutex);
}

ZKFAKE_API void ZKFAKE_ComReset(void) {
    pthread_mutex_lock(&g_mutex);
    g_refusedStep[0] = '\0';
    g_refusedCode = 0;
    g_transmitResult = ZKFAKE_COM_LENGTH;
    g_detectResult = 1;
    g_calls[0] = '\0';
    g_held[0] = '\0';
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_mutex);
}

const char* ZKCOM_GetDLLVersion(void) { return "4.0.0"; }

int ZKCOM_GetErrorText(int code, char* buffer) {
    strcpy(buffer, code == ZKCOM_ERR_PARAMETER ? "fake ZKCOM: no such device" : "fake ZKCOM: error");
    return ZKCOM_OK;
}

int ZKCOM_OpenPort(const char* deviceName) {
    if (deviceName == NULL || strncmp(deviceName, "/dev/absent", 11) == 0) return ZKCOM_ERR_PARAMETER;
    pthread_mutex_lock(&g_mutex);
    noteCall("Open", deviceName, NULL, NULL);
    holdIfAsked("Open");
    const int refused = refusal("OpenPort");
    const int port = refused != 0 ? refused : g_nextPort++;
    if (refused == 0) ++g_openPorts;
    pthread_mutex_unlock(&g_mutex);
    return port;
}

int ZKCOM_ClosePort(int port) {
    char text[16];
    snprintf(text, sizeof(text), "%d", port);
    pthread_mutex_lock(&g_mutex);
    noteCall("Close", text, NULL, NULL);
    --g_openPorts;
    pthread_mutex_unlock(&g_mutex);
    return ZKCOM_OK;
}

int ZKCOM_Transmit(int port, const unsigned char* data, unsigned int length) {
    (void)port;
    (void)data;
    pthread_mutex_lock(&g_mutex);
    const int result = g_transmitResult == ZKFAKE_COM_LENGTH ? (int)length : g_transmitResult;
    pthread_mutex_unlock(&g_mutex);
    return result;
}

int ZKCOM_Receive(int port, unsigned char* buffer, unsigned int size) {
    (void)port;
    (void)buffer;
    (void)size;
    const struct timespec wait = {0, 5000000L};
    nanosleep(&wait, NULL);
    return ZKCOM_ERR_NO_DATA;
}

int ZKCOM_GetPortPara(int port, const char* name, char* value, unsigned int size) {
    (void)port;
    (void)name;
    if (value != NULL && size > 0) value[0] = '\0';
    return ZKCOM_OK;
}

static int noteSetting(const char* kind, int port, const char* name, const char* value) {
    char text[16];
    snprintf(text, sizeof(text), "%d", port);
    pthread_mutex_lock(&g_mutex);
    noteCall(kind, text, name != NULL ? name : "(null)", value != NULL ? value : "(null)");
    const int refused = refusal(name);
    pthread_mutex_unlock(&g_mutex);
    return refused != 0 ? refused : ZKCOM_OK;
}

int ZKCOM_SetPortPara(int port, const char* name, const char* value) { return noteSetting("Set", port, name, value); }

int ZKCOM_DoPortCmd(int port, const char* command, const char* value) {
    return noteSetting("Cmd", port, command, value);
}

int ZKCOM_DetectPort(int portNumber) {
    char text[16];
    snprintf(text, sizeof(text), "%d", portNumber);
    pthread_mutex_lock(&g_mutex);
    noteCall("Detect", text, NULL, NULL);
    holdIfAsked("Detect");
    const int result = g_detectResult;
    pthread_mutex_unlock(&g_mutex);
    return result;
}
