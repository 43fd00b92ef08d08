// Queue of the records a reader sends (tag events, buffered data, input and
// diagnostic events): an EventQueue with the same maxima, drops and held
// entries, whose records can be queued as the bytes they were parsed from.
// Records that are not held are pushed as PushAs::Beside: the oldest records
// not held make room for them, but held ones never push them out at once; a
// push for which the held records leave no room is refused whole.
//
// The thread that receives a request parses its records once, to decide the
// answer, and queues the records' bytes once for all of them: one
// allocation and one lock per request. Only the records' own bytes are kept,
// from the first record's start to the last one's end; whatever else the
// request carried is not. Each pop builds its record from those bytes on the
// popping thread, so a record is allocated and (as a rule) freed on the
// application's thread and no record memory moves between threads. The
// bytes go when the last of their records is popped, dropped or cleared.
// Records built elsewhere are queued as they are.
#ifndef KELM_RECORD_QUEUE_H
#define KELM_RECORD_QUEUE_H

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "EventQueue.h"

// How RecordQueue::pushRequest queues the records of a request: together,
// as held (EventQueue::pushHeld), or together with each drop of an older
// record reported on its own (as one push after another would report them).
enum class RecordPush { All, Held, Each };

template <typename T>
class RecordQueue {
public:
    using Record = std::unique_ptr<const T>;
    // Builds the record held in bytes (its own length bytes, context as
    // given to pushRequest) into item; false when they do not parse. Runs on
    // the popping thread.
    using Build = bool (*)(const unsigned char* bytes, uint32_t length, uint32_t context, T& item);

    using DropReport = typename EventQueue<Record>::DropReport;
    void setDropReport(DropReport report, void* context, const char* name) {
        queue_.setDropReport(report, context, name);
    }

    // Built records, taken as PushAs::Beside: false when refused, the
    // records then left with the caller (as they are with a maximum of 0).
    bool push(Record& item) {
        return queue_.pushMade(1, PushAs::Beside, [&item](size_t) { return Entry(std::move(item)); });
    }
    bool pushAll(std::vector<Record>& items) {
        bool made = false;
        const bool result = queue_.pushMade(items.size(), PushAs::Beside, [&items, &made](size_t i) {
            made = true;
            return Entry(std::move(items[i]));
        });
        if (made) items.clear();
        return result;
    }

    // The records of one request, record i starting at bytes + starts[i]
    // and ending before bytes + starts[i + 1] (starts holds one offset more
    // than there are records, rising), queued under one lock as how says;
    // false when refused whole (nothing queued): as held, or beside the
    // held ones. Each record must build from its own bytes alone.
    bool pushRequest(const unsigned char* bytes, const std::vector<uint32_t>& starts, uint32_t context, Build build,
                     RecordPush how) {
        if (starts.size() < 2) return true;  // no record: nothing to queue or drop
        const uint32_t count = static_cast<uint32_t>(starts.size() - 1);
        Request* request = Request::create(bytes, starts, context, build, count + 1);
        uint32_t made = 0;
        bool result = false;
        try {
            result = queue_.pushMade(
                count, how == RecordPush::Held ? PushAs::Held : PushAs::Beside,
                [request, &made](size_t i) {
                    ++made;
                    return Entry(request, static_cast<uint32_t>(i));
                },
                how == RecordPush::Each);
        } catch (...) {
            request->release(count - made + 1);
            throw;
        }
        // The pusher's own reference and those of records not queued.
        request->release(count - made + 1);
        return result;
    }

    // Moves the oldest record into item (destroying what item held), built
    // now when it was queued as bytes; false (item untouched) when empty.
    bool pop(Record& item) {
        for (;;) {
            Entry entry;
            if (!queue_.pop(entry)) return false;
            Record record = entry.take();
            // Bytes that parsed once parse again; should they not, the entry
            // is given up rather than handed out empty.
            if (!record) continue;
            item = std::move(record);
            return true;
        }
    }

    void clear() { queue_.clear(); }
    void setMaxItemCount(uint32_t maximum) { queue_.setMaxItemCount(maximum); }
    uint32_t maxItemCount() const { return queue_.maxItemCount(); }
    bool hasRoomBesideHeld(size_t count) const { return queue_.hasRoomBesideHeld(count); }
    uint32_t itemCount() const { return queue_.itemCount(); }

private:
    // One allocation: this header, the record starts, then the records'
    // bytes.
    class Request {
    public:
        static Request* create(const unsigned char* bytes, const std::vector<uint32_t>& starts, uint32_t context,
                               Build build, uint32_t references) {
            const uint32_t first = starts.front();
            const uint32_t length = starts.back() - first;
            const uint32_t count = static_cast<uint32_t>(starts.size() - 1);
            void* memory = ::operator new(sizeof(Request) + sizeof(uint32_t) * (count + 1) + length);
            Request* request = new (memory) Request(count, context, build, references);
            uint32_t* own = request->starts();
            for (size_t i = 0; i <= count; ++i) own[i] = starts[i] - first;
            if (length != 0) std::memcpy(request->bytes(), bytes + first, length);
            return request;
        }

        void release(uint32_t count) {
            if (count != 0 && references_.fetch_sub(count, std::memory_order_acq_rel) == count) {
                this->~Request();
                ::operator delete(this);
            }
        }

        Record build(uint32_t index) const {
            const uint32_t* at = starts();
            const unsigned char* begin = bytes() + at[index];
            auto item = std::make_unique<T>();
            if (build_(begin, at[index + 1] - at[index], context_, *item)) return Record(std::move(item));
            return Record();
        }

    private:
        Request(uint32_t count, uint32_t context, Build build, uint32_t references)
            : references_(references), count_(count), context_(context), build_(build) {}
        uint32_t* starts() { return reinterpret_cast<uint32_t*>(this + 1); }
        const uint32_t* starts() const { return reinterpret_cast<const uint32_t*>(this + 1); }
        unsigned char* bytes() { return reinterpret_cast<unsigned char*>(starts() + count_ + 1); }
        const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(starts() + count_ + 1); }

        std::atomic<uint32_t> references_;
        const uint32_t count_;
        const uint32_t context_;
        const Build build_;
    };

    // A built record, or record index of a request (holding one reference).
    class Entry {
    public:
        Entry() = default;
        explicit Entry(Record built) noexcept : built_(std::move(built)) {}
        Entry(Request* request, uint32_t index) noexcept : request_(request), index_(index) {}
        Entry(Entry&& other) noexcept
            : built_(std::move(other.built_)), request_(std::exchange(other.request_, nullptr)), index_(other.index_) {}
        Entry& operator=(Entry&& other) noexcept {
            if (this != &other) {
                release();
                built_ = std::move(other.built_);
                request_ = std::exchange(other.request_, nullptr);
                index_ = other.index_;
            }
            return *this;
        }
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry() { release(); }

        Record take() {
            if (request_ == nullptr) return std::move(built_);
            Record record = request_->build(index_);
            release();
            return record;
        }
        Record takeBuilt() { return std::move(built_); }

    private:
        void release() {
            if (request_ != nullptr) std::exchange(request_, nullptr)->release(1);
        }

        Record built_;
        Request* request_ = nullptr;
        uint32_t index_ = 0;
    };

    EventQueue<Entry> queue_;
};

#endif
