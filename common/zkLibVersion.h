// Version numbers major.minor.patch with an optional pre-release revision.
#ifndef ZK_LIB_VERSION_H
#define ZK_LIB_VERSION_H

#include <string>

class ZkLibVersion {
public:
    // Rank of a version without a revision: the largest 32-bit value, so a release sorts after its
    // own pre-releases.
    static constexpr int kReleaseRank = 0x7FFFFFFF;

    ZkLibVersion();
    ZkLibVersion(int major, int minor, int patch, const std::string& revision);
    explicit ZkLibVersion(const char* text);
    explicit ZkLibVersion(const std::string& text);

    void clear();
    bool isValid() const;
    void setRevision(const std::string& revision);
    void fromString(const char* text);
    void fromString(const std::string& text);
    std::string toString(int width) const;

    bool operator==(const ZkLibVersion& o) const;
    bool operator!=(const ZkLibVersion& o) const;
    bool operator>=(const ZkLibVersion& o) const;
    bool operator<=(const ZkLibVersion& o) const;
    bool operator<(const ZkLibVersion& o) const;
    bool operator>(const ZkLibVersion& o) const;

    // Each of the three numbers is -1 while unknown, and one negative number makes the version
    // invalid.
    int m_major;
    int m_minor;
    int m_patch;
    // Kept for toString; the order comes from m_revisionRank.
    std::string m_revision;
    int m_revisionRank;

private:
    // Gives -1, 0 or 1; the public operators all rest on it.
    int compare(const ZkLibVersion& o) const;
};

#endif
