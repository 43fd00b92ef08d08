// Reader protocol payload layer: the request/response buffer pair of one
// reader channel, the select argument record, and PlBase, whose operations
// build a command's request, exchange it with the reader through libquirn,
// check the answer and parse its data.
//
// Every command operation of PlBase has the same shape:
//   1. check the arguments (failure: an error result, nothing sent);
//   2. write the request from the start of buf.request (command byte first,
//      numbers big-endian), set its length, leave its cursor behind the end;
//   3. r = transceive(buf); a negative r is returned at once (already logged);
//   4. r = buf.responseState(nullptr); a non-zero r is logged as a result
//      line and returned, the data is not parsed;
//   5. parse from buf.response's cursor, checking bytesLeft() before every
//      read (too few bytes: -102, logged as a result line);
//   6. return 0 (nothing logged beyond the two payload lines).
// Operations whose names begin with "build" do step 2 only.
//
// Logging: payload lines ("  >>  ", "  <<  ") when the logger has logpayload;
// every other line (exchange failure, result lines) when it has logpayload or
// logerror. Lines carry neither a thread id nor an error marker. Key and
// password bytes are masked as "##" by the shared table of ZkProt.
#ifndef KELM_PAYLOAD_H
#define KELM_PAYLOAD_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/KelmKeys.h"
#include "records/KelmRdrDiag.h"
#include "records/KelmRdrInfo.h"
#include "records/KelmTagEventItem.h"
#include "kelmExport.h"
#include "zkProtocol.h"
#include "zkWipedBytes.h"

// The reader core's bounded queues (EventQueue.h, RecordQueue.h).
template <typename T>
class EventQueue;
template <typename T>
class RecordQueue;

namespace KELM {

class OutputSetting;
class OutputSetting_04;
class DateTime;
class ReaderIdentification;
class InventoryParam;
class BufferInfo;
class DiagEventItem;
class TagEventLayout;
class TagItem;
class BrmItem;
class InputEventItem;
class CardInfo14443;

// Layout header of buffered-read data: layout byte 1, layout byte 2 (0 when
// bit 0x80 of byte 1 is clear) and a third byte that selects nothing.
struct BrmLayout {
    uint8_t byte1 = 0;
    uint8_t byte2 = 0;
    uint8_t byte3 = 0;
};

namespace Logger {
class KelmLogger;
}

namespace Payload {

// Result codes of the payload layer besides 0 and the reader's status byte.
constexpr int kErrPayloadLength = -102;   // answer, block or field shorter than its layout
constexpr int kErrPayloadBuild = -103;    // request cannot be built from the caller's values
constexpr int kErrPayloadParser = -104;   // answer for another command, or a layout not taken
constexpr int kErrCommandParameter = -120;  // argument out of range; nothing is sent
// Records that a queue full of acknowledged records has no room for: none of
// them is queued (the records an answer would have the reader delete stay
// with the reader).
constexpr int kErrQueueFull = -127;

// The status byte answered to a reader's own request that could not be handled.
constexpr unsigned char kStatusGeneralError = 0x0E;

// Number of payload bytes from the payload's cursor to the end of its data.
// A cursor at or past the end, or outside the buffer, leaves none. Every
// parser checks this before it reads.
KELM_API uint32_t bytesLeft(const ZkPayl& payload);

// Request and response payload of one reader channel, with the reader handle.
// A fixed-size object: an exchange allocates nothing for its payloads.
class KELM_API PlBuf {
public:
    PlBuf();

    // Checks the response against the request: -102 when it is shorter than
    // command and status byte; -104 when its command byte differs from the
    // request's (cursor behind the command byte); otherwise the status byte
    // (0..255), with the cursor on the first data byte. command, when not
    // null, receives the response's command byte.
    int responseState(unsigned char* command = nullptr);
    // For a request the reader sent on its own, held in request: -102 when it
    // is shorter than two bytes, else its status byte with the cursor behind it.
    int requestState(unsigned char* command = nullptr);
    // Makes response the two-byte answer [request command][status]; status is
    // 0x0E for a negative state and the low 8 bits of state otherwise.
    void setStandardResponse(int state);

    // Log text of a result: "LibError=<n>" for 0 and below, "RdrState=0x<hex>:
    // <meaning>" for reader states.
    static std::string stateToLogString(int state);

    int32_t readerHandle;
    ZkPayl request;
    ZkPayl response;
    // The secret bytes of the request about to be sent and of its answer,
    // marked by the code that built it. PlBase::transceive adds what the
    // byte table finds, hands them to the communication library with the
    // request, logs and wipes by them, and clears them once the exchange is
    // over, whatever its result. A receive without a request (length 0)
    // takes a further answer of the request before and keeps its marks of
    // the answer (answerSecrets) unless new ones are given.
    // The communication library hands each answer over with the marks it
    // logged it with (of every request it may have answered: a repeat of an
    // earlier answer carries the same command byte as the next one's), and
    // answerSecrets holds those too, so that the answer is logged and wiped
    // by both.
    ZkSecrets secrets;
    ZkSecretMarks answerSecrets;
    // The connection (QUIRN_ConnectionSerial) that the request's bytes were
    // taken for, 0 for any. PlBase::transceive hands it to the
    // communication library, which refuses the request with -5018 once
    // another connection serves the commands, and clears it.
    uint64_t connection = 0;
    // An answer of the running operation held bytes that the communication
    // library marked and its own request did not (another request's answer
    // taken for it): the operation's result lines show its data masked.
    // Cleared where the outermost operation ends.
    bool foreignSecrets = false;
};

// Argument record of the select command.
class KELM_API PlSelector {
public:
    PlSelector();
    void clear();
    // Stores the UID right-aligned in at least eight bytes (zero bytes in
    // front of a shorter one) and resets isoError.
    void setUid(const std::vector<unsigned char>& bytes);

    uint32_t tagDriver;  // a TagDriverForSelect value; 0 = chosen from the transponder item
    std::vector<unsigned char> uid;
    unsigned char isoError;  // ISO error byte of the last select's answer, else 0
};

// Builders and parsers of the reader commands. Holds only the reader's
// logger, so one object serves every command of a reader and several threads;
// a PlBuf belongs to one thread at a time.
class KELM_API PlBase {
public:
    // Log condition bits read from the logger.
    static constexpr uint32_t kLogPayload = 0x100;
    static constexpr uint32_t kLogPayloadOrError = 0x10100;

    PlBase();

    // Not owned. Without a logger nothing is logged.
    void setLogger(Logger::KelmLogger* logger);
    Logger::KelmLogger* getLogger() const { return logger; }

    // Sends buf.request to the reader and places its answer in buf.response
    // (cursor at the start). Returns 0 or the negative result of the
    // exchange, in which case the response is left empty.
    int transceive(PlBuf& buf);
    // Ends an operation that reports one result for many exchanges: a
    // checked probe on buf's reader. 0 when the line was in step, so that
    // no answer of the operation can have been another's; else the negative
    // result (a repeated answer was on the line: the operation cannot
    // vouch for its exchanges).
    int checkLine(PlBuf& buf);
    // Exchanges made through transceive so far (a receive without a request
    // too: its answer may be a repeat as well), and those made since the
    // last checkLine began: the exchanges that no check has followed yet.
    uint32_t exchangesMade() const { return sentCount.load(); }
    uint32_t exchangesUnchecked() const { return sentCount.load() - checkedCount.load(); }

    // Writes the result line of an operation: the status text of state.
    // Used by the command operations and the transponder handlers.
    void logResult(const char* signature, int line, int state) const;

    // Reset, RF and I/O commands (0x63 to 0x74).
    int rfControllerReset_63(PlBuf& buf);
    int systemReset_64(PlBuf& buf, unsigned char mode);  // mode sent unchanged
    int rfReset_69(PlBuf& buf);
    // 0x00 switches the RF field off; other values are sent unchanged.
    int rfOutput_6A(PlBuf& buf, unsigned char rfOutput);
    // Status 0 answers carry minimum, average and maximum; on any other
    // result the three keep what they had.
    int getNoiseLevel_6D(PlBuf& buf, uint16_t& minimum, uint16_t& average, uint16_t& maximum);
    // 1 to 255 settings (else -120, nothing sent).
    int setOutput_72(PlBuf& buf, unsigned char mode, const std::vector<OutputSetting>& settings);
    // 0 to 255 settings (else -120); an entry the 16-byte layout cannot carry
    // gives -103. Nothing is sent after a failed check.
    int setOutput_72_04(PlBuf& buf, const std::vector<OutputSetting_04>& settings);
    // The first data byte of a status 0 answer; on any other result input
    // keeps what it had.
    int getInput_74(PlBuf& buf, unsigned char& input);

    // Configuration page write and reset commands (0x81, 0x83, 0x8B, 0x8C).
    //   eeprom selects the EEPROM (true) or the RAM (false); an argument out
    //   of range gives -120 and sends nothing.
    // page 0 to 63 and exactly 14 page bytes.
    int writeConfig_81(PlBuf& buf, uint32_t page, const ZkWipedBytes& data, bool eeprom);
    int resetConfig_83(PlBuf& buf, uint32_t page, bool eeprom);  // page 0 to 63
    int resetCompleteConfig_83(PlBuf& buf, bool eeprom);
    // page 0 to 65535 and 0 to 255 page bytes; start opens and commit
    // closes a series of page writes.
    int writeConfig_8B(PlBuf& buf, uint32_t page, const ZkWipedBytes& data, bool eeprom, bool start,
                       bool commit);
    int resetConfig_8C(PlBuf& buf, uint32_t page, bool eeprom);  // page 0 to 65535
    int resetCompleteConfig_8C(PlBuf& buf, bool eeprom);

    // Login, key and password commands (0xA0 to 0xA4, 0xAD).
    //   Each wipes the request from its first secret byte on after the
    //   exchange, whatever the result; a failed check (-120) sends and
    //   writes nothing.
    int readerLogin_A0(PlBuf& buf, uint32_t readerId);
    // user and password at most 16 bytes each, each sent with a 0x00 behind.
    int readerLogin_A1(PlBuf& buf, const std::string& user, const std::string& password);
    int writeMifareKey_A2(PlBuf& buf, const KeyMifareClassic& key, unsigned char keyAddress);
    // keyLength must be the length of the key's authMode, at most 24.
    int writeTagAuthentKey_A3(PlBuf& buf, const KeyMifareDesfire& key, unsigned char keyIndex, bool option);
    // keyLength 16 and aesType 0 (low 8 bits).
    int writeTagAuthentKey_A3(PlBuf& buf, const KeyAes& key, unsigned char keyIndex, bool option);
    // Texts at most 16 bytes each, privLevel at most 255.
    int setupReaderPassword_A4(PlBuf& buf, const std::string& user, const std::string& password,
                               const SetPasswordParam& param);
    // aesType 0, 1, 2 (low 8 bits) with 16, 24, 32 key bytes.
    int writeTagAuthentKey_AD(PlBuf& buf, const KeyAes& key);
    int writeUhfEpcTagAuthentKey_AD(PlBuf& buf, const KeyEpc& key, bool option);
    // Key bytes of a DESFire authentication mode: 16, 16, 8, 8, 24, 16 for
    // modes 0 to 5, 0 for any other.
    static unsigned char getKeyLengthForAuthenticationMode(KeyMifareDesfire::AuthenticationMode mode);

    // Smart-card slot commands (0xC0) and the inventory request.
    //   The builders write the request from the start of buf.request, set its
    //   length and leave its cursor behind the last byte; they exchange
    //   nothing, touch no response and log nothing. Each request begins with
    //   0xC0, slot and timeout (units of 100 ms). Bytes that do not fit the
    //   room behind the header give -103 with the request left empty (length
    //   0, cursor at the start) and nothing written.
    // C0 slot timeout 01 params...: at most 32756 parameter bytes.
    int buildSamActivate_C001(PlBuf& buf, unsigned char slot, unsigned char timeout,
                              const std::vector<unsigned char>& params);
    // C0 slot timeout 01 00.
    int buildSamDeactivate_C001(PlBuf& buf, unsigned char slot, unsigned char timeout);
    // C0 slot timeout 22 00.
    int buildSamGetMoreData_C022(PlBuf& buf, unsigned char slot, unsigned char timeout);
    // C0 slot timeout 23 00.
    int buildSamAckAbortRequestC023(PlBuf& buf, unsigned char slot, unsigned char timeout);
    // C0 slot timeout block...: at most 32757 block bytes; a null block with
    // a non-zero count is refused like one that does not fit. The block may
    // lie inside buf.request itself.
    int buildSamApduExchange_C0BF(PlBuf& buf, unsigned char slot, unsigned char timeout, const unsigned char* block,
                                  size_t count);
    // B0 01 mode [n types...] [antenna | response time]: the options follow
    // the mode bits 0x08, 0x10 and 0x40 (0x10 wins over 0x40); bit 7 of the
    // mode byte is clear for a new inventory and set for a request for more
    // data. -103, logged as a result line, for more than 255 types (the
    // request keeps its first three bytes) and for a response time above
    // 25500 ms that would be sent (the request left empty, nothing built).
    int buildInventoryRequest(ZkPayl& request, bool newInventory, const InventoryParam& param);

    // Date and time fields, clock commands (0x85 to 0x89) and the reader's identification (0x2A).
    //   Field parsers read from the payload's cursor and check no value
    //   range; with too few bytes they give -102 and leave record and cursor
    //   unchanged. Date field, 5 bytes: century, year within the century,
    //   month, day, one unused byte; only the date part is set. Time field,
    //   4 bytes: hour, minute, milliseconds within the minute (16 bits); only
    //   the time part is set.
    int parseDate(ZkPayl& payload, DateTime& dateTime);
    int parseTime(ZkPayl& payload, DateTime& dateTime);
    //   The set commands send each one-byte value as the low 8 bits of its
    //   field and the time value modulo 65536.
    int setTime_85(PlBuf& buf, const DateTime& time);  // time part valid, else -120
    // On success the record is cleared and its time part filled; a field
    // outside the clock's range (hour past 23, minute past 59, a count of
    // milliseconds past 59,999 for second and millisecond) stays -1.
    int getTime_86(PlBuf& buf, DateTime& time);
    // The date or the time part valid, else -120; the unset part is still
    // sent, its -1 fields as 0xFF bytes.
    int setDateTime_87(PlBuf& buf, const DateTime& dateTime);
    // On success the record is cleared and both parts filled; as for 0x86,
    // and a century or year byte past 99, a month outside 1 to 12 or a day
    // its month does not have leaves that field -1.
    int getDateTime_88(PlBuf& buf, DateTime& dateTime);
    // 1 to 255 text bytes, sent unchanged without a terminator (else -120).
    int setTimezone_89(PlBuf& buf, const std::string& timezone);
    // Clears id, then reads the identification data from the payload's
    // cursor; on a failure id keeps what was read before it.
    int parseReaderIdentification(ZkPayl& payload, ReaderIdentification& id);
    // Sends [0x2A][0x00]; id is changed only by a status 0 answer.
    int readReaderIdentification_2A(PlBuf& buf, ReaderIdentification& id);
    // For a 0x2A request the reader sent, held in buf.request: leaves the
    // acknowledge [0x2A][0x00] in buf.response when the data parsed (result:
    // the request's status byte), else [0x2A][0x0E] (result negative).
    int eventReaderIdentification_2A(PlBuf& buf, ReaderIdentification& id);

    // Transponder records by transponder type.
    //   Each reads the record that follows the transponder-type byte from the
    //   payload's cursor into item, which the caller hands in cleared, and
    //   changes only the fields of its type. Results: 0; -102 when the record
    //   is shorter than its layout; -104 for a layout that is not taken. After
    //   a failure the fields stored before it keep their values and the cursor
    //   stays behind the bytes taken. Every failure writes one result line.
    // IDD block: length byte n, then n bytes into idd.
    int parseTagItemIdd(ZkPayl& payload, TagItem& item);
    int parseTagItemTrType00(ZkPayl& payload, TagItem& item) { return parseTagItemIdd(payload, item); }
    // Byte0, DSFID, IDD block.
    int parseTagItemTrType03(ZkPayl& payload, TagItem& item);
    // Flags, UID info, IDD block.
    int parseTagItemTrType04(ZkPayl& payload, TagItem& item);
    // Protocol info, IDD block.
    int parseTagItemTrType05(ZkPayl& payload, TagItem& item);
    int parseTagItemTrType08(ZkPayl& payload, TagItem& item) { return parseTagItemIdd(payload, item); }
    // IDD type, length L, PC word, XPC_W1 when PC bit 9 is set, IDD bytes
    // (the rest of L).
    int parseTagItemTrType09(ZkPayl& payload, TagItem& item);
    // Info byte, IDD block.
    int parseTagItemTrType0A(ZkPayl& payload, TagItem& item);
    int parseTagItemTrType0B(ZkPayl& payload, TagItem& item) { return parseTagItemTrType0A(payload, item); }
    // Not supported: -104, nothing consumed.
    int parseTagItemTrType0D(ZkPayl& payload, TagItem& item);
    // IDD block, VERLOG; CONFIG when VERLOG bit 7 is set; ATR length and ATR
    // when CONFIG bit 6 is set.
    int parseTagItemTrType10(ZkPayl& payload, TagItem& item);
    // Product, fab, application and embedder code, IDD block.
    int parseTagItemTrType11(ZkPayl& payload, TagItem& item);
    // Not supported: -104, nothing consumed.
    int parseTagItemTrType83(ZkPayl& payload, TagItem& item);
    int parseTagItemTrType84(ZkPayl& payload, TagItem& item) { return parseTagItemTrType09(payload, item); }
    // 16-bit length L, L barcode bytes into idd.
    int parseTagItemTrTypeC2(ZkPayl& payload, TagItem& item);

    // Buffer and notification commands.
    //   Each sends its fixed request and uses only the status byte of the
    //   answer, except readBufferInfo_31, which reads three 16-bit counters.
    // 0x2D 0x01: clears the reader's diagnostic events.
    int clearDiagEvent_2D(PlBuf& buf);
    // 0x31: on a status 0 answer with at least 6 data bytes sets counter1,
    // counter2 and counter3 (else -102); on any other result info keeps what
    // it had.
    int readBufferInfo_31(PlBuf& buf, BufferInfo& info);
    int clearBuffer_32(PlBuf& buf);       // 0x32
    int initializeBuffer_33(PlBuf& buf);  // 0x33
    int triggerNotification_34_00(PlBuf& buf);   // 0x34 0x00
    int triggerStopRfidEvent_34_10(PlBuf& buf);  // 0x34 0x10
    // 0x34 0x01 0x84 / 0xC2 and 16-bit scanTime: above 65535 gives -120
    // (nothing sent), a negative value is sent as 0.
    int triggerStartRfidEvent_34_01_84(PlBuf& buf, int scanTime);
    int triggerStartBarcodeEvent_34_01_C2(PlBuf& buf, int scanTime);
    // 0x3A 0x00, the layout's 32-bit flags word and 16-bit scanEngine: above
    // 65535 gives -120 (nothing sent), a negative value is sent as its low
    // 16 bits.
    int adjustAutoReadMode_3A(PlBuf& buf, const TagEventLayout& layout, int scanEngine);
    // Diagnostic event of a 0x6E request the reader sent: reads the two
    // status bytes at the cursor (the caller guarantees them) and sets, by
    // reader type, supported and flag bits of the item's sectors, which the
    // caller has sized with reset(0). Only sets bits; an unknown reader type
    // sets none. Always 0, nothing logged.
    int parseReaderDiagMode01(ZkPayl& payload, DiagEventItem& item, uint32_t readerType);

    // Buffered data (0x22), tag events (0x2B), diagnostic events (0x2D,
    // 0x6E) and input events (0x2C, 0x74).
    //   Lists are a count followed by records. The first failing record ends
    //   the list and its result is returned; a list queues all of its records
    //   or none (a queue with maximum 0 keeps nothing), except a buffered-
    //   data request without the acknowledgement, which keeps the data sets
    //   before the failing one. The read forms send their request and parse
    //   a status 0x00 or 0x93 answer (result: that status); any other status
    //   is returned without parsing. The event forms decode a request the
    //   reader sent, held in buf.request, leave the answer for the reader in
    //   buf.response (empty: no answer) and return the request's status byte
    //   or an error. No read passes the end of the received payload (-102).
    //   An answer that tells the reader it may delete records (0x2B, 0x2C,
    //   0x2D [cmd 00]; 0x22 [32]) is given only once they are queued as held
    //   (RecordQueue, RecordPush::Held), so that no push drops them; when
    //   they would push held ones out of a full queue, none is queued, the
    //   request is refused ([cmd 0E]; 0x22 no answer), that is logged and the
    //   result is kErrQueueFull: the reader sends it again. Records that are
    //   not held (the reads, 0x6E, 0x74, 0x22 without the acknowledgement)
    //   whose count does not fit beside the held ones are not queued either:
    //   logged, and kErrQueueFull, so that the application neither loses
    //   them unknowingly nor clears the reader's buffer after a read.
    //   The event forms and the list parsers check every record here and
    //   queue the records of one list together as their bytes, built again
    //   at pop (RecordQueue::pushRequest); the read commands of 0x22 push
    //   each built item.
    using BrmItemQueue = ::RecordQueue<BrmItem>;
    using TagEventQueue = ::RecordQueue<TagEventItem>;
    using DiagEventQueue = ::RecordQueue<DiagEventItem>;
    using InputEventQueue = ::RecordQueue<InputEventItem>;
    // [0x22][count(2)]; count above 0xFFFF gives -120, nothing sent.
    int readBuffer_22(PlBuf& buf, uint32_t count, BrmItemQueue& queue);
    // Answer [0x32] (the clear-buffer command) when every data set parsed;
    // no answer (empty response) when anything failed, so the reader never
    // drops data sets that were not queued. The data sets of a request go
    // into the queue together. With acknowledge, they go in as held, and
    // when that would push held ones out of a full queue (EventQueue::
    // pushHeld) none goes in and the answer is emptied: the reader keeps
    // them and sends them again. Without, the queue drops its oldest, but
    // never the new data sets for held ones (kErrQueueFull, none queued).
    int eventBuffer_22(PlBuf& buf, BrmItemQueue& queue, bool acknowledge = false);
    // One data set at the cursor: its 2-byte length (checked against the
    // bytes left), then the sectors of layout, which must lie inside that
    // length (-102 otherwise). The cursor ends behind the last sector, which
    // may be before the length's end. The item is cleared first.
    int parseReadBufferItem(ZkPayl& payload, BrmItem& item, const BrmLayout& layout);
    // [0x2B][0x00][count(2)]; count above 0xFFFF gives -120, nothing sent.
    int readTagEvents_2B(PlBuf& buf, uint32_t count, TagEventQueue& queue);
    // Answer [0x2B][0x00] when every record parsed and was queued, else
    // [0x2B][0x0E].
    int eventTags_2B(PlBuf& buf, TagEventQueue& queue);
    // asked: the records a read asked for (more fail with -104), 0xFFFF for a
    // request of the reader's own.
    int parseAllTagEvents(ZkPayl& payload, TagEventQueue& queue, uint32_t asked = 0xFFFF);
    // One record (layout word, then its sectors) into a new item.
    int parseTagEventItem(ZkPayl& payload, TagEventItem& item);
    // First value (2), block count (2), block size (1), count * size bytes.
    int parseTagEventDb(ZkPayl& payload, TagEventItem::SectorDataBlocks& sector);
    // [0x2D][0x00][count(2)]; count above 0xFFFF gives -120, nothing sent.
    int readDiagEvents_2D(PlBuf& buf, uint32_t count, DiagEventQueue& queue);
    // Answer [0x2D][0x00] when every record parsed and was queued, else
    // [0x2D][0x0E].
    int eventDiags_2D(PlBuf& buf, DiagEventQueue& queue);
    int parseAllDiagEvents(ZkPayl& payload, DiagEventQueue& queue, uint32_t asked = 0xFFFF);
    // One record (layout word, then date, time, flag and antenna sectors)
    // into a new item.
    int parseDiagEventItem(ZkPayl& payload, DiagEventItem& item);
    // [0x6E][0xFF]; a status 0 answer queues one item whose flag sectors
    // report nothing supported (the answer's data is not read, readerType
    // not used).
    int readReaderDiagAll_6E(PlBuf& buf, DiagEventQueue& queue, uint32_t readerType);
    // The two diagnostic-status bytes of a 0x6E request, read for
    // readerType, into one queued item; no answer.
    int eventReaderDiagAll_6E(PlBuf& buf, DiagEventQueue& queue, uint32_t readerType);
    // Answer [0x2C][0x00] when every record parsed and was queued, else
    // [0x2C][0x0E].
    int eventInput_2C(PlBuf& buf, InputEventQueue& queue);
    // One data set of a 0x2C request (layout word, then date, time and the
    // two input words as the layout has them) into item.
    int parseInputEventItem(ZkPayl& payload, InputEventItem& item);
    // The input byte of a 0x74 request into one queued item; no answer.
    int eventInput_74(PlBuf& buf, InputEventQueue& queue);

    // Reader information (0x66).
    //   readReaderInfo_66 reads one mode into its sub-record and leaves the
    //   others as they are; mode 0xFF is the all-modes read. The all-modes
    //   read clears info on a status 0 answer and parses every 31-byte block
    //   (mode byte, 30 data bytes); a block that passes the end of the
    //   answer gives -102. A non-zero status is returned, info untouched.
    int readReaderInfo_66(PlBuf& buf, unsigned char mode, ReaderInfo& info);
    int readReaderInfoAll_66(PlBuf& buf, ReaderInfo& info);
    // The data of a status 0 all-modes answer at the payload's cursor: clears
    // info, reads the count and parses each block.
    int parseReaderInfoModeAll(ZkPayl& payload, ReaderInfo& info);
    // Parses the data of one mode at the payload's cursor into the mode's
    // sub-record; a mode without a sub-record is logged and skipped (0).
    int parseReaderInfoModeXX(ZkPayl& payload, unsigned char mode, ReaderInfo& info);
    // Peripheral devices: a count n and n pairs of device type and bus
    // address; -102 (list untouched) when the answer holds fewer.
    int parseReaderInfoMode61(ZkPayl& payload, ReaderInfo::PeriphDev& dev);

    // Configuration page reads. eeprom selects the EEPROM (true) or the RAM
    // (false); data is changed only on success.
    // 0x80: page 0 to 63 (else -120, nothing sent); 14 page bytes.
    int readConfig_80(PlBuf& buf, uint32_t page, ZkWipedBytes& data, bool eeprom);
    // 0x8A: page 0 to 65535 (else -120, nothing sent); the page bytes the
    // answer announces (-102 when it holds fewer, -104 when the answer names
    // another page).
    int readConfig_8A(PlBuf& buf, uint32_t page, ZkWipedBytes& data, bool eeprom);
    // The data of their status 0 answers, at the payload's cursor; page is
    // the page the 0x8A request asked for.
    int parseConfig_80(ZkPayl& payload, ZkWipedBytes& data);
    int parseConfig_8A(ZkPayl& payload, uint32_t page, ZkWipedBytes& data);

#include "PayloadRdrInfoFw.inc"
#include "PayloadRdrInfoHw.inc"
#include "PayloadRdrDiag.inc"
#include "PayloadInventory.inc"
#include "PayloadSelect.inc"

private:
    Logger::KelmLogger* logger;
    std::atomic<uint32_t> sentCount{0};
    std::atomic<uint32_t> checkedCount{0};
};

}  // namespace Payload
}  // namespace KELM

// Result line of the enclosing function: written when the logger has
// logpayload or logerror, built only then.
#define KELM_PL_LOG_RESULT(plBase, state) (plBase).logResult(__PRETTY_FUNCTION__, __LINE__, (state))

#endif
