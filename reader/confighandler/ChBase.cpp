/*
 * Holds the parameters of one reader configuration and moves their values and descriptions in and
 * out. An owning list keeps the parameters in the order they were added, and a name index and a
 * set of raw pointers refer into that list. Meta text is split into sections, each of which
 * creates or updates one parameter. Passes over values and resets walk the list, while lookups by
 * name and the writing of meta text use the index. A pass over a configuration set goes on after a
 * failure and collects the names that failed.
 */
#include "ChBase.h"

#include <algorithm>

#include "ConfigDamagedEntries.h"
#include "ConfigSetAscii.h"

namespace KELM {
namespace ConfigHandler {

// The header object is allocated once and only refilled afterwards, so a pointer from header()
// stays valid as long as the container.
ChBase::ChBase() : clearOnSetMeta(true), m_header(new ConfigMetaHeader()) {}

ChBase::~ChBase() { clear(); }

void ChBase::init() {}

void ChBase::setDeveloperMode(bool) {}

unsigned int ChBase::parameterCount() const { return static_cast<unsigned int>(m_params.size()); }

ConfigParam* ChBase::parameter(unsigned int index) const {
    return index < m_params.size() ? m_params[index].get() : nullptr;
}

ConfigParam* ChBase::parameter(const std::string& name) const {
    const auto it = m_index.find(name);
    return it == m_index.end() ? nullptr : it->second;
}

// dynamic_cast of a null pointer gives null, so an absent name needs no check of its own.
template <class T> T* ChBase::typed(const std::string& name) const { return dynamic_cast<T*>(parameter(name)); }

// The container owns the returned object; the pointer is good until deleteParameter() or clear()
// destroys it.
template <class T> T* ChBase::newTyped(const std::string& name) {
    T* param = new T(name);
    addParamByName(param);
    return param;
}

ConfigParamBool* ChBase::parameterBool(const std::string& name) const { return typed<ConfigParamBool>(name); }
ConfigParamUInt* ChBase::parameterUInt(const std::string& name) const { return typed<ConfigParamUInt>(name); }
ConfigParamSelector* ChBase::parameterSelector(const std::string& name) const {
    return typed<ConfigParamSelector>(name);
}
ConfigParamFlags* ChBase::parameterFlags(const std::string& name) const { return typed<ConfigParamFlags>(name); }
ConfigParamByteArray* ChBase::parameterByteArray(const std::string& name) const {
    return typed<ConfigParamByteArray>(name);
}
ConfigParamAsciiString* ChBase::parameterAsciiString(const std::string& name) const {
    return typed<ConfigParamAsciiString>(name);
}
ConfigParamIpV4* ChBase::parameterIpV4(const std::string& name) const { return typed<ConfigParamIpV4>(name); }
ConfigParamIpV6* ChBase::parameterIpV6(const std::string& name) const { return typed<ConfigParamIpV6>(name); }

ConfigParamBool* ChBase::newParameterBool(const std::string& name) { return newTyped<ConfigParamBool>(name); }
ConfigParamUInt* ChBase::newParameterUInt(const std::string& name) { return newTyped<ConfigParamUInt>(name); }
ConfigParamSelector* ChBase::newParameterSelector(const std::string& name) {
    return newTyped<ConfigParamSelector>(name);
}
ConfigParamFlags* ChBase::newParameterFlags(const std::string& name) { return newTyped<ConfigParamFlags>(name); }
ConfigParamByteArray* ChBase::newParameterByteArray(const std::string& name) {
    return newTyped<ConfigParamByteArray>(name);
}
ConfigParamAsciiString* ChBase::newParameterAsciiString(const std::string& name) {
    return newTyped<ConfigParamAsciiString>(name);
}
ConfigParamIpV4* ChBase::newParameterIpV4(const std::string& name) { return newTyped<ConfigParamIpV4>(name); }
ConfigParamIpV6* ChBase::newParameterIpV6(const std::string& name) { return newTyped<ConfigParamIpV6>(name); }

ConfigParam* ChBase::newParameter(unsigned int type, const std::string& name) {
    switch (type) {
    case ConfigParam::TypeBool: return newParameterBool(name);
    case ConfigParam::TypeUInt: return newParameterUInt(name);
    case ConfigParam::TypeSelector: return newParameterSelector(name);
    case ConfigParam::TypeFlags: return newParameterFlags(name);
    case ConfigParam::TypeByteArray: return newParameterByteArray(name);
    case ConfigParam::TypeAsciiString: return newParameterAsciiString(name);
    case ConfigParam::TypeIpV4: return newParameterIpV4(name);
    case ConfigParam::TypeIpV6: return newParameterIpV6(name);
    default: return nullptr;
    }
}

// Inserting into m_owned first detects a pointer that is already held. A second unique_ptr to the
// same object would destroy it twice.
void ChBase::addParamByName(ConfigParam* param) {
    if (param == nullptr || !m_owned.insert(param).second) return;
    m_params.emplace_back(param);
    // emplace leaves an existing entry alone, so a second parameter of the same name is reached by
    // position only. The key is a copy of the name as it is now; a later rename does not move the
    // entry.
    m_index.emplace(param->name, param);
}

// The pointer is copied out before the index entry is erased, since erasing invalidates the
// iterator. The object dies last, with its list element, and name is not read after that, so a
// caller may pass the parameter's own name.
void ChBase::deleteParameter(const std::string& name) {
    const auto it = m_index.find(name);
    if (it == m_index.end()) return;
    ConfigParam* const param = it->second;
    m_index.erase(it);
    m_owned.erase(param);
    const auto pos = std::find_if(m_params.begin(), m_params.end(),
                                  [param](const std::unique_ptr<ConfigParam>& p) { return p.get() == param; });
    if (pos != m_params.end()) m_params.erase(pos);
}

// The index and the pointer set go first, so that neither refers to destroyed parameters.
void ChBase::clear() {
    m_index.clear();
    m_owned.clear();
    m_params.clear();
    m_header->clear();
}

// When merging, a section updates the parameter of its name if the type agrees and is skipped if
// it does not. Parameters that the text does not mention stay as they are.
void ChBase::setMetaToParam(const std::string& text) {
    if (clearOnSetMeta) clear();
    ConfigMeta meta(text);
    // The header is replaced even when merging, and fields the text lacks fall back to their
    // defaults.
    m_header->fromString(meta.findHeader());
    std::string name, body;
    // Sections come sorted by name, not in text order, and without the header: in an empty
    // container, sections B then A give A index 0 and B index 1.
    for (bool more = meta.firstSection(name, body); more; more = meta.nextSection(name, body)) {
        const ConfigMetaSection section(body);
        const unsigned int type = section.paramType();
        ConfigParam* param = parameter(name);
        if (param == nullptr) {
            param = newParameter(type, name);
            // A type code without a class adds nothing, and the section is passed over without a
            // meta error.
            if (param == nullptr) continue;
        } else if (param->type != type) {
            continue;
        }
        param->fromMeta(body);
        // An item without a value (no '=', or cut off inside quotes) was
        // not read: its key is a meta error of the parameter.
        DamagedEntries::Found damaged;
        // Only the names are wanted here; the returned text is dropped. For the body "Type=1\nMin"
        // the list holds "min", lower-cased.
        DamagedEntries::takeWhole(body, damaged, true);
        for (const std::string& key : damaged.names) param->addToMetaError(key);
    }
}

std::string ChBase::getMetaFromParam() const {
    ConfigMeta meta;
    // The header goes in first because insertSection() keeps the earlier entry: a parameter named
    // HEADER cannot displace it.
    meta.insertHeader(m_header->toString());
    for (const auto& entry : m_index) {
        ConfigMetaSection section;
        entry.second->toMeta(section);
        meta.insertSection(entry.first, section.toString());
    }
    return meta.toString();
}

std::string ChBase::getMetaError() const {
    std::string out;
    for (const auto& param : m_params) {
        if (!param->metaError.empty()) out += param->name + "\n\t" + param->metaError + "\n";
    }
    return out;
}

ConfigMetaHeader* ChBase::header() { return m_header.get(); }

void ChBase::setHeader(const std::string& text) {
    m_header->fromString(text);
    clearOnSetMeta = false;
}

void ChBase::factoryReset() {
    for (const auto& param : m_params) {
        param->reset();
        param->resetChangeMarker();
    }
}

// A parameter that is not picked keeps its value but is no longer reported by getChangesState().
template <class Pick> void ChBase::resetWhere(Pick pick) {
    for (const auto& param : m_params) {
        if (pick(*param)) param->reset();
        param->resetChangeMarker();
    }
}

void ChBase::reset(const ConfigCategorySet& categories) {
    resetWhere([&](const ConfigParam& p) { return categories.containsCategory(p.paramCategory()); });
}

void ChBase::resetWithout(const ConfigCategorySet& categories) {
    resetWhere([&](const ConfigParam& p) { return !categories.containsCategory(p.paramCategory()); });
}

// A parameter without a valid memory location is left alone here and in resetWithout() for pages,
// so the two do not add up to a full reset. The category pair does cover all parameters between
// them.
void ChBase::reset(const ConfigPageSet& pages) {
    resetWhere([&](const ConfigParam& p) {
        return p.memLocation.isValid() && pages.containsPage(p.memLocation.page);
    });
}

void ChBase::resetWithout(const ConfigPageSet& pages) {
    resetWhere([&](const ConfigParam& p) {
        return p.memLocation.isValid() && !pages.containsPage(p.memLocation.page);
    });
}

void ChBase::resetChangeMarker() {
    for (const auto& param : m_params) param->resetChangeMarker();
}

bool ChBase::getChangesState(unsigned int* level) {
    if (level != nullptr) *level = 0;
    bool changed = false;
    for (const auto& param : m_params) {
        if (!param->isValueChanged()) continue;
        changed = true;
        // The largest value wins: changed parameters with 1 and 3 give 3, and without a change the
        // level stays 0.
        if (level != nullptr) *level = std::max(*level, param->resetOnChange);
    }
    return changed;
}

// Values taken before a failure are not rolled back, so a caller who wants all or nothing runs a
// pass with checkOnly first. Entries of the set that match no parameter are not reported.
bool ChBase::fromConfigAscii(const ConfigSetAscii& set, bool checkOnly, std::string* failed) {
    if (failed != nullptr) failed->clear();
    bool ok = true;
    for (const auto& param : m_params) {
        // Only a name the set does not hold is skipped: an empty value is
        // the value the set gives.
        std::string text;
        if (!set.findParam(param->name, text)) continue;
        if (!param->valueFromString(text, checkOnly)) {
            addParamToNameList(param.get(), failed);
            ok = false;
        }
    }
    // An entry the set file lost to a cut inside quotes took no value.
    const std::string& damaged = set.damagedParam();
    // The cut entry is known by name only and may match no parameter, so it is appended here
    // directly instead of through addParamToNameList().
    if (!damaged.empty()) {
        if (failed != nullptr) {
            if (!failed->empty()) *failed += '\n';
            *failed += damaged;
        }
        ok = false;
    }
    return ok;
}

bool ChBase::toConfigAscii(ConfigSetAscii& set, unsigned int mask, std::string* failed) const {
    set.clear();
    set.setHeader(m_header.get());
    if (failed != nullptr) failed->clear();
    bool ok = true;
    for (const auto& param : m_params) {
        // One shared bit is enough: flags 5 with mask 4 are selected, flags 1 are not, and a mask
        // of 0 selects nothing.
        if ((param->paramFlags & mask) == 0) continue;
        std::string text;
        // A text the set file cannot give back unchanged is left out.
        if (param->valueToString(text) && ConfigSetAscii::canCarry(param->name, text)) {
            set.insertParam(param->name, text);
        } else {
            addParamToNameList(param.get(), failed);
            ok = false;
        }
    }
    return ok;
}

// Reader type, both layout ids and both version numbers must agree. fromConfigAscii() does not
// compare headers, so a caller that depends on a match has to ask here first.
bool ChBase::checkConfigAsciiHeader(const ConfigSetAscii& set) const { return *set.header() == *m_header; }

bool ChBase::fromConfigBinary(const ConfigSetBinary& set, bool checkOnly, const ConfigPageSet* pages,
                              std::string* failed) {
    if (failed != nullptr) failed->clear();
    bool ok = true;
    for (const auto& param : m_params) {
        // A parameter on another page is skipped without counting as failed.
        if (pages != nullptr && !pages->containsPage(param->memLocation.page)) continue;
        if (!param->valueFromMem(set, checkOnly)) {
            addParamToNameList(param.get(), failed);
            ok = false;
        }
    }
    return ok;
}

// Unlike toConfigAscii(), this does not clear the set first and has no mask or page filter: every
// parameter is written into the set as it was passed in.
bool ChBase::toConfigBinary(ConfigSetBinary& set, std::string* failed) const {
    if (failed != nullptr) failed->clear();
    bool ok = true;
    for (const auto& param : m_params) {
        // valueToMem() requires this output, but its result is not used here.
        bool changed = false;
        if (!param->valueToMem(set, changed)) {
            addParamToNameList(param.get(), failed);
            ok = false;
        }
    }
    return ok;
}

// The line feed goes between names only, so A and B give "A\nB" with none at the end.
void ChBase::addParamToNameList(ConfigParam* param, std::string* list) {
    if (param == nullptr || list == nullptr) return;
    if (!list->empty()) *list += '\n';
    *list += param->name;
}

}  // namespace ConfigHandler
}  // namespace KELM
