// Handler of EPC Class 1 Gen 2 (UHF) transponders: the views of an EPC
// transponder record (PC word, XPC_W1 word, EPC and TID parts of the IDD,
// tag model and mask designer of the TID), the word-addressed memory-bank
// read and write, EPC rewrite, lock, kill, select, block permalock and the
// crypto-suite commands.
//
// A record that holds EPC and TID (IDD type 2) is addressed by its TID,
// which stays the same when the EPC is rewritten; any other record by its
// whole IDD. A record that names a transponder but has no IDD gives a
// handler whose addressed commands fail with -120 and send nothing.
//
// Every operation returns 0 on success, the reader's status byte (above 0)
// or a negative error code, and leaves that value as the reader's last
// result. Passwords are 1 to 255 bytes (empty: none, where a command allows
// that) and never appear in the clear in the handler's log lines.
#ifndef KELM_THEPCC1G2_H
#define KELM_THEPCC1G2_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ThBase.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThEpcClass1Gen2 : public ThBase {
public:
    static constexpr uint32_t kTypeId = 10;

    // Gen2 memory banks; the value goes to the reader unchanged.
    enum class Bank : uint8_t {
        Reserved = 0,  // kill and access passwords
        Epc = 1,       // stored CRC, PC word, EPC
        Tid = 2,
        User = 3,
    };

    // Lock setting of one memory area. Bit 5 and bit 4 are the mask bits
    // that make bit 1 (password lock) and bit 0 (permanent lock) apply; the
    // other bits are ignored. Any other combination of those four bits can be
    // passed as static_cast<LockParam>(value).
    enum LockParam : uint8_t {
        LockUnchanged = 0x00,
        LockWritable = 0x30,
        LockPermanentlyWritable = 0x31,
        LockSecuredWritable = 0x32,
        LockNeverWritable = 0x33,
    };

    ThEpcClass1Gen2(Internal::ReaderBase* reader, const TagItem& item);
    ~ThEpcClass1Gen2() override;

    // "UHF / RAIN RFID ISO-coded" when the PC word's toggle bit (0x0100) is
    // set, else "UHF / RAIN RFID GS1-coded".
    std::string transponderName() const override;
    std::string iddToHexString() const override;
    // The generic 8-bit block commands of the base, unchanged.
    int readMultipleBlocks(size_t firstDataBlock, size_t noOfDataBlocks, size_t& blockSize,
                           std::vector<uint8_t>& data) override;
    int writeMultipleBlocks(size_t firstDataBlock, size_t noOfDataBlocks, size_t blockSize,
                            const std::vector<uint8_t>& data) override;

    // --- views of the record (they never change after construction) ---
    uint16_t protocolControl() const;
    bool isExtendedProtocolControlW1() const;
    uint16_t extendedProtocolControlW1();
    bool isEpcAndTid() const;
    std::string epcToHexString() const;
    std::string tidToHexString() const;
    int32_t tagModelNumber() const;
    int32_t maskDesignerID() const;
    std::string maskDesignerName() const;

    // --- memory banks, in 16-bit words (two bytes each, high byte first) ---
    // Reads noOfDataBlocks (0..255) words from word firstDataBlock (0..0xFFFF);
    // word 0 with count 0 reads the whole bank. data is emptied first and
    // receives the words of every answer in order, also those before a
    // failing one.
    int readMultipleBlocks(Bank bank, size_t firstDataBlock, size_t noOfDataBlocks, std::vector<uint8_t>& data,
                           const std::vector<uint8_t>& password = std::vector<uint8_t>());
    int readCompleteBank(Bank bank, std::vector<uint8_t>& data,
                         const std::vector<uint8_t>& password = std::vector<uint8_t>());
    // Writes noOfDataBlocks words of data from word firstDataBlock on, in as
    // many requests as the reader's receive buffer needs; words of requests
    // before a failing one stay written. errorBlockAddress() gives the word a
    // failed write reported.
    int writeMultipleBlocks(Bank bank, size_t firstDataBlock, size_t noOfDataBlocks, const std::vector<uint8_t>& data,
                            const std::vector<uint8_t>& password = std::vector<uint8_t>());
    // Writes the PC word announcing newEpc's length (2 to 62 bytes, even) and
    // newEpc from word 1 of the EPC bank. The handler's record and address
    // stay the old ones.
    int writeEPC(const std::vector<uint8_t>& newEpc, const std::vector<uint8_t>& password = std::vector<uint8_t>());

    // --- protection ---
    // password: the access password (required).
    int lock(LockParam lockKill, LockParam lockAccess, LockParam lockEpc, LockParam lockTid, LockParam lockUser,
             const std::vector<uint8_t>& password);
    // password: the kill password (required); the flags ask for
    // recommissioning instead of killing.
    int kill(bool recomAssertedLsb, bool recomAsserted2sb, bool recomAsserted3sb,
             const std::vector<uint8_t>& password);

    // --- select: to every transponder in the field, whatever the address ---
    // maskBitPointer 0..0xFFFF, maskBitLen 0..255 with (maskBitLen + 7) / 8
    // mask bytes.
    int select(uint8_t target, uint8_t action, Bank bank, size_t maskBitPointer, size_t maskBitLen,
               const std::vector<uint8_t>& mask);

    // --- block permalock: 2 mask bytes per unit of blockRange (0..255) ---
    int blockPermalock(Bank bank, size_t blockPointer, size_t blockRange, const std::vector<uint8_t>& mask,
                       const std::vector<uint8_t>& password = std::vector<uint8_t>());
    // mask is replaced by the 2 * blockRange bytes read, only on success.
    int readPermalockStatus(Bank bank, size_t blockPointer, size_t blockRange, std::vector<uint8_t>& mask,
                            const std::vector<uint8_t>& password = std::vector<uint8_t>());

    // --- crypto suites: parameters and messages go through unchanged ---
    int untraceable(uint8_t uFlag, uint16_t hide, uint8_t range,
                    const std::vector<uint8_t>& password = std::vector<uint8_t>());
    // cryptoTime is sent only when authMode has bit 0x04 set; a message holds
    // up to 65535 bytes, as far as the reader's request buffer takes them.
    int challenge(uint8_t authMode, uint8_t csi, uint8_t cryptoTime, const std::vector<uint8_t>& message);
    // response is replaced by the transponder's reply, only on success.
    int authenticate(uint8_t authMode, uint8_t csi, uint8_t cryptoTime, const std::vector<uint8_t>& message,
                     std::vector<uint8_t>& response, const std::vector<uint8_t>& password = std::vector<uint8_t>());
    // Reads numOfBits bits from startAddr of the transponder's response
    // buffer; data is replaced only on success.
    int readBuffer(size_t startAddr, size_t numOfBits, std::vector<uint8_t>& data,
                   const std::vector<uint8_t>& password = std::vector<uint8_t>());

protected:
    // One read request and its answer, appended to data (emptied first when
    // firstRequest); total is the byte limit of the whole read.
    int _readMultipleBlocks(Bank bank, size_t firstDataBlock, size_t noOfDataBlocks, std::vector<uint8_t>& data,
                            const std::vector<uint8_t>& password, bool firstRequest, size_t limitBytes);
    // One write request; advances firstDataBlock, noOfDataBlocks and
    // dataIndex by what it sent.
    int _writeMultipleBlocks(Bank bank, size_t& firstDataBlock, size_t& noOfDataBlocks,
                             const std::vector<uint8_t>& data, const std::vector<uint8_t>& password,
                             size_t& dataIndex);

private:
    // Sends the 0xB3 request built in the reader's buffer (-103 when it did
    // not fit) and gives the status; the caller logs and stores the result.
    int exchangeFamily(bool built);
};

}  // namespace TagHandler
}  // namespace KELM

#endif
