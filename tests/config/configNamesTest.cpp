// The catalogue of configuration parameter names: every constant holds the
// dotted form of its own qualified name, the catalogue has the size and the
// group structure the readers' configuration has, and the names that are
// spelt differently in different groups keep their own spelling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ReaderConfigPara.h"
#include "configNamesTable.h"

namespace {

const std::string kPrefix = "KELM::ReaderConfig::";

// Cuts the name at each dot and keeps empty parts, so a doubled or trailing dot shows up as an
// empty component that the form test rejects. At the last part dot is npos, and the huge count
// passed to substr is cut to the end of the text. A name without a dot gives one part.
std::vector<std::string> split(const std::string& name) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        auto dot = name.find('.', start);
        parts.push_back(name.substr(start, dot - start));
        if (dot == std::string::npos) return parts;
        start = dot + 1;
    }
}

// Copies the texts in catalogue order and keeps duplicates, which the order and count checks
// depend on. The set built from it below is sorted and merges equal names, so it serves only for
// questions of membership.
std::vector<std::string> catalogueValues() {
    std::vector<std::string> values;
    for (const auto& e : configNameEntries()) values.push_back(*e.constant);
    return values;
}

std::set<std::string> catalogueSet() {
    // The vector is held in a variable so that both iterators belong to the same object; two
    // separate calls would give iterators of two different vectors.
    auto values = catalogueValues();
    return {values.begin(), values.end()};
}

// The dotted form of a qualified constant name: its part below
// KELM::ReaderConfig with every "::" turned into ".".
std::string dotted(const std::string& qualified) {
    // The text must begin with the prefix, which the caller asserts first; substr throws for a
    // text shorter than the prefix. KELM::ReaderConfig::AirInterface::RFPower becomes
    // AirInterface.RFPower: at each double colon one dot is written and the index moves on by one
    // more, so the second colon is not copied.
    std::string rest = qualified.substr(kPrefix.size());
    std::string out;
    for (std::string::size_type i = 0; i < rest.size(); ++i) {
        if (rest.compare(i, 2, "::") == 0) {
            out += '.';
            ++i;
        } else {
            out += rest[i];
        }
    }
    return out;
}

TEST(ConfigNames, EveryConstantHoldsItsQualifiedNameDotted) {
    const auto& entries = configNameEntries();
    ASSERT_EQ(entries.size(), 1257u);
    // Two sets tell two mistakes apart: an address seen before means the same constant stands
    // twice in the table, a value seen before means two constants hold the same text. The fixed
    // count catches an entry that was added or dropped.
    std::set<const std::string*> addresses;
    std::set<std::string> values;
    for (const auto& e : entries) {
        const std::string qualified = e.qualifiedName;
        ASSERT_EQ(qualified.compare(0, kPrefix.size(), kPrefix), 0) << qualified;
        EXPECT_EQ(*e.constant, dotted(qualified)) << qualified;
        EXPECT_TRUE(addresses.insert(e.constant).second) << qualified << " listed twice";
        EXPECT_TRUE(values.insert(*e.constant).second) << *e.constant << " held twice";
    }
}

TEST(ConfigNames, ConstantsReachedByQualifiedName) {
    // A few constants named directly, as an application writes them.
    const std::pair<const std::string*, const char*> cases[] = {
        {&KELM::ReaderConfig::AirInterface::RFPower, "AirInterface.RFPower"},
        {&KELM::ReaderConfig::Device::ConfigLayoutID, "Device.ConfigLayoutID"},
        {&KELM::ReaderConfig::Transponder::UHF::EPC_Class1Gen2::SelectionMask::No1::Mask,
         "Transponder.UHF.EPC_Class1Gen2.SelectionMask.No1.Mask"},
        {&KELM::ReaderConfig::SystemTools::Linux::ssh, "SystemTools.Linux.ssh"},
        {&KELM::ReaderConfig::AccessProtection::Lock_CFG30_35, "AccessProtection.Lock_CFG30_35"},
        {&KELM::ReaderConfig::AccessProtection::Lock_CFG30_39, "AccessProtection.Lock_CFG30_39"},
    };
    for (const auto& c : cases) EXPECT_EQ(*c.first, c.second);
}

TEST(ConfigNames, FormOfEveryName) {
    const std::regex component("[A-Za-z_][A-Za-z0-9_]*");
    std::set<std::string> lowerCaseComponents;
    std::set<std::string> groups;
    // The first name replaces both start values: it is longer than 0 and is expected to be shorter
    // than 1000. A new record empties its set, and the equality check after it then inserts the
    // name, so ties are collected together.
    std::size_t shortest = 1000, longest = 0;
    std::set<std::string> shortestNames, longestNames;
    const auto values = catalogueValues();
    for (const auto& name : values) {
        auto parts = split(name);
        EXPECT_GE(parts.size(), 2u) << name;
        EXPECT_LE(parts.size(), 8u) << name;
        std::string path;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_TRUE(std::regex_match(parts[i], component)) << name;
            // The cast matters because islower is undefined for a negative char.
            if (!parts[i].empty() && std::islower(static_cast<unsigned char>(parts[i][0])))
                lowerCaseComponents.insert(parts[i]);
            if (i + 1 < parts.size()) {
                // Collects each proper prefix of the name as a group: a name A.B.C adds A and A.B,
                // but not itself.
                path += (i ? "." : "") + parts[i];
                groups.insert(path);
            }
        }
        if (name.size() < shortest) {
            shortest = name.size();
            shortestNames.clear();
        }
        if (name.size() == shortest) shortestNames.insert(name);
        if (name.size() > longest) {
            longest = name.size();
            longestNames.clear();
        }
        if (name.size() == longest) longestNames.insert(name);
    }
    EXPECT_EQ(lowerCaseComponents,
              (std::set<std::string>{"girogo", "my_d_Proximity_SLE55Rxx", "ssh"}));
    EXPECT_EQ(shortest, 13u);
    EXPECT_EQ(shortestNames, (std::set<std::string>{"Barcode.Light"}));
    EXPECT_TRUE(catalogueSet().count("Barcode.Aiming"));
    EXPECT_EQ(longest, 90u);
    EXPECT_EQ(longestNames,
              (std::set<std::string>{
                  "OperatingMode.NotificationMode.DataSource.Mifare.Plus.SecurityLevel1.Enable_Authentication",
                  "OperatingMode.NotificationMode.DataSource.Mifare.Plus.SecurityLevel3.Enable_Authentication"}));
    // This needs a loop of its own after the groups are complete, because the name that turns an
    // earlier one into a group may come later in the catalogue. A text that was both would stand
    // for a parameter and for a group.
    for (const auto& name : values) EXPECT_EQ(groups.count(name), 0u) << name << " is also a group";
}

struct TopLevelGroup {
    // The total counts each name of the group, direct counts those with exactly two components,
    // and below counts the deeper ones by their second component, however deep they go. The total
    // is therefore direct plus the sum of below: Device has 3 + 3 = 6.
    const char* name;
    int total;
    int direct;
    std::vector<std::pair<const char*, int>> below;
};

TEST(ConfigNames, GroupCountsAndOrder) {
    // The totals of the twelve rows add up to 1257, the size the entry test demands. A parameter
    // added to the catalogue changes its row here as well as that number.
    const std::vector<TopLevelGroup> table = {
        {"Device", 6, 3, {{"Identifier", 3}}},
        {"AccessProtection", 38, 38, {}},
        {"HostInterface", 155, 10,
         {{"Serial", 9}, {"USB", 2}, {"LAN", 45}, {"WLAN", 44}, {"DNS", 7}, {"NTP", 10},
          {"Bluetooth", 19}, {"DataClock", 4}, {"MultiDropBus", 2}, {"IrDA", 2},
          {"Miscellaneous", 1}}},
        {"OperatingMode", 415, 4,
         {{"HostMode", 2}, {"AutoReadModes", 42}, {"BufferedReadMode", 64},
          {"NotificationMode", 111}, {"ScanMode", 112}, {"AccessMode", 63},
          {"Miscellaneous", 9}, {"Payment", 8}}},
        {"AirInterface", 111, 4,
         {{"Antenna", 26}, {"Region", 31}, {"Multiplexer", 41}, {"Miscellaneous", 9}}},
        {"Transponder", 151, 0,
         {{"Driver", 43}, {"Anticollision", 1}, {"PersistenceReset", 6}, {"HF", 58},
          {"UHF", 36}, {"Blacklist", 5}, {"Miscellaneous", 2}}},
        {"Barcode", 157, 8, {{"Sensitivity", 1}, {"Type1D", 113}, {"Type2D", 35}}},
        {"DigitalIO", 181, 0,
         {{"Button", 15}, {"Input", 5}, {"Output", 23}, {"Relay", 23}, {"Signaler", 112},
          {"Miscellaneous", 3}}},
        {"PowerManagement", 8, 8, {}},
        {"Clock", 3, 0, {{"NetworkTimeProtocol", 3}}},
        {"PeripheralDevice", 28, 0, {{"GatePeopleCounter", 18}, {"LedController", 8}, {"Output", 2}}},
        {"SystemTools", 4, 0, {{"Linux", 4}}},
    };

    // Top-level groups in catalogue order, each standing together.
    std::vector<std::string> order;
    std::map<std::string, int> total, direct;
    std::map<std::string, std::map<std::string, int>> below;
    for (const auto& name : catalogueValues()) {
        auto parts = split(name);
        // A group is noted only when it differs from the one before. If its names were split into
        // two blocks it would appear twice, and the order would no longer equal the table.
        if (order.empty() || order.back() != parts[0]) order.push_back(parts[0]);
        ++total[parts[0]];
        if (parts.size() == 2)
            ++direct[parts[0]];
        else
            ++below[parts[0]][parts[1]];
    }
    std::vector<std::string> expectedOrder;
    for (const auto& g : table) expectedOrder.push_back(g.name);
    EXPECT_EQ(order, expectedOrder) << "a top-level group is split or out of order";

    for (const auto& g : table) {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(total[g.name], g.total);
        EXPECT_EQ(direct[g.name], g.direct);
        std::map<std::string, int> expectedBelow;
        for (const auto& b : g.below) expectedBelow[b.first] = b.second;
        // Comparing the complete maps also catches a subgroup that the table does not list. For a
        // group without direct or deeper names the lookup creates a zero or an empty map, which
        // matches the table.
        EXPECT_EQ(below[g.name], expectedBelow);
    }
}

TEST(ConfigNames, SpellingsDifferByGroup) {
    const auto names = catalogueSet();
    // The rows marked false give the spelling of the other group or another case, so they prove
    // that the catalogue does not hold both forms side by side.
    const std::pair<const char*, bool> cases[] = {
        {"HostInterface.LAN.Keepalive.Enable", true},
        {"HostInterface.LAN.KeepAlive.Enable", false},
        {"OperatingMode.ScanMode.DataSource.Mifare.PLUS.SecurityLevel3.AppID", true},
        {"OperatingMode.ScanMode.DataSource.Mifare.Plus.SecurityLevel3.AppID", false},
        {"HostInterface.USB.HID.KeyStroke_Delay", true},
        {"HostInterface.USB.HID.KeyStrokeDelay", false},
        {"HostInterface.Bluetooth.HID.KeyStrokeDelay", true},
        {"HostInterface.Bluetooth.HID.KeyStroke_Delay", false},
        {"AccessProtection.Lock_CFG30_35", true},
        {"AccessProtection.Lock_CFG30_39", true},
        {"AccessProtection.Lock_CFG36", true},
        {"accessprotection.lock_cfg36", false},
        {"All", false},
    };
    for (const auto& c : cases) EXPECT_EQ(names.count(c.first) == 1, c.second) << c.first;

    // Each spelling keeps to its groups across the whole catalogue.
    auto has = [](const std::string& s, const char* part) { return s.find(part) != std::string::npos; };
    // With start position 0, rfind can match only at the beginning of the text, so it tests a
    // prefix without searching the rest.
    auto startsWith = [](const std::string& s, const char* p) { return s.rfind(p, 0) == 0; };
    int keepalive = 0, keepAlive = 0, enableAuth = 0, enableUAuth = 0;
    for (const auto& n : names) {
        SCOPED_TRACE(n);
        if (has(n, "KeyStrokeDelay")) {
            EXPECT_TRUE(startsWith(n, "HostInterface.Bluetooth."));
        }
        if (has(n, "KeyStroke_Delay")) {
            EXPECT_EQ(n, "HostInterface.USB.HID.KeyStroke_Delay");
        }
        // The dots on both sides demand a complete component. The check for KeepAlive leaves the
        // closing dot out, so it also takes components that only begin with that word.
        if (has(n, ".Keepalive.")) {
            ++keepalive;
            EXPECT_TRUE(startsWith(n, "HostInterface.LAN.Keepalive.") ||
                        startsWith(n, "HostInterface.WLAN.Keepalive."));
        }
        if (has(n, ".KeepAlive")) {
            ++keepAlive;
            EXPECT_TRUE(startsWith(n, "OperatingMode.NotificationMode.Transmission.KeepAlive") ||
                        startsWith(n, "OperatingMode.AccessMode.Transmission.KeepAlive"));
        }
        if (has(n, "EnableAuthentication")) {
            ++enableAuth;
            EXPECT_TRUE(startsWith(n, "OperatingMode.ScanMode."));
        }
        if (has(n, "Enable_Authentication")) {
            ++enableUAuth;
            EXPECT_TRUE(startsWith(n, "OperatingMode.NotificationMode.") ||
                        startsWith(n, "OperatingMode.AccessMode."));
        }
        if (has(n, ".Mifare.PLUS.")) {
            EXPECT_TRUE(startsWith(n, "OperatingMode.ScanMode.DataSource."));
        }
        if (has(n, ".Mifare.Plus.")) {
            EXPECT_TRUE(startsWith(n, "OperatingMode.NotificationMode.DataSource.") ||
                        startsWith(n, "OperatingMode.AccessMode.DataSource."));
        }
    }
    // The checks above sit behind conditions and would pass if no name matched. The counters show
    // that each of these four spellings does occur.
    EXPECT_GT(keepalive, 0);
    EXPECT_GT(keepAlive, 0);
    EXPECT_GT(enableAuth, 0);
    EXPECT_GT(enableUAuth, 0);
}

TEST(ConfigNames, PageLocksOnePerPageOrRange) {
    // The expected set has 22 + 6 + 7 = 35 names, so of the 38 names the count table gives for
    // AccessProtection three are not page locks. The ranges 30_35 and 30_39 overlap and both
    // belong to the set, as do the single locks for 36 to 39.
    std::set<std::string> expected;
    for (int p = 0; p <= 21; ++p) expected.insert("AccessProtection.Lock_CFG" + std::to_string(p));
    for (int p : {36, 37, 38, 39, 48, 63}) expected.insert("AccessProtection.Lock_CFG" + std::to_string(p));
    for (const char* r : {"22_29", "30_35", "30_39", "40_49", "50_59", "60_62", "64_86"})
        expected.insert(std::string("AccessProtection.Lock_CFG") + r);
    std::set<std::string> locks;
    for (const auto& n : catalogueSet())
        if (n.find(".Lock_CFG") != std::string::npos) locks.insert(n);
    EXPECT_EQ(locks, expected);
}

TEST(ConfigNames, NumberedInstancesCountWithoutGaps) {
    // For every group and every instance word, the numbers present under it.
    const std::regex instance("(No|Channel|Server|Key|Item|BusAddr)([0-9]+)");
    std::map<std::pair<std::string, std::string>, std::set<int>> numbers;
    for (const auto& n : catalogueSet()) {
        auto parts = split(n);
        std::string parent;
        // The parent is the path in front of the current component and grows only after the match,
        // so numbering is judged separately under each parent. A name starting with
        // DigitalIO.Input.No1 puts 1 under the pair of DigitalIO.Input and No. Further names below
        // the same instance add the same number again, which the set merges.
        for (std::size_t i = 0; i < parts.size(); ++i) {
            std::smatch m;
            if (std::regex_match(parts[i], m, instance))
                numbers[{parent, m[1].str()}].insert(std::stoi(m[2].str()));
            parent += (i ? "." : "") + parts[i];
        }
    }
    ASSERT_FALSE(numbers.empty());
    for (const auto& entry : numbers) {
        const auto& group = entry.first.first;
        const auto& word = entry.first.second;
        const auto& nums = entry.second;
        SCOPED_TRACE(group + "." + word);
        int first = 1;
        if (group == "PeripheralDevice.LedController" && word == "BusAddr") first = 11;
        std::set<int> run;
        // Builds as many consecutive numbers as were found. With 1, 2 and 4 present the run is 1,
        // 2, 3 and the comparison fails, so a gap shows as well as a wrong first number.
        for (int k = first; k < first + static_cast<int>(nums.size()); ++k) run.insert(k);
        EXPECT_EQ(nums, run);
    }
    EXPECT_EQ((numbers[{"PeripheralDevice.GatePeopleCounter", "BusAddr"}]), (std::set<int>{1, 2, 3}));
    EXPECT_EQ((numbers[{"PeripheralDevice.LedController", "BusAddr"}]),
              (std::set<int>{11, 12, 13, 14, 15, 16, 17}));
    EXPECT_EQ((numbers[{"DigitalIO.Input", "No"}]), (std::set<int>{1, 2, 3, 4, 5}));
}

}  // namespace
