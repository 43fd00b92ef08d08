/*
 * Resets, checks and formats the identification values of a reader, and looks up model names by
 * type number. The record keeps the reader type as two separate bytes, which isValid joins into
 * one number; the name lookup expects that joined number, not the low byte alone. A new record
 * passes through clear first, so it starts out as not valid until a reader type and a device id
 * have been filled in. The lookup uses no record and depends only on a constant table.
 */
#include "KelmRdrId.h"

#include <algorithm>

#include "zkHelper.h"
#include "zkLibVersion.h"

namespace KELM {

// The header gives the numeric members no initial values, so clear is what sets them at
// construction. A number added to the class but not to clear would start out indeterminate.
ReaderIdentification::ReaderIdentification() : configId(0) { clear(); }

ReaderIdentification::~ReaderIdentification() = default;

void ReaderIdentification::clear() {
    dateTime.clear();
    deviceId = 0;
    swMajor = swMinor = swDev = 0;
    hwRevision = 0;
    readerTypeLow = 0;
    trTypes = 0;
    rxBufferSize = txBufferSize = 0;
    readerRevision = 0;
    readerAssembly = 0;
    extension = 0;
    configId = ConfigId(0);
    scannerId.clear();
    text2.clear();
    text3.clear();
    text4.clear();
}

bool ReaderIdentification::isValid() const {
    // The assembly byte is the high byte: 0x01 and 0x5F give 0x15F, which is 351. Either byte may
    // be 0 as long as the other is not.
    const unsigned int readerType = (static_cast<unsigned int>(readerAssembly) << 8) | readerTypeLow;
    return readerType != 0 && deviceId != 0;
}

std::string ReaderIdentification::deviceIdToHexString() const { return ZkHelper::deviceIdToHexString(deviceId); }

std::string ReaderIdentification::versionToString() const {
    return ZkLibVersion(swMajor, swMinor, swDev, std::string()).toString(2);
}

namespace ReaderType {

namespace {

struct Name {
    unsigned int code;
    const char* text;
};

// Sorted by code.
const Name kReaderTypes[] = {
    {0x10, "QX PEXO.ANT.HFMUX-K9"},
    {0x1F, "QX PEXO.H17"},
    {0x21, "QX PEXO.H17.K3"},
    {0x2B, "QX PEXO.BV6100-B"},
    {0x2C, "QX PEXO.BV6100-A"},
    {0x2D, "QX PEXO.BV4400"},
    {0x32, "QX PEXO.JE71"},
    {0x33, "QX PEXO.JE38"},
    {0x34, "QX PEXO.JE36"},
    {0x36, "QX PEXO.DWT640"},
    {0x3C, "QX PEXO.SNK520"},
    {0x3D, "QX PEXO.SNK520-U"},
    {0x3E, "QX PEXO.SNQ530"},
    {0x3F, "QX PEXO.SNK530"},
    {0x40, "QX PEXO.SNK880"},
    {0x4C, "QX PEXO.DW620"},
    {0x4D, "QX PEXO.DW640"},
    {0x4E, "QX PEXO.DW620-U"},
    {0x52, "QX TAVO18.xx-U"},
    {0x53, "QX TAVO18.xx"},
    {0x54, "QX TAVO27.xx"},
    {0x55, "QX TAVO21.xx"},
    {0x56, "QX TAVO13.xx"},
    {0x59, "QX TAVO23.xx"},
    {0x5B, "QX PEXO.BVT4400"},
    {0x5E, "QX PEXO.BVT9900"},
    {0x64, "QX ZULA27.xx"},
    {0x65, "QX ZULA.T4400"},
    {0x6F, "QX TAVO24.xx"},
    {0x71, "QX TAVO35.xx"},
    {0x72, "QX TAVO49"},
    {0x73, "QX TAVO46"},
    {0x74, "QX TAVO13ex"},
    {0x82, "QX PEXO.ANT.T780/350-GA"},
    {0x83, "QX PEXO.ANT.T780/350-DM"},
    {0x8C, "QX Wendra compact"},
    {0x8D, "QX Nila+"},
    {0x12F, "QX BV8800-A"},
    {0x15F, "QX BVT770i-BD"},
    {0x18C, "QX Wendra compact xT"},
    {0x18E, "QX Nila Smart HF-BLE"},
    {0x25F, "QX BVT770i-PoE"},
    {0x28C, "QX Wendra compact sR"},
    {0x28E, "QX Nila Smart 2D-HF-BLE"},
    {0x35F, "QX ZULA.T770i"},
};

}  // namespace

std::string toString(unsigned int readerType) {
    const Name* end = std::end(kReaderTypes);
    // The search finds the first code not below readerType, which need not be equal: 0x60 lands on
    // 0x64 and yields an empty name. Above 0x35F it returns end, so that is tested before the
    // entry is read. An entry added out of order could make existing codes impossible to find.
    const Name* it = std::lower_bound(std::begin(kReaderTypes), end, readerType,
                                      [](const Name& n, unsigned int c) { return n.code < c; });
    return (it != end && it->code == readerType) ? it->text : std::string();
}

}  // namespace ReaderType

}  // namespace KELM
