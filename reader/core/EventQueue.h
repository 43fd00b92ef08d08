// Bounded first-in first-out queue through which everything a reader sends
// on its own reaches the application. A push beyond the maximum drops the
// oldest entries; a maximum of 0 queues nothing. Every operation holds the
// queue's own mutex and takes no other lock.
#ifndef KELM_EVENT_QUEUE_H
#define KELM_EVENT_QUEUE_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <type_traits>
#include <utility>

template <typename T>
class EventQueue {
public:
    EventQueue() = default;
    ~EventQueue() { clear(); }
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Takes item (an owning pointer is left empty, a value is copied). False
    // when older entries had to be dropped. With a maximum of 0 nothing is
    // queued and an owning pointer stays with the caller.
    bool push(T& item) {
        // The queue never holds more than its maximum before a push, so at
        // most the one oldest entry drops; it is destroyed after the mutex
        // is released.
        T dropped{};
        bool full = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const uint32_t maximum = maximum_.load(std::memory_order_relaxed);
            if (maximum == 0) return true;
            items_.push_back(take(item));
            if (items_.size() > maximum) {
                dropped = std::move(items_.front());
                items_.pop_front();
                full = true;
            }
        }
        return !full;
    }

    // Moves the oldest entry into item; false (item untouched) when empty.
    bool pop(T& item) {
        T oldest;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (items_.empty()) return false;
            oldest = std::move(items_.front());
            items_.pop_front();
        }
        item = std::move(oldest);
        return true;
    }

    void clear() {
        std::deque<T> dropped;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            dropped.swap(items_);
        }
    }

    // Stores the maximum and drops the oldest entries beyond it.
    void setMaxItemCount(uint32_t maximum) {
        std::deque<T> dropped;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            maximum_.store(maximum, std::memory_order_relaxed);
            while (items_.size() > maximum) {
                dropped.push_back(std::move(items_.front()));
                items_.pop_front();
            }
        }
    }

    uint32_t maxItemCount() const { return maximum_.load(std::memory_order_relaxed); }

    uint32_t itemCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<uint32_t>(items_.size());
    }

private:
    // Values are copied, owning pointers (move-only) taken over.
    static T take(T& item) {
        if constexpr (std::is_copy_constructible<T>::value)
            return item;
        else
            return std::move(item);
    }

    mutable std::mutex mutex_;
    std::deque<T> items_;
    std::atomic<uint32_t> maximum_{100};
};

#endif
