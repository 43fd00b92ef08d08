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

    // The writer of the tag=value texts that sectionToMap reads back (the
    // connector, detection, listener, peer, network setup and discovery
    // texts): items joined by the separator, each value written so that it
    // reads back whole. A value that holds the separator or white space goes
    // in double quotes. A double quote or a zero byte cannot be carried by
    // such a text (the first ends the quoting and makes the rest items of
    // their own, the second ends the text for every C reader): a value with
    // one refuses the whole text, and text() then is empty.
    //
    // lines() writes a text of [NAME] sections and key=value lines (the
    // logger presets, the info text of an update container): every item is
    // a line of its own that ends in a line feed, and a value can hold
    // neither a line break nor a '[', which ends a section body for every
    // reader of such texts.
    //
    // shown() writes what the system reports rather than what it asks for
    // (the discovery records of readers found): nothing is refused, a double
    // quote is written as an apostrophe and a zero byte is left out, so that
    // every other item still reads back as it came.
    class Writer {
    public:
        explicit Writer(char separator = ':') : m_separator(separator) {}
        static Writer lines();
        static Writer shown(char separator = ':');
        // An item without '=', such as a text's type keyword.
        Writer& keyword(const char* word);
        // The value as it stands, or in double quotes when it needs them.
        Writer& value(const char* tag, const std::string& value);
        // The value always in double quotes.
        Writer& quoted(const char* tag, const std::string& value);
        // A number in signed decimal.
        Writer& number(const char* tag, long long value);
        // Texts of lines: a "[name]" line, which starts a section.
        Writer& section(const std::string& name);
        // Texts of lines: an empty line, where a format ends a section so.
        Writer& emptyLine();
        // True while no value was refused.
        bool ok() const { return m_ok; }
        // The text written; empty once a value was refused.
        std::string text() const { return m_ok ? m_text : std::string(); }
        // Whether a value can be written into such a text at all.
        static bool carries(const std::string& value);

    private:
        enum class Form { Items, Lines, Shown };
        Writer(char separator, Form form) : m_separator(separator), m_form(form) {}
        bool takes(const std::string& value) const;
        void begin();
        void end();
        void item(const char* tag, const std::string& value, bool quote);
        char m_separator;
        Form m_form = Form::Items;
        bool m_ok = true;
        std::string m_text;
    };
};

#endif
