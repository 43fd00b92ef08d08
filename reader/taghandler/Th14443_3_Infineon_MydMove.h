// Handler of Infineon my-d move cards at the ISO 14443-3 Type A level. The
// handler speaks the chip's own frames through the reader's transparent
// command (0xBD 0x03) and checks the chip's answers itself: a 4-bit
// acknowledge for writes and access, data followed by its CRC_A otherwise.
#ifndef KELM_TH14443_3_INFINEON_MYDMOVE_H
#define KELM_TH14443_3_INFINEON_MYDMOVE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Th14443_3.h"
#include "kelmExport.h"

class ZkPayl;

namespace KELM {
namespace TagHandler {

// Header of every transparent request of the my-d move handler.
class KELM_API InfineonTransparentCommandPayload {
public:
    // Starts request anew with the eight header bytes BD 03 00 90 7F, the
    // reader-type byte (07 on reader type 84, else 05), 00 00; the cursor
    // stands behind them. The caller appends the transmit bit count and
    // the chip frame.
    static void preparePaylaod(ZkPayl& request, Internal::ReaderBase* reader);
};

class KELM_API ThIso14443_3_Infineon_MydMove : public ThIso14443_3 {
public:
    static constexpr uint32_t kTypeId = 42;

    ThIso14443_3_Infineon_MydMove(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_3_Infineon_MydMove() override;

    std::string transponderName() const override;

    // Each returns 0, the reader status, or an error code: -120 for an
    // argument out of range (nothing sent), -102, -104, -125 or -126 when
    // the chip's answer is short, malformed, fails its CRC_A or refuses.

    // Four blocks (16 bytes) from address (at most 0x25); data holds them
    // only after success.
    int read4Blocks(size_t address, std::vector<uint8_t>& data);
    // Two blocks (8 bytes) from address (at most 0x25).
    int read2Blocks(size_t address, std::vector<uint8_t>& data);
    // The first 4 bytes of data to address 0x02 to 0x24.
    int write1Block(size_t address, const std::vector<uint8_t>& data);
    // The first 8 bytes of data to the even address 0x04 to 0x22.
    int write2Blocks(size_t address, const std::vector<uint8_t>& data);
    // The compatibility write: the address (0x02 to 0x24) first, then the
    // first 16 bytes of data once the chip acknowledged it.
    int compatibilityWriteCmd(size_t address, const std::vector<uint8_t>& data);
    // Decrements the counter by counterValue (at most 4095); on success
    // counterValue holds the counter of the chip's answer.
    int decrement(size_t& counterValue);
    // Sends the password (the first four of at least 8 bytes) to the chip.
    // The password bytes are wiped from the request once the exchange is
    // over, and no log shows them.
    int access(const std::vector<uint8_t>& password);
    // Sets the chip's password, as access.
    int setPassword(const std::vector<uint8_t>& password);

private:
    struct Evaluation;
    struct Outcome;
    // Sends the request built in the reader's buffer and evaluates the
    // chip's answer; data, when not null, receives the data bytes.
    Outcome exchangeFrame(const Evaluation& evaluation, std::vector<uint8_t>* data);
    // The first step of the compatibility write, sent and evaluated.
    Outcome compatibilityFirstStep(size_t address);
};

}  // namespace TagHandler
}  // namespace KELM

#endif
