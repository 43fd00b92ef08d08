// Parameter sections: [NAME] headers with tag=value entries.
#ifndef ZK_PARAMETER_H
#define ZK_PARAMETER_H

#include <map>
#include <string>

class ZkParameter {
public:
    using Map = std::map<std::string, std::string>;

    // Body of the first section [name] in text; empty when absent or empty.
    static std::string getSection(const std::string& text, const std::string& name);
    // Next section from position on. Returns the position where the search for
    // the following section continues, or null when no complete header follows.
    // A '[' without a ']' leaves the characters after it in name, body empty.
    static const char* getSection(const char* position, std::string& name, std::string& body);
    static std::string buildSectionBody(const std::string& name, const std::string& body);
    // Parses one entry; returns the position behind its separator, or null at the end of the text.
    static const char* parseSection(const char* position, std::string& tag, std::string& value,
                                    char separator, bool lowerCase);
    static void sectionToMap(const std::string& text, Map& map, char separator, bool lowerCase);
    static std::string mapToSection(const Map& map, char separator, const char* prefix);
    static bool valueOfTag(const Map& map, const std::string& tag, std::string& value);
    // The whole content of the regular file path; false (text unchanged) when
    // path is no regular file that opens for reading, or a read fails.
    static bool readFromFile(const std::string& path, std::string& text);
    // Writes text into the file that path leads to (symbolic links
    // followed), by a temporary file beside it renamed into place, so that a
    // failed write keeps the old file. An existing file keeps its owner and
    // group, and its mode unless mode is given; a file with further hard
    // links is written in place under a lock on the file, so that all its
    // names see the new text and two saves at once never mix. A new file
    // gets mode (e.g. 0600) from its creation on; a negative mode: 0666 less
    // the umask. False, with the old text whole, when the file cannot be
    // written so (a full disk included), or the path leads to no regular
    // file.
    static bool writeToFile(const std::string& path, const std::string& text, int mode = -1);
};

#endif
