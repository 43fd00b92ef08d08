// Internal to the DESFire handler: what its two command implementations
// share. An implementation builds each DESFire operation into the reader's
// one request buffer, exchanges it and leaves the outcome in the reader's
// last result, the reader's last ISO error and the handler's error source.
// No cryptography runs here: the reader (or a SAM in the reader) does it.
#ifndef KELM_TH14443_4_NXP_MIFAREDESFIRE_IMPLBASE_H
#define KELM_TH14443_4_NXP_MIFAREDESFIRE_IMPLBASE_H

#include <cstdint>
#include <vector>

#include "Th14443_4_NXP_MifareDesfire.h"
#include "ThBaseOperation.h"
#include "ThPayload.h"
#include "zkProtocol.h"

// One argument of a call line as name=value, integers (8-bit ones too) in
// decimal.
#define KELM_DF_ARG(name) #name "=" << +(name)

namespace KELM {
namespace TagHandler {

// How the reader secures one 0xC3 request: its flexible soft crypto, or the
// SAM in a slot with a SAM timeout in units of 100 ms.
struct C3CmdMode {
    bool isSam = false;
    uint8_t slot = 0;
    uint8_t timeout = 0;
};

class ThIso14443_4_NXP_MifareDesfire_ImplBase {
public:
    explicit ThIso14443_4_NXP_MifareDesfire_ImplBase(ThIso14443_4_NXP_MifareDesfire& handler);

    // The reader's last result and last ISO error and the handler's error
    // source become 0.
    void resetErrors();
    // Stores result as the reader's last result and returns it.
    int setLastError(int result);
    // Sends the request in the reader's buffer: a negative exchange result
    // or the answer's status, the response cursor behind it. A status 0x97
    // with three bytes behind it stores the first as the error source and the
    // next two (most significant first) as the last ISO error; with fewer it
    // stores nothing. The status is returned unchanged.
    int transceive();

    // Appends data and then zeros until minLength bytes have been appended;
    // longer data goes whole. False, with nothing appended, when that would
    // pass the request buffer.
    static bool addVectorToRequestPadRight(ZkPayl& request, const std::vector<uint8_t>& data, int minLength);
    // Append the low 24 bits or all 32 bits of value, least significant
    // byte first; false when the request has no room for them.
    static bool add24(ThRequest& request, size_t value);
    static bool add32(ThRequest& request, uint32_t value);
    // True when each access right fills one nibble (at most 15).
    static bool checkFileAccessRightParameters(uint8_t readWrite, uint8_t change, uint8_t read, uint8_t write);
    // The access-rights word, read-write in the top nibble, write at the bottom.
    static uint16_t buildAccessRightsCommandParameters(uint8_t readWrite, uint8_t change, uint8_t read,
                                                       uint8_t write);
    // Whether the data of a read's answer is the amount the read asked for:
    // fileLen bytes of a standard data file (any number for 0, which reads
    // to the file's end); noOfRecords records of recordSize bytes (whole
    // records for a count of 0, which reads them all; any number for a size
    // of 0).
    static bool isFileLength(size_t answered, size_t fileLen);
    static bool isRecordsLength(size_t answered, size_t noOfRecords, size_t recordSize);

    // The handler's soft-crypto implementation, null before the front's
    // first use (for tests).
    static ThIso14443_4_NXP_MifareDesfire_ImplC1* softCryptoOf(ThIso14443_4_NXP_MifareDesfire& handler) {
        return handler.implC1;
    }

protected:
    // The scope of one operation: the reader's command lock held from the
    // first request to the last answer, and a call the reader's destructor
    // waits for.
    using Operation = ThIso14443_4_NXP_MifareDesfire::Operation;

    ThIso14443_4_NXP_MifareDesfire* facade;
    Internal::ReaderBase* reader;
    Logger::KelmLogger* logger;
    Payload::PlBuf* plBuf;
    Internal::ThTag* thTag;
};

}  // namespace TagHandler
}  // namespace KELM

#endif
