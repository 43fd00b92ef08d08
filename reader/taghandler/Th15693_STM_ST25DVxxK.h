// Handler of STMicroelectronics ST25DV transponders: configuration and
// dynamic registers, the general-purpose output, the mailbox and the 8-byte
// passwords.
//
// Every chip command runs along one of two routes, chosen by the reader
// type the reader holds: the reader's custom command (0xB1, maker code
// 0x02), or a raw ISO 15693 frame that the handler builds and sends in the
// reader's transparent command (0xBF), with the handler's command-response
// delay in its header. A reader type without a route gives -122 with
// nothing sent:
//   registers and GPO: 45 custom; 43, 44, 60, 61, 76, 77, 78, 86, 114 raw
//   passwords:         45 custom; 43, 44, 60, 61, 63, 64, 76, 77, 78, 86,
//                      114 raw
//   mailbox:           45 custom; 43, 44 raw
// Results: 0 success, a reader status above 0 (0x95 ISO error with the
// transponder's error code as the reader's last ISO error; a raw answer
// with its error flag set gives 0x95 as well), or an error below 0 (-120 a
// parameter refused, nothing sent; -104 a custom answer without its data;
// -102 a raw answer without its data). The same value is the reader's last
// result afterwards; outputs change only on success.
#ifndef KELM_TH15693_STM_ST25DVXXK_H
#define KELM_TH15693_STM_ST25DVXXK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Th15693_STM.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso15693_STM_ST25DVxxK : public ThIso15693_STM {
public:
    static constexpr uint32_t kTypeId = 0xE0022400;

    // Configuration register pointers, 0 to 15.
    enum Pointer : uint8_t {
        PointerGpo = 0x00,
        PointerItTime = 0x01,
        PointerEhMode = 0x02,
        PointerRfMngt = 0x03,
        PointerRfA1ss = 0x04,
        PointerEndA1 = 0x05,
        PointerRfA2ss = 0x06,
        PointerEndA2 = 0x07,
        PointerRfA3ss = 0x08,
        PointerEndA3 = 0x09,
        PointerRfA4ss = 0x0A,
        PointerI2css = 0x0B,
        PointerLockCcFile = 0x0C,
        PointerMbMode = 0x0D,
        PointerMbWdg = 0x0E,
        PointerLockCfg = 0x0F,
    };

    // Dynamic register addresses: 0 to 15 on the raw route, only 2 and 13
    // on the custom route.
    enum PointerAddress : uint8_t {
        AddressGpoCtrl = 0x00,
        AddressEhCtrl = 0x02,
        AddressRfMngt = 0x03,
        AddressI2cSso = 0x04,
        AddressItSts = 0x05,
        AddressMbCtrl = 0x0D,
    };

    ThIso15693_STM_ST25DVxxK(Internal::ReaderBase* reader, const TagItem& item);
    ~ThIso15693_STM_ST25DVxxK() override;

    // Goes unchanged into the 16-bit delay field of every raw request; a
    // value above 65535 makes every raw-route operation fail with -120.
    void setCommandResponseDelay(uint32_t delay);

    // The chip text by IDD byte 2 (0x24 to 0x27, 0x50 to 0x53).
    std::string transponderName() const override;
    // The record's maker name and the chip text of 0x24 to 0x27, else
    // " Unknown".
    std::string manufacturerName() const override;

    int readCfg(Pointer pointer, uint8_t& value);
    int writeCfg(Pointer pointer, uint8_t value);
    int manageGpo(uint8_t value);
    // A message of 1 to 256 bytes into the mailbox.
    int writeMBMsg(const std::vector<uint8_t>& message);
    // The length of the message in the mailbox, 1 to 256.
    int readMBMsgLength(size_t& length);
    // count bytes (1 to 256) of the message from the pointer on; count 0
    // reads the length first and then the bytes from the pointer to the
    // message's end. data is replaced on success; an answer announcing or
    // carrying another length (a byte behind the bytes asked among them)
    // gives -104.
    int readMBMsg(uint8_t pointer, size_t count, std::vector<uint8_t>& data);
    int readDynCfg(PointerAddress pointer, uint8_t& value);
    int writeDynCfg(PointerAddress pointer, uint8_t value);
    // An 8-byte password, number 0 to 3 (writing number 0 only on the raw
    // route). Sent in vector order on the custom route, last byte first in
    // a raw frame.
    int writePassword(PasswordNumber passwordNumber, const std::vector<uint8_t>& password);
    int presentPassword(PasswordNumber passwordNumber, const std::vector<uint8_t>& password);

private:
    enum class Group { Registers, Passwords, Mailbox };
    enum class Route { None, Custom, Transparent };
    Route routeOf(Group group) const;

    int readCfgCust(size_t pointer, uint8_t& value);
    int readCfgTransp(size_t pointer, uint8_t& value);
    int writeCfgCust(size_t pointer, uint8_t value);
    int writeCfgTransp(size_t pointer, uint8_t value);
    int manageGpoCust(uint8_t value);
    int manageGpoTransp(uint8_t value);
    int writeMBMsgCust(const std::vector<uint8_t>& message);
    int writeMBMsgTransp(const std::vector<uint8_t>& message);
    int readMBMsgLengthCust(size_t& length);
    int readMBMsgLengthTransp(size_t& length);
    int readMBMsgCust(size_t pointer, size_t count, std::vector<uint8_t>& data);
    int readMBMsgTransp(size_t pointer, size_t count, std::vector<uint8_t>& data);
    int readDynCfgCust(size_t pointer, uint8_t& value);
    int readDynCfgTransp(size_t pointer, uint8_t& value);
    int writeDynCfgCust(size_t pointer, uint8_t value);
    int writeDynCfgTransp(size_t pointer, uint8_t value);
    int writePasswordCust(uint8_t passwordNumber, std::vector<uint8_t> password);
    int writePasswordTransp(uint8_t passwordNumber, std::vector<uint8_t> password);
    int presentPasswordCust(uint8_t passwordNumber, std::vector<uint8_t> password);
    int presentPasswordTransp(uint8_t passwordNumber, std::vector<uint8_t> password);

    // The custom route of a register read or write: [parameters], then for a
    // read the value behind the status.
    int customRead(const LogSite& site, bool valid, uint8_t code, uint8_t parameter, uint8_t& value);
    int customWrite(const LogSite& site, bool valid, uint8_t code, const std::vector<uint8_t>& parameters);
    // Starts a raw request: -120 when the delay does not fit the header
    // (stored by the header builder), else 0 with the frame's header
    // [flags][code][maker][UID reversed] written.
    int startRaw(uint8_t mode, size_t rspBitLen, uint8_t code);
    // The raw exchange: the reader's status; an answer with its error flag
    // gives 0x95 (-104 without the code); an answer of fewer than `needed`
    // bytes gives -102. The result stored with its line; on 0 the cursor
    // stands at the answer's flags.
    int exchangeRaw(const LogSite& site, size_t needed);
    int rawRead(const LogSite& site, bool valid, uint8_t code, uint8_t parameter, uint8_t& value);
    int rawWrite(const LogSite& site, bool valid, uint8_t code, const std::vector<uint8_t>& parameters);
    int rawPassword(const LogSite& site, uint8_t mode, uint8_t code, uint8_t number,
                    const std::vector<uint8_t>& password);

    uint32_t commandResponseDelay;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
