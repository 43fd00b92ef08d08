// The ISO 15693 chip handlers' tests: a reader module on the simulated
// reader with the transponders a test puts in its field, handlers from the
// inventory, from select and non-addressed ones, and the reader's state
// after each call.
//
// The logger reads its configuration once per process; ctest runs every
// test in a process of its own.
#ifndef KELM_TEST_TH15693_CHIP_RIG_H
#define KELM_TEST_TH15693_CHIP_RIG_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IntRdrBase.h"
#include "KelmCardInfo14443.h"
#include "KelmTagDriverForSelect.h"
#include "ReaderModule.h"
#include "ThBase.h"
#include "kelmLogFile.h"
#include "simReader.h"

namespace chiptest {

using Bytes = std::vector<uint8_t>;
using KELM::TagHandler::ThBase;

// How a handler addresses its transponder: non-addressed, by the UID of
// its inventoried item, by a short IDD of a record of type 0, selected, or
// for a record of type 0 without IDD.
enum class Mode { NonAddressed, Addressed, Addressed4, Selected, NoIdd };

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class ChipRig : public ::testing::Test {
protected:
    // shortIdd: the IDD of the handlers made in mode Addressed4.
    explicit ChipRig(Bytes shortIdd = {}) : shortIdd_(std::move(shortIdd)) {}

    // The module connected to a simulated reader whose field fill puts
    // together; a log file first when logConditions are given.
    void startWith(const std::function<void(sim::ReaderState&)>& fill, const std::string& logConditions = "",
                   const std::string& extraSections = "") {
        if (!logConditions.empty()) log_ = std::make_unique<logtest::LogFile>(logConditions, extraSections);
        sim_ = std::make_unique<sim::SimReader>(sim::Mode::OnePort);
        sim_->updateState(fill);
        module_ = std::make_unique<KELM::ReaderModule>(KELM::BiDirectional);
        ASSERT_EQ(0, module_->connect(KELM::Connector::createTcpConnector("127.0.0.1", sim_->listenTcp())));
        base_ = dynamic_cast<KELM::Internal::ReaderBase*>(module_->privateInterface());
        ASSERT_NE(nullptr, base_);
    }
    void TearDown() override {
        handlers_.clear();
        if (module_) module_->disconnect();
        module_.reset();
        if (sim_) sim_->stop();
    }

    // The inventoried item with this UID, or null.
    const KELM::TagItem* item(const Bytes& uid) {
        if (module_->hm.inventory(true, KELM::InventoryParam()) != 0) return nullptr;
        for (unsigned i = 0; i < module_->hm.itemCount(); ++i)
            if (module_->hm.tagItem(i).idd == uid) return &module_->hm.tagItem(i);
        return nullptr;
    }
    bool inInventory(const Bytes& uid) { return item(uid) != nullptr; }
    // A handler of the id for the transponder with this UID, in the mode;
    // owned by the rig.
    ThBase* make(uint32_t id, Mode mode, const Bytes& uid) {
        std::unique_ptr<ThBase> th;
        if (mode == Mode::NonAddressed) {
            th = module_->hm.createNonAddressedTagHandler(id);
        } else if (mode == Mode::NoIdd || mode == Mode::Addressed4) {
            KELM::TagItem made;
            made.trType = 0;
            if (mode == Mode::Addressed4) made.idd = shortIdd_;
            th = std::unique_ptr<ThBase>(base_->createTagHandler(id, made, KELM::CardInfo14443()));
        } else {
            const KELM::TagItem* found = item(uid);
            if (found == nullptr) return nullptr;
            th = mode == Mode::Selected ? module_->hm.select(*found, KELM::TagDriverForSelect_None)
                                        : module_->hm.createTagHandler(*found);
        }
        handlers_.push_back(std::move(th));
        return handlers_.back().get();
    }
    template <typename T>
    T* handler(Mode mode, const Bytes& uid) {
        return dynamic_cast<T*>(make(T::kTypeId, mode, uid));
    }

    size_t sentCount() const { return sim_->applicationCommands().size(); }
    Bytes lastSent() const {
        const auto c = sim_->applicationCommands();
        return c.empty() ? Bytes() : Bytes(c.back().payload.begin(), c.back().payload.end());
    }
    int lastResult() const { return base_->getLastResult(); }
    int lastIsoError() const { return static_cast<int>(base_->getLastIsoError()); }
    // Leaves values the next operation must overwrite.
    void stale() {
        base_->setLastResult(77);
        base_->setLastIsoError(0x55);
    }
    // Runs op on th after leaving stale values: it sends exactly request
    // and leaves its result as the last result.
    void expectOneRequest(ThBase* th, const std::function<int(ThBase&)>& op, const Bytes& request) {
        ASSERT_NE(nullptr, th);
        const size_t before = sentCount();
        stale();
        const int r = op(*th);
        EXPECT_EQ(r, lastResult());
        ASSERT_EQ(before + 1, sentCount());
        EXPECT_EQ(request, lastSent());
    }
    // Runs op on th after leaving stale values: it is refused with result,
    // stored as the last result with last ISO error 0, and sends nothing.
    void expectRefused(ThBase* th, const std::function<int(ThBase&)>& op, int result) {
        ASSERT_NE(nullptr, th);
        const size_t before = sentCount();
        stale();
        EXPECT_EQ(result, op(*th));
        EXPECT_EQ(result, lastResult());
        EXPECT_EQ(0, lastIsoError());
        EXPECT_EQ(before, sentCount());
    }
    // The handler lines written since line `from`.
    std::vector<std::string> handlerLines(size_t from = 0) const {
        std::vector<std::string> out;
        const auto all = log_->lines();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].find("KELM::TagHandler::") != std::string::npos) out.push_back(all[i]);
        return out;
    }

    std::unique_ptr<logtest::LogFile> log_;
    std::unique_ptr<sim::SimReader> sim_;
    std::unique_ptr<KELM::ReaderModule> module_;
    KELM::Internal::ReaderBase* base_ = nullptr;
    std::vector<std::unique_ptr<ThBase>> handlers_;

private:
    Bytes shortIdd_;
};

}  // namespace chiptest

#endif
