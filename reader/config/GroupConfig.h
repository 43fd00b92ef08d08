// The configuration group of a reader module: access to the reader's
// configuration by parameter name, by page and as a whole, and the
// configuration file. It holds only a pointer to its reader's core, which
// the reader module sets, and owns nothing.
//
// Parameters are named by the names of the access-ID map of the connected
// reader's type. getConfigPara and setConfigPara work on the host-side
// image only, the EEPROM image when persistent is true, else the RAM image:
// a page must have been read from the reader (or loaded from a file) before
// its parameters can be got or set. changeConfigPara sets a parameter and
// writes the pages it lies in to the reader.
//
// Results: 0 (get) or 1/0 (set: image changed or not), -113
// "Configuration parameter error" for a name not in the map, a value type
// that does not fit the parameter, or an image page without data; a page
// write passes on the reader's status or the error of the exchange.
//
// Threads: every operation may come from any thread; the reader core's
// configuration lock guards its position and images, and is not held while
// a page goes to the reader.
#ifndef KELM_GROUP_CONFIG_H
#define KELM_GROUP_CONFIG_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KelmCfgParInfo.h"
#include "KelmCustomXmlData.h"
#include "kelmExport.h"

namespace KELM {

class ReaderModule;

namespace Internal {
class ReaderBase;
}

class KELM_API Config {
public:
    Config();
    ~Config();

    // Place of a parameter; false (info untouched) for a name not in the map.
    bool hasConfigPara(const std::string& name, ConfigParamInfo& info) const;

    // A 1-bit field.
    int getConfigPara(const std::string& name, bool& value, bool persistent) const;
    // A 1-byte number or a bit field of up to 8 bits.
    int getConfigPara(const std::string& name, uint8_t& value, bool persistent) const;
    // A big-endian number of 1 to 4 bytes or a bit field.
    int getConfigPara(const std::string& name, uint32_t& value, bool persistent) const;
    // The bytes of a byte-form parameter; "All" gives the whole image.
    int getConfigPara(const std::string& name, std::vector<unsigned char>& value, bool persistent) const;
    // The bytes of a byte-form parameter up to the first 0 byte.
    int getConfigPara(const std::string& name, std::string& value, bool persistent) const;

    int setConfigPara(const std::string& name, bool value, bool persistent);
    int setConfigPara(const std::string& name, uint8_t value, bool persistent);
    int setConfigPara(const std::string& name, uint32_t value, bool persistent);
    // Shorter vectors are followed by 0 bytes; "All" replaces the whole image.
    int setConfigPara(const std::string& name, const std::vector<unsigned char>& value, bool persistent);
    // The characters and one 0 byte; the rest of the range becomes 0.
    int setConfigPara(const std::string& name, const std::string& value, bool persistent);
    // A literal text is a text, not a bool.
    int setConfigPara(const std::string& name, const char* value, bool persistent) {
        return setConfigPara(name, std::string(value ? value : ""), persistent);
    }

    // Set, and write the parameter's pages when the image changed or still
    // holds a change of them the reader has not taken (a refused or failed
    // write, a set not written yet): 1 when written, 0 when the reader holds
    // the value already (nothing sent), else the failure. Set and write are
    // one operation: no page read or write of another thread comes between.
    int changeConfigPara(const std::string& name, bool value, bool persistent);
    int changeConfigPara(const std::string& name, uint8_t value, bool persistent);
    int changeConfigPara(const std::string& name, uint32_t value, bool persistent);
    int changeConfigPara(const std::string& name, const std::vector<unsigned char>& value, bool persistent);
    int changeConfigPara(const std::string& name, const std::string& value, bool persistent);
    int changeConfigPara(const std::string& name, const char* value, bool persistent) {
        return changeConfigPara(name, std::string(value ? value : ""), persistent);
    }

    // Writes every page the parameter touches, ascending, stopping at the
    // first failure: 0, -113 for a name not in the map (last result
    // untouched), or the failed page write's result.
    int writeCfgPageOfParam(const std::string& name, bool persistent);

    // ---- whole pages and the complete configuration
    // Each returns the reader core's result, which is also the reader's last
    // result: 0, the reader's status, -114 when the chosen image has no
    // pages (nothing sent), -110 for a page answer the image cannot take,
    // -120 for a page the command family cannot address or the image does
    // not hold as valid (nothing sent), or the exchange's error. A page is
    // taken whole: an answer of another length than the image's pages is
    // -110, and an extended answer naming another page -104; both leave the
    // page as it was.
    int readConfigurationPage(size_t page, bool persistent);
    // Sent with start and commit both set where the reader type has them.
    int writeConfigurationPage(size_t page, bool persistent);
    // Resets the page in the reader. The image no longer holds the reader's
    // page: it leaves the valid (and the modified) pages, so that gets and
    // changes in it give -113 until it is read again. Only a reader status
    // and a page number the command cannot address (-120) keep it.
    int resetConfigurationPage(size_t page, bool persistent);
    // Clears the image, then reads every readable page in ascending order;
    // a refused page stays invalid, 0x13 or 0x19 ends the run, and so does
    // a failed exchange (a negative result other than -110). The result
    // is that of the first page that did not arrive, 0 only when every
    // readable page did; -111 when no page is readable.
    int readCompleteConfiguration(bool persistent);
    // Writes every writable page the image holds as valid; -112 when there
    // is none. It ends as the complete read does. A page the reader refused
    // is never reported as 0, unless the reader repeated the answer before.
    int writeCompleteConfiguration(bool persistent);
    // Resets every page in the reader; the image keeps no valid page (as
    // for a page reset).
    int resetCompleteConfiguration(bool persistent);
    // Writes the writable, valid, modified pages, stopping at the first
    // failure (returned): 1 when pages were written (last result 0), 0 when
    // there was none, -112 without writable-page information.
    int applyConfiguration(bool persistent);

    // ---- login: the reader's status; the texts are never logged.
    // Eight hexadecimal digits, sent as a 32-bit value; -120 for another length.
    int readerLogin(const std::string& readerId);
    // Up to 16 characters each; -120 for a longer text.
    int readerLogin(const std::string& user, const std::string& password);

    // ---- configuration file (no reader command)
    // Saves the images with the reader's identity and the application's
    // items. An item that is no UTF-8 or holds a character XML cannot carry
    // fails the save with -516; in the reader's own texts (its information
    // report) such bytes and characters are saved as U+FFFD.
    // The file holds the pages the host holds, valid ones only: a save
    // before any page was read or loaded returns 0 with a file of no page
    // (its header, and an empty block per image once the reader type is
    // known). That file loads back with 0 and no valid page, so a
    // transferXmlFileToReaderCfg of it fails with -112; a file saved before
    // the reader type was known holds the header alone, and loading it
    // fails with -506. Read the configuration first
    // (readCompleteConfiguration, or transferReaderCfgToXmlFile, which reads
    // and saves in one call).
    int serializeToFile(const std::string& fileName, const CustomXmlData& customData);
    // Loads the file into the host's images, each loaded page modified: the
    // reader need not hold it, so a change or an apply writes it. Without a
    // connected reader it
    // takes over the file's reader type (images' size and parameter map). A
    // failed load changes nothing: reader type, images and customData stay
    // as they were. A page block that holds anything but readable page
    // lines fails with -524. The last error text names the file's code.
    int deserializeFromFile(const std::string& fileName, CustomXmlData& customData);
    // Reads the EEPROM configuration (and the RAM one where the reader type
    // has a RAM configuration) and saves it; no file is written when a page
    // could not be read, so a saved file holds every readable page.
    int transferReaderCfgToXmlFile(const std::string& fileName, const CustomXmlData& customData);
    // Loads the file and writes the EEPROM configuration to the reader, then
    // mirrors the EEPROM image into the RAM image. A failed load changes
    // nothing and sends nothing; 0 only when every page reached the reader.
    int transferXmlFileToReaderCfg(const std::string& fileName);

private:
    friend class ReaderModule;
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif
