// The library's log lines, as the wire tests of connects and listeners read
// them: every line comes through the process-wide line callback, set in
// main() before the first logger exists. A gate can hold the thread that
// logs one chosen line until another thread logs a second chosen line, so
// that a test can stop a reader exactly between two steps of another thread.
#ifndef KELM_TEST_WIRE_LOG_H
#define KELM_TEST_WIRE_LOG_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wirelog {

// What main() presets: reader and TCP lines, nothing on the console.
constexpr const char* kConfiguration = "[OUTPUTTER]\nlogconsole=off\n[QUIRN]\nlogreader=on\nlogtcp=on\nlogerror=on\n";

class LogCapture {
public:
    // A held thread goes on after this long at the latest, so that a gate
    // that is never released cannot hang a test.
    static constexpr int kHoldMaxMs = 5000;

    static LogCapture& instance() {
        static LogCapture capture;
        return capture;
    }

    static void callback(void*, const char* line) { instance().add(line != nullptr ? line : ""); }

    // The messages (the text behind the header) of the lines of one reader
    // handle, in the order they were logged.
    std::vector<std::string> messages(int32_t handle) {
        const std::string tag = " RH=" + std::to_string(handle) + " ";
        std::vector<std::string> out;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& line : m_lines) {
            const size_t first = line.find(" :: ");
            if (first == std::string::npos) continue;
            const size_t second = line.find(" :: ", first + 4);
            if (second == std::string::npos) continue;
            const std::string header = line.substr(first + 4, second - first - 4) + " ";
            if (header.find(tag) == std::string::npos) continue;
            out.push_back(line.substr(second + 4));
        }
        return out;
    }

    // The next line that contains holdAt holds its thread until a line that
    // contains releaseAt has been logged, and pauseMs longer, so that the
    // releasing thread runs ahead.
    void arm(const std::string& holdAt, const std::string& releaseAt, int pauseMs) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holdAt = holdAt;
        m_releaseAt = releaseAt;
        m_pauseMs = pauseMs;
        m_held = false;
        m_released = false;
    }
    // Until a thread is held; false after ms.
    bool waitHeld(int ms) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_held; });
    }
    // Lets a held thread go and holds no other.
    void disarm() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_holdAt.clear();
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    void add(const std::string& line) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
        if (!m_releaseAt.empty() && line.find(m_releaseAt) != std::string::npos) {
            m_released = true;
            m_releaseAt.clear();
            m_changed.notify_all();
        }
        if (m_holdAt.empty() || line.find(m_holdAt) == std::string::npos) return;
        m_holdAt.clear();
        m_held = true;
        m_changed.notify_all();
        const bool released =
            m_changed.wait_for(lock, std::chrono::milliseconds(kHoldMaxMs), [this] { return m_released; });
        const int pause = m_pauseMs;
        lock.unlock();
        if (released && pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    std::string m_holdAt;
    std::string m_releaseAt;
    int m_pauseMs = 0;
    bool m_held = false;
    bool m_released = false;
};

}  // namespace wirelog

#endif
