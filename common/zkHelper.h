// Small conversions shared by the libraries: device ids, MAC addresses, paths, EPC TIDs.
#ifndef ZK_HELPER_H
#define ZK_HELPER_H

#include <cstdint>
#include <string>

class ZkHelper {
public:
    static std::string deviceIdToHexString(uint32_t deviceId);
    // The hexadecimal number at the start of text (white space first, an
    // optional 0x, reading stops at the first other character); 0 when there
    // is none, and also when it does not fit 32 bits, which would otherwise
    // give another reader's id.
    static uint32_t deviceIdFromHexString(const std::string& text);
    static std::string macAddressToString(const unsigned char mac[6]);
    static bool isVarqMacAddress(const unsigned char mac[6]);
    static std::string pathToNativeSeparators(const std::string& path);
    static int epcC1G2_TagModelNumberFromTid(const unsigned char* tid);
    static int epcC1G2_MaskDesignerIDFromTid(const unsigned char* tid);
    static int epcC1G2_MaskDesignerIDFlag(int maskDesignerId);
    static int epcC1G2_MaskDesignerIDValue(int maskDesignerId);
};

#endif
