// The bounded queue between the threads that receive what a reader sends
// and the application's threads that pop it: what is kept, what is dropped,
// and who owns a record when.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EventQueue.h"
#include "IReaderPrivate.h"

namespace {

// A record that counts the live instances, so that a test sees which
// records the queue has destroyed.
struct Tracked {
    explicit Tracked(int n) : id(n) { ++alive; }
    ~Tracked() { --alive; }
    // With copying allowed, a copy's destructor would lower the count without a matching raise,
    // and alive would no longer tell which records still exist.
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;
    int id;
    static int alive;
};
int Tracked::alive = 0;

using Ptr = std::unique_ptr<const Tracked>;
using Queue = EventQueue<Ptr>;

// Checks ownership around every test: the count starts at zero and must be back there once the
// test body's local queues and pointers are gone.
class EventQueueTest : public ::testing::Test {
protected:
    void SetUp() override { Tracked::alive = 0; }
    void TearDown() override { EXPECT_EQ(0, Tracked::alive); }

    // Needs a maximum above zero, since a queue with maximum 0 leaves the pointer set and the
    // check here would fail. The result is false when the push dropped a record.
    static bool push(Queue& q, int id) {
        Ptr p = std::make_unique<const Tracked>(id);
        const bool kept = q.push(p);
        EXPECT_EQ(nullptr, p) << "the queue takes the record";
        return kept;
    }
    static std::vector<int> drain(Queue& q) {
        std::vector<int> ids;
        // Each successful pop destroys the record p held before, so the id is copied out first;
        // leaving the loop destroys the last one.
        for (Ptr p; q.pop(p);) ids.push_back(p->id);
        return ids;
    }
};

TEST_F(EventQueueTest, StartsEmptyWithMaximum100) {
    Queue q;
    EXPECT_EQ(100u, q.maxItemCount());
    EXPECT_EQ(0u, q.itemCount());
}

// Each row: maximum, number of pushes; the queue keeps the newest and each
// push that had to drop the oldest says so.
TEST_F(EventQueueTest, FullQueueDropsTheOldestForEachNewEntry) {
    struct Case {
        uint32_t maximum;
        int pushes;
        std::vector<bool> results;
        std::vector<int> kept;
    };
    // With maximum 3, pushes 1 to 3 fit, 4 drops 1 and 5 drops 2: three times true, twice false,
    // and 3, 4, 5 remain.
    const Case cases[] = {
        {3, 5, {true, true, true, false, false}, {3, 4, 5}},
        {1, 3, {true, false, false}, {3}},
        {5, 2, {true, true}, {1, 2}},
    };
    for (const Case& c : cases) {
        Queue q;
        q.setMaxItemCount(c.maximum);
        std::vector<bool> results;
        for (int i = 1; i <= c.pushes; ++i) results.push_back(push(q, i));
        EXPECT_EQ(c.results, results) << "maximum " << c.maximum;
        // Counted before the drain, which destroys the remaining records.
        EXPECT_EQ(c.kept.size(), static_cast<size_t>(Tracked::alive)) << "dropped records are destroyed";
        EXPECT_EQ(c.kept, drain(q)) << "maximum " << c.maximum;
    }
}

TEST_F(EventQueueTest, MaximumZeroQueuesNothingAndLeavesTheRecordWithTheCaller) {
    Queue q;
    push(q, 1);
    q.setMaxItemCount(0);
    EXPECT_EQ(0u, q.itemCount());
    EXPECT_EQ(0, Tracked::alive);

    Ptr p = std::make_unique<const Tracked>(7);
    // True does not mean that the record was queued; the caller learns that from the pointer,
    // which is still set.
    EXPECT_TRUE(q.push(p));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(7, p->id);
    EXPECT_EQ(0u, q.itemCount());
}

TEST_F(EventQueueTest, LoweringTheMaximumKeepsTheNewestAndRaisingBringsNothingBack) {
    Queue q;
    q.setMaxItemCount(10);
    for (int i = 1; i <= 10; ++i) push(q, i);
    // Records 1 to 6 are destroyed at once, not at the next push or pop.
    q.setMaxItemCount(4);
    EXPECT_EQ(4u, q.itemCount());
    EXPECT_EQ(4, Tracked::alive);
    q.setMaxItemCount(10);
    EXPECT_EQ(4u, q.itemCount());
    EXPECT_EQ(std::vector<int>({7, 8, 9, 10}), drain(q));
}

TEST_F(EventQueueTest, PopHandsOverTheOldestAndReplacesWhatTheArgumentHeld) {
    Queue q;
    Ptr held = std::make_unique<const Tracked>(99);
    EXPECT_FALSE(q.pop(held));
    ASSERT_NE(nullptr, held) << "an empty queue leaves the argument as it was";
    EXPECT_EQ(99, held->id);

    push(q, 1);
    push(q, 2);
    // Three records live before this pop: 99 in held, 1 and 2 in the queue. Moving 1 into held
    // destroys 99, which leaves two.
    EXPECT_TRUE(q.pop(held));
    EXPECT_EQ(1, held->id);
    EXPECT_EQ(2, Tracked::alive) << "the record held before is destroyed";
    EXPECT_EQ(1u, q.itemCount());
}

TEST_F(EventQueueTest, ClearAndDestructionDestroyEveryRecord) {
    {
        Queue q;
        q.clear();
        // A hundred records just fill the default maximum, so all of them are still queued when
        // clear runs.
        for (int i = 0; i < 100; ++i) push(q, i);
        q.clear();
        EXPECT_EQ(0u, q.itemCount());
        EXPECT_EQ(0, Tracked::alive);
        // These five stay queued, so the end of the scope puts the queue's destructor to the test.
        for (int i = 0; i < 5; ++i) push(q, i);
    }
    EXPECT_EQ(0, Tracked::alive);
}

// Drops as the queue reports them: one report per operation that dropped.
struct DropLog {
    std::vector<uint32_t> counts;
    // The context is the DropLog passed to setDropReport. The tests declare the log before the
    // queue, so it is destroyed after the queue and the pointer stays valid.
    static void report(void* context, const char* queue, uint32_t count) {
        EXPECT_STREQ("test", queue);
        static_cast<DropLog*>(context)->counts.push_back(count);
    }
};

// Ids run from first to first + count - 1, so batch(4, 2) gives 4 and 5.
std::vector<Ptr> batch(int first, int count) {
    std::vector<Ptr> out;
    for (int i = first; i < first + count; ++i) out.push_back(std::make_unique<const Tracked>(i));
    return out;
}

// Held entries (acknowledged to the reader) never leave by a push: a held
// batch that does not fit beside the held entries is refused whole, and
// entries not held make room for it. Each row: maximum, then steps of
// (held?, first id, count, pops before the step); what each step returned,
// what the queue keeps, and the drops reported.
TEST_F(EventQueueTest, HeldEntriesStayAndEveryDropIsReported) {
    struct Step {
        bool held;
        int first, count;
        int popsBefore;
    };
    struct Case {
        const char* what;
        uint32_t maximum;
        std::vector<Step> steps;
        std::vector<bool> taken;  // held steps: accepted; others: nothing dropped
        std::vector<int> kept;
        std::vector<uint32_t> drops;
    };
    // In the row where entries not held make room, 1, 2, 3 fill maximum 3 and the held batch 4, 5
    // needs two places: 1 and 2 go, reported once as 2. In the row on popping, three held plus two
    // exceed 4, but after one pop two plus two fit.
    const Case cases[] = {
        {"held batches until full, then refused", 4, {{true, 1, 2, 0}, {true, 3, 2, 0}, {true, 5, 2, 0}},
         {true, true, false}, {1, 2, 3, 4}, {}},
        {"popping makes room again", 4, {{true, 1, 3, 0}, {true, 4, 2, 0}, {true, 4, 2, 1}},
         {true, false, true}, {2, 3, 4, 5}, {}},
        {"entries not held make room", 3, {{false, 1, 3, 0}, {true, 4, 2, 0}}, {true, true}, {3, 4, 5}, {2}},
        {"a push beside held entries drops itself", 2, {{true, 1, 2, 0}, {false, 3, 1, 0}}, {true, false}, {1, 2},
         {1}},
        {"larger than the maximum: taken whole while nothing is held", 2, {{true, 1, 3, 0}, {true, 4, 1, 0}},
         {true, false}, {1, 2, 3}, {}},
        {"not held: the oldest drop, one report per batch", 3, {{false, 1, 2, 0}, {false, 3, 3, 0}},
         {true, false}, {3, 4, 5}, {2}},
        {"maximum 0 takes nothing held", 0, {{true, 1, 1, 0}}, {false}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DropLog log;
        std::vector<int> popped;
        {
            // The inner scope destroys the queue before the drops are compared, so a report made
            // during destruction would show up as an extra count.
            Queue q;
            q.setDropReport(&DropLog::report, &log, "test");
            q.setMaxItemCount(c.maximum);
            std::vector<bool> taken;
            for (const Step& s : c.steps) {
                for (int i = 0; i < s.popsBefore; ++i) {
                    Ptr p;
                    ASSERT_TRUE(q.pop(p));
                }
                std::vector<Ptr> items = batch(s.first, s.count);
                if (s.held) {
                    const bool ok = q.pushHeld(items);
                    taken.push_back(ok);
                    EXPECT_EQ(ok ? 0u : static_cast<size_t>(s.count), items.size()) << "all or none";
                } else {
                    // For entries not held, a drop is recognised by the log having grown during
                    // the call.
                    const size_t before = log.counts.size();
                    q.pushAll(items);
                    taken.push_back(log.counts.size() == before);
                }
            }
            EXPECT_EQ(c.taken, taken);
            EXPECT_EQ(c.kept.size(), q.itemCount());
            popped = drain(q);
        }
        EXPECT_EQ(c.kept, popped);
        EXPECT_EQ(c.drops, log.counts);
    }
}

TEST_F(EventQueueTest, LoweringTheMaximumDropsHeldEntriesTooAndSaysSo) {
    DropLog log;
    Queue q;
    q.setDropReport(&DropLog::report, &log, "test");
    q.setMaxItemCount(5);
    std::vector<Ptr> items = batch(1, 5);
    ASSERT_TRUE(q.pushHeld(items));
    // Dropping 1, 2 and 3 makes one report of 3 and leaves two held. The next batch of three then
    // fits maximum 5 exactly; a held count still at 5 would have it refused.
    q.setMaxItemCount(2);
    EXPECT_EQ(std::vector<uint32_t>{3}, log.counts);
    EXPECT_EQ(2, Tracked::alive);
    q.setMaxItemCount(5);
    items = batch(6, 3);
    EXPECT_TRUE(q.pushHeld(items)) << "the held count followed the drop";
    EXPECT_EQ(std::vector<int>({4, 5, 6, 7, 8}), drain(q));
}

TEST_F(EventQueueTest, ValuesAreCopiedIn) {
    EventQueue<KELM::Internal::EventInfo> notices;
    KELM::Internal::EventInfo info;
    info.type = 3;
    info.state = 0x84;
    info.command = 0x2B;
    EXPECT_TRUE(notices.push(info));
    EXPECT_EQ(3, info.type) << "the caller keeps its value";
    KELM::Internal::EventInfo out;
    ASSERT_TRUE(notices.pop(out));
    EXPECT_EQ(3, out.type);
    EXPECT_EQ(0x84, out.state);
    EXPECT_EQ(0x2B, out.command);

    EventQueue<std::string> texts;
    std::string line = "record";
    // A string could be moved from, so its unchanged text shows that push copied it.
    texts.push(line);
    EXPECT_EQ("record", line);
    std::string popped;
    ASSERT_TRUE(texts.pop(popped));
    EXPECT_EQ("record", popped);
    EXPECT_FALSE(texts.pop(popped));
    EXPECT_EQ("record", popped);
}

}  // namespace
