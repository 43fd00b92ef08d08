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

#include <cstdint>
#include <string>
#include <vector>

#include "KelmCfgParInfo.h"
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

    // Set, and when the image changed write the parameter's pages: 1 when
    // written, 0 when nothing changed (nothing sent), else the failure.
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

private:
    friend class ReaderModule;
    Internal::ReaderBase* reader = nullptr;
};

}  // namespace KELM

#endif
