/*
 * Parses, prints and orders version numbers. Parsing starts from the cleared, invalid state and
 * fills in as many numbers as the text holds; a revision behind the third number is turned into a
 * rank. Comparison uses the three numbers and then that rank, not the revision text.
 */
#include "zkLibVersion.h"

#include <cctype>
#include <cstdio>

ZkLibVersion::ZkLibVersion() { clear(); }

ZkLibVersion::ZkLibVersion(int major, int minor, int patch, const std::string& revision)
    : m_major(major), m_minor(minor), m_patch(patch), m_revisionRank(kReleaseRank) {
    setRevision(revision);
}

ZkLibVersion::ZkLibVersion(const char* text) { fromString(text); }

ZkLibVersion::ZkLibVersion(const std::string& text) { fromString(text.c_str()); }

void ZkLibVersion::clear() {
    m_major = m_minor = m_patch = -1;
    m_revision.clear();
    m_revisionRank = kReleaseRank;
}

bool ZkLibVersion::isValid() const { return m_major >= 0 && m_minor >= 0 && m_patch >= 0; }

// The number behind the name is added to an offset: "alpha3" ranks 3, "beta2" 1002, "rc1" 2001.
// Text matching none of the three forms is dropped and the version counts as a release.
void ZkLibVersion::setRevision(const std::string& revision) {
    int n = 0;
    const char* r = revision.c_str();
    // The ranks cannot overflow: the scanned number is bounded before the offset is added.
    auto ranked = [&](const char* format, long offset) {
        if (std::sscanf(r, format, &n) != 1) return false;
        long rank = offset + n;
        // Keeps the top rank for releases, however large the scanned number is.
        if (rank > kReleaseRank - 1) rank = kReleaseRank - 1;
        if (rank < -kReleaseRank) rank = -kReleaseRank;
        m_revision = revision;
        m_revisionRank = static_cast<int>(rank);
        return true;
    };
    if (ranked("alpha%d", 0) || ranked("beta%d", 1000) || ranked("rc%d", 2000)) return;
    m_revision.clear();
    m_revisionRank = kReleaseRank;
}

void ZkLibVersion::fromString(const std::string& text) { fromString(text.c_str()); }

void ZkLibVersion::fromString(const char* text) {
    clear();
    if (text == nullptr) return;
    int major = -1, minor = -1, patch = -1;
    // Stops at the first part that does not match: "4.1" sets major and minor but leaves patch at
    // -1, so the version stays invalid.
    const int read = std::sscanf(text, "%d.%d.%d", &major, &minor, &patch);
    if (read >= 1) m_major = major;
    if (read >= 2) m_minor = minor;
    if (read < 3) return;
    m_patch = patch;
    m_revisionRank = kReleaseRank;
    const auto digitOrPoint = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; };
    // sscanf also accepts leading white space or a sign; a text starting that way keeps its
    // numbers but gets no revision.
    if (!digitOrPoint(text[0])) return;
    const char* p = text + 1;
    while (digitOrPoint(*p)) ++p;
    // For "4.1.3-rc1" the scan stops at '-', and "rc1" is passed on.
    if (*p == '-') setRevision(p + 1);
}

std::string ZkLibVersion::toString(int width) const {
    if (!isValid()) return "-.-.-";
    if (width < 0) width = 0;
    // With at most 16 characters per number, the text always fits the buffer. Width 2 prints 4.1.3
    // as "04.01.03".
    if (width > 16) width = 16;
    char buffer[96];
    std::snprintf(buffer, sizeof(buffer), "%0*d.%0*d.%0*d", width, m_major, width, m_minor, width, m_patch);
    std::string out(buffer);
    if (!m_revision.empty()) out += "-" + m_revision;
    return out;
}

int ZkLibVersion::compare(const ZkLibVersion& o) const {
    if (m_major != o.m_major) return m_major < o.m_major ? -1 : 1;
    if (m_minor != o.m_minor) return m_minor < o.m_minor ? -1 : 1;
    if (m_patch != o.m_patch) return m_patch < o.m_patch ? -1 : 1;
    // Reached only with equal numbers, so 4.1.3-rc1 sorts before 4.1.3 but after 4.1.2.
    if (m_revisionRank != o.m_revisionRank) return m_revisionRank < o.m_revisionRank ? -1 : 1;
    return 0;
}

bool ZkLibVersion::operator==(const ZkLibVersion& o) const { return compare(o) == 0; }
bool ZkLibVersion::operator!=(const ZkLibVersion& o) const { return compare(o) != 0; }
bool ZkLibVersion::operator>=(const ZkLibVersion& o) const { return compare(o) >= 0; }
bool ZkLibVersion::operator<=(const ZkLibVersion& o) const { return compare(o) <= 0; }
bool ZkLibVersion::operator<(const ZkLibVersion& o) const { return !(*this >= o); }
bool ZkLibVersion::operator>(const ZkLibVersion& o) const { return !(*this <= o); }
