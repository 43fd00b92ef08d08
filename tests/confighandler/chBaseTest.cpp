/*
 * Tests a ChBase on its own: its list and name lookup, the selective resets, the change state and
 * the passes to and from ascii and binary sets. The container is filled with probes whose counters
 * and failure switches show which calls reached them. The box owns what is added to it, so the raw
 * pointers kept by the tests are good only while the box lives and the parameter is not deleted.
 * Failure lists come back as names joined by line breaks, in list order, which here is the order
 * of adding.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChBase.h"
#include "ConfigParam.h"
#include "ConfigSetAscii.h"
#include "ConfigSetBinary.h"

using namespace KELM::ConfigHandler;

namespace {

// A parameter whose value is its text as given: "bad" is refused as input
// and, stored directly, cannot give a text. It counts its resets and its
// visits from a binary set, and tells when it is destroyed.
class Probe : public ConfigParam {
public:
    explicit Probe(const std::string& name, bool* destroyed = nullptr) : ConfigParam(name), m_destroyed(destroyed) {}
    // Puts the probe on the given page. The other constructor leaves the location unset, and the
    // page resets then pass the probe over.
    Probe(const std::string& name, unsigned int page) : Probe(name) { memLocation = ConfigMemLocation(page, 0, 1); }
    ~Probe() override {
        if (m_destroyed != nullptr) *m_destroyed = true;
    }
    // Leaves the change flag alone, so a marker that is gone after a reset of the box was cleared
    // by the container and not by the probe.
    void reset() override {
        value = "default";
        ++resets;
    }
    // Storing the text already held succeeds without raising the change flag: "default" on a new
    // probe leaves it unchanged. With checkOnly the answer is the same, but nothing is stored.
    bool valueFromString(const std::string& text, bool checkOnly) override {
        if (text == "bad") return false;
        if (!checkOnly && text != value) {
            value = text;
            setParamFlag(true, FlagChanged);
        }
        return true;
    }
    // On failure the caller's text stays as it was.
    bool valueToString(std::string& text) const override {
        if (value == "bad") return false;
        text = value;
        return true;
    }
    // Counts before it answers, so a visit that fails is counted too.
    bool valueFromMem(const ConfigSetBinary&, bool) override {
        ++memVisits;
        return !failMem;
    }
    // Reports a change even when it fails, and does not add to memVisits.
    bool valueToMem(ConfigSetBinary&, bool& changed) override {
        changed = true;
        return !failMem;
    }

    std::string value = "default";
    int resets = 0;
    int memVisits = 0;
    bool failMem = false;

private:
    bool* m_destroyed;
};

// Hands ownership to the box and returns the same pointer, so a probe can be created, added and
// kept in one expression.
Probe* addProbe(ChBase& box, Probe* p) {
    box.addParamByName(p);
    return p;
}

std::vector<std::string> listNames(const ChBase& box) {
    std::vector<std::string> out;
    for (unsigned int i = 0; i < box.parameterCount(); ++i) out.push_back(box.parameter(i)->name);
    return out;
}

const char* const kHeader = "[HEADER]\nReaderType=398\nConfigLayoutId=7\nConfigCustomLayoutId=3\nConfigVersion=1.2\n";

}  // namespace

// ---------------------------------------------------------------------------
// List, name index and removal

TEST(ChBaseList, DuplicateNamesStayInListButIndexKeepsTheFirst) {
    ChBase box;
    Probe* first = addProbe(box, new Probe("A.x"));
    Probe* second = addProbe(box, new Probe("A.x"));
    addProbe(box, new Probe("B"));
    box.addParamByName(nullptr);
    box.addParamByName(second);  // held already: not owned twice

    // Two entries named A.x and one B. Neither the null pointer nor the repeated one adds an
    // entry.
    EXPECT_EQ(box.parameterCount(), 3u);
    EXPECT_EQ(box.parameter("A.x"), first);
    EXPECT_EQ(box.parameter(1u), second);
    // An index equal to the count is one past the end and gives null.
    EXPECT_EQ(box.parameter(box.parameterCount()), nullptr);
    // Names are compared with regard to case.
    EXPECT_EQ(box.parameter("a.x"), nullptr);
    EXPECT_EQ(box.parameterUInt("A.x"), nullptr);  // wrong class
}

TEST(ChBaseList, DeleteParameterShiftsLaterEntriesAndDestroysTheRemovedOne) {
    ChBase box;
    // Declared after the box, this flag ends before it does. The probe that writes to it must
    // therefore be gone before the test ends, which the delete below takes care of.
    bool destroyed = false;
    addProbe(box, new Probe("a"));
    addProbe(box, new Probe("b", &destroyed));
    addProbe(box, new Probe("c"));

    box.deleteParameter("nope");
    EXPECT_EQ(box.parameterCount(), 3u);
    EXPECT_FALSE(destroyed);

    box.deleteParameter("b");
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(listNames(box), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(box.parameter("b"), nullptr);
    // "c" has moved from index 2 to index 1, so an index kept across a deletion may point at
    // another parameter.
    EXPECT_EQ(box.parameter(1u)->name, "c");
}

TEST(ChBaseList, ClearDestroysEverythingAndRestoresTheHeaderButKeepsTheMode) {
    ChBase box;
    bool destroyed = false;
    addProbe(box, new Probe("a", &destroyed));
    // Setting a header also turns clearOnSetMeta off. The last check relies on this to show that
    // clear() does not turn it on again.
    box.setHeader("ReaderType=9\nConfigVersion=2.3");
    EXPECT_EQ(box.header()->readerType, 9u);

    box.clear();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(box.parameterCount(), 0u);
    EXPECT_EQ(*box.header(), ConfigMetaHeader());
    EXPECT_FALSE(box.clearOnSetMeta);
}

// ---------------------------------------------------------------------------
// Resets and change state

namespace {

// Four parameters: two in category "Dev" on pages 1 and 2, one in "Net" on
// page 3, and "Solo" without a memory location. Each holds a changed value.
struct ResetFixture {
    ChBase box;
    std::vector<Probe*> probes;
    // "set" differs from the probes' "default", so every probe starts with its change flag raised.
    ResetFixture() {
        probes = {addProbe(box, new Probe("Dev.a", 1u)), addProbe(box, new Probe("Dev.b", 2u)),
                  addProbe(box, new Probe("Net.c", 3u)), addProbe(box, new Probe("Solo"))};
        for (Probe* p : probes) p->valueFromString("set", false);
    }
    // Gives the names in the order of probes, so the expected lists in the case table must follow
    // that order too.
    std::vector<std::string> resetNames() const {
        std::vector<std::string> out;
        for (const Probe* p : probes)
            if (p->resets > 0) out.push_back(p->name);
        return out;
    }
};

}  // namespace

TEST(ChBaseReset, ByCategoryAndByPage) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* what;
        void (*run)(ChBase&);
        Names reset;
    };
    // The category calls split all four parameters between them, but the page calls do not: Solo
    // has no location and is left out by both reset and resetWithout. An empty set selects
    // nothing, so its "without" form takes every candidate.
    const Case cases[] = {
        {"category Dev", [](ChBase& b) { ConfigCategorySet s; s.addCategory("Dev"); b.reset(s); },
         Names{"Dev.a", "Dev.b"}},
        {"without category Dev", [](ChBase& b) { ConfigCategorySet s; s.addCategory("Dev"); b.resetWithout(s); },
         Names{"Net.c", "Solo"}},
        {"empty category set", [](ChBase& b) { b.reset(ConfigCategorySet()); }, Names{}},
        {"without empty category set", [](ChBase& b) { b.resetWithout(ConfigCategorySet()); },
         Names{"Dev.a", "Dev.b", "Net.c", "Solo"}},
        {"page 2", [](ChBase& b) { b.reset(ConfigPageSet(2)); }, Names{"Dev.b"}},
        // Page 0 is not where "Solo" lies: without a location it is no candidate.
        {"page 0", [](ChBase& b) { b.reset(ConfigPageSet(0)); }, Names{}},
        {"without page 2", [](ChBase& b) { b.resetWithout(ConfigPageSet(2)); }, Names{"Dev.a", "Net.c"}},
        {"without empty page set", [](ChBase& b) { b.resetWithout(ConfigPageSet()); },
         Names{"Dev.a", "Dev.b", "Net.c"}},
        {"factory reset", [](ChBase& b) { b.factoryReset(); }, Names{"Dev.a", "Dev.b", "Net.c", "Solo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case, because reset counts and cleared markers would carry over.
        ResetFixture f;
        // Without this check, the later one for cleared markers could pass on a box that never had
        // a change.
        ASSERT_TRUE(f.box.getChangesState(nullptr));
        c.run(f.box);
        EXPECT_EQ(f.resetNames(), c.reset);
        // This covers the probes that were not selected as well: they keep "set" as their value
        // but lose their marker.
        EXPECT_FALSE(f.box.getChangesState(nullptr)) << "every change marker is cleared";
        for (const Probe* p : f.probes) EXPECT_EQ(p->value, p->resets > 0 ? "default" : "set") << p->name;
    }
}

TEST(ChBaseReset, ChangesStateGivesTheStrongestResetClass) {
    ChBase box;
    // 77 is a filler that shows the level is written, as 0, even when nothing has changed.
    unsigned int level = 77;
    EXPECT_FALSE(box.getChangesState(nullptr));
    EXPECT_FALSE(box.getChangesState(&level));
    EXPECT_EQ(level, 0u);

    Probe* hard = addProbe(box, new Probe("hard"));
    Probe* soft = addProbe(box, new Probe("soft"));
    Probe* quiet = addProbe(box, new Probe("quiet"));
    hard->resetOnChange = ConfigParam::ResetHard;
    soft->resetOnChange = ConfigParam::ResetSoft;
    quiet->resetOnChange = ConfigParam::ResetHard;  // unchanged: does not count

    soft->valueFromString("x", false);
    EXPECT_TRUE(box.getChangesState(&level));
    // Both probes marked ResetHard are still unchanged, so the only change sets the level.
    EXPECT_EQ(level, ConfigParam::ResetSoft);

    hard->valueFromString("x", false);
    EXPECT_TRUE(box.getChangesState(&level));
    // Two changed probes now disagree, and the harder class wins whatever the order of the
    // changes.
    EXPECT_EQ(level, ConfigParam::ResetHard);

    box.resetChangeMarker();
    EXPECT_FALSE(box.getChangesState(&level));
    EXPECT_EQ(level, 0u);
}

// ---------------------------------------------------------------------------
// Transfers and name lists

// Only a name the set lacks is skipped: an empty value is a value.
TEST(ChBaseTransfer, AsciiInputSkipsMissingNamesAndListsEveryFailure) {
    ChBase box;
    Probe* a = addProbe(box, new Probe("a"));
    Probe* b = addProbe(box, new Probe("b"));
    Probe* c = addProbe(box, new Probe("c"));
    Probe* d = addProbe(box, new Probe("d"));
    ConfigSetAscii set;
    Probe* e = addProbe(box, new Probe("e"));
    // The box has no parameter called "stranger". Such an entry is ignored and does not count as a
    // failure.
    set.fromString("[PARAMETER]\n\ta=bad\n\tb=\n\tc=bad\n\td=new\n\tstranger=1\n");

    std::string failed = "stale";
    EXPECT_FALSE(box.fromConfigAscii(set, true, &failed));
    EXPECT_EQ(failed, "a\nc");
    EXPECT_EQ(d->value, "default") << "checkOnly stores nothing";
    EXPECT_FALSE(d->isValueChanged());

    // The list of failures is optional, and null leaves it out. That is why failed still holds
    // "a\nc" when the empty box is tried below.
    EXPECT_FALSE(box.fromConfigAscii(set, false, nullptr));
    EXPECT_EQ(d->value, "new") << "a failure does not stop the pass";
    EXPECT_EQ(a->value, "default");
    EXPECT_EQ(b->value, "") << "the empty value is taken";
    EXPECT_EQ(c->value, "default");
    EXPECT_EQ(e->value, "default") << "a name the set lacks is skipped";

    ChBase empty;
    EXPECT_TRUE(empty.fromConfigAscii(set, false, &failed));
    EXPECT_EQ(failed, "") << "the list is emptied also without parameters";
}

TEST(ChBaseTransfer, AsciiOutputLeavesOutWhatCouldNotReadBack) {
    struct Case {
        const char* name;
        const char* value;
        bool written;
    };
    // A name with a blank, tab, equals sign, bracket or quote is left out. A value may hold blanks
    // and equals signs, but not a bracket or a quote. "noText" fails earlier, because its probe
    // cannot give a text.
    const Case cases[] = {
        {"plain", "x y", true},     {"eq", "a=b", true},      {"with blank", "v", false},
        {"tab\tname", "v", false},  {"a=b", "v", false},      {"br[x", "v", false},
        {"q\"x", "v", false},       {"valBr", "x[y", false},  {"valQ", "x\"y", false},
        {"noText", "bad", false},
    };
    ChBase box;
    box.setHeader("ReaderType=5\nConfigLayoutId=6");
    // The value is assigned directly, because valueFromString would refuse "bad".
    for (const Case& c : cases) addProbe(box, new Probe(c.name))->value = c.value;
    addProbe(box, new Probe("expert"))->paramFlags = ConfigParam::FlagExpert;

    ConfigSetAscii set;
    set.insertParam("left", "over");
    std::string failed;
    EXPECT_FALSE(box.toConfigAscii(set, ConfigParam::FlagStandard, &failed));
    EXPECT_EQ(*set.header(), *box.header());
    EXPECT_EQ(set.findParam("left"), "") << "the set is cleared first";
    EXPECT_EQ(set.findParam("expert"), "") << "not selected by the mask";
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // findParam gives an empty text for a name the set lacks, so a case that is written needs
        // a value that is not empty to be told apart.
        EXPECT_EQ(set.findParam(c.name), c.written ? c.value : "");
        // Collects the names in table order, which is the order they were added in and so the
        // order of the failure list.
        if (!c.written) expected += (expected.empty() ? "" : "\n") + std::string(c.name);
    }
    EXPECT_EQ(failed, expected);

    // What was written reads back unchanged, and a '[' cut off no section.
    ConfigSetAscii back;
    back.fromString(set.toString());
    EXPECT_EQ(back.findParam("plain"), "x y");
    EXPECT_EQ(back.findParam("eq"), "a=b");
    EXPECT_EQ(*back.header(), *box.header());

    // With mask 0 no parameter is selected, so none of the unwritable ones can fail and the call
    // succeeds.
    EXPECT_TRUE(box.toConfigAscii(set, 0, &failed));
    EXPECT_EQ(failed, "");
    std::string n, v;
    EXPECT_FALSE(set.firstParam(n, v)) << "mask 0: header only";
    EXPECT_EQ(*set.header(), *box.header());
}

TEST(ChBaseTransfer, AsciiHeaderCheckComparesAllFields) {
    ChBase box;
    box.setHeader("ReaderType=5\nConfigLayoutId=6\nConfigCustomLayoutId=7\nConfigVersion=1.2");
    ConfigSetAscii set;
    set.setHeader(box.header());
    EXPECT_TRUE(box.checkConfigAsciiHeader(set));
    ConfigMetaHeader other(*box.header());
    // Only the minor version differs, 1.3 against 1.2, and that is enough for a mismatch.
    other.configVersionMinor = 3;
    set.setHeader(&other);
    EXPECT_FALSE(box.checkConfigAsciiHeader(set));
}

TEST(ChBaseTransfer, BinaryPassesVisitTheSelectedPagesAndListFailures) {
    ChBase box;
    Probe* p1 = addProbe(box, new Probe("p1", 1u));
    Probe* p2 = addProbe(box, new Probe("p2", 2u));
    Probe* solo = addProbe(box, new Probe("solo"));
    p2->failMem = true;
    solo->failMem = true;
    ConfigSetBinary set;
    set.setSizes(4, 8);
    std::string failed = "stale";

    // Null for the pages means all of them. Each probe is visited once, and the failure of p2 does
    // not keep solo from its visit.
    EXPECT_FALSE(box.fromConfigBinary(set, true, nullptr, &failed));
    EXPECT_EQ(failed, "p2\nsolo");
    EXPECT_EQ(p1->memVisits + p2->memVisits + solo->memVisits, 3);

    // Here a parameter without a location counts as lying on page 0, unlike in the page resets,
    // which skip it.
    ConfigPageSet page0(0);
    EXPECT_FALSE(box.fromConfigBinary(set, false, &page0, &failed));
    EXPECT_EQ(failed, "solo") << "a parameter without a location lies on page 0";
    EXPECT_EQ(p1->memVisits, 1);

    ConfigPageSet page1(1);
    EXPECT_TRUE(box.fromConfigBinary(set, false, &page1, &failed));
    EXPECT_EQ(failed, "");
    EXPECT_EQ(p1->memVisits, 2);

    // Output takes no page selection, so both failing probes are listed again.
    EXPECT_FALSE(box.toConfigBinary(set, &failed));
    EXPECT_EQ(failed, "p2\nsolo");
}
