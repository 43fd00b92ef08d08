// Every constant of the parameter-name catalogue, in catalogue order: its
// qualified C++ name as text and the constant itself. The table is generated
// at build time from the names file (genConfigNamesTest.py).
#ifndef KELM_TEST_CONFIG_NAMES_TABLE_H
#define KELM_TEST_CONFIG_NAMES_TABLE_H

#include <string>
#include <vector>

struct ConfigNameEntry {
    const char* qualifiedName;
    const std::string* constant;
};

const std::vector<ConfigNameEntry>& configNameEntries();

#endif
