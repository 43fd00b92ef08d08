// Administration of one parameter container with files: the meta
// description text, the error files and ASCII configuration set files, and
// the transfers to and from configuration sets with the names of the
// parameters that failed in the last one.
#ifndef KELM_CONFIG_ADMIN_H
#define KELM_CONFIG_ADMIN_H

#include <string>

#include "ChBase.h"
#include "ConfigSetBinary.h"
#include "kelmExport.h"

namespace KELM {
namespace ConfigHandler {

class ConfigSetAscii;

class KELM_API ConfigAdmin {
public:
    // container must not be null and must outlive the facade.
    explicit ConfigAdmin(ChBase* container);

    std::string metaError() const;
    void setMeta(const std::string& text);
    std::string getMeta() const;
    // False, and the container unchanged, when the file cannot be read.
    bool loadMeta(const std::string& fileName);
    // False, and nothing written, when a parameter's description would not
    // read back the same (a '[' in it, a '"' in a text, a name the file
    // cannot hold as a section name); false when the file cannot be written.
    bool saveMeta(const std::string& fileName) const;
    // Writes the file also when there is no error.
    bool saveMetaError(const std::string& fileName) const;

    // The transfers below replace parameterError by the names that failed.
    bool checkConfigBinary(const ConfigSetBinary& set, const ConfigPageSet* pages);
    bool getConfigFromBinary(const ConfigSetBinary& set, const ConfigPageSet* pages);
    bool putConfigToBinary(ConfigSetBinary& set);
    // Leaves parameterError alone.
    bool checkConfigAsciiHeader(const ConfigSetAscii& set) const;
    bool checkConfigAscii(const ConfigSetAscii& set);
    bool getConfigFromAscii(const ConfigSetAscii& set);
    bool putConfigToAscii(ConfigSetAscii& set, unsigned int mask);
    // False, with the container and parameterError unchanged, when the file
    // cannot be read; otherwise the result of taking its values (an entry
    // cut off inside quotes is not taken and is named in parameterError).
    bool loadConfigAscii(const std::string& fileName);
    // True when the file was written with every selected parameter.
    // Parameters that could not give a value the file gives back unchanged
    // are left out and named in parameterError, and the result is false
    // (the others are written all the same).
    bool saveConfigAscii(const std::string& fileName, unsigned int mask);
    // Writes the file also when the list is empty.
    bool saveParameterError(const std::string& fileName) const;
    // Names that failed in the last transfer, one per line.
    const std::string& parameterError() const;

    void factoryReset();

private:
    ChBase* m_container;
    std::string m_parameterError;
};

}  // namespace ConfigHandler
}  // namespace KELM

#endif
