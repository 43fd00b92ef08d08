// The application's side of a reader object of the communication library, as
// tests through the exported functions use it: its callbacks record what
// arrives, a reader request is answered with its command byte, 0 and a count.
#ifndef QUIRN_APP_EVENTS_H
#define QUIRN_APP_EVENTS_H

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "quirn.h"
#include "simTypes.h"

namespace apptest {

struct AppEvents {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<sim::Bytes> requests;
    std::vector<std::string> peers;
    std::vector<std::string> states;  // the connection state at each connected callback
    int disconnected = 0;
    int32_t handle = 0;
    unsigned char answer[3] = {0, 0, 0};

    static int32_t onRequest(int32_t, void* ctx, const unsigned char* req, uint32_t len, const unsigned char** out,
                             uint32_t* outLen) {
        auto* self = static_cast<AppEvents*>(ctx);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->requests.emplace_back(req, req + len);
        self->answer[0] = req[0];
        self->answer[1] = 0x00;
        self->answer[2] = static_cast<unsigned char>(self->requests.size());
        *out = self->answer;
        *outLen = 3;
        self->changed.notify_all();
        return 0;
    }
    static void onConnected(int32_t handle, void* ctx, const char* peer) {
        auto* self = static_cast<AppEvents*>(ctx);
        const std::string state = QUIRN_GetConnectionState(handle);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->peers.push_back(peer);
        self->states.push_back(state);
        self->changed.notify_all();
    }
    static void onDisconnected(int32_t, void* ctx) {
        auto* self = static_cast<AppEvents*>(ctx);
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->disconnected;
        self->changed.notify_all();
    }
    void install(int32_t h) {
        handle = h;
        ASSERT_EQ(0, QUIRN_SetReaderRequestCallback(h, this, &AppEvents::onRequest));
        ASSERT_EQ(0, QUIRN_SetReaderConnectedCallbacks(h, this, &AppEvents::onConnected, &AppEvents::onDisconnected));
    }
    template <typename P>
    bool waitFor(P pred, int ms = 5000) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return pred(); });
    }
};

// QUIRN_Transceive with room for the largest answer; the answer is empty on failure.
inline int32_t transceive(int32_t h, const sim::Bytes& request, sim::Bytes& answer) {
    answer.assign(32760, 0);
    uint32_t length = 32760;
    const int32_t r =
        QUIRN_Transceive(h, request.data(), static_cast<uint32_t>(request.size()), answer.data(), &length);
    answer.resize(r == 0 ? length : 0);
    return r;
}

}  // namespace apptest

#endif
