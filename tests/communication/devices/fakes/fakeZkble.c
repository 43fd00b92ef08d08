/* Fake Bluetooth device library for the discovery tests: while a scan runs,
   one advertisement about every millisecond to the registered handler.
   Connections are the stand-in's (zkbleConnection.c), except where a test
   tells an entry point what to answer instead (ZKFAKE_BleAnswer):
   ZKFAKE_BleAnswer("Transmit", 10) makes every transmit answer 10 without
   sending; ZKFAKE_BleReset() ends every such answer and zeroes the counts;
   ZKFAKE_BleCalls(entry) tells how often an entry point was called.
   The scan entry points "StartScan", "StopScan" and "RegisterScanCallback"
   take told answers too (the scan still starts or stops, the handler is
   still set); ZKFAKE_BleScanLog writes the scan calls in their order
   ("register", "unregister", "start", "stop", separated by blanks) and
   ZKFAKE_BleScanContext gives the context of the latest registration. */
#include <stdio.h>
#include <string.h>

#include "fakePump.h"
#include "zkble.h"
#include "zkbleConnection.h"

#define FAKE_API __attribute__((visibility("default")))

enum { kConnect, kConnectSpp, kDisconnect, kTransmit, kReceive, kStartScan, kStopScan, kRegister, kEntries };
static const char* const kEntryNames[kEntries] = {"Connect",  "ConnectSpp", "Disconnect", "Transmit",
                                                  "Receive",  "StartScan",  "StopScan",   "RegisterScanCallback"};

static pthread_mutex_t g_answerMutex = PTHREAD_MUTEX_INITIALIZER;
static int g_answerSet[kEntries];
static int g_answer[kEntries];
static int g_calls[kEntries];
static char g_scanLog[4096];
static void* g_scanContext;

/* Appends one scan call to the log. Called with g_answerMutex held. */
static void logScanCall(const char* name) {
    const size_t used = strlen(g_scanLog);
    if (used + strlen(name) + 2 < sizeof(g_scanLog)) {
        if (used > 0) strcat(g_scanLog, " ");
        strcat(g_scanLog, name);
    }
}

static int entryIndex(const char* name) {
    for (int i = 0; i < kEntries; ++i)
        if (name != NULL && strcmp(name, kEntryNames[i]) == 0) return i;
    return -1;
}

FAKE_API int ZKFAKE_BleAnswer(const char* entry, int result) {
    const int i = entryIndex(entry);
    if (i < 0) return ZKBLE_ERR_PARAMETER;
    pthread_mutex_lock(&g_answerMutex);
    g_answerSet[i] = 1;
    g_answer[i] = result;
    pthread_mutex_unlock(&g_answerMutex);
    return ZKBLE_OK;
}

FAKE_API void ZKFAKE_BleReset(void) {
    pthread_mutex_lock(&g_answerMutex);
    memset(g_answerSet, 0, sizeof(g_answerSet));
    memset(g_calls, 0, sizeof(g_calls));
    g_scanLog[0] = '\0';
    g_scanContext = NULL;
    pthread_mutex_unlock(&g_answerMutex);
}

FAKE_API void ZKFAKE_BleScanLog(char* buffer, unsigned int size) {
    if (buffer == NULL || size == 0) return;
    pthread_mutex_lock(&g_answerMutex);
    snprintf(buffer, size, "%s", g_scanLog);
    pthread_mutex_unlock(&g_answerMutex);
}

FAKE_API void* ZKFAKE_BleScanContext(void) {
    pthread_mutex_lock(&g_answerMutex);
    void* context = g_scanContext;
    pthread_mutex_unlock(&g_answerMutex);
    return context;
}

/* Counts and logs a scan call; 1 with *result set when the test told the answer. */
static int toldScan(int entry, const char* logName, void* context, int* result) {
    pthread_mutex_lock(&g_answerMutex);
    ++g_calls[entry];
    logScanCall(logName);
    if (entry == kRegister && context != NULL) g_scanContext = context;
    const int set = g_answerSet[entry];
    *result = g_answer[entry];
    pthread_mutex_unlock(&g_answerMutex);
    return set;
}

FAKE_API int ZKFAKE_BleCalls(const char* entry) {
    const int i = entryIndex(entry);
    if (i < 0) return -1;
    pthread_mutex_lock(&g_answerMutex);
    const int calls = g_calls[i];
    pthread_mutex_unlock(&g_answerMutex);
    return calls;
}

/* Counts the call; 1 with *result set when the test told the answer. */
static int told(int entry, int* result) {
    pthread_mutex_lock(&g_answerMutex);
    ++g_calls[entry];
    const int set = g_answerSet[entry];
    *result = g_answer[entry];
    pthread_mutex_unlock(&g_answerMutex);
    return set;
}

int ZKBLE_Connect(const char* macAddress) {
    int r;
    return told(kConnect, &r) ? r : zkbleConnOpen(macAddress, ZKBLE_KIND_LE, 0);
}

int ZKBLE_ConnectSpp(const char* macAddress, int secure) {
    int r;
    return told(kConnectSpp, &r) ? r : zkbleConnOpen(macAddress, ZKBLE_KIND_SPP, secure);
}

int ZKBLE_Disconnect(int connection) {
    int r;
    return told(kDisconnect, &r) ? r : zkbleConnClose(connection);
}

int ZKBLE_Transmit(int connection, const unsigned char* data, unsigned int length) {
    int r;
    return told(kTransmit, &r) ? r : zkbleConnTransmit(connection, data, length);
}

int ZKBLE_Receive(int connection, unsigned char* buffer, unsigned int size) {
    int r;
    return told(kReceive, &r) ? r : zkbleConnReceive(connection, buffer, size);
}

int ZKBLE_PutParameter(int connection, const char* name, const char* value) {
    return zkbleConnPutParameter(connection, name, value);
}

int ZKBLE_GetParameter(int connection, const char* name, char* value, unsigned int size) {
    return zkbleConnGetParameter(connection, name, value, size);
}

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

int ZKBLE_StartScan(void) {
    int told = 0;
    const int set = toldScan(kStartScan, "start", NULL, &told);
    if (set && told < 0) return told;
    const int started = fakePumpStart(&g_pump) == 0 ? ZKBLE_OK : ZKBLE_ERR_PARAMETER;
    return set && started == ZKBLE_OK ? told : started;
}

int ZKBLE_StopScan(void) {
    int told = 0;
    const int set = toldScan(kStopScan, "stop", NULL, &told);
    fakePumpStop(&g_pump);
    return set ? told : ZKBLE_OK;
}

int ZKBLE_RegisterScanCallback(void* context, ZKBLE_ScanCallback handler) {
    int told = 0;
    const int set = toldScan(kRegister, handler != NULL ? "register" : "unregister", context, &told);
    pthread_mutex_lock(&g_mutex);
    g_context = context;
    g_handler = handler;
    pthread_mutex_unlock(&g_mutex);
    return set ? told : ZKBLE_OK;
}
