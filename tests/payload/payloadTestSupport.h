// What the payload tests share: a logger that records its lines instead
// of writing them, and helpers to fill and read payloads.
#ifndef KELM_PAYLOAD_TEST_SUPPORT_H
#define KELM_PAYLOAD_TEST_SUPPORT_H

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "KelmLogger.h"
#include "Payload.h"

namespace payloadtest {

// An answer that echoes another command byte never reaches the payload layer:
// the communication library drops it and the command ends with its receive
// timeout.
constexpr int kAnswerOfAnotherCommand = -5015;
// The line the payload layer writes for it.
constexpr const char* kAnswerOfAnotherCommandLine = "QUIRN_Transceive returned -5015";

using Bytes = std::vector<unsigned char>;

// Every line the logger would write goes to lines instead.
class RecordingLogger : public KELM::Logger::KelmLogger {
public:
    explicit RecordingLogger(int32_t handle) : KelmLogger(handle) {}

    void writeLogLine(const std::string& line) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // The message part of each line: the text behind the second " :: ".
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const std::string& line : lines()) {
            const size_t first = line.find(" :: ");
            const size_t second = first == std::string::npos ? first : line.find(" :: ", first + 4);
            out.push_back(second == std::string::npos ? "<malformed: " + line + ">" : line.substr(second + 4));
        }
        return out;
    }
    void clearLines() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

inline void fill(ZkPayl& payload, const Bytes& bytes) {
    if (!bytes.empty()) std::memcpy(payload.m_data, bytes.data(), bytes.size());
    payload.m_length = static_cast<uint32_t>(bytes.size());
    payload.m_cursor = payload.m_data + bytes.size();
}

inline Bytes bytesOf(const ZkPayl& payload) {
    return Bytes(payload.m_data, payload.m_data + payload.m_length);
}

inline long cursorIndex(const ZkPayl& payload) { return static_cast<long>(payload.m_cursor - payload.m_data); }

}  // namespace payloadtest

#endif
