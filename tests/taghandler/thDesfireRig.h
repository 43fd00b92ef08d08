// The DESFire handler's tests: a reader module in one channel model before
// the simulated reader's DESFire card (native frames in T=CL APDUs, reader
// commands 0xC1 and 0xC3) with a SAM in slot 2, and the DESFire handler of
// the reader's factory.
//
// The logger reads its configuration once per process; ctest runs every
// test in a process of its own.
#ifndef KELM_TEST_TH_DESFIRE_RIG_H
#define KELM_TEST_TH_DESFIRE_RIG_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "KelmCardInfo14443.h"
#include "KelmKeys.h"
#include "ReaderModule.h"
#include "Th14443_4_NXP_MifareDesfire.h"
#include "kelmLogFile.h"
#include "modeCase.h"
#include "requestRig.h"
#include "simCard14443_4.h"
#include "simDesfire.h"
#include "simReader.h"

namespace desfiretest {

using Bytes = std::vector<uint8_t>;
using Desfire = KELM::TagHandler::ThIso14443_4_NXP_MifareDesfire;
using Soft = KELM::TagHandler::ThIso14443_4_NXP_MifareDesfire_SoftCrypto;
using Flex = KELM::TagHandler::ThIso14443_4_NXP_MifareDesfire_FlexSoftCrypto;
using Sam = KELM::TagHandler::ThIso14443_4_NXP_MifareDesfire_SamCrypto;
using readertest::ModeCase;

constexpr uint8_t kSlot = 2;
constexpr int kStaleResult = 77;
constexpr uint32_t kStaleIsoError = 0x55;

const Bytes kUid{0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// n bytes counting up from start.
inline Bytes counting(size_t n, uint8_t start = 0) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(start + i);
    return out;
}

inline std::string modeName(const ::testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.name); }

class Rig : public ::testing::Test {
protected:
    Rig(const ModeCase& mode, const std::string& conditions, const std::string& extraSections = "",
        int receiveTimeout = 300)
        : log_(conditions, extraSections), sim_(mode.simMode), module_(mode.mode), receiveTimeout_(receiveTimeout) {}

    void SetUp() override {
        sim_.updateState([](sim::ReaderState& s) {
            s.field.iso14443_4 = sim::Iso14443_4Card{};
            s.field.desfire = sim::DesfireCard{};
            s.sams[kSlot] = sim::SamSlot{};
        });
        sim::attachIso14443_4Card(sim_);
        KELM::Connector c = KELM::Connector::createTcpConnector("127.0.0.1", sim_.listenTcp());
        c.readerInfoMode = 0;
        c.receiveTimeout = receiveTimeout_;
        ASSERT_EQ(0, module_.connect(c));
        handler_ = make();
        ASSERT_NE(nullptr, handler_);
    }
    void TearDown() override {
        handler_.reset();
        module_.disconnect();
        sim_.stop();
    }

    KELM::Internal::ReaderBase& base() { return *static_cast<KELM::Internal::ReaderBase*>(module_.privateInterface()); }
    // A DESFire handler of the factory for an ISO 14443-A card.
    std::unique_ptr<Desfire> make() {
        KELM::TagItem item;
        item.trType = 0x04;
        item.idd = kUid;
        std::unique_ptr<KELM::TagHandler::ThBase> th(
            base().createTagHandler(Desfire::kTypeId, item, KELM::CardInfo14443()));
        auto* typed = dynamic_cast<Desfire*>(th.get());
        if (typed != nullptr) th.release();
        return std::unique_ptr<Desfire>(typed);
    }
    Soft& soft() { return handler_->softCrypto(); }
    Flex& flex() { return handler_->flexSoftCrypto(); }
    Sam& sam() { return handler_->samCrypto(); }
    const ZkPayl& request() { return base().getPlBuf().request; }

    // Runs op after leaving stale values in the reader; its result must be
    // the reader's last result.
    int run(const std::function<int()>& op) {
        base().setLastResult(kStaleResult);
        base().setLastIsoError(kStaleIsoError);
        const int r = op();
        EXPECT_EQ(r, base().getLastResult());
        return r;
    }
    size_t sent() const { return sim_.applicationCommands().size(); }
    Bytes lastRequest() const {
        const auto c = sim_.applicationCommands();
        return c.empty() ? Bytes{} : Bytes(c.back().payload.begin(), c.back().payload.end());
    }
    // The card's answer (status and data) to a DESFire code of reader
    // command 0xC1 or 0xC3, in place of doing it.
    void readerAnswer(uint8_t command, uint8_t code, const Bytes& statusAndData) {
        card([&](sim::DesfireCard& c) { c.readerAnswers[static_cast<uint16_t>(command << 8 | code)] = statusAndData; });
    }
    void card(const std::function<void(sim::DesfireCard&)>& change) {
        sim_.updateState([&](sim::ReaderState& s) { change(*s.field.desfire); });
    }
    void tclCard(const std::function<void(sim::Iso14443_4Card&)>& change) {
        sim_.updateState([&](sim::ReaderState& s) { change(*s.field.iso14443_4); });
    }
    void samSlot(const std::function<void(sim::SamSlot&)>& change) {
        sim_.updateState([&](sim::ReaderState& s) { change(s.sams[kSlot]); });
    }
    sim::DesfireCard cardState() const { return *sim_.state().field.desfire; }
    std::vector<Bytes> apdus() const { return sim_.state().field.iso14443_4->apdus; }
    // A 16-byte key of the reader's store (0xA3) under this index.
    void storeKey(uint8_t index, const Bytes& key, int authMode = 0) {
        KELM::KeyMifareDesfire k;
        k.authMode = static_cast<KELM::KeyMifareDesfire::AuthenticationMode>(authMode);
        k.setKey(key.data(), static_cast<unsigned>(key.size()));
        ASSERT_EQ(0, module_.keyManagement.writeTagAuthentKeyIso14443(k, index, false));
    }
    std::vector<std::string> linesFrom(size_t first) const {
        const std::vector<std::string> all = log_.lines();
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(first, all.size())), all.end());
    }

    logtest::LogFile log_;
    sim::SimReader sim_;
    KELM::ReaderModule module_;
    const int receiveTimeout_;
    std::unique_ptr<Desfire> handler_;
};

// Reads that name the amount they want (0xBD: fileLen bytes; 0xBB:
// noOfRecords records of 16), each answered with status 0 and another or the
// same amount: another amount fails with -104.
struct ReadAmountRow {
    const char* what;
    uint8_t code;
    size_t length, records;  // fileLen, or noOfRecords with records of 16
    size_t answered;
    int result;
};
constexpr ReadAmountRow kReadAmountRows[] = {
    {"24 bytes asked, 16 answered", 0xBD, 24, 0, 16, -104},
    {"24 bytes asked, 32 answered", 0xBD, 24, 0, 32, -104},
    {"24 bytes asked and answered", 0xBD, 24, 0, 24, 0},
    {"to the file's end: any amount", 0xBD, 0, 0, 7, 0},
    {"2 records of 16 asked, 1 answered", 0xBB, 0, 2, 16, -104},
    {"2 records of 16 asked, 3 answered", 0xBB, 0, 2, 48, -104},
    {"2 records of 16 asked and answered", 0xBB, 0, 2, 32, 0},
    {"all records: a part of one more", 0xBB, 0, 0, 40, -104},
    {"all records: whole ones", 0xBB, 0, 0, 48, 0},
};

}  // namespace desfiretest

#endif
