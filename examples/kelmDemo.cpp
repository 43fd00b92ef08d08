// Demonstration session: a simulated reader on loopback, reached through the
// libquirn function interface in one-port and in two-port mode. It exchanges
// a reader-information command, receives a request the reader sends of its
// own accord, and prints the frame log on the console.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "quirn.h"
#include "simReader.h"

namespace {

std::mutex g_mutex;
std::condition_variable g_changed;
int g_requests = 0;
bool g_readerConnected = false;

int32_t onReaderRequest(int32_t handle, void*, const unsigned char* request, uint32_t length,
                        const unsigned char** answer, uint32_t* answerLength) {
    static unsigned char ack[2];
    std::printf("reader %d sent a request: command 0x%02X, %u bytes\n", handle, request[0], length);
    ack[0] = request[0];
    ack[1] = 0x00;
    *answer = ack;  // static: stays valid after the return
    *answerLength = 2;
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_requests;
    g_changed.notify_all();
    return 0;
}

void onConnected(int32_t handle, void*, const char* peer) {
    std::printf("reader %d connected from %s\n", handle, peer);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_readerConnected = true;
    g_changed.notify_all();
}

void onDisconnected(int32_t handle, void*) { std::printf("reader %d disconnected\n", handle); }

template <typename P>
bool waitFor(P pred) {
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_changed.wait_for(lock, std::chrono::seconds(5), pred);
}

// Reader information: [0x66][status 0][mode 0][info bytes].
std::optional<sim::Bytes> readerInfo(const sim::Request& request) {
    return sim::SimReader::ok(request.command(), {0x00, 0x03, 0x12, 0x34});
}

bool readReaderInfo(int32_t handle) {
    const unsigned char request[] = {0x66, 0x00};
    unsigned char answer[32760];
    uint32_t length = sizeof(answer);
    const int32_t r = QUIRN_Transceive(handle, request, sizeof(request), answer, &length);
    if (r != 0) {
        std::printf("transceive failed: %s\n", QUIRN_GetLastErrorText(handle));
        return false;
    }
    std::printf("reader information: %u bytes, status 0x%02X\n", length, answer[1]);
    return true;
}

int onePortSession() {
    std::printf("--- one-port session\n");
    sim::SimReader reader(sim::Mode::OnePort);
    const int port = reader.listenTcp();
    reader.onCommand(0x66, readerInfo);
    const int32_t h = QUIRN_Create(2, nullptr);
    QUIRN_SetReaderRequestCallback(h, nullptr, &onReaderRequest);
    const std::string connector = "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(port);
    if (QUIRN_ConnectByHost(h, connector.c_str()) != 0) {
        std::printf("connect failed: %s\n", QUIRN_GetLastErrorText(h));
        return 1;
    }
    std::printf("state: %s\n", QUIRN_GetConnectionState(h));
    const bool ok = readReaderInfo(h);
    reader.sendRequest({0x22, 0x00, 0x01, 0x02});
    waitFor([] { return g_requests >= 1; });
    reader.waitAnswers(1, 2000);
    QUIRN_Delete(h);
    return ok ? 0 : 1;
}

int twoPortSession() {
    std::printf("--- two-port session\n");
    sim::SimReader reader(sim::Mode::TwoPort);
    const int port = reader.listenTcp();
    reader.onCommand(0x66, readerInfo);
    const int32_t h = QUIRN_Create(1, nullptr);
    QUIRN_SetReaderRequestCallback(h, nullptr, &onReaderRequest);
    QUIRN_SetReaderConnectedCallbacks(h, nullptr, &onConnected, &onDisconnected);
    const std::string connector = "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(port);
    if (QUIRN_ConnectByHost(h, connector.c_str()) != 0) {
        std::printf("connect failed: %s\n", QUIRN_GetLastErrorText(h));
        return 1;
    }
    const bool ok = readReaderInfo(h);
    // The reader opens its own channel to the host's listener.
    sim::SimReader probe(sim::Mode::TwoPort);
    const int listenPort = probe.listenTcp();
    probe.stop();
    const std::string listener = "TCP:IpAddress=127.0.0.1:Port=" + std::to_string(listenPort);
    if (QUIRN_StartListener(h, listener.c_str()) != 0 || !reader.connectTcp("127.0.0.1", listenPort)) {
        std::printf("listener failed: %s\n", QUIRN_GetLastErrorText(h));
        QUIRN_Delete(h);
        return 1;
    }
    waitFor([] { return g_readerConnected; });
    std::printf("state: %s\n", QUIRN_GetConnectionState(h));
    reader.sendRequest({0x22, 0x00, 0x03});
    waitFor([] { return g_requests >= 2; });
    reader.waitAnswers(1, 2000);
    QUIRN_Delete(h);
    return ok ? 0 : 1;
}

}  // namespace

int main() {
    // Before anything is logged: frames and reader events to the console.
    QUIRN_SetLoggingParameter("[OUTPUTTER]\nlogconsole=on\nlogreltime=on\n[QUIRN]\nlogprotocol=on\n");
    std::printf("libquirn %s\n", QUIRN_GetVersion());
    const int one = onePortSession();
    const int two = twoPortSession();
    return one != 0 || two != 0 ? 1 : 0;
}
