/* Fake serial device library for the listener tests: every device opens
   except /dev/absent, port parameters are accepted, a receive waits 5 ms and
   finds nothing. ZKFAKE_ComOpenPorts tells how many ports are open. */
#include <pthread.h>
#include <string.h>
#include <time.h>

#include "zkcom.h"

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static int g_nextPort = 3;
static int g_openPorts;

__attribute__((visibility("default"))) int ZKFAKE_ComOpenPorts(void) {
    pthread_mutex_lock(&g_mutex);
    const int open = g_openPorts;
    pthread_mutex_unlock(&g_mutex);
    return open;
}

const char* ZKCOM_GetDLLVersion(void) { return "4.0.0"; }

int ZKCOM_GetErrorText(int code, char* buffer) {
    strcpy(buffer, code == ZKCOM_ERR_PARAMETER ? "fake ZKCOM: no such device" : "fake ZKCOM: error");
    return ZKCOM_OK;
}

int ZKCOM_OpenPort(const char* deviceName) {
    if (deviceName == NULL || strcmp(deviceName, "/dev/absent") == 0) return ZKCOM_ERR_PARAMETER;
    pthread_mutex_lock(&g_mutex);
    const int port = g_nextPort++;
    ++g_openPorts;
    pthread_mutex_unlock(&g_mutex);
    return port;
}

int ZKCOM_ClosePort(int port) {
    (void)port;
    pthread_mutex_lock(&g_mutex);
    --g_openPorts;
    pthread_mutex_unlock(&g_mutex);
    return ZKCOM_OK;
}

int ZKCOM_Transmit(int port, const unsigned char* data, unsigned int length) {
    (void)port;
    (void)data;
    return (int)length;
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

int ZKCOM_SetPortPara(int port, const char* name, const char* value) {
    (void)port;
    (void)name;
    (void)value;
    return ZKCOM_OK;
}

int ZKCOM_DoPortCmd(int port, const char* command, const char* value) {
    (void)port;
    (void)command;
    (void)value;
    return ZKCOM_OK;
}

int ZKCOM_DetectPort(int portNumber) {
    (void)portNumber;
    return 1;
}
