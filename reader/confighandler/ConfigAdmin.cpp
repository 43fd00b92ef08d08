#include "ConfigAdmin.h"

#include "ConfigSetAscii.h"
#include "zkParameter.h"

namespace KELM {
namespace ConfigHandler {

namespace {

// Whether the section that the meta text holds for param reads back as the
// same description. A '[' in its name or text would end the section there
// (and begin a section of another name), a ']' in its name would end the
// name, the name "HEADER" is taken by the header; and a text that holds a
// double quote, which the reader drops, does not write the same again after
// being read into a new parameter of its type.
bool metaReadsBack(const ConfigParam& param) {
    const std::string& name = param.name;
    if (name.empty() || name == ConfigMeta::HeaderName ||
        name.find_first_of(std::string("[]\0", 3)) != std::string::npos)
        return false;
    const std::string text = param.toMeta();
    if (text.find('[') != std::string::npos) return false;
    ChBase scratch;
    ConfigParam* again = scratch.newParameter(param.type, name);
    if (again == nullptr) return true;  // a type of the application's own: only the brackets can be checked
    again->fromMeta(text);
    return again->toMeta() == text;
}

}  // namespace

ConfigAdmin::ConfigAdmin(ChBase* container) : m_container(container) {}

std::string ConfigAdmin::metaError() const { return m_container->getMetaError(); }

void ConfigAdmin::setMeta(const std::string& text) { m_container->setMetaToParam(text); }

std::string ConfigAdmin::getMeta() const { return m_container->getMetaFromParam(); }

bool ConfigAdmin::loadMeta(const std::string& fileName) {
    std::string text;
    if (!ZkParameter::readFromFile(fileName, text)) return false;
    setMeta(text);
    return true;
}

// A description that would not read back the same is not saved: the file
// stays as it was and the result is false.
bool ConfigAdmin::saveMeta(const std::string& fileName) const {
    for (unsigned int i = 0; i < m_container->parameterCount(); ++i) {
        const ConfigParam* param = m_container->parameter(i);
        // Only the parameter that its name finds is written.
        if (m_container->parameter(param->name) == param && !metaReadsBack(*param)) return false;
    }
    return ZkParameter::writeToFile(fileName, getMeta());
}

bool ConfigAdmin::saveMetaError(const std::string& fileName) const {
    return ZkParameter::writeToFile(fileName, metaError());
}

bool ConfigAdmin::checkConfigBinary(const ConfigSetBinary& set, const ConfigPageSet* pages) {
    return m_container->fromConfigBinary(set, true, pages, &m_parameterError);
}

bool ConfigAdmin::getConfigFromBinary(const ConfigSetBinary& set, const ConfigPageSet* pages) {
    return m_container->fromConfigBinary(set, false, pages, &m_parameterError);
}

bool ConfigAdmin::putConfigToBinary(ConfigSetBinary& set) { return m_container->toConfigBinary(set, &m_parameterError); }

bool ConfigAdmin::checkConfigAsciiHeader(const ConfigSetAscii& set) const {
    return m_container->checkConfigAsciiHeader(set);
}

bool ConfigAdmin::checkConfigAscii(const ConfigSetAscii& set) {
    return m_container->fromConfigAscii(set, true, &m_parameterError);
}

bool ConfigAdmin::getConfigFromAscii(const ConfigSetAscii& set) {
    return m_container->fromConfigAscii(set, false, &m_parameterError);
}

bool ConfigAdmin::putConfigToAscii(ConfigSetAscii& set, unsigned int mask) {
    return m_container->toConfigAscii(set, mask, &m_parameterError);
}

bool ConfigAdmin::loadConfigAscii(const std::string& fileName) {
    ConfigSetAscii set;
    if (!set.loadParameter(fileName)) return false;
    return getConfigFromAscii(set);
}

bool ConfigAdmin::saveConfigAscii(const std::string& fileName, unsigned int mask) {
    // A value left out fails the save; the others are still written.
    ConfigSetAscii set;
    const bool complete = putConfigToAscii(set, mask);
    return set.saveParameter(fileName) && complete;
}

bool ConfigAdmin::saveParameterError(const std::string& fileName) const {
    return ZkParameter::writeToFile(fileName, m_parameterError);
}

const std::string& ConfigAdmin::parameterError() const { return m_parameterError; }

void ConfigAdmin::factoryReset() { m_container->factoryReset(); }

}  // namespace ConfigHandler
}  // namespace KELM
