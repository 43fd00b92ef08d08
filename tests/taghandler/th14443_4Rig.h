// The ISO 14443-4 handler's tests: a reader module in one channel model
// connected to the simulated reader's ISO 14443-4 card (every frame of its
// answer sequences sent), and the handler from the reader's factory.
#ifndef KELM_TEST_TH14443_4_RIG_H
#define KELM_TEST_TH14443_4_RIG_H

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "IntRdrBase.h"
#include "KelmCardInfo14443.h"
#include "ReaderModule.h"
#include "Th14443_4.h"
#include "modeCase.h"
#include "requestRig.h"
#include "simCard14443_4.h"
#include "simReader.h"

namespace tcltest {

using Bytes = std::vector<uint8_t>;
using KELM::TagHandler::ThBase;
using KELM::TagHandler::ThIso14443_4;
using readertest::ModeCase;
using sim::TclFrame;
using Info = ThIso14443_4::Iso14443_4_TransponderInfo;
namespace tcl = sim::tcl;

// Result of a request refused before anything is sent: the block tests find the count of sent
// commands unchanged with it.
constexpr int kBuildError = -103;
// Result when an answer did arrive but cannot be taken, or when an answer loop reaches its bound;
// a lost connection must give a different code.
constexpr int kParserError = -104;
constexpr int kStaleResult = 77;
constexpr uint32_t kStaleIsoError = 0x55;

const Bytes kUid7{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x04};

// n bytes counting up from start.
inline Bytes counting(size_t n, uint8_t start = 0) {
    // The cast wraps at 256, so counting(300)[256] is 0 again.
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(start + i);
    return out;
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The caller keeps from + n within b.size(); nothing is checked here.
inline Bytes slice(const Bytes& b, size_t from, size_t n) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}
// What the simulated card answers to an unscripted APDU: its own bytes, then 0x90 0x00.
inline Bytes withSw(const Bytes& apdu) { return cat({apdu, {0x90, 0x00}}); }

class Tcl : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override {
        sim_.updateState([](sim::ReaderState& s) {
            s.field.iso14443_4 = sim::Iso14443_4Card{};
            s.rxBufferSize = 108;  // a limit of 100
        });
        sim::attachIso14443_4Card(sim_);
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim_.listenTcp());
        // No identification is cached by connecting, so the payload limit stays 0 until a test
        // calls limit().
        c.readerInfoMode = 0;
        c.receiveTimeout = 300;
        ASSERT_EQ(0, module_.connect(c));
    }
    void TearDown() override {
        module_.disconnect();
        sim_.stop();
    }

    KELM::Internal::ReaderBase& base() { return *static_cast<KELM::Internal::ReaderBase*>(module_.privateInterface()); }
    // The reader's identification with this receive-buffer size, cached.
    void limit(uint16_t rxBufferSize) {
        sim_.updateState([rxBufferSize](sim::ReaderState& s) { s.rxBufferSize = rxBufferSize; });
        // A changed size takes effect only once the identification is read again. With 108 the
        // limit is 100: two command bytes, one flags byte and 97 APDU bytes fill a block.
        ASSERT_EQ(0, module_.readReaderIdentification());
        ASSERT_EQ(rxBufferSize - 8u, base().maxRxPayloadSizeOfReader());
    }
    std::unique_ptr<ThIso14443_4> make(int32_t trType = 0x04) {
        KELM::TagItem item;
        item.trType = trType;
        item.idd = kUid7;
        std::unique_ptr<ThBase> th(base().createTagHandler(ThIso14443_4::kTypeId, item, KELM::CardInfo14443()));
        auto* typed = dynamic_cast<ThIso14443_4*>(th.get());
        EXPECT_NE(nullptr, typed);
        // Ownership moves from th to the returned pointer, so the handler is deleted only once.
        th.release();
        return std::unique_ptr<ThIso14443_4>(typed);
    }
    // Runs op after leaving stale values in the reader; its result must be
    // the reader's last result.
    int run(const std::function<int()>& op) {
        // An operation that forgets to store its result leaves 77 behind and fails the comparison
        // below; the stale ISO error likewise shows whether it was reset.
        base().setLastResult(kStaleResult);
        base().setLastIsoError(kStaleIsoError);
        const int r = op();
        EXPECT_EQ(r, base().getLastResult());
        return r;
    }
    void card(const std::function<void(sim::Iso14443_4Card&)>& change) {
        sim_.updateState([&](sim::ReaderState& s) { change(*s.field.iso14443_4); });
    }
    // One call queues the whole answer sequence for one block; chainedScript does so for a block
    // that has more of the APDU to follow.
    void script(std::vector<TclFrame> frames) {
        card([&](sim::Iso14443_4Card& c) { c.scripts.push_back(std::move(frames)); });
    }
    void chainedScript(std::vector<TclFrame> frames) {
        card([&](sim::Iso14443_4Card& c) { c.chainedScripts.push_back(std::move(frames)); });
    }
    // A copy, so a state taken before an exchange does not change with it.
    sim::Iso14443_4Card cardState() const { return *sim_.state().field.iso14443_4; }
    size_t sent() const { return sim_.applicationCommands().size(); }
    int timeout() { return base().receiveTimeout(); }

    // Declared before module_ and so destroyed after it; both take their channel model from the
    // same ModeCase.
    sim::SimReader sim_{GetParam().simMode};
    KELM::ReaderModule module_{GetParam().mode};
};

}  // namespace tcltest

#endif
