// The delivery thread of the messages: order, stop, drop and the calls that
// may come at any moment from other threads or from inside the listener.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "FwUpdateMessenger.h"
#include "joiningThread.h"

namespace KELM {
namespace Internal {

// Lets a test wait, without sleeping, for what another thread's call has
// done inside the messenger.
class FwUpdateMessengerProbe {
public:
    // Until a stop or a destructor waits for the delivery thread.
    static bool waitForStop(FwUpdateMessenger& messenger) {
        // True only while the stop is under way. A test must therefore keep a listener call from
        // returning until it has seen this, or the state could pass unnoticed.
        return waitUntil(messenger, [](const auto& s) { return s.stopping; });
    }
    // Until a start waits for a thread that was stopped inside a call.
    static bool waitForRestart(FwUpdateMessenger& messenger) {
        // Lets a listener call that has stopped its own thread know that a start on another thread
        // is now blocked behind it.
        return waitUntil(messenger, [](const auto& s) { return s.restarting; });
    }
    // Until the listener of the deliveries is the given one.
    static bool waitForListener(FwUpdateMessenger& messenger, IFwUpdateListener* listener) {
        return waitUntil(messenger, [listener](const auto& s) { return s.listener == listener; });
    }

private:
    template <class Pred>
    static bool waitUntil(FwUpdateMessenger& messenger, Pred pred) {
        // Reads the messenger's internal state under its own mutex and sleeps on its own condition
        // variable, so a change is seen as soon as the messenger notifies it. A state already
        // reached returns at once; after 60 seconds the result is false. The messenger must exist
        // when this is called.
        FwUpdateMessenger::Shared& s = *messenger.shared;
        std::unique_lock<std::mutex> lock(s.mutex);
        return s.changed.wait_for(lock, std::chrono::seconds(60), [&s, &pred] { return pred(s); });
    }
};

}  // namespace Internal
}  // namespace KELM

namespace {

using KELM::FwUpdateMessage;
using KELM::IFwUpdateListener;
using KELM::Internal::FwUpdateMessenger;
using KELM::Internal::FwUpdateMessengerProbe;
using testsupport::JoiningThread;
using testsupport::Release;

// Upper limit of the journal's waits. A lost message or a deadlock then shows as a failed
// assertion instead of a wait without end; a passing run does not come near it.
constexpr auto kBound = std::chrono::seconds(60);

// The number goes into `current`, which is how the tests recognise a message, both in the journal
// and for holdAt.
FwUpdateMessage numbered(int n, int total = 0) { return FwUpdateMessenger::packetProgress(n, total); }

// What the listeners of one test received, in order, and whether two calls
// ever ran at once. The call of one chosen message can be held until the
// test releases it.
struct Journal {
    // Guards the fields below, which the delivery thread writes and the test thread reads. Tests
    // set holdAt without it, but only before the first start.
    std::mutex mutex;
    std::condition_variable changed;
    struct Entry {
        char who;
        FwUpdateMessage message;
    };
    std::vector<Entry> entries;
    // Calls now running, counted from the record to the return, a held wait and `inside` included.
    // A value above 1 sets `overlapped`, which is not cleared again.
    int active = 0;
    bool overlapped = false;
    size_t ended = 0;  // calls that have returned
    // The tests number from 1, so -1 holds no call.
    int holdAt = -1;   // the `current` of the message whose call waits
    bool held = false;
    // Stays true once set: a release that comes before the chosen call means that call does not
    // wait at all. Releasing twice does no harm, so the test, the guards of its threads and ~Rig
    // may each do it.
    bool released = false;
    bool marked = false;  // set by a listener call for the test to wait on

    // The predicate runs with the mutex held and must not call the journal's locking methods. The
    // result is false when the limit passes first, so callers assert it.
    template <class Pred>
    bool waitFor(Pred pred) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kBound, pred);
    }
    bool waitHeld() {
        return waitFor([this] { return held; });
    }
    // Waits for at least n returned calls, counted over both listeners. Entries are recorded when
    // a call begins, so only this count proves that calls are over.
    bool waitEnded(size_t n) {
        return waitFor([this, n] { return ended >= n; });
    }
    void setMark() {
        std::lock_guard<std::mutex> lock(mutex);
        marked = true;
        changed.notify_all();
    }
    bool waitMark() {
        return waitFor([this] { return marked; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    // The numbers one listener received, in delivery order. It locks the mutex itself and cannot
    // be called with it held.
    std::vector<int> of(char who) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int> numbers;
        for (const Entry& e : entries)
            if (e.who == who) numbers.push_back(e.message.current);
        return numbers;
    }
    size_t endedNow() {
        std::lock_guard<std::mutex> lock(mutex);
        return ended;
    }
};

class Listener : public IFwUpdateListener {
public:
    Listener(Journal& journal, char name) : journal(journal), name(name) {}
    // Runs inside each call, after the message is recorded (and released).
    std::function<void(const FwUpdateMessage&)> inside;

    // Records the message first, then holds if it is the chosen one, then runs `inside`, and
    // counts the call as ended last. A test that sees `ended` rise therefore knows that the
    // effects of `inside` are complete.
    void onNewFwUpdMessage(const FwUpdateMessage& message) override {
        std::unique_lock<std::mutex> lock(journal.mutex);
        journal.entries.push_back({name, message});
        if (++journal.active > 1) journal.overlapped = true;
        if (message.current == journal.holdAt) {
            journal.held = true;
            journal.changed.notify_all();
            // The wait gives up the mutex, so the test can read the journal while the call is
            // held; `active` keeps counting it.
            journal.changed.wait(lock, [this] { return journal.released; });
        }
        // `inside` may call setMark, which locks this mutex, or block until another thread acts.
        // Holding it here would deadlock, and would also hide a second call running at the same
        // time.
        lock.unlock();
        if (inside) inside(message);
        // From here on only the journal is touched: `inside` may have destroyed the messenger.
        lock.lock();
        --journal.active;
        ++journal.ended;
        // Notified with the mutex still held, so a waiting test cannot go on, and perhaps destroy
        // the journal, before notify_all has returned.
        journal.changed.notify_all();
    }

private:
    Journal& journal;
    const char name;
};

// A messenger with two listeners. The messenger is held by a plain pointer,
// since some cases destroy it inside a listener call.
struct Rig {
    // Declared before the listeners, which keep a reference to it, and so destroyed after them.
    Journal journal;
    Listener a{journal, 'A'};
    Listener b{journal, 'B'};
    // A case that destroys the messenger itself must set this to null, or ~Rig would delete it a
    // second time. Deleting null does nothing.
    FwUpdateMessenger* messenger = new FwUpdateMessenger;

    // Both ends are included: push(1, 5) posts five messages.
    void push(int first, int last) {
        for (int n = first; n <= last; ++n) messenger->pushMessage(numbered(n));
    }
    // On every way out: a held call is let go before the delivery thread is joined.
    ~Rig() {
        journal.release();
        delete messenger;
    }
};

using Ints = std::vector<int>;

TEST(FwMessenger, OrderOfEachOfThreeProducersIsKept) {
    Rig rig;
    // Started before the producers, so that posting and delivering run against each other.
    ASSERT_EQ(0, rig.messenger->start(&rig.a));
    constexpr int kEach = 3000;
    {
        // Declared before the threads that use it, so it outlives them.
        testsupport::StartGate gate(3);
        std::vector<JoiningThread> producers;
        for (int t = 1; t <= 3; ++t)
            producers.emplace_back([&rig, &gate, t] {
                gate.arriveAndWait();
                for (int n = 1; n <= kEach; ++n)
                    rig.messenger->pushMessage(FwUpdateMessenger::controllerProgress(std::to_string(t), n, kEach));
            });
    }
    // The producers must have finished by now, since a message posted while a stop is under way is
    // dropped and the count below would fall short.
    rig.messenger->stop();  // delivers everything queued before it returns
    // Declared after rig and so released before ~Rig, which locks the same mutex.
    std::lock_guard<std::mutex> lock(rig.journal.mutex);
    ASSERT_EQ(3u * kEach, rig.journal.entries.size());
    // Indexed by the producer's number, 1 to 3; element 0 is not used. How the three mix is left
    // open, but each one's numbers must rise by one from 1, so a lost, doubled or swapped message
    // fails at once.
    int last[4] = {0, 0, 0, 0};
    for (const Journal::Entry& e : rig.journal.entries) {
        const int t = std::stoi(e.message.text);
        ASSERT_EQ(last[t] + 1, e.message.current) << "producer " << t;
        last[t] = e.message.current;
    }
    EXPECT_FALSE(rig.journal.overlapped);
}

// A listener that only returns once everything is posted: posting never
// waits for it, and the queue takes all 10,000 messages, delivered in order.
TEST(FwMessenger, TenThousandMessagesIntoASlowListener) {
    Rig rig;
    constexpr int kCount = 10000;
    rig.journal.holdAt = 1;
    ASSERT_EQ(0, rig.messenger->start(&rig.a));
    rig.push(1, kCount);
    ASSERT_TRUE(rig.journal.waitHeld());
    // Message 1 has left the queue before its call runs, so 9999 of the 10000 remain.
    EXPECT_EQ(static_cast<size_t>(kCount - 1), rig.messenger->messageCount());
    rig.journal.release();
    // Waits for the deliveries before stop is called, so it is the running thread, not the
    // draining done by stop, that empties the queue.
    ASSERT_TRUE(rig.journal.waitEnded(kCount));
    Ints expected;
    for (int n = 1; n <= kCount; ++n) expected.push_back(n);
    EXPECT_EQ(expected, rig.journal.of('A'));
    EXPECT_EQ(0u, rig.messenger->messageCount());
    rig.messenger->stop();
}

// The listener takes from the queue itself: each message goes to exactly
// one of the two consumers.
TEST(FwMessenger, ListenerPopsOrClearsTheQueue) {
    {
        Rig rig;
        std::vector<int> popped;
        rig.a.inside = [&rig, &popped](const FwUpdateMessage&) {
            // The call for 1 takes 2, the call for 3 takes 4, the call for 5 takes 6. The call for
            // 7 finds the queue empty and gets the type 0 record, which is not counted.
            const FwUpdateMessage m = rig.messenger->popMessage();
            if (m.type != 0) popped.push_back(m.current);
        };
        // Queued before the start, because the split between the two consumers is only fixed when
        // all seven are already there.
        rig.push(1, 7);
        ASSERT_EQ(0, rig.messenger->start(&rig.a));
        ASSERT_TRUE(rig.journal.waitEnded(4));
        rig.messenger->stop();
        EXPECT_EQ(Ints({1, 3, 5, 7}), rig.journal.of('A'));
        EXPECT_EQ(Ints({2, 4, 6}), popped);
    }
    {
        Rig rig;
        // The call for 1 throws away 2 to 5, so no second call follows.
        rig.a.inside = [&rig](const FwUpdateMessage&) { rig.messenger->clearMessages(); };
        rig.push(1, 5);
        ASSERT_EQ(0, rig.messenger->start(&rig.a));
        ASSERT_TRUE(rig.journal.waitEnded(1));
        rig.messenger->stop();
        EXPECT_EQ(Ints({1}), rig.journal.of('A'));
        EXPECT_EQ(0u, rig.messenger->messageCount());
    }
}

// Calls that come while a delivery runs, from another thread or from inside
// the listener. Each case checks what was delivered to whom; none may hang,
// run two calls at once, or call a listener after the stop or destroy that
// ended it has returned.
TEST(FwMessenger, CallsDuringADelivery) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> run;
    };
    const Case cases[] = {
        {"stop from another thread delivers what is queued and drops what is posted meanwhile",
         [](Rig& rig) {
             // holdAt is set and the messages are queued before the start, so the first call is
             // certain to stop at message 1 with 2 to 5 behind it.
             rig.journal.holdAt = 1;
             rig.push(1, 5);
             ASSERT_EQ(0, rig.messenger->start(&rig.a));
             ASSERT_TRUE(rig.journal.waitHeld());
             size_t endedAtReturn = 0;
             JoiningThread stopper(Release{[&rig] { rig.journal.release(); }}, [&rig, &endedAtReturn] {
                 rig.messenger->stop();
                 // Read on the stopping thread straight after stop returns: 5 proves that stop
                 // waited for every queued delivery and for the end of the last call.
                 endedAtReturn = rig.journal.endedNow();
             });
             // Without this wait message 6 could be posted before the stop begins, and would then
             // be queued and delivered.
             ASSERT_TRUE(FwUpdateMessengerProbe::waitForStop(*rig.messenger));
             rig.messenger->pushMessage(numbered(6));  // dropped
             // 2 to 5 are still queued, and 6 was not added.
             EXPECT_EQ(4u, rig.messenger->messageCount());
             rig.journal.release();
             stopper.join();
             EXPECT_EQ(5u, endedAtReturn);
             EXPECT_EQ(Ints({1, 2, 3, 4, 5}), rig.journal.of('A'));
             rig.messenger->pushMessage(numbered(7));  // queued again once the stop is over
             EXPECT_EQ(1u, rig.messenger->messageCount());
         }},
        {"two stops at once both return after the last call",
         [](Rig& rig) {
             rig.journal.holdAt = 1;
             rig.push(1, 3);
             ASSERT_EQ(0, rig.messenger->start(&rig.a));
             ASSERT_TRUE(rig.journal.waitHeld());
             size_t ended1 = 0, ended2 = 0;
             JoiningThread s1(Release{[&rig] { rig.journal.release(); }}, [&rig, &ended1] {
                 rig.messenger->stop();
                 ended1 = rig.journal.endedNow();
             });
             JoiningThread s2(Release{[&rig] { rig.journal.release(); }}, [&rig, &ended2] {
                 rig.messenger->stop();
                 ended2 = rig.journal.endedNow();
             });
             // Shows that at least one stop is waiting. The other may join it or arrive after the
             // thread has ended; in both orders it must return only after the third call.
             ASSERT_TRUE(FwUpdateMessengerProbe::waitForStop(*rig.messenger));
             rig.journal.release();
             s1.join();
             s2.join();
             EXPECT_EQ(3u, ended1);
             EXPECT_EQ(3u, ended2);
             EXPECT_EQ(Ints({1, 2, 3}), rig.journal.of('A'));
         }},
        {"destroy from another thread delivers what is queued first",
         [](Rig& rig) {
             rig.journal.holdAt = 1;
             rig.push(1, 3);
             ASSERT_EQ(0, rig.messenger->start(&rig.a));
             ASSERT_TRUE(rig.journal.waitHeld());
             size_t endedAtReturn = 0;
             // The pointer moves to the destroying thread, and the rig's own is cleared so that
             // ~Rig leaves it alone.
             FwUpdateMessenger* const messenger = rig.messenger;
             rig.messenger = nullptr;
             JoiningThread destroyer(Release{[&rig] { rig.journal.release(); }}, [&rig, messenger, &endedAtReturn] {
                 delete messenger;
                 endedAtReturn = rig.journal.endedNow();
             });
             // There is no probe wait here, since the probe would use a messenger that is being
             // destroyed. Whether the release comes before or after the delete begins, all three
             // messages must arrive first.
             rig.journal.release();
             destroyer.join();
             EXPECT_EQ(3u, endedAtReturn);
             EXPECT_EQ(Ints({1, 2, 3}), rig.journal.of('A'));
         }},
        {"stop from inside ends the thread after the call; the rest stays queued for a later start",
         [](Rig& rig) {
             // Unlike a stop from another thread, this one does not drain the queue: the thread
             // cannot wait for itself, so it ends when the call returns and leaves 3 to 5.
             rig.a.inside = [&rig](const FwUpdateMessage& m) {
                 if (m.current == 2) rig.messenger->stop();
             };
             rig.push(1, 5);
             ASSERT_EQ(0, rig.messenger->start(&rig.a));
             ASSERT_TRUE(rig.journal.waitEnded(2));
             EXPECT_EQ(3u, rig.messenger->messageCount());
             ASSERT_EQ(0, rig.messenger->start(&rig.b));  // waits for the old thread to end
             ASSERT_TRUE(rig.journal.waitEnded(5));
             rig.messenger->stop();
             EXPECT_EQ(Ints({1, 2}), rig.journal.of('A'));
             EXPECT_EQ(Ints({3, 4, 5}), rig.journal.of('B'));
         }},
        {"start from inside a stopped call while a start from another thread waits for it: the latter wins",
         [](Rig& rig) {
             rig.a.inside = [&rig](const FwUpdateMessage& m) {
                 if (m.current != 2) return;
                 rig.messenger->stop();
                 // The mark tells the test that the stop has been made. An earlier start of B
                 // would only change the listener of a running thread, which is another case.
                 rig.journal.setMark();
                 // Keeps the call open until B's start is blocked behind it, so that the start
                 // below really is the later of the two.
                 ASSERT_TRUE(FwUpdateMessengerProbe::waitForRestart(*rig.messenger));
                 // Reports success although B's waiting start takes precedence: 3 and 4 go to B.
                 EXPECT_EQ(0, rig.messenger->start(&rig.a));
             };
             rig.push(1, 4);
             ASSERT_EQ(0, rig.messenger->start(&rig.a));
             ASSERT_TRUE(rig.journal.waitMark());
             ASSERT_EQ(0, rig.messenger->start(&rig.b));  // joins A's thread, then starts B's
             ASSERT_TRUE(rig.journal.waitEnded(4));
             rig.messenger->stop();
             EXPECT_EQ(Ints({1, 2}), rig.journal.of('A'));
             EXPECT_EQ(Ints({3, 4}), rig.journal.of('B'));
         }},
        {"stop and start again from inside keeps the deliveries going",
         [](Rig& rig) {
             // The start takes back the stop made in the same call, before the thread has had a
             // chance to end, so 3 and 4 still reach A.
             rig.a.inside = [&rig](const FwUpdateMessage& m) {
                 if (m.current != 2) return;
                 rig.messenger->stop();
                 EXPECT_EQ(0, rig.messenger->start(&rig.a));
             };
             rig.push(1, 4);
             ASSERT_EQ(0, rig.messenger->start(&rig.a));
             ASSERT_TRUE(rig.journal.waitEnded(4));
             rig.messenger->stop();
             EXPECT_EQ(Ints({1, 2, 3, 4}), rig.journal.of('A'));
         }},
        {"stop from inside while a stop from another thread waits",
         [](Rig& rig) {
             rig.journal.holdAt = 1;
             // The outer stop alone would deliver all four. The inner one cuts this short after
             // message 2, and the outer must still return, with 3 and 4 left in the queue.
             rig.a.inside = [&rig](const FwUpdateMessage& m) {
                 if (m.current == 2) rig.messenger->stop();
             };
             rig.push(1, 4);
             ASSERT_EQ(0, rig.messenger->start(&rig.a));
             ASSERT_TRUE(rig.journal.waitHeld());
             JoiningThread stopper(Release{[&rig] { rig.journal.release(); }}, [&rig] { rig.messenger->stop(); });
             ASSERT_TRUE(FwUpdateMessengerProbe::waitForStop(*rig.messenger));
             rig.journal.release();
             stopper.join();
             EXPECT_EQ(Ints({1, 2}), rig.journal.of('A'));
             EXPECT_EQ(2u, rig.messenger->messageCount());
         }},
        {"destroy from inside a call: no further call, the queue is freed",
         [](Rig& rig) {
             // The delivery thread deletes the messenger it is working for. After the call returns
             // it must not touch the object, and 3 to 5 are freed undelivered.
             rig.a.inside = [&rig](const FwUpdateMessage& m) {
                 if (m.current != 2) return;
                 delete rig.messenger;
                 // Written on the delivery thread, before the call is counted as ended; the wait
                 // for two ended calls makes it visible to ~Rig.
                 rig.messenger = nullptr;
             };
             rig.push(1, 5);
             FwUpdateMessenger* const messenger = rig.messenger;
             ASSERT_EQ(0, messenger->start(&rig.a));
             ASSERT_TRUE(rig.journal.waitEnded(2));
             EXPECT_EQ(Ints({1, 2}), rig.journal.of('A'));
         }},
        {"destroy from inside while a stop from another thread waits",
         [](Rig& rig) {
             rig.a.inside = [&rig](const FwUpdateMessage& m) {
                 if (m.current != 1) return;
                 // The call itself waits for the stop, so no holdAt is needed. The stop is then
                 // surely inside the messenger when it is deleted, and must still return.
                 ASSERT_TRUE(FwUpdateMessengerProbe::waitForStop(*rig.messenger));
                 delete rig.messenger;
                 rig.messenger = nullptr;
             };
             rig.push(1, 3);
             // The stopping thread needs its own copy, because the listener call sets
             // rig.messenger to null.
             FwUpdateMessenger* const messenger = rig.messenger;
             ASSERT_EQ(0, messenger->start(&rig.a));
             JoiningThread stopper([messenger] { messenger->stop(); });
             stopper.join();
             EXPECT_EQ(Ints({1}), rig.journal.of('A'));
         }},
        {"start with another listener from inside: the following messages go to it",
         [](Rig& rig) {
             rig.a.inside = [&rig](const FwUpdateMessage& m) {
                 if (m.current == 1) {
                     // Made on the delivery thread, so it cannot wait for the current call to end.
                     // It returns at once, and the change takes effect from message 2.
                     EXPECT_EQ(0, rig.messenger->start(&rig.b));
                 }
             };
             rig.push(1, 3);
             ASSERT_EQ(0, rig.messenger->start(&rig.a));
             ASSERT_TRUE(rig.journal.waitEnded(3));
             rig.messenger->stop();
             EXPECT_EQ(Ints({1}), rig.journal.of('A'));
             EXPECT_EQ(Ints({2, 3}), rig.journal.of('B'));
         }},
        {"start with another listener from another thread returns after the old one's call",
         [](Rig& rig) {
             rig.journal.holdAt = 1;
             rig.push(1, 1);
             ASSERT_EQ(0, rig.messenger->start(&rig.a));
             ASSERT_TRUE(rig.journal.waitHeld());
             // Starts at -1 so that a start that never ran cannot pass for a success.
             int rc = -1;
             size_t endedAtReturn = 0;
             JoiningThread starter(Release{[&rig] { rig.journal.release(); }}, [&rig, &rc, &endedAtReturn] {
                 rc = rig.messenger->start(&rig.b);
                 endedAtReturn = rig.journal.endedNow();
             });
             // B is already the listener while A's call is still held. Releasing only now proves
             // that start waits for that call and not just for the change.
             ASSERT_TRUE(FwUpdateMessengerProbe::waitForListener(*rig.messenger, &rig.b));
             rig.journal.release();
             starter.join();
             EXPECT_EQ(0, rc);
             EXPECT_EQ(1u, endedAtReturn);
             // Posted after the change is complete, so both must go to B.
             rig.push(2, 3);
             ASSERT_TRUE(rig.journal.waitEnded(3));
             rig.messenger->stop();
             EXPECT_EQ(Ints({1}), rig.journal.of('A'));
             EXPECT_EQ(Ints({2, 3}), rig.journal.of('B'));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case. A failed ASSERT inside `run` leaves only that function, so the
        // check below and the remaining cases still run.
        Rig rig;
        c.run(rig);
        std::lock_guard<std::mutex> lock(rig.journal.mutex);
        EXPECT_FALSE(rig.journal.overlapped);
    }
}

// Makes every thread creation of the process fail while it lives: the
// default stack of a new thread cannot be mapped.
struct ThreadsRefused {
    pthread_attr_t saved;
    bool active = false;
    // Changes the process-wide default attributes, which apply to threads created without
    // attributes of their own. `active` becomes true only if the change took effect.
    ThreadsRefused() {
        pthread_attr_t huge;
        if (pthread_getattr_default_np(&saved) != 0) return;
        pthread_attr_init(&huge);
        // 2 to the power of 50 bytes, far more than can be mapped, so creating a thread fails
        // instead of giving it a smaller stack.
        pthread_attr_setstacksize(&huge, static_cast<size_t>(1) << 50);
        active = pthread_setattr_default_np(&huge) == 0;
        pthread_attr_destroy(&huge);
    }
    ~ThreadsRefused() {
        if (active) pthread_setattr_default_np(&saved);
        pthread_attr_destroy(&saved);
    }
};

TEST(FwMessenger, AThreadThatCannotBeCreatedGivesMinus402) {
    Rig rig;
    rig.push(1, 2);
    {
        // The block ends before the later start, which needs the normal stack size back.
        ThreadsRefused refused;
        // If the refusal was not in force, start would succeed and the next check would say
        // nothing about the failure.
        ASSERT_TRUE(refused.active);
        EXPECT_EQ(-402, rig.messenger->start(&rig.a));
    }
    // Nothing was delivered, nothing lost; a later start works.
    EXPECT_EQ(2u, rig.messenger->messageCount());
    // With no thread running, stop has nothing to drain and must leave both messages queued.
    rig.messenger->stop();
    ASSERT_EQ(0, rig.messenger->start(&rig.b));
    ASSERT_TRUE(rig.journal.waitEnded(2));
    rig.messenger->stop();
    EXPECT_EQ(Ints({1, 2}), rig.journal.of('B'));
    // A was given to the failed start and must not be remembered as a listener.
    EXPECT_EQ(Ints(), rig.journal.of('A'));
}

}  // namespace
