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
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;
    int id;
    static int alive;
};
int Tracked::alive = 0;

using Ptr = std::unique_ptr<const Tracked>;
using Queue = EventQueue<Ptr>;

class EventQueueTest : public ::testing::Test {
protected:
    void SetUp() override { Tracked::alive = 0; }
    void TearDown() override { EXPECT_EQ(0, Tracked::alive); }

    static bool push(Queue& q, int id) {
        Ptr p = std::make_unique<const Tracked>(id);
        const bool kept = q.push(p);
        EXPECT_EQ(nullptr, p) << "the queue takes the record";
        return kept;
    }
    static std::vector<int> drain(Queue& q) {
        std::vector<int> ids;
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
    EXPECT_TRUE(q.push(p));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(7, p->id);
    EXPECT_EQ(0u, q.itemCount());
}

TEST_F(EventQueueTest, LoweringTheMaximumKeepsTheNewestAndRaisingBringsNothingBack) {
    Queue q;
    q.setMaxItemCount(10);
    for (int i = 1; i <= 10; ++i) push(q, i);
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
    EXPECT_TRUE(q.pop(held));
    EXPECT_EQ(1, held->id);
    EXPECT_EQ(2, Tracked::alive) << "the record held before is destroyed";
    EXPECT_EQ(1u, q.itemCount());
}

TEST_F(EventQueueTest, ClearAndDestructionDestroyEveryRecord) {
    {
        Queue q;
        q.clear();
        for (int i = 0; i < 100; ++i) push(q, i);
        q.clear();
        EXPECT_EQ(0u, q.itemCount());
        EXPECT_EQ(0, Tracked::alive);
        for (int i = 0; i < 5; ++i) push(q, i);
    }
    EXPECT_EQ(0, Tracked::alive);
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
    texts.push(line);
    EXPECT_EQ("record", line);
    std::string popped;
    ASSERT_TRUE(texts.pop(popped));
    EXPECT_EQ("record", popped);
    EXPECT_FALSE(texts.pop(popped));
    EXPECT_EQ("record", popped);
}

}  // namespace
