// Calls on one reader module from several threads at once, in both request
// modes, against the simulated reader; and the event queue between
// producer and consumer threads.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "EventQueue.h"
#include "IntRdrBase.h"
#include "joiningThread.h"
#include "oneWayEvent.h"
#include "GroupConfig.h"
#include "KelmInvParam.h"
#include "KelmBufferInfo.h"
#include "KelmCustomXmlData.h"
#include "KelmDateTime.h"
#include "KelmKeys.h"
#include "KelmNoiseLevel.h"
#include "ReaderModule.h"
#include "KelmCardInfo14443.h"
#include "GroupSmartCard.h"
#include "Th14443_4_NXP_MifareDesfire.h"
#include "callStorm.h"
#include "modeCase.h"
#include "simReader.h"

namespace {

using KELM::Connector;
using KELM::ReaderModule;
using KELM::Internal::ReaderBase;
using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

using readertest::ModeCase;
using readertest::msSince;

// Runs a ReaderModule against a simulated reader over TCP on the local host, with both sides built
// from the same mode parameter. The tests share module_ and sim_ between their threads, hold the
// simulator back with faults or a command handler, and judge the outcome by return values, by the
// requests the simulator recorded and by its state. Threads must be joined before a test body
// ends, because TearDown deletes the module and then stops the simulator.
class ReaderThreads : public ::testing::TestWithParam<ModeCase> {
protected:
    // The port has to be known before the first connector() call, which copies it into the
    // Connector it returns.
    void SetUp() override {
        port_ = sim_.listenTcp();
        module_ = std::make_unique<ReaderModule>(GetParam().mode);
    }
    // The module goes first, so that its connection closes while the simulator still serves it.
    // Several tests have already emptied module_, and resetting an empty pointer does nothing.
    void TearDown() override {
        module_.reset();
        sim_.stop();
    }
    // The receive timeout is in milliseconds. Tests pass a long one when a call must not end by
    // its own timeout, and a short one when a lost answer should cost little.
    Connector connector(int infoMode = 0, int delay = 0, int timeout = 2000) const {
        Connector c = Connector::createTcpConnector("127.0.0.1", port_);
        c.readerInfoMode = infoMode;
        c.postConnectDelay = delay;
        c.receiveTimeout = timeout;
        return c;
    }
    // The cast is unchecked and holds only as long as privateInterface() points to a ReaderBase.
    // It also dereferences module_, so it must not be called after a reset.
    ReaderBase& base() { return *static_cast<ReaderBase*>(module_->privateInterface()); }

    // GetParam() may be used in this initializer because GoogleTest sets the parameter before it
    // constructs the fixture. As sim_ is declared before module_, it is also destroyed after it.
    sim::SimReader sim_{GetParam().simMode};
    int port_ = 0;
    std::unique_ptr<ReaderModule> module_;
};

// Commands of several threads each get their own answer, and a command of
// several exchanges is never split by another thread's command.
TEST_P(ReaderThreads, CommandsOfTwoThreadsNeverInterleave) {
    ASSERT_EQ(0, module_->connect(connector()));
    sim::Faults slow;
    // The delay keeps each exchange open for a moment, which gives the other threads a real chance
    // to push a request in between. It is set after the connect, which therefore runs at full
    // speed.
    slow.delayMs = 1;
    sim_.setFaults(slow);
    std::atomic<int> mismatches{0};
    // The first byte of an answer repeats the command code. The two raw threads use different
    // codes, so an answer delivered to the wrong thread counts as a mismatch, and so does an empty
    // one after a failed call.
    auto raw = [&](unsigned char command) {
        for (int i = 0; i < 40; ++i) {
            Bytes response;
            module_->transceive(Bytes{command}, response);
            if (response.empty() || response[0] != command) ++mismatches;
        }
    };
    testsupport::JoiningThread a(raw, 0x69);
    testsupport::JoiningThread b(raw, 0x63);
    // Each call sends two requests, 66 00 and then 66 80, so 15 calls make the 30 requests in the
    // total below.
    testsupport::JoiningThread c([&] {
        for (int i = 0; i < 15; ++i) base().readReaderInfo(false);
    });
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(0, mismatches.load());
    // Read only after the joins, when no thread adds requests any more. The total of 110 shows
    // that nothing was lost or sent twice before the order is examined.
    const std::vector<sim::Request> got = sim_.applicationCommands();
    EXPECT_EQ(40u + 40u + 30u, got.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i].payload == sim::Bytes{0x66, 0x00}) {
            // Stops the test before got[i + 1] could read past the end, should a first request be
            // the last one recorded.
            ASSERT_LT(i + 1, got.size());
            EXPECT_EQ(sim::Bytes({0x66, 0x80}), got[i + 1].payload) << "at " << i;
        }
}

// Each row: a call that waits on the reader on another thread, and what
// this thread does meanwhile; the waiting call must end soon, with an error.
TEST_P(ReaderThreads, WaitingCallEndsWhenAnotherThreadDisconnectsOrDeletes) {
    struct Case {
        const char* what;
        bool connectedFirst;
        // Runs on the waiting thread and returns the call's result, which must be negative once
        // the other thread has ended the call.
        std::function<int(ReaderModule&, const Connector&)> waiting;
        bool deleteModule;  // else disconnect
    };
    auto command = [](ReaderModule& m, const Connector&) {
        Bytes response;
        return m.transceive(Bytes{0x69}, response);
    };
    // This call waits although the module is not connected yet: with reader information mode 2,
    // connect itself sends a request to the reader, and that request stays unanswered.
    auto connectAndRead = [](ReaderModule& m, const Connector& c) { return m.connect(c); };
    auto inventory = [](ReaderModule& m, const Connector&) { return m.hm.inventory(true, KELM::InventoryParam()); };
    auto blockRead = [](ReaderModule& m, const Connector&) {
        // The handler is created and destroyed on the waiting thread, so it lives exactly as long
        // as the call that uses it.
        const std::unique_ptr<KELM::TagHandler::ThBase> th = m.hm.createNonAddressedTagHandler(0xE0000000);
        size_t blockSize = 0;
        std::vector<uint8_t> data;
        return th->readMultipleBlocks(0, 1, blockSize, data);
    };
    auto completeRead = [](ReaderModule& m, const Connector&) { return m.config.readCompleteConfiguration(true); };
    auto readerToFile = [](ReaderModule& m, const Connector&) {
        return m.config.transferReaderCfgToXmlFile(::testing::TempDir() + "readerThreads.xml", KELM::CustomXmlData());
    };
    auto bufferRead = [](ReaderModule& m, const Connector&) { return m.brm.readReaderBuffer(10); };
    auto inputRead = [](ReaderModule& m, const Connector&) {
        uint32_t input = 0;
        return m.io.getInput(input);
    };
    auto clockRead = [](ReaderModule& m, const Connector&) {
        KELM::DateTime now;
        return m.clock.getSystemClock(now);
    };
    auto keyWrite = [](ReaderModule& m, const Connector&) {
        return m.keyManagement.writeTagAuthentKeyEpc(KELM::KeyEpc(), false);
    };
    const Case cases[] = {
        {"buffer read, disconnect", true, bufferRead, false},
        {"input read, delete", true, inputRead, true},
        {"clock read, delete", true, clockRead, true},
        {"key write, disconnect", true, keyWrite, false},
        {"complete configuration read, disconnect", true, completeRead, false},
        {"complete configuration read, delete", true, completeRead, true},
        {"reader to file, delete", true, readerToFile, true},
        {"command, disconnect", true, command, false},
        {"command, delete", true, command, true},
        {"inventory, disconnect", true, inventory, false},
        {"inventory, delete", true, inventory, true},
        {"handler block read, disconnect", true, blockRead, false},
        {"information read of connect, disconnect", false, connectAndRead, false},
        {"information read of connect, delete", false, connectAndRead, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Answers must flow again before the connect of this row, since its information read would
        // otherwise wait for the reader silenced in the row before.
        sim_.setFaults(sim::Faults());
        if (!module_) module_ = std::make_unique<ReaderModule>(GetParam().mode);
        // The timeout of 20 s is far above the 5 s allowed below, so a call that merely ran into
        // its own timeout would fail the test.
        const Connector slowReader = connector(2, 0, 20000);
        if (c.connectedFirst) {
            ASSERT_EQ(0, module_->connect(slowReader));
        }
        sim::Faults silent;
        silent.noAnswer = true;
        sim_.setFaults(silent);
        // Counted after the connect, whose own requests are thus left out. One request more than
        // this means that the waiting call has reached the reader.
        const size_t before = sim_.commands().size();

        std::atomic<bool> done{false};
        int result = 0;
        // The waiter uses this plain pointer because the main thread changes module_ itself in the
        // delete rows, and reading the unique_ptr at the same time would be a data race. The
        // object behind it must stay usable until the waiting call has left it.
        ReaderModule* const m = module_.get();
        testsupport::JoiningThread waiter([&] {
            result = c.waiting(*m, slowReader);
            done = true;
        });
        ASSERT_TRUE(sim_.waitCommands(before + 1, 3000));
        // Gives a call that wrongly returns without an answer the time to set done, so that the
        // check below can notice it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(done.load()) << "the call waits for the silent reader";
        const Clock::time_point start = Clock::now();
        if (c.deleteModule)
            module_.reset();
        else
            module_->disconnect();
        // result is a plain int, written by the waiter. The join is what makes it readable here.
        waiter.join();
        EXPECT_LT(msSince(start), 5000);
        EXPECT_LT(result, 0);
        if (module_) {
            EXPECT_FALSE(module_->isConnected());
            // Every row gives up its module, so the next one starts with a new object and no
            // settings or errors carried over.
            module_.reset();
        }
        // The simulator may notice the close a little later than the module. Without this wait, an
        // old connection could still be open when the next row counts its requests.
        ASSERT_TRUE(sim_.waitOpenConnections(0, 3000));
    }
}

// Operations of every command group on one reader from several threads at
// once: each gets a result its operation can give alone, and every thread
// ends.
TEST_P(ReaderThreads, OperationsOfEveryGroupFromSeveralThreads) {
    ASSERT_EQ(0, module_->connect(connector(1)));
    ReaderModule& m = *module_;
    ASSERT_EQ(0, m.async.startNotification(nullptr));
    using Op = std::function<int()>;
    // Each entry returns 0 for the result it gives when run alone. The buffer read is the
    // exception: its normal result here is 0x92, which is mapped to 0, and any other result, even
    // 0, becomes a failure.
    const std::vector<Op> ops = {
        [&] { return m.rf.on(1, false, false); },
        [&] {
            KELM::NoiseLevel level;
            return m.rf.getNoiseLevel(level);
        },
        [&] {
            KELM::DateTime now;
            return m.clock.getSystemClock(now);
        },
        [&] { return m.keyManagement.writeTagAuthentKeyEpc(KELM::KeyEpc(), false); },
        [&] {
            uint32_t input = 0;
            return m.io.getInput(input);
        },
        [&] {
            KELM::BufferInfo info;
            return m.tagEvent.readReaderBufferInfo(info);
        },
        [&] { return m.brm.readReaderBuffer(5) == 0x92 ? 0 : -1; },  // an empty buffer has no valid data
        [&] { return m.diagnostic.clearDiagnosticBuffer(); },
        [&] { return m.config.readConfigurationPage(1, true); },
    };
    std::atomic<int> failures{0};
    std::vector<testsupport::JoiningThread> threads;
    for (const Op& op : ops) {
        // Each operation gets its own thread and repeats 15 times, so nine threads make 135 calls
        // on the one connection. The operation is copied into the lambda, so the thread does not
        // depend on the loop variable.
        threads.emplace_back([&failures, op] {
            for (int i = 0; i < 15; ++i)
                if (op() != 0) ++failures;
        });
    }
    for (testsupport::JoiningThread& t : threads) t.join();
    EXPECT_EQ(0, failures.load());
}

// Inventories and the handlers of two transponders on three threads: every
// operation gets the answer to its own request.
TEST_P(ReaderThreads, InventoriesAndHandlersOfSeveralThreads) {
    const std::vector<uint8_t> uidA{0xE0, 0x04, 0x01, 0x10, 0, 0, 0, 1};
    const std::vector<uint8_t> uidB{0xE0, 0x04, 0x01, 0x10, 0, 0, 0, 2};
    // The two UIDs differ only in their last byte. Block 0 of the second transponder gets its own
    // data, so an answer meant for the other handler shows up as wrong data and not just as an
    // error.
    sim_.updateState([&](sim::ReaderState& s) {
        s.field.iso15693.push_back(sim::Iso15693Tag::make(uidA));
        s.field.iso15693.push_back(sim::Iso15693Tag::make(uidB));
        s.field.iso15693[1].blocks[0].data = {0xB0, 0xB1, 0xB2, 0xB3};
    });
    ASSERT_EQ(0, module_->connect(connector()));
    // This first inventory proves that both transponders are found before the threads start. A
    // later count other than 2 is then a consequence of running in parallel.
    ASSERT_EQ(0, module_->hm.inventory(true, KELM::InventoryParam()));
    ASSERT_EQ(2u, module_->hm.itemCount());
    std::atomic<int> failures{0};
    // Each thread builds its own handler from a hand-made item, so it does not depend on the table
    // that the third thread keeps refreshing by its inventories.
    auto reader = [&](const std::vector<uint8_t>& uid, const std::vector<uint8_t>& expected) {
        KELM::TagItem item;
        item.trType = 3;
        item.idd = uid;
        const std::unique_ptr<KELM::TagHandler::ThBase> th = module_->hm.createTagHandler(item);
        for (int i = 0; i < 30; ++i) {
            size_t blockSize = 0;
            std::vector<uint8_t> data;
            if (th->readMultipleBlocks(0, 1, blockSize, data) != 0 || data != expected) ++failures;
        }
    };
    testsupport::JoiningThread a(reader, uidA, std::vector<uint8_t>{0, 1, 2, 3});
    testsupport::JoiningThread b(reader, uidB, std::vector<uint8_t>{0xB0, 0xB1, 0xB2, 0xB3});
    testsupport::JoiningThread c([&] {
        for (int i = 0; i < 30; ++i) {
            if (module_->hm.inventory(true, KELM::InventoryParam()) != 0) ++failures;
            // Only this thread takes inventories, so between two of them the count must be exactly
            // 2. A half-filled table or entries added twice would show here.
            if (module_->hm.itemCount() != 2u) ++failures;
        }
    });
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(0, failures.load());
}

TEST_P(ReaderThreads, DeleteEndsThePostConnectDelayOfAnotherThread) {
    std::atomic<bool> done{false};
    ReaderModule* const m = module_.get();
    const Connector c = connector(0, 20000);
    testsupport::JoiningThread waiter([&] {
        m->connect(c);
        done = true;
    });
    // Once the simulator sees the connection, connect has got past opening it and is in its delay.
    // The deletion therefore meets the delay and not the opening of the connection.
    ASSERT_TRUE(sim_.waitOpenConnections(1, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done.load());
    const Clock::time_point start = Clock::now();
    module_.reset();
    waiter.join();
    // The delay is set to 20000, so finishing within 5 s is possible only if the deletion cut it
    // short.
    EXPECT_LT(msSince(start), 5000);
}

// A disconnect or terminate on another thread ends a connect's post-connect
// delay at once: the connect fails with the communication library's code
// (the last result, with its text) and leaves no connection, and a command
// of a third thread, waiting behind the connect, goes on.
TEST_P(ReaderThreads, DisconnectOrTerminateEndsThePostConnectDelay) {
    struct Row {
        const char* what;
        std::function<void(ReaderModule&)> end;
        // Expected both as the return value of connect and as the module's last error. The two
        // ways of ending the delay must stay distinguishable by it.
        int result;
        const char* text;
    };
    const Row rows[] = {
        {"disconnect", [](ReaderModule& m) { m.disconnect(); }, -5018, "Not connected"},
        {"terminate", [](ReaderModule& m) { m.terminate(); }, -5011, "Communication is terminated"},
    };
    for (const Row& row : rows) {
        // The command behind stores its own result: the connect's is looked
        // at when none runs.
        for (const bool commandBehind : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (commandBehind ? ", a command behind" : ", alone"));
            // A module of its own for each run; the fixture's module stays unconnected, so the
            // simulator's connection count concerns this one alone. The module, the result and the
            // events are declared before the threads, so they outlive them if an assertion leaves
            // the block early.
            ReaderModule module(GetParam().mode);
            int result = 0;
            testsupport::OneWayEvent connectReturned, commandReturned;
            const Connector c = connector(0, 30000);
            testsupport::JoiningThread connecting([&] {
                result = module.connect(c);
                connectReturned.set();
            });
            ASSERT_TRUE(sim_.waitOpenConnections(1, 5000));
            // Stays without a thread in the runs that have no command, yet is joined below in both
            // cases. join() must therefore accept an object that never got a thread.
            testsupport::JoiningThread commanding;
            if (commandBehind) {
                commanding = testsupport::JoiningThread([&] {
                    module.readReaderIdentification();
                    commandReturned.set();
                });
            }
            // Nothing waits for the command to be queued first, so it may arrive before or after
            // this call. The checks below hold in either order.
            row.end(module);
            // Waiting 10 s against a delay of 30000 means that a delay which simply runs out
            // cannot pass as one that was ended.
            EXPECT_TRUE(connectReturned.wait(10000)) << "the delay goes on";
            if (commandBehind) {
                EXPECT_TRUE(commandReturned.wait(10000)) << "the command behind it waits on";
            }
            connecting.join();
            commanding.join();
            EXPECT_EQ(row.result, result);
            if (!commandBehind) {
                EXPECT_EQ(row.result, module.lastError());
                EXPECT_NE(std::string::npos, module.lastErrorText().find(row.text)) << module.lastErrorText();
            }
            EXPECT_FALSE(module.isConnected());
            EXPECT_TRUE(sim_.waitOpenConnections(0, 5000));
        }
    }
}

TEST_P(ReaderThreads, DeleteAfterADisconnectOnAnotherThread) {
    ASSERT_EQ(0, module_->connect(connector()));
    // Starts at -1, so the check below passes only if the other thread really stored a 0.
    int result = -1;
    // The thread that disconnected has ended before the module is deleted, so the deletion must
    // not need anything of that thread, nor stumble over a connection that is already closed.
    testsupport::JoiningThread other([&] { result = module_->disconnect(); });
    other.join();
    EXPECT_EQ(0, result);
    module_.reset();
    EXPECT_TRUE(sim_.waitOpenConnections(0, 3000));
}

// Connecting, disconnecting, commands and queries all at once, in loops;
// afterwards the module works as before.
TEST_P(ReaderThreads, ConnectDisconnectAndCommandLoops) {
    std::atomic<bool> stop{false};
    // The trailing underscore keeps the thread's name apart from the fixture's connector()
    // function, which is called inside it.
    testsupport::JoiningThread connector_([&] {
        for (int i = 0; i < 25; ++i) {
            module_->connect(connector(1, 0, 300));
            module_->disconnect();
        }
        // Set after the last disconnect, and the only thing that ends the other two loops. They
        // overlap all 25 rounds and may run a little beyond them.
        stop = true;
    });
    testsupport::JoiningThread commands([&] {
        while (!stop) {
            Bytes response;
            // A negative result is normal here, as the module is often not connected. Yielding
            // keeps the loop from taking the processor from the connecting thread.
            if (module_->transceive(Bytes{0x69}, response) < 0) std::this_thread::yield();
            module_->readReaderIdentification();
        }
    });
    // The results are dropped on purpose: they change from moment to moment, and what counts is
    // that reading them during a connect or disconnect does no harm.
    testsupport::JoiningThread queries([&] {
        while (!stop) {
            module_->isConnected();
            module_->lastErrorText();
            module_->lastErrorStatusText();
            module_->currentConnector();
            module_->info();
            module_->identification();
        }
    });
    connector_.join();
    commands.join();
    queries.join();
    ASSERT_TRUE(sim_.waitOpenConnections(0, 3000));
    ASSERT_EQ(0, module_->connect(connector(2)));
    Bytes response;
    EXPECT_EQ(0, module_->transceive(Bytes{0x69}, response));
    EXPECT_EQ(Bytes({0x69, 0x00}), response);
}

// One thread connecting and one disconnecting over and over, with and
// without a third thread commanding: every call returns, nothing is used
// after it was freed, and afterwards the module connects and works as before.
TEST_P(ReaderThreads, ConnectAndDisconnectStormFromSeveralThreads) {
    for (const bool commanding : {false, true}) {
        SCOPED_TRACE(commanding ? "with commands" : "connect and disconnect only");
        // Counts successful connects. It is atomic because the connect loop adds to it while the
        // condition given to storm::run reads it.
        std::atomic<long> connected{0};
        std::vector<storm::Loop> loops = {
            {"connect", [&] { connected += module_->connect(connector(0, 0, 300)) == 0 ? 1 : 0; }},
            {"disconnect", [&] { module_->disconnect(); }},
        };
        if (commanding)
            loops.push_back({"command", [&] {
                                 Bytes response;
                                 module_->transceive(Bytes{0x69}, response);
                             }});
        storm::expectEveryCallWithin(storm::run(loops, std::chrono::milliseconds(1500), std::chrono::seconds(20),
                                                [&] { return connected.load() >= 300; }),
                                     5000);
        // Without a single successful connect, the storm would have exercised nothing but
        // failures, and its other checks would mean little.
        EXPECT_GT(connected.load(), 0);
        // Depending on which loop ran last, the module may still be connected. Disconnecting here
        // gives the connect below a known starting point.
        module_->disconnect();
        ASSERT_TRUE(sim_.waitOpenConnections(0, 3000));
        ASSERT_EQ(0, module_->connect(connector()));
        Bytes response;
        EXPECT_EQ(0, module_->transceive(Bytes{0x69}, response));
        EXPECT_EQ(Bytes({0x69, 0x00}), response);
        module_->disconnect();
    }
}

// Counts the entries whose names do not begin with a dot, and returns 0 for a folder that cannot
// be opened. In /proc/self/fd the descriptor opened for the listing is counted too; it is in the
// starting figure and in the later ones, so comparisons are not affected.
size_t entriesOf(const char* folder) {
    size_t n = 0;
    if (DIR* dir = ::opendir(folder)) {
        while (const dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.') ++n;
        ::closedir(dir);
    }
    return n;
}

TEST_P(ReaderThreads, CreateConnectDeleteCyclesLeaveNoThreadsOrDescriptors) {
    // The fixture's module would otherwise add its own threads and descriptors to the counts.
    module_.reset();
    // There is no disconnect at the end: the module's destructor has to close the connection and
    // end its threads. The ASSERT leaves only this lambda, not the test.
    auto cycle = [&] {
        ReaderModule m(GetParam().mode);
        ASSERT_EQ(0, m.connect(connector(1)));
        Bytes response;
        m.transceive(Bytes{0x69}, response);
    };
    // The simulator runs in the same process, so its sockets are in the counts as well. Waiting
    // until it has no open connection keeps its side of a cycle from looking like a leak.
    auto settle = [&] { ASSERT_TRUE(sim_.waitOpenConnections(0, 3000)); };
    cycle();  // what is built once per process is built now
    settle();
    const size_t threads = entriesOf("/proc/self/task");
    const size_t descriptors = entriesOf("/proc/self/fd");
    for (int i = 0; i < 200; ++i) {
        cycle();
        settle();
    }
    // Threads that end while they are counted may still be listed briefly.
    const Clock::time_point start = Clock::now();
    while ((entriesOf("/proc/self/task") > threads || entriesOf("/proc/self/fd") > descriptors) &&
           msSince(start) < 3000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Fewer than at the start is fine. A single thread or descriptor left behind per cycle would
    // add 200, which the wait above cannot hide.
    EXPECT_LE(entriesOf("/proc/self/task"), threads);
    EXPECT_LE(entriesOf("/proc/self/fd"), descriptors);
}

// A change and the write of its page are one operation, in each of the
// five forms of changeConfigPara. Beside another thread's page reads,
// complete reads or sets of another value of the same page, every change
// that returned 0 or 1 is in the reader, and the other thread's last set
// reaches it with the next apply.
TEST_P(ReaderThreads, ChangesBesidePageReadsAndSetsReachTheReader) {
    const char* const busAddress = "HostInterface.Serial.BusAddress";  // page 1, one byte
    const char* const timeLimit = "AirInterface.TimeLimit";            // page 1, two bytes
    const char* const databits = "HostInterface.Serial.Databits";      // page 1, one bit
    const char* const baudrate = "HostInterface.Serial.Baudrate";      // page 1, one byte
    sim_.updateState([](sim::ReaderState& s) { s.useReaderType(86); });
    sim::Faults pace;  // a reader of 1 to 2 ms per command, answers in parts
    pace.delayMs = 1;
    pace.splitAt = {2, 5};
    sim_.setFaults(pace);
    ASSERT_EQ(0, module_->connect(connector(1)));
    KELM::Config& config = module_->config;
    // Filled by hasConfigPara with each parameter's place. The checks use startByte and startBit
    // to look straight into the reader's page.
    KELM::ConfigParamInfo at, text, bit, beside;
    ASSERT_TRUE(config.hasConfigPara(busAddress, at));
    ASSERT_TRUE(config.hasConfigPara(timeLimit, text));
    ASSERT_TRUE(config.hasConfigPara(databits, bit));
    ASSERT_TRUE(config.hasConfigPara(baudrate, beside));
    for (const KELM::ConfigParamInfo* p : {&at, &text, &bit, &beside}) ASSERT_EQ(1u, p->pageAddr) << "all on page 1";
    ASSERT_EQ(1u, bit.bitLength);

    // Gives 1 to 200: i = 0 becomes 1, i = 199 becomes 200 and i = 200 becomes 1 again.
    // Neighbouring values always differ, so a lost change leaves a value that the check can tell
    // from the expected one.
    const auto byteValue = [](int i) { return static_cast<uint8_t>(1 + i % 200); };
    const auto letter = [](int i) { return static_cast<char>('A' + i % 26); };
    const auto byteHeld = [&](const Bytes& page, int i) { return page[at.startByte] == byteValue(i); };
    // The 8-bit form makes every row's full count of changes, the others a
    // third: a form without the lock misses nearly every change beside page
    // reads.
    struct Form {
        const char* what;
        std::function<int(int)> change;                 // to the i-th value
        std::function<bool(const Bytes&, int)> holds;  // the reader's page 1 holds the i-th value
        // Divides the number of changes of a row: 150 become 50 and 15 become 5 with the default
        // of 3, while the 8-bit form sets 1 and makes them all.
        int share = 3;
    };
    const Form forms[] = {
        {"bool", [&](int i) { return config.changeConfigPara(databits, i % 2 == 0, false); },
         [&](const Bytes& page, int i) { return ((page[bit.startByte] >> bit.startBit) & 1) == (i % 2 == 0 ? 1 : 0); }},
        {"8-bit", [&](int i) { return config.changeConfigPara(busAddress, byteValue(i), false); }, byteHeld, 1},
        {"32-bit", [&](int i) { return config.changeConfigPara(busAddress, uint32_t{byteValue(i)}, false); },
         byteHeld},
        {"byte vector",
         [&](int i) { return config.changeConfigPara(busAddress, std::vector<unsigned char>{byteValue(i)}, false); },
         byteHeld},
        {"text", [&](int i) { return config.changeConfigPara(timeLimit, std::string(1, letter(i)), false); },
         [&](const Bytes& page, int i) {
             return page[text.startByte] == static_cast<unsigned char>(letter(i)) && page[text.startByte + 1] == 0;
         }},
    };

    struct Row {
        const char* what;
        // Called over and over on the second thread with a counter that starts at 1, until the
        // changes are done.
        std::function<void(uint32_t)> beside;
        bool sets;
        int changes;
    };
    std::atomic<uint32_t> lastSet{0};
    const Row rows[] = {
        {"page reads", [&](uint32_t) { config.readConfigurationPage(1, false); }, false, 150},
        {"complete reads", [&](uint32_t) { config.readCompleteConfiguration(false); }, false, 15},
        {"sets of another value of the page",
         [&](uint32_t i) {
             // Only a set that was accepted is remembered. The value is the low byte of the
             // counter, so 255 is followed by 0.
             if (config.setConfigPara(baudrate, static_cast<uint8_t>(i & 0xFFu), false) >= 0) lastSet = i & 0xFFu;
         },
         true, 150},
    };
    for (const Form& form : forms) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(form.what) + " beside " + row.what);
            // Every row starts with the module's copy of the page freshly read from the reader.
            ASSERT_EQ(0, config.readConfigurationPage(1, false));
            std::atomic<bool> done{false};
            {
                // The release sets done if the block is left early; the loop would otherwise run
                // on and the join would not return.
                testsupport::JoiningThread besideThread(testsupport::Release{[&] { done = true; }}, [&] {
                    for (uint32_t i = 1; !done.load(); ++i) row.beside(i);
                });
                int missing = 0, failed = 0;
                for (int i = 0; i < row.changes / form.share; ++i) {
                    const int r = form.change(i);
                    if (r != 0 && r != 1)
                        ++failed;
                    else if (!form.holds(sim_.state().ram.page(1), i))
                        ++missing;
                }
                done = true;
                // After this no further set can come, so lastSet is final and the module's copy is
                // at rest for the checks below.
                besideThread.join();
                EXPECT_EQ(0, failed);
                EXPECT_EQ(0, missing) << "changes that returned 0 or 1 but are not in the reader";
            }
            if (!row.sets) continue;
            // A set alone changes only the module's copy. The last one may have come after the
            // last change wrote the page, and then it reaches the reader only through this apply.
            const int applied = config.applyConfiguration(false);
            EXPECT_TRUE(applied == 0 || applied == 1) << applied;
            // Reads the page back, so that getConfigPara reports what the reader holds and not
            // what was left in the module's copy.
            ASSERT_EQ(0, config.readConfigurationPage(1, false));
            uint8_t held = 0;
            ASSERT_EQ(0, config.getConfigPara(baudrate, held, false));
            EXPECT_EQ(lastSet.load(), held) << "the other thread's last set is in the reader";
        }
    }
}

// A command that raises the receive timeout for itself (an inventory with a
// response time, a smart-card activation or APDU, a SAM call of the DESFire
// handler) puts back the one in force before; a timeout the application
// sets during the command stays.
TEST_P(ReaderThreads, ATimeoutSetDuringACommandStays) {
    ASSERT_EQ(0, module_->connect(connector(0, 0, 900)));
    auto& base = *static_cast<KELM::Internal::ReaderBase*>(module_->privateInterface());
    const auto card = module_->smartCard.createSmartCardHandler({1, true, -1});
    ASSERT_NE(nullptr, card);
    // Cards of slot 2 activated by the reader's smart-card commands, before
    // any answer is held back: one with T=1 (a block waiting time of 5 s)
    // and one with T=0.
    sim_.updateState([](sim::ReaderState& s) { s.smartCard.slots.resize(2); });
    // Gives slot 2 the wanted answer to reset and activates it through a new handler. Both cards
    // use the same slot one after the other, so the later APDUs rely on each handler keeping the
    // protocol of its own activation. A missing handler counts as a failed activation and is
    // returned as null, which the ASSERT after the calls catches.
    auto activated = [&](const sim::Bytes& atr, unsigned char parameter) {
        sim_.updateState([&](sim::ReaderState& s) { s.smartCard.slots[1].atr = atr; });
        auto h = module_->smartCard.createSmartCardHandler({2, true, -1});
        std::vector<unsigned char> got;
        EXPECT_EQ(0, h ? h->activate({parameter}, got) : -1);
        return h;
    };
    const auto t1 = activated({0x3B, 0x80, 0x81, 0x01, 0x00}, 0x03);
    const auto t0 = activated({0x3B, 0x00}, 0x01);
    ASSERT_TRUE(t1 && t0);
    auto apdu = [](KELM::SmartCardHandler& h, const std::vector<unsigned char>& command) {
        std::vector<unsigned char> response;
        EXPECT_EQ(0, h.apdu(command, response));
        EXPECT_EQ((std::vector<unsigned char>{0x90, 0x00}), response);
    };
    // The card's answer 90 00 as the reader gives it: [C0][00][type 2][sequence].
    const sim::Bytes last{0xC0, 0x00, 0x02, 0x00, 0x00, 0x90, 0x00};
    KELM::TagItem item;
    item.trType = 0x04;
    item.idd = {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    KELM::TagHandler::ThIso14443_4_NXP_MifareDesfire desfire(&base, item, KELM::CardInfo14443());
    // The SAM row expects 4500 for the 4000 set here.
    desfire.samCrypto().setTimeout(4000);
    struct Command {
        const char* what;
        uint8_t code;
        sim::Bytes answer;
        // The receive timeout expected while the held request is unanswered. The values differ
        // from 900, 2345 and 700, so a raised timeout cannot be mistaken for one set by the
        // application.
        int raised;
        std::function<void()> run;
        // Answered at once to the command's first request; the next one waits.
        sim::Bytes firstAnswer;
    };
    const Command commands[] = {
        {"inventory", 0xB0, {0xB0, 0x01}, 1500,
         [&] {
             KELM::InventoryParam param(KELM::InventoryParam::kModeResponseTime);
             param.setResponseTime(500);
             EXPECT_EQ(0x01, module_->hm.inventory(true, param));
         },
         {}},
        {"smart-card activation", 0xC0, {0xC0, 0x00, 0x3B, 0x00}, 5000,
         [&] {
             std::vector<unsigned char> atr;
             EXPECT_EQ(0, card->activate({0x01}, atr));
         },
         {}},
        {"SAM call", 0xC3, {0xC3, 0x01}, 4500,
         [&] { EXPECT_EQ(0x01, desfire.samCrypto().selectApplication(1, 0x00, 0)); }, {}},
        {"smart-card APDU, T=1", 0xC0, last, 5000, [&] { apdu(*t1, {0x00, 0xB0, 0x00, 0x00, 0x02}); }, {}},
        {"smart-card APDU, T=0", 0xC0, last, 25500, [&] { apdu(*t0, {0x00, 0xA4, 0x04, 0x00}); }, {}},
        // A waiting time extension of 2 x 5 s, then the answer to the fetch
        // of more data that follows.
        {"smart-card APDU with a waiting time extension", 0xC0, {0xC0, 0x00, 0x02, 0x00, 0x01, 0x90, 0x00}, 10000,
         [&] { apdu(*t1, {0x00, 0xB0, 0x00, 0x00, 0x02}); }, {0xC0, 0x94, 0x01, 0x00, 0x00, 0x02}},
    };
    // 0: none set, the timeout before the command comes back.
    const int meanwhile[] = {0, 2345, 0, 700};
    for (const Command& command : commands) {
        for (const int setMeanwhile : meanwhile) {
            SCOPED_TRACE(std::string(command.what) + " " + std::to_string(setMeanwhile));
            // Shared ownership, because the handler given to the simulator keeps its copies beyond
            // this pass, until another handler replaces it.
            auto asked = std::make_shared<testsupport::OneWayEvent>();
            auto answer = std::make_shared<testsupport::OneWayEvent>();
            auto requests = std::make_shared<std::atomic<int>>(0);
            sim_.onCommand(command.code,
                           [asked, answer, requests, &command](const sim::Request&) -> std::optional<sim::Bytes> {
                               // Only a command with a first answer counts its requests: the first
                               // is answered at once, and the next one is held. For the other
                               // commands the very first request is held.
                               if (!command.firstAnswer.empty() && (*requests)++ == 0) return command.firstAnswer;
                               asked->set();
                               // The limit of 5 s lets the simulator go on even if the test does
                               // not release the answer.
                               answer->wait(5000);
                               return command.answer;
                           });
            const int before = module_->receiveTimeout();
            {
                // The release lets the held answer go if the ASSERT below leaves the block, since
                // the thread could not be joined before that. The end of the block joins the
                // thread, so the command has finished when the timeout is checked after it.
                testsupport::JoiningThread running(testsupport::Release{[answer] { answer->set(); }}, command.run);
                ASSERT_TRUE(asked->wait());
                // In the third pass the inventory's 1500 is expected although 2345 was in force.
                // The command's own value replaces the old one; it is not the larger of the two.
                EXPECT_EQ(command.raised, module_->receiveTimeout()) << "raised for the command";
                if (setMeanwhile != 0) {
                    // This must return while the command is still running. The answer is released
                    // only afterwards, so a setter that queued behind the command would be stuck
                    // until the simulator gave up holding it.
                    EXPECT_EQ(0, module_->setReceiveTimeout(setMeanwhile));
                }
                answer->set();
            }
            EXPECT_EQ(setMeanwhile != 0 ? setMeanwhile : before, module_->receiveTimeout());
        }
        // An empty handler replaces the holding one, so nothing that refers to this command stays
        // registered when the next one starts.
        sim_.onCommand(command.code, {});
    }
}

// Every TEST_P above runs once per mode. The module's mode and the simulator's mode are paired
// here and must be kept in step, and the name becomes the ending of the test's name.
INSTANTIATE_TEST_SUITE_P(BothRequestModes, ReaderThreads,
                         ::testing::Values(ModeCase{KELM::UniDirectional, sim::Mode::TwoPort, "UniDirectional"},
                                           ModeCase{KELM::BiDirectional, sim::Mode::OnePort, "BiDirectional"}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

// Producers and consumers on several threads: every consumer sees each
// producer's entries in the order they were pushed.
TEST(EventQueueThreads, OrderIsKeptAcrossThreads) {
    struct Entry {
        int producer;
        int sequence;
    };
    // Four producers push 80000 entries in all. The first limit cannot be reached, so nothing may
    // be lost; with 64 the queue can overflow, and order must hold across the gaps.
    for (const uint32_t maximum : {1000000u, 64u}) {
        SCOPED_TRACE(maximum);
        EventQueue<std::unique_ptr<const Entry>> queue;
        queue.setMaxItemCount(maximum);
        constexpr int kProducers = 4;
        constexpr int kPerProducer = 20000;
        std::atomic<int> producing{kProducers};
        std::atomic<int> popped{0};
        std::atomic<int> outOfOrder{0};
        std::vector<testsupport::JoiningThread> threads;
        for (int p = 0; p < kProducers; ++p)
            threads.emplace_back([&, p] {
                for (int s = 0; s < kPerProducer; ++s) {
                    std::unique_ptr<const Entry> e(new Entry{p, s});
                    queue.push(e);
                }
                // Counted down after the producer's last push, so a consumer that reads 0 knows
                // that no entry will follow.
                --producing;
            });
        for (int c = 0; c < 2; ++c)
            threads.emplace_back([&] {
                // Each consumer keeps its own record, starting at -1 so that sequence 0 passes.
                // Gaps are allowed, since the other consumer may have taken the entries between or
                // the queue may have dropped them; only a step back or a repeat is an error.
                std::vector<int> last(kProducers, -1);
                std::unique_ptr<const Entry> e;
                // The order of the two tests matters. If the queue were looked at first, a
                // producer could push its last entry and finish between the two reads, and that
                // entry would stay behind.
                while (producing > 0 || queue.itemCount() > 0) {
                    // An empty result is normal even after a count above 0, as the other consumer
                    // may have taken the last entry in between.
                    if (!queue.pop(e)) {
                        std::this_thread::yield();
                        continue;
                    }
                    if (e->sequence <= last[e->producer]) ++outOfOrder;
                    last[e->producer] = e->sequence;
                    ++popped;
                }
            });
        for (testsupport::JoiningThread& t : threads) t.join();
        EXPECT_EQ(0, outOfOrder.load());
        EXPECT_EQ(0u, queue.itemCount());
        // Only a queue that cannot overflow has to hand out every entry. With the limit of 64 the
        // number popped depends on timing.
        if (maximum > kProducers * kPerProducer) {
            EXPECT_EQ(kProducers * kPerProducer, popped.load());
        }
        EXPECT_LE(queue.itemCount(), maximum);
    }
}

// A full queue gives up only its oldest entries: what is left after the
// producers are done are the newest of each producer.
TEST(EventQueueThreads, OnlyTheOldestAreDropped) {
    EventQueue<std::unique_ptr<const int>> queue;
    queue.setMaxItemCount(100);
    std::vector<testsupport::JoiningThread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([&queue, p] {
            for (int s = 0; s < 5000; ++s) {
                // One number carries both the producer and the sequence: entry 4999 of producer 2
                // is 204999, which the loop below splits into 204999 / 100000 = 2 and 204999 %
                // 100000 = 4999. This works as long as a sequence stays below 100000.
                std::unique_ptr<const int> e(new int(p * 100000 + s));
                queue.push(e);
            }
        });
    for (testsupport::JoiningThread& t : producers) t.join();
    ASSERT_EQ(100u, queue.itemCount());
    // A value still at -1 after the loop means that nothing of that producer was left, which is
    // allowed when the others pushed the last 100 entries.
    std::vector<int> last(4, -1);
    // The producers have been joined, so this thread has the queue to itself and the first failing
    // pop means that it is empty.
    for (std::unique_ptr<const int> e; queue.pop(e);) {
        const int p = *e / 100000;
        const int s = *e % 100000;
        EXPECT_GT(s, last[p]);
        last[p] = s;
    }
    // The queue drops from the front only: what is left of a producer ends
    // with its last entry.
    for (int p = 0; p < 4; ++p)
        if (last[p] >= 0) {
            EXPECT_EQ(4999, last[p]) << p;
        }
}

}  // namespace
