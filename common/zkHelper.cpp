#include "zkHelper.h"

#include <cstdio>

#include "zkMakerId.h"

std::string ZkHelper::deviceIdToHexString(uint32_t deviceId) {
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%08X", deviceId);
    return buffer;
}

uint32_t ZkHelper::deviceIdFromHexString(const std::string& text) {
    unsigned int value = 0;
    if (std::sscanf(text.c_str(), "%x", &value) != 1) return 0;
    return value;
}

std::string ZkHelper::macAddressToString(const unsigned char mac[6]) {
    char buffer[24];
    std::snprintf(buffer, sizeof(buffer), "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    return buffer;
}

bool ZkHelper::isVarqMacAddress(const unsigned char mac[6]) {
    return mac[0] == kZkMakerOui[0] && mac[1] == kZkMakerOui[1] && mac[2] == kZkMakerOui[2];
}

std::string ZkHelper::pathToNativeSeparators(const std::string& path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

int ZkHelper::epcC1G2_TagModelNumberFromTid(const unsigned char* tid) {
    if (tid == nullptr || tid[0] != 0xE2) return -1;
    return ((tid[2] & 0x0F) << 8) | tid[3];
}

int ZkHelper::epcC1G2_MaskDesignerIDFromTid(const unsigned char* tid) {
    if (tid == nullptr) return -1;
    switch (tid[0]) {
    case 0xE2: return 0x10000 | ((tid[1] & 0x1F) << 4) | (tid[2] >> 4);
    case 0xE0:
    case 0xE3: return tid[1];
    default: return -1;
    }
}

int ZkHelper::epcC1G2_MaskDesignerIDFlag(int maskDesignerId) { return (maskDesignerId >> 16) & 1; }

int ZkHelper::epcC1G2_MaskDesignerIDValue(int maskDesignerId) {
    return maskDesignerId < 0 ? maskDesignerId : (maskDesignerId & 0xFFFF);
}
