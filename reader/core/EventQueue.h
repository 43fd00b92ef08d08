// Bounded first-in first-out queue through which everything a reader sends
// on its own reaches the application. A push beyond the maximum drops the
// oldest entries; a maximum of 0 queues nothing. Entries pushed as held
// (data the reader was told it may delete) are never dropped by a push: a
// held push that does not fit is refused whole instead, and so is a push
// made with PushAs::Beside for whose entries held ones leave no room. Every
// operation holds the queue's own mutex and takes no other lock; drops are
// reported once per operation, after the mutex is released.
#ifndef KELM_EVENT_QUEUE_H
#define KELM_EVENT_QUEUE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

// How EventQueue::pushMade takes its entries.
enum class PushAs {
    // As pushAll: the oldest entries not held make room, and when held
    // entries fill the queue the new entries are dropped themselves.
    Plain,
    // As pushHeld.
    Held,
    // As pushAll, except that the new entries are never the ones that held
    // entries push out: when held entries leave no room for all of them,
    // none is taken (refused whole, as pushHeld refuses).
    Beside,
};

template <typename T>
class EventQueue {
public:
    // Told how many entries an operation dropped, with the queue's name.
    using DropReport = void (*)(void* context, const char* queue, uint32_t count);

    EventQueue() = default;
    ~EventQueue() { clear(); }
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Where drops are reported; a null report reports nothing.
    void setDropReport(DropReport report, void* context, const char* name) {
        std::lock_guard<std::mutex> lock(mutex_);
        report_ = report;
        context_ = context;
        name_ = name;
    }

    // Takes item (an owning pointer is left empty, a value is copied). False
    // when an entry had to be dropped: the oldest one not held, which is
    // the new one itself when every other entry is held. With a maximum of 0
    // nothing is queued and an owning pointer stays with the caller.
    bool push(T& item) {
        std::unique_lock<std::mutex> lock(mutex_);
        Dropped dropped(*this);
        if (maximum_.load(std::memory_order_relaxed) == 0) return true;
        items_.push_back(Entry{take(item), false});
        trimUnheld(dropped);
        lock.unlock();
        return dropped.report();
    }

    // Takes every item of items in order under one lock, as push does.
    void pushAll(std::vector<T>& items) {
        std::unique_lock<std::mutex> lock(mutex_);
        Dropped dropped(*this);
        if (maximum_.load(std::memory_order_relaxed) == 0) return;
        for (T& item : items) items_.push_back(Entry{take(item), false});
        trimUnheld(dropped);
        items.clear();
        lock.unlock();
        dropped.report();
    }

    // Takes every item of items as held, or none (items untouched, false):
    // none with a maximum of 0, and none when the held entries and items
    // together exceed the maximum. Items larger than the maximum on their
    // own are taken whole while nothing else is held, so that they can still
    // reach the application. Entries not held make room as push drops them.
    bool pushHeld(std::vector<T>& items) {
        std::unique_lock<std::mutex> lock(mutex_);
        Dropped dropped(*this);
        const uint32_t maximum = maximum_.load(std::memory_order_relaxed);
        if (maximum == 0) return false;
        if (held_ != 0 && held_ + items.size() > maximum) return false;
        for (T& item : items) items_.push_back(Entry{take(item), true});
        held_ += items.size();
        trimUnheld(dropped);
        items.clear();
        lock.unlock();
        dropped.report();
        return true;
    }

    // Appends make(0) .. make(count - 1) under one lock, taken as `as` says
    // (refused: nothing made, false), except that with a maximum of 0
    // nothing is made and the result is true: the application keeps none of
    // these, so there is nothing to refuse. make runs under the mutex and
    // must not throw. The result is push's (true when nothing was dropped)
    // for PushAs::Plain; for Held and Beside it is false only when refused.
    // With reportEach every entry dropped is reported as a drop of its own,
    // as count pushes one after another would report them.
    template <typename Make>
    bool pushMade(size_t count, PushAs as, Make&& make, bool reportEach = false) {
        std::unique_lock<std::mutex> lock(mutex_);
        Dropped dropped(*this);
        const uint32_t maximum = maximum_.load(std::memory_order_relaxed);
        if (maximum == 0) return true;
        if (as != PushAs::Plain && held_ != 0 && held_ + count > maximum) return false;
        const bool held = as == PushAs::Held;
        for (size_t i = 0; i < count; ++i) {
            items_.push_back(Entry{make(i), held});
            if (held) ++held_;
        }
        trimUnheld(dropped);
        lock.unlock();
        const bool none = reportEach ? dropped.reportEach() : dropped.report();
        return as != PushAs::Plain || none;
    }

    // Moves the oldest entry into item; false (item untouched) when empty.
    bool pop(T& item) {
        T oldest;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (items_.empty()) return false;
            if (items_.front().held) --held_;
            oldest = std::move(items_.front().item);
            items_.pop_front();
        }
        item = std::move(oldest);
        return true;
    }

    void clear() {
        std::deque<Entry> dropped;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            dropped.swap(items_);
            held_ = 0;
        }
    }

    // Stores the maximum and drops the oldest entries beyond it, held ones
    // too: the application asked for fewer.
    void setMaxItemCount(uint32_t maximum) {
        std::unique_lock<std::mutex> lock(mutex_);
        Dropped dropped(*this);
        maximum_.store(maximum, std::memory_order_relaxed);
        while (items_.size() > maximum) {
            if (items_.front().held) --held_;
            dropped.take(items_, items_.begin());
        }
        lock.unlock();
        dropped.report();
    }

    uint32_t maxItemCount() const { return maximum_.load(std::memory_order_relaxed); }

    // Whether count more entries fit beside the held ones, so that pushing
    // them drops none of them (older entries not held make room): true with
    // a maximum of 0, which keeps none.
    bool hasRoomBesideHeld(size_t count) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint32_t maximum = maximum_.load(std::memory_order_relaxed);
        return maximum == 0 || count == 0 || (held_ <= maximum && count <= maximum - held_);
    }

    uint32_t itemCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<uint32_t>(items_.size());
    }

private:
    struct Entry {
        T item;
        bool held;
    };

    // Entries taken out under the mutex, with where to report them; they
    // are destroyed, and reported, after the mutex is released.
    class Dropped {
    public:
        explicit Dropped(const EventQueue& queue)
            : report_(queue.report_), context_(queue.context_), name_(queue.name_) {}
        void take(std::deque<Entry>& from, typename std::deque<Entry>::iterator at) {
            items_.push_back(std::move(at->item));
            from.erase(at);
        }
        // True when nothing was dropped.
        bool report() const {
            if (items_.empty()) return true;
            if (report_ != nullptr) report_(context_, name_, static_cast<uint32_t>(items_.size()));
            return false;
        }
        bool reportEach() const {
            if (report_ != nullptr)
                for (size_t i = 0; i < items_.size(); ++i) report_(context_, name_, 1);
            return items_.empty();
        }

    private:
        std::vector<T> items_;
        DropReport report_;
        void* context_;
        const char* name_;
    };

    // Caller holds the mutex. Drops the oldest entries not held while the
    // queue is beyond its maximum; held entries stay even beyond it.
    void trimUnheld(Dropped& dropped) {
        const uint32_t maximum = maximum_.load(std::memory_order_relaxed);
        size_t at = 0;  // entries before it are held
        while (items_.size() > maximum) {
            while (at < items_.size() && items_[at].held) ++at;
            if (at == items_.size()) break;
            dropped.take(items_, items_.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }

    // Values are copied, owning pointers (move-only) taken over.
    static T take(T& item) {
        if constexpr (std::is_copy_constructible<T>::value)
            return item;
        else
            return std::move(item);
    }

    mutable std::mutex mutex_;
    std::deque<Entry> items_;
    size_t held_ = 0;  // entries of items_ pushed as held
    std::atomic<uint32_t> maximum_{100};
    DropReport report_ = nullptr;
    void* context_ = nullptr;
    const char* name_ = "";
};

#endif
