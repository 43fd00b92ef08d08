#include "ConfigAdmin.h"

#include "ConfigSetAscii.h"
#include "zkParameter.h"

namespace KELM {
namespace ConfigHandler {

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

bool ConfigAdmin::saveMeta(const std::string& fileName) const { return ZkParameter::writeToFile(fileName, getMeta()); }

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
    ConfigSetAscii set;
    putConfigToAscii(set, mask);
    return set.saveParameter(fileName);
}

bool ConfigAdmin::saveParameterError(const std::string& fileName) const {
    return ZkParameter::writeToFile(fileName, m_parameterError);
}

const std::string& ConfigAdmin::parameterError() const { return m_parameterError; }

void ConfigAdmin::factoryReset() { m_container->factoryReset(); }

}  // namespace ConfigHandler
}  // namespace KELM
