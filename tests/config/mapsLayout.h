// Access-ID map tests: a reader of the layout files of its own, and the
// parameterised checks that every model's builder goes through. A test source
// lists its models as ModelCase rows and instantiates AccessMapModel with them.
#ifndef KELM_TEST_MAPS_LAYOUT_H
#define KELM_TEST_MAPS_LAYOUT_H

#include "AccessMapBuilders.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mapstest {

using AccessMap = std::map<std::string, std::string>;
using Builder = void (*)(AccessMap&);

struct LayoutRow {
    std::string name;
    unsigned page, byte, length, bit, bits;
};

// What a layout file gives: its rows in file order (a taken file's rows after
// the file's own), and the names it lists as left out of the map.
struct Layout {
    std::vector<LayoutRow> rows;
    std::vector<std::string> leftOut;
};

// Reads layouts/<ref>.md (ref is a model or shared/<name>): row tables
// (Page, Byte, Length or Bytes, Bit, Bits, Parameter or Parameter name, then
// any columns), access-id tables (columns Key and Access id among others),
// and the lines "Takes: <ref>", "Leaves out: `name`" and "Left out: `name`".
// Anything it cannot read fails the running test.
Layout readLayout(const std::string& ref);

// "03 03 pp bb ll ss nn", each number at least two digits.
std::string expectedId(const LayoutRow& r);

// A named constant of the parameter catalogue, as the layouts name them.
bool isCatalogueName(const std::string& name);

struct ModelCase {
    const char* model;
    Builder build;
    std::size_t rows;
    unsigned memoryPages;
    unsigned pageSize;
    std::set<unsigned> pagesUsed;
    std::size_t rowsBeyondMemory;  // rows on pages past the memory of the type
    std::size_t rowsCrossingPage;  // byte strings that run on into the next page
};

inline std::ostream& operator<<(std::ostream& os, const ModelCase& c) { return os << c.model; }

inline std::set<unsigned> range(unsigned a, unsigned b, std::set<unsigned> more = {})
{
    for (unsigned p = a; p <= b; ++p)
        more.insert(p);
    return more;
}

class AccessMapModel : public ::testing::TestWithParam<ModelCase> {};

inline std::string modelName(const ::testing::TestParamInfo<ModelCase>& i) { return i.param.model; }

}  // namespace mapstest

#endif
