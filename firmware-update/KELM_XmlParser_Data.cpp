/*
 * Frees and looks up the controller records of a parsed file. Deleting a record releases its image
 * arrays, and clearing the data deletes the records, so the destructors only call these two
 * routines.
 */
#include "KELM_XmlParser_Data.h"

KELM_FW_UPD_DATA::~KELM_FW_UPD_DATA() { releaseImages(); }

void KELM_FW_UPD_DATA::releaseImages() {
    delete[] imageData;
    // Cleared so that the destructor can run the release again without freeing twice.
    imageData = nullptr;
    for (auto& partition : partitionData) delete[] partition.second;
    partitionData.clear();
    partitionDataSize.clear();
    partitionDataLength.clear();
    partitionChecksum.clear();
}

KELM_XmlParser_Data::~KELM_XmlParser_Data() { clearData(); }

void KELM_XmlParser_Data::clearData() {
    // Deletes through the map alone: updateDataList holds the same pointers, and deleting there
    // too would free each record twice.
    for (auto& entry : updateDataByType) delete entry.second;
    updateDataByType.clear();
    updateDataList.clear();
}

bool KELM_XmlParser_Data::isControllerType(uint32_t type) const { return updateDataByType.count(type) != 0; }

bool KELM_XmlParser_Data::areAnyBanks() const {
    for (const auto& entry : updateDataByType) {
        if (entry.second != nullptr && entry.second->hasBankNumber) return true;
    }
    return false;
}

KELM_FW_UPD_DATA* KELM_XmlParser_Data::updateDataByController(uint32_t type) {
    // lower_bound, not find: find may give any record of the type.
    const auto it = updateDataByType.lower_bound(type);
    return it != updateDataByType.end() && it->first == type ? it->second : nullptr;
}

KELM_FW_UPD_DATA* KELM_XmlParser_Data::updateDataByIndex(std::size_t index) {
    return index < updateDataList.size() ? updateDataList[index] : nullptr;
}
