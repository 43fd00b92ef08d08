// Test literals to and from the wide text of the XML document layer, and the
// owner of a tree item a test builds.
#ifndef KELM_TEST_XML_WIDE_TEXT_H
#define KELM_TEST_XML_WIDE_TEXT_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KELM_XmlBase.h"

namespace xmltext {

using Item = std::unique_ptr<_KELM_XML_TREEITEM>;

// ASCII and UTF-8 test literals to wide text.
inline std::wstring W(const std::string& utf8) {
    std::wstring out;
    EXPECT_EQ(0, ZkWStringConvert::stringToWstring(utf8, out)) << utf8;
    return out;
}

inline std::string N(const std::wstring& text) {
    std::string out;
    EXPECT_EQ(0, ZkWStringConvert::wstringToString(text, out));
    return out;
}

}  // namespace xmltext

#endif
