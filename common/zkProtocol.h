// Reader protocol frames, payload buffer, CRC, hex and number helpers.
#ifndef ZK_PROTOCOL_H
#define ZK_PROTOCOL_H

#include <cstdint>
#include <string>
#include <vector>

#include "zkSecrets.h"

// Lookup tables for hex conversion, built once at library load.
class ZkHexLookup {
public:
    ZkHexLookup();
    unsigned char charToNibble[256];  // 0..15, or 0xFF for a non-hex character
    char nibbleToChar[16];            // "0123456789ABCDEF"
};

extern const ZkHexLookup g_hexLookup;
// CRC-16 tables for the reflected polynomial 0x8408: v is the byte table,
// slice[k] the effect of a byte followed by k zero bytes, so that eight bytes
// are taken in one step.
struct ZkCrc16Table {
    constexpr ZkCrc16Table();
    uint16_t v[256];
    uint16_t slice[8][256];
};
extern const ZkCrc16Table g_crc16Table;

// One reader protocol frame in the standard (0), advanced (2) or enhanced (3) generation.
class ZkProt {
public:
    static constexpr unsigned int kMaxFrameSize = 32768;
    static constexpr unsigned int kMaxPayloadStd = 251;
    static constexpr unsigned int kMaxPayloadAdv = 32762;
    static constexpr unsigned int kMaxPayloadEnh = 32760;
    static constexpr unsigned char kGenStandard = 0;
    static constexpr unsigned char kGenAdvanced = 2;
    static constexpr unsigned char kGenEnhanced = 3;
    static constexpr unsigned char kDirRequest = 1;
    static constexpr unsigned char kDirResponse = 2;

    ZkProt();
    // A frame may carry a key or a password: its whole buffer is wiped
    // when it is freed, whoever held it.
    ~ZkProt();
    ZkProt(const ZkProt&) = default;
    ZkProt& operator=(const ZkProt&) = default;

    bool setPayload(const unsigned char* payload, unsigned int length, unsigned char generation,
                    unsigned char direction, unsigned char busAddr);
    const unsigned char* protocol(unsigned int& length) const;
    unsigned char generation() const;
    unsigned int payloadOffset() const;
    const unsigned char* payload(unsigned int& length) const;
    unsigned char directionOfProtocol() const;
    unsigned char busAddrOfProtocol() const;
    unsigned char commandOfProtocol() const;
    unsigned char statusOfProtocol() const;
    unsigned int lengthOfProtocol() const;
    uint16_t crcOfProtocol() const;
    bool isValidProtocol() const;
    void copyBusAddrToEndOfPayload();
    bool stringToProtocol(const std::string& text);
    // Secret bytes are shown as "##", and then the CRC too: those the byte
    // table finds in the payload and those marks names (the marks of the
    // request the frame carries, or of the answer it is).
    std::string protocolToString(const ZkSecretMarks* marks = nullptr) const;
    std::string payloadToString(const ZkSecretMarks* marks = nullptr) const;

    static std::string generationToString(unsigned char generation);
    // The reader's meaning of a status byte; null for a byte without one.
    static const char* statusText(unsigned char status);
    static std::string directionToString(unsigned char direction);
    static uint16_t crc16CheckSum(const unsigned char* bytes, unsigned int count, bool exchange);

    static uint32_t value16(const unsigned char** cursor);
    static uint32_t value24(const unsigned char** cursor);
    static uint32_t value32(const unsigned char** cursor);
    static uint32_t value16le(const unsigned char** cursor);
    static uint32_t value24le(const unsigned char** cursor);
    static uint32_t value32le(const unsigned char** cursor);
    static void setValue16(uint32_t value, unsigned char** cursor);
    static void setValue24(uint32_t value, unsigned char** cursor);
    static void setValue32(uint32_t value, unsigned char** cursor);
    static void setValue16le(uint32_t value, unsigned char** cursor);
    static void setValue24le(uint32_t value, unsigned char** cursor);
    static void setValue32le(uint32_t value, unsigned char** cursor);

    static void appendByteToHexString(unsigned char byte, std::string& text);
    static bool appendHexByteToBuffer(char high, char low, unsigned char** cursor);
    // On entry length is the room of the buffer; on success it is the number of bytes written.
    static bool stringToPayload(const std::string& text, unsigned char* buffer, unsigned int& length);
    // True when the payload carries key or password bytes; first..last is the range to mask.
    static bool getPayloadSecurityInfo(const unsigned char* payload, unsigned int length,
                                       unsigned int& first, unsigned int& last);
    // Overwrites the bytes from the first secret one (by the byte table or
    // marks) to the end of the frame buffer (the CRC included) with zeros,
    // once the frame has been sent, so that no key stays in its buffer.
    void wipeSecretPayload(const ZkSecretMarks* marks = nullptr);
    // Overwrites every byte the frame holds (m_length of them) with zeros and
    // empties it: for a received frame once it has been handed on or
    // dropped, whoever's answer it was.
    void wipe();
    // Offset of the first secret byte of a command APDU of the application
    // (an ISO 7816 APDU with a PIN or key instruction, a native DESFire
    // key frame, also ISO-wrapped, a MIFARE Plus write into a key block),
    // or 0 when it carries none.
    static unsigned int apduSecretOffset(const unsigned char* apdu, unsigned int length);
    // True when the answer to this request carries secrets: a read of the
    // EPC Reserved bank, whose data are the kill and access passwords.
    static bool isSecretAnswerRequest(const unsigned char* payload, unsigned int length);
    // What the byte table knows of a request that only its bytes show (a raw
    // frame or APDU from the application): its secret bytes, and the
    // answer's data when isSecretAnswerRequest holds.
    static ZkSecrets tableSecrets(const unsigned char* payload, unsigned int length);
    // Index of the first secret byte of a payload, by the byte table or
    // marks; false when it has none.
    static bool firstSecret(const unsigned char* payload, unsigned int length, const ZkSecretMarks* marks,
                            unsigned int& first);

    uint32_t m_length;                    // valid bytes in m_protocol, 0 = empty
    unsigned char m_protocol[kMaxFrameSize];
    // A received frame: the answer marks it was logged with (those of every
    // request it may answer), which go with it to whoever takes it.
    ZkSecretMarks m_loggedMarks;
};

// Fixed-size buffer for one payload with a shared read/write cursor.
class ZkPayl {
public:
    static constexpr unsigned int kMaxPayload = 32760;

    ZkPayl();
    ZkPayl(const unsigned char* bytes, unsigned int count);
    // Copies keep the cursor at the same offset into their own data.
    ZkPayl(const ZkPayl& other);
    ZkPayl& operator=(const ZkPayl& other);
    // The whole room is wiped when the payload is freed: a writer may have
    // left secret bytes past its length.
    ~ZkPayl();

    void setPayload(const unsigned char* bytes, unsigned int count);
    const unsigned char* payload(unsigned int& length) const;
    void setStandardResponse(unsigned char command, unsigned char status);
    bool fromVector(const std::vector<unsigned char>& bytes);
    void toVector(std::vector<unsigned char>& bytes) const;
    bool fromString(const std::string& text);
    // Hex text; secret bytes (by the byte table or marks) as "##".
    void toString(std::string& text, char separator, const ZkSecretMarks* marks = nullptr) const;
    // Zeros from the first secret byte (by the byte table or marks) to the
    // end of the room: a handler that only receives further answers sets the
    // length to 0 and leaves the bytes where they were.
    void wipeSecrets(const ZkSecretMarks* marks = nullptr);

    uint32_t m_length;
    unsigned char m_data[kMaxPayload];
    unsigned char* m_cursor;
};

#endif
