// The container of the configuration parameters of one reader configuration:
// it builds typed parameters from a meta description text, writes them back
// into one, resets their values and moves the values between the parameters
// and ASCII or binary configuration sets.
#ifndef KELM_CH_BASE_H
#define KELM_CH_BASE_H

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "ConfigMeta.h"
#include "ConfigParam.h"
#include "ConfigSetBinary.h"
#include "kelmExport.h"

namespace KELM {
namespace ConfigHandler {

class ConfigSetAscii;
class ConfigCategorySet;
class ConfigParamBool;
class ConfigParamUInt;
class ConfigParamSelector;
class ConfigParamFlags;
class ConfigParamByteArray;
class ConfigParamAsciiString;
class ConfigParamIpV4;
class ConfigParamIpV6;

class KELM_API ChBase {
public:
    ChBase();
    virtual ~ChBase();
    ChBase(const ChBase&) = delete;
    ChBase& operator=(const ChBase&) = delete;

    // Hooks for derived containers; they do nothing here and the container
    // never calls them.
    virtual void init();
    virtual void setDeveloperMode(bool on);

    unsigned int parameterCount() const;
    // Null when index is not below the count.
    ConfigParam* parameter(unsigned int index) const;
    // Exact, case-sensitive lookup; null when absent.
    ConfigParam* parameter(const std::string& name) const;

    // Lookups by name that give null when absent or of another class.
    ConfigParamBool* parameterBool(const std::string& name) const;
    ConfigParamUInt* parameterUInt(const std::string& name) const;
    ConfigParamSelector* parameterSelector(const std::string& name) const;
    ConfigParamFlags* parameterFlags(const std::string& name) const;
    ConfigParamByteArray* parameterByteArray(const std::string& name) const;
    ConfigParamAsciiString* parameterAsciiString(const std::string& name) const;
    ConfigParamIpV4* parameterIpV4(const std::string& name) const;
    ConfigParamIpV6* parameterIpV6(const std::string& name) const;

    // Create a typed parameter, add it and return it.
    ConfigParamBool* newParameterBool(const std::string& name);
    ConfigParamUInt* newParameterUInt(const std::string& name);
    ConfigParamSelector* newParameterSelector(const std::string& name);
    ConfigParamFlags* newParameterFlags(const std::string& name);
    ConfigParamByteArray* newParameterByteArray(const std::string& name);
    ConfigParamAsciiString* newParameterAsciiString(const std::string& name);
    ConfigParamIpV4* newParameterIpV4(const std::string& name);
    ConfigParamIpV6* newParameterIpV6(const std::string& name);
    // The parameter of a type code; null for a code without a class.
    ConfigParam* newParameter(unsigned int type, const std::string& name);

    // Takes ownership of a heap parameter and appends it; the name index
    // keeps an earlier parameter of the same name. Null, and a parameter the
    // container holds already, are ignored.
    void addParamByName(ConfigParam* param);
    // Removes and destroys the parameter indexed under name.
    void deleteParameter(const std::string& name);
    // Destroys every parameter and sets the header to its defaults.
    void clear();

    void setMetaToParam(const std::string& text);
    std::string getMetaFromParam() const;
    // Per failing parameter: name, line feed, tab, its meta error, line feed.
    std::string getMetaError() const;
    // The container's own header object.
    ConfigMetaHeader* header();
    // Reads the header and switches setMetaToParam to merging for good.
    void setHeader(const std::string& text);

    void factoryReset();
    void reset(const ConfigCategorySet& categories);
    void resetWithout(const ConfigCategorySet& categories);
    void reset(const ConfigPageSet& pages);
    void resetWithout(const ConfigPageSet& pages);
    void resetChangeMarker();
    // Whether a value was changed; level (may be null) receives the
    // strongest reset class of the changed parameters.
    bool getChangesState(unsigned int* level);

    // Each failed list (may be null) is emptied first and receives the
    // names of the parameters that failed; every parameter is tried.
    bool fromConfigAscii(const ConfigSetAscii& set, bool checkOnly, std::string* failed);
    // A parameter whose name or value text could not read back from the
    // set's file is listed and left out.
    bool toConfigAscii(ConfigSetAscii& set, unsigned int mask, std::string* failed) const;
    bool checkConfigAsciiHeader(const ConfigSetAscii& set) const;
    // pages (may be null) limits the pass to parameters on those pages.
    bool fromConfigBinary(const ConfigSetBinary& set, bool checkOnly, const ConfigPageSet* pages,
                          std::string* failed);
    bool toConfigBinary(ConfigSetBinary& set, std::string* failed) const;
    // Appends the name, after a line feed when the list is not empty.
    static void addParamToNameList(ConfigParam* param, std::string* list);

    // While set, setMetaToParam starts from an empty container.
    bool clearOnSetMeta;

private:
    template <class T> T* newTyped(const std::string& name);
    template <class T> T* typed(const std::string& name) const;
    // Resets the parameters that pick selects, then clears every change marker.
    template <class Pick> void resetWhere(Pick pick);

    std::unique_ptr<ConfigMetaHeader> m_header;
    std::vector<std::unique_ptr<ConfigParam>> m_params;
    std::map<std::string, ConfigParam*> m_index;
    // Every parameter of m_params, so that none is owned twice.
    std::unordered_set<const ConfigParam*> m_owned;
};

}  // namespace ConfigHandler
}  // namespace KELM

#endif
