/*
 * Runs each register, password and mailbox operation over one of two routes, chosen by reader
 * type. The public methods look up the route of their group in a table and call the matching
 * function: the custom one uses the reader's custom command, the transparent one builds a raw
 * frame and judges the raw answer itself. Both routes share the request and response buffers, so
 * an exchange must be finished and its answer read before the next request is started. Reader
 * types without a route get an error and send nothing. Password functions work on their own copy,
 * which is wiped on return.
 */
#include "Th15693_STM_ST25DVxxK.h"

#include <string.h>

#include <string>

#include "KelmTagItem.h"
#include "PayloadAmount.h"
#include "Th15693Site.h"
#include "ThBaseOperation.h"
#include "ThPayload.h"

namespace KELM {
namespace TagHandler {

namespace {

constexpr uint8_t kCodeReadCfg = 0xA0;
constexpr uint8_t kCodeWriteCfg = 0xA1;
constexpr uint8_t kCodeManageGpo = 0xA9;
constexpr uint8_t kCodeWriteMessage = 0xAA;
constexpr uint8_t kCodeMessageLength = 0xAB;
constexpr uint8_t kCodeReadMessage = 0xAC;
constexpr uint8_t kCodeReadDynCfg = 0xAD;
constexpr uint8_t kCodeWriteDynCfg = 0xAE;
constexpr uint8_t kCodeWritePassword = 0xB1;
constexpr uint8_t kCodePresentPassword = 0xB3;

// Modes and expected response lengths (response flags, data, CRC) of the
// raw requests.
constexpr uint8_t kModeRead = 0x01;
constexpr uint8_t kModeWrite = 0x02;
// Three bytes: one of flags and two of CRC. A one-byte read asks for 32 bits, which is four bytes.
constexpr size_t kBitsStatusOnly = 24;
constexpr size_t kBitsOneByte = 32;
// The delay has to fit 16 bits; 0xFFFF is the last value accepted.
constexpr size_t kMaxDelay = 0xFFFF;

// The raw answer: [flags][data][CRC 2]; flag 0x01 puts an error code in
// place of the data.
constexpr uint8_t kRawError = 0x01;
constexpr size_t kRawOneByteAnswer = 4;
// The answer to a write: the response flags and the CRC, the 24 bits asked.
constexpr size_t kRawStatusAnswer = kBitsStatusOnly / 8;

// Registers 0 to 15. The pointers are tested as size_t before they are cut to a byte, so 0x102 is
// refused and not sent as 0x02.
constexpr size_t kMaxRegister = 15;
// The custom route takes these two dynamic registers only, while the transparent route takes 0 to
// 15.
constexpr uint8_t kCustomDynEh = 0x02;
constexpr uint8_t kCustomDynMailbox = 0x0D;
constexpr uint8_t kMaxPasswordNumber = 3;
constexpr size_t kPasswordLength = 8;
// Lengths travel as the count less one, so 256 bytes fit one byte as 0xFF.
constexpr size_t kMaxMessage = 256;
constexpr size_t kMaxMessagePointer = 255;

constexpr int kErrNotSupported = -122;
constexpr int kIsoErrorStatus = 0x95;

constexpr size_t kChipByte = 2;

// The routes by reader type.
struct RouteRow {
    uint32_t readerType;
    char registers;  // 'C' custom, 'T' transparent, '-' none
    char passwords;
    char mailbox;
};
// A reader type missing here has no route at all. Type 45 is the one that uses custom commands,
// and a new type needs a decision for each of the three groups.
constexpr RouteRow kRoutes[] = {
    {43, 'T', 'T', 'T'}, {44, 'T', 'T', 'T'}, {45, 'C', 'C', 'C'}, {60, 'T', 'T', '-'},
    {61, 'T', 'T', '-'}, {63, '-', 'T', '-'}, {64, '-', 'T', '-'}, {76, 'T', 'T', '-'},
    {77, 'T', 'T', '-'}, {78, 'T', 'T', '-'}, {86, 'T', 'T', '-'}, {114, 'T', 'T', '-'},
};

// Wipes a password copy before it is freed.
class WipedOnExit {
public:
    // Keeps a reference, not a copy, so the vector must outlive this object. A by-value parameter
    // does, since locals are destroyed before parameters.
    explicit WipedOnExit(std::vector<uint8_t>& bytes) : b(bytes) {}
    ~WipedOnExit() {
        // explicit_bzero is used because a plain memset just before the memory is freed may be
        // optimised away. It covers the vector's current size, so the vector should not be resized
        // while guarded.
        if (!b.empty()) explicit_bzero(b.data(), b.size());
    }
    // Not copyable, so that one object is responsible for one vector.
    WipedOnExit(const WipedOnExit&) = delete;
    WipedOnExit& operator=(const WipedOnExit&) = delete;

private:
    std::vector<uint8_t>& b;
};

}  // namespace

ThIso15693_STM_ST25DVxxK::ThIso15693_STM_ST25DVxxK(Internal::ReaderBase* reader, const TagItem& item)
    : ThIso15693_STM(reader, item), commandResponseDelay(0) {
    thType = kTypeId;
}

ThIso15693_STM_ST25DVxxK::~ThIso15693_STM_ST25DVxxK() = default;

// Stores the value untested. It matters to the transparent route alone, where a delay above 0xFFFF
// makes the next command fail with -120; the custom route does not use it.
void ThIso15693_STM_ST25DVxxK::setCommandResponseDelay(uint32_t delay) { commandResponseDelay = delay; }

// ---------------------------------------------------------------- names

std::string ThIso15693_STM_ST25DVxxK::transponderName() const {
    if (tagItem.idd.size() <= kChipByte) {
        logNameError(KELM_15693_SITE, shortIddMessage());
        return ThIso15693_STM::transponderName();
    }
    const char* text = "Unknown";
    // The whole byte is compared, without the 0xFC mask of the other chip handlers: masked, 0x25
    // would become 0x24 and the IE and JF variants could not be told apart.
    switch (tagItem.idd[kChipByte]) {
    case 0x24: text = "ST25DV04K-IE"; break;
    case 0x25: text = "ST25DV04K-JF"; break;
    case 0x26: text = "ST25DV16/64K-IE"; break;
    case 0x27: text = "ST25DV16/64K-JF"; break;
    case 0x50: text = "ST25DV04KC-IE"; break;
    case 0x51: text = "ST25DV16/64KC-IE"; break;
    case 0x52: text = "ST25DV04KC-JF"; break;
    case 0x53: text = "ST25DV16/64KC-JF"; break;
    // An unlisted byte keeps "Unknown" and writes no error line, unlike an IDD that is too short.
    default: break;
    }
    return makerPrefix() + " " + text;
}

std::string ThIso15693_STM_ST25DVxxK::manufacturerName() const {
    // Stays in place for an IDD too short to hold byte 2, so this name needs no error path.
    const char* suffix = " Unknown";
    if (tagItem.idd.size() > kChipByte) {
        switch (tagItem.idd[kChipByte]) {
        case 0x24: suffix = " ST25DV04K-IE"; break;
        case 0x25: suffix = " ST25DV04K-JF"; break;
        case 0x26: suffix = " ST25DV16/64K-IE"; break;
        case 0x27: suffix = " ST25DV16/64K-JF"; break;
        default: break;
        }
    }
    return tagItem.manufacturerName() + suffix;
}

// ---------------------------------------------------------------- dispatch

ThIso15693_STM_ST25DVxxK::Route ThIso15693_STM_ST25DVxxK::routeOf(Group group) const {
    // The type is asked of the reader on each call and not stored in the handler.
    const uint32_t type = reader->getReaderType();
    for (const RouteRow& row : kRoutes) {
        if (row.readerType != type) continue;
        // Picks the column of the group. For type 63, Passwords gives 'T' and the transparent
        // route, while Registers gives '-' and so None.
        const char route = group == Group::Registers   ? row.registers
                           : group == Group::Passwords ? row.passwords
                                                       : row.mailbox;
        return route == 'C' ? Route::Custom : route == 'T' ? Route::Transparent : Route::None;
    }
    return Route::None;
}

// The route of the operation's group: its custom or its transparent
// function with the operation's arguments, or -122 with nothing sent.
#define KELM_ST25DV_DISPATCH(group, custom, transparent) \
    do {                                                 \
        const Operation op_(*reader);                    \
        switch (routeOf(group)) {                        \
        case Route::Custom: return custom;               \
        case Route::Transparent: return transparent;     \
        case Route::None: break;                         \
        }                                                \
        resetErrors();                                   \
        return setLastError(kErrNotSupported);           \
    } while (0)

// The macro pastes both calls as expressions into the cases of its switch, so only the chosen
// route's function runs. Each path returns from inside the macro, and its Operation object lives
// until that function has finished.
int ThIso15693_STM_ST25DVxxK::readCfg(Pointer pointer, uint8_t& value) {
    KELM_ST25DV_DISPATCH(Group::Registers, readCfgCust(pointer, value), readCfgTransp(pointer, value));
}

int ThIso15693_STM_ST25DVxxK::writeCfg(Pointer pointer, uint8_t value) {
    KELM_ST25DV_DISPATCH(Group::Registers, writeCfgCust(pointer, value), writeCfgTransp(pointer, value));
}

int ThIso15693_STM_ST25DVxxK::manageGpo(uint8_t value) {
    KELM_ST25DV_DISPATCH(Group::Registers, manageGpoCust(value), manageGpoTransp(value));
}

int ThIso15693_STM_ST25DVxxK::readDynCfg(PointerAddress pointer, uint8_t& value) {
    KELM_ST25DV_DISPATCH(Group::Registers, readDynCfgCust(pointer, value), readDynCfgTransp(pointer, value));
}

int ThIso15693_STM_ST25DVxxK::writeDynCfg(PointerAddress pointer, uint8_t value) {
    KELM_ST25DV_DISPATCH(Group::Registers, writeDynCfgCust(pointer, value), writeDynCfgTransp(pointer, value));
}

// The table gives a mailbox route to types 43, 44 and 45 only; on type 60, for example, this
// returns -122 although the register operations work there.
int ThIso15693_STM_ST25DVxxK::writeMBMsg(const std::vector<uint8_t>& message) {
    KELM_ST25DV_DISPATCH(Group::Mailbox, writeMBMsgCust(message), writeMBMsgTransp(message));
}

int ThIso15693_STM_ST25DVxxK::readMBMsgLength(size_t& length) {
    KELM_ST25DV_DISPATCH(Group::Mailbox, readMBMsgLengthCust(length), readMBMsgLengthTransp(length));
}

int ThIso15693_STM_ST25DVxxK::readMBMsg(uint8_t pointer, size_t count, std::vector<uint8_t>& data) {
    KELM_ST25DV_DISPATCH(Group::Mailbox, readMBMsgCust(pointer, count, data), readMBMsgTransp(pointer, count, data));
}

// Hides the maker base's method of the same name, which is not virtual: a call through a
// ThIso15693_STM reference skips the route table and sends the base command. The route functions
// take the password by value, so the caller's vector is never wiped.
int ThIso15693_STM_ST25DVxxK::writePassword(PasswordNumber passwordNumber, const std::vector<uint8_t>& password) {
    KELM_ST25DV_DISPATCH(Group::Passwords, writePasswordCust(passwordNumber, password),
                         writePasswordTransp(passwordNumber, password));
}

int ThIso15693_STM_ST25DVxxK::presentPassword(PasswordNumber passwordNumber, const std::vector<uint8_t>& password) {
    KELM_ST25DV_DISPATCH(Group::Passwords, presentPasswordCust(passwordNumber, password),
                         presentPasswordTransp(passwordNumber, password));
}

#undef KELM_ST25DV_DISPATCH

// ---------------------------------------------------------------- the two routes

int ThIso15693_STM_ST25DVxxK::customRead(const LogSite& site, bool valid, uint8_t code, uint8_t parameter,
                                         uint8_t& value) {
    // Stops here when the caller's range test failed, before the request is touched. The callers
    // may therefore pass a parameter already cut to a byte.
    const int refused = beginCustomCommand(valid, false);
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, code);
    request.byte(parameter);
    const int result = exchangeCustomCommand(site);
    if (result != 0) return result;
    ThAnswer answer(plBuf->response);
    // A successful exchange may still carry no data. The value is assigned after this test, so the
    // caller's variable is unchanged on every error.
    if (answer.left() < 1) return shortAnswer(site, true);
    value = answer.byte();
    return setLastError(0);
}

int ThIso15693_STM_ST25DVxxK::customWrite(const LogSite& site, bool valid, uint8_t code,
                                          const std::vector<uint8_t>& parameters) {
    const int refused = beginCustomCommand(valid, false);
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, code);
    // The bytes go out in the order of the list, for a register write the pointer and then the
    // value: pointer 3 with value 1 sends 03 01.
    request.bytes(parameters);
    return exchangeCustomCommand(site);
}

int ThIso15693_STM_ST25DVxxK::startRaw(uint8_t mode, size_t rspBitLen, uint8_t code) {
    // The header builder refuses the delay and stores -120; the request
    // stays as it was and nothing is sent.
    if (commandResponseDelay > kMaxDelay)
        return initPaylRequestForTransparentCommand_BF(mode, rspBitLen, commandResponseDelay, 0, 0);
    // Leaves the frame open behind the command code; the callers append their parameters to the
    // same request afterwards.
    startRawFrame(mode, rspBitLen, commandResponseDelay, code, kMakerCode);
    return 0;
}

int ThIso15693_STM_ST25DVxxK::exchangeRaw(const LogSite& site, size_t needed) {
    // A failed exchange keeps its own result and skips the checks of the answer, which would have
    // nothing valid to look at.
    int result = transceiveAndCheckIsoError();
    if (result == 0) {
        ThAnswer answer(plBuf->response);
        // The transponder's refusal: its error code behind the flags.
        if (answer.left() >= 1 && (*plBuf->response.m_cursor & kRawError) != 0) {
            if (answer.left() < 2) {
                result = Payload::kErrPayloadParser;
            } else {
                setLastIsoError(plBuf->response.m_cursor[1]);
                result = kIsoErrorStatus;
            }
        } else if (answer.left() < needed) {
            result = Payload::kErrPayloadLength;
        }
    }
    // Stored before logging, since logError is given the site but not the result.
    setLastError(result);
    if (result != 0) {
        logError(site);
        return result;
    }
    // The response cursor still stands on the flags here; rawRead and the mailbox functions rely
    // on that when they index or skip from it.
    logOk(site);
    return 0;
}

int ThIso15693_STM_ST25DVxxK::rawRead(const LogSite& site, bool valid, uint8_t code, uint8_t parameter,
                                      uint8_t& value) {
    const int refused = beginCustomCommand(valid, false);
    if (refused != 0) return refused;
    // Follows beginCustomCommand, so a bad parameter is refused ahead of a bad delay.
    const int started = startRaw(kModeRead, kBitsOneByte, code);
    if (started != 0) return started;
    ThRequest(plBuf->request).byte(parameter);
    const int result = exchangeRaw(site, kRawOneByteAnswer);
    if (result != 0) return result;
    // [flags][value][CRC 2]
    value = plBuf->response.m_cursor[1];
    return 0;
}

int ThIso15693_STM_ST25DVxxK::rawWrite(const LogSite& site, bool valid, uint8_t code,
                                       const std::vector<uint8_t>& parameters) {
    const int refused = beginCustomCommand(valid, false);
    if (refused != 0) return refused;
    const int started = startRaw(kModeWrite, kBitsStatusOnly, code);
    if (started != 0) return started;
    ThRequest(plBuf->request).bytes(parameters);
    // Three bytes, flags and CRC, are enough, as a write returns no data.
    return exchangeRaw(site, kRawStatusAnswer);
}

// ---------------------------------------------------------------- registers and GPO

int ThIso15693_STM_ST25DVxxK::readCfgCust(size_t pointer, uint8_t& value) {
    // entryLogOn saves building the text when entry lines are off. Methods with nothing to format
    // call logEntry directly.
    if (entryLogOn()) logEntry(KELM_15693_SITE, "pointer=" + hexLogString(static_cast<uint32_t>(pointer)));
    return customRead(KELM_15693_SITE, pointer <= kMaxRegister, kCodeReadCfg, static_cast<uint8_t>(pointer), value);
}

int ThIso15693_STM_ST25DVxxK::readCfgTransp(size_t pointer, uint8_t& value) {
    if (entryLogOn()) logEntry(KELM_15693_SITE, "pointer=" + hexLogString(static_cast<uint32_t>(pointer)));
    return rawRead(KELM_15693_SITE, pointer <= kMaxRegister, kCodeReadCfg, static_cast<uint8_t>(pointer), value);
}

int ThIso15693_STM_ST25DVxxK::writeCfgCust(size_t pointer, uint8_t value) {
    if (entryLogOn())
        logEntry(KELM_15693_SITE,
                 "pointer=" + hexLogString(static_cast<uint32_t>(pointer)) + " regVal=" + std::to_string(value));
    // Only the pointer has a range; the value is sent as given, and the same holds for the
    // transparent route.
    return customWrite(KELM_15693_SITE, pointer <= kMaxRegister, kCodeWriteCfg, {static_cast<uint8_t>(pointer), value});
}

int ThIso15693_STM_ST25DVxxK::writeCfgTransp(size_t pointer, uint8_t value) {
    if (entryLogOn())
        logEntry(KELM_15693_SITE,
                 "pointer=" + hexLogString(static_cast<uint32_t>(pointer)) + " regVal=" + std::to_string(value));
    return rawWrite(KELM_15693_SITE, pointer <= kMaxRegister, kCodeWriteCfg, {static_cast<uint8_t>(pointer), value});
}

int ThIso15693_STM_ST25DVxxK::manageGpoCust(uint8_t value) {
    if (entryLogOn()) logEntry(KELM_15693_SITE, "gpoVal=" + hexLogString(value));
    // All 256 values are accepted, so the command is passed as valid without a test.
    return customWrite(KELM_15693_SITE, true, kCodeManageGpo, {value});
}

int ThIso15693_STM_ST25DVxxK::manageGpoTransp(uint8_t value) {
    if (entryLogOn()) logEntry(KELM_15693_SITE, "gpoVal=" + hexLogString(value));
    return rawWrite(KELM_15693_SITE, true, kCodeManageGpo, {value});
}

int ThIso15693_STM_ST25DVxxK::readDynCfgCust(size_t pointer, uint8_t& value) {
    if (entryLogOn()) logEntry(KELM_15693_SITE, "pointer=" + hexLogString(static_cast<uint32_t>(pointer)));
    // Pointer 0x03, for example, is refused here with -120, while the transparent route sends it.
    // The same readDynCfg call can thus end differently on two reader types.
    return customRead(KELM_15693_SITE, pointer == kCustomDynEh || pointer == kCustomDynMailbox, kCodeReadDynCfg,
                      static_cast<uint8_t>(pointer), value);
}

int ThIso15693_STM_ST25DVxxK::readDynCfgTransp(size_t pointer, uint8_t& value) {
    if (entryLogOn()) logEntry(KELM_15693_SITE, "pointer=" + hexLogString(static_cast<uint32_t>(pointer)));
    return rawRead(KELM_15693_SITE, pointer <= kMaxRegister, kCodeReadDynCfg, static_cast<uint8_t>(pointer), value);
}

int ThIso15693_STM_ST25DVxxK::writeDynCfgCust(size_t pointer, uint8_t value) {
    if (entryLogOn())
        logEntry(KELM_15693_SITE,
                 "pointer=" + hexLogString(static_cast<uint32_t>(pointer)) + " regVal=" + std::to_string(value));
    // The same two pointers as for the custom read; the value itself is not tested.
    return customWrite(KELM_15693_SITE, pointer == kCustomDynEh || pointer == kCustomDynMailbox, kCodeWriteDynCfg,
                       {static_cast<uint8_t>(pointer), value});
}

int ThIso15693_STM_ST25DVxxK::writeDynCfgTransp(size_t pointer, uint8_t value) {
    if (entryLogOn()) logEntry(KELM_15693_SITE, "pointer=" + hexLogString(static_cast<uint32_t>(pointer)));
    return rawWrite(KELM_15693_SITE, pointer <= kMaxRegister, kCodeWriteDynCfg, {static_cast<uint8_t>(pointer), value});
}

// ---------------------------------------------------------------- mailbox

int ThIso15693_STM_ST25DVxxK::writeMBMsgCust(const std::vector<uint8_t>& message) {
    logEntry(KELM_15693_SITE, std::string());
    // An empty message must be refused: its size less one would wrap and announce 256 bytes with
    // none behind it. The entry line above leaves the message content out.
    const int refused = beginCustomCommand(!message.empty() && message.size() <= kMaxMessage, false);
    if (refused != 0) return refused;
    ThRequest request = startCustomRequest(kMakerCode, kCodeWriteMessage);
    request.byte(static_cast<uint8_t>(message.size() - 1));
    request.bytes(message);
    return exchangeCustomCommand(KELM_15693_SITE);
}

int ThIso15693_STM_ST25DVxxK::writeMBMsgTransp(const std::vector<uint8_t>& message) {
    logEntry(KELM_15693_SITE, std::string());
    const int refused = beginCustomCommand(!message.empty() && message.size() <= kMaxMessage, false);
    if (refused != 0) return refused;
    const int started = startRaw(kModeWrite, kBitsStatusOnly, kCodeWriteMessage);
    if (started != 0) return started;
    ThRequest request(plBuf->request);
    // The count less one, then the message: 1 byte gives 0x00 and 256 bytes give 0xFF. The
    // 256-byte limit tested above keeps the cast from losing anything.
    request.byte(static_cast<uint8_t>(message.size() - 1));
    request.bytes(message);
    return exchangeRaw(KELM_15693_SITE, kRawStatusAnswer);
}

int ThIso15693_STM_ST25DVxxK::readMBMsgLengthCust(size_t& length) {
    logEntry(KELM_15693_SITE, std::string());
    const int refused = beginCustomCommand(true, false);
    if (refused != 0) return refused;
    startCustomRequest(kMakerCode, kCodeMessageLength);
    const int result = exchangeCustomCommand(KELM_15693_SITE);
    if (result != 0) return result;
    ThAnswer answer(plBuf->response);
    // The missing-data line reports the exchange's state, which was 0.
    if (answer.left() < 1) return shortAnswer(KELM_15693_SITE, true, 0);
    // The chip's byte is the length less one, so 0x00 means 1 and 0xFF means 256. The result needs
    // a type wider than a byte.
    length = static_cast<size_t>(answer.byte()) + 1;
    return setLastError(0);
}

int ThIso15693_STM_ST25DVxxK::readMBMsgLengthTransp(size_t& length) {
    logEntry(KELM_15693_SITE, std::string());
    const int refused = beginCustomCommand(true, false);
    if (refused != 0) return refused;
    const int started = startRaw(kModeWrite, kBitsOneByte, kCodeMessageLength);
    if (started != 0) return started;
    const int result = exchangeRaw(KELM_15693_SITE, kRawOneByteAnswer);
    if (result != 0) return result;
    // The same count less one as on the custom route, read behind the flags. The four bytes
    // required of the exchange make index 1 valid.
    length = static_cast<size_t>(plBuf->response.m_cursor[1]) + 1;
    return 0;
}

int ThIso15693_STM_ST25DVxxK::readMBMsgCust(size_t pointer, size_t count, std::vector<uint8_t>& data) {
    if (entryLogOn())
        logEntry(KELM_15693_SITE,
                 "mBPointer=" + hexLogString(static_cast<uint32_t>(pointer)) + " reqLen=" + std::to_string(count));
    // A count of 0 passes on purpose and stands for the rest of the message.
    const int refused = beginCustomCommand(pointer <= kMaxMessagePointer && count <= kMaxMessage, false);
    if (refused != 0) return refused;
    size_t n = count;
    if (count == 0) {
        // The bytes from the pointer to the message's end.
        size_t length = 0;
        // A complete exchange of its own, so it has to come before the read request is started.
        // Its error is returned as it stands.
        const int read = readMBMsgLengthCust(length);
        if (read != 0) return read;
        // Without this test the subtraction below would wrap. With a 20-byte message, pointer 5
        // leaves 15 bytes, while pointer 20 is refused. The error is stored here because the
        // length read has just left 0 as the last result.
        if (pointer >= length) return setLastError(Payload::kErrCommandParameter);
        n = length - pointer;
    }
    ThRequest request = startCustomRequest(kMakerCode, kCodeReadMessage);
    request.byte(static_cast<uint8_t>(pointer));
    // n lies between 1 and 256 on both paths, so n - 1 fits a byte: 15 bytes from pointer 5 send
    // 05 0E.
    request.byte(static_cast<uint8_t>(n - 1));
    const int result = exchangeCustomCommand(KELM_15693_SITE);
    if (result != 0) return result;
    // [count less one][the bytes]: the bytes asked, no other amount, and
    // nothing behind them (a byte more is no answer to this read either).
    ThAnswer answer(plBuf->response);
    if (answer.left() < 1) return shortAnswer(KELM_15693_SITE, true, 0);
    // Looks at the count without consuming it, so answer.left() below still includes this byte.
    // For n = 15 the count must be 0x0E and the whole answer 16 bytes.
    const size_t announced = static_cast<size_t>(plBuf->response.m_cursor[0]) + 1;
    if (Payload::Amount::exactly(announced, n) != 0 || Payload::Amount::exactly(answer.left(), 1 + n) != 0)
        return shortAnswer(KELM_15693_SITE, true, 0);
    answer.skip(1);
    // The caller's data is cleared only now, after the checks, and so survives a failed read.
    data.clear();
    answer.bytes(n, data);
    return setLastError(0);
}

int ThIso15693_STM_ST25DVxxK::readMBMsgTransp(size_t pointer, size_t count, std::vector<uint8_t>& data) {
    if (entryLogOn())
        logEntry(KELM_15693_SITE,
                 "mBPtrrAdr=" + hexLogString(static_cast<uint32_t>(pointer)) + " reqLen=" + std::to_string(count));
    const int refused = beginCustomCommand(pointer <= kMaxMessagePointer && count <= kMaxMessage, false);
    if (refused != 0) return refused;
    size_t n = count;
    if (count == 0) {
        size_t length = 0;
        // Goes through the public method, which looks up the route again and opens a second
        // Operation inside the caller's, so Operation objects must be able to nest. It also fills
        // the shared request and response, which is why startRaw comes later.
        const int read = readMBMsgLength(length);
        if (read != 0) return read;
        if (pointer >= length) return setLastError(Payload::kErrCommandParameter);
        n = length - pointer;
    }
    // The reader is told the full answer size in bits: for n = 15 that is 8 * 15 + 24 = 144 bits,
    // or 18 bytes.
    const int started = startRaw(kModeRead, 8 * n + kBitsStatusOnly, kCodeReadMessage);
    if (started != 0) return started;
    ThRequest request(plBuf->request);
    request.byte(static_cast<uint8_t>(pointer));
    request.byte(static_cast<uint8_t>(n - 1));
    // [flags][n bytes][CRC, 2 bytes]
    const int result = exchangeRaw(KELM_15693_SITE, 1 + n);
    if (result != 0) return result;
    ThAnswer answer(plBuf->response);
    // The bytes asked, no other amount: one byte fewer would hand over a
    // CRC byte as message data.
    constexpr size_t kFlagsAndCrcBytes = 3;
    // The exchange above required only 1 + n bytes. For n = 15, an answer of 17 bytes passes there
    // and is refused here, where 18 are needed.
    if (Payload::Amount::exactly(answer.left(), kFlagsAndCrcBytes + n) != 0)
        return shortAnswer(KELM_15693_SITE, true);
    // Steps over the flags. The two CRC bytes stay unread behind the n bytes taken.
    answer.skip(1);
    data.clear();
    answer.bytes(n, data);
    return 0;
}

// ---------------------------------------------------------------- passwords

int ThIso15693_STM_ST25DVxxK::writePasswordCust(uint8_t passwordNumber, std::vector<uint8_t> password) {
    // Declared first so that each return below wipes the copy, including the refusals. The
    // returned call is finished before the wipe runs, so it still sees the password.
    const WipedOnExit wiped(password);
    if (entryLogOn())
        logEntry(KELM_15693_SITE, "passwordNumber=" + hexLogString(passwordNumber) +
                                      " password=" + maskedBytesLogString(password.size()));
    // The refusal below returns without reaching the base command, so the errors of an earlier
    // command are cleared here.
    resetErrors();
    // Password 0 cannot be written over the custom route.
    if (passwordNumber < 1 || passwordNumber > kMaxPasswordNumber || password.size() != kPasswordLength)
        return setLastError(Payload::kErrCommandParameter);
    // The base class must be named: the plain name would find this class's dispatching method,
    // which leads back here without end. The base also takes 4-byte passwords, so the length of 8
    // is enforced above.
    return ThIso15693_STM::writePassword(static_cast<PasswordNumber>(passwordNumber), password);
}

int ThIso15693_STM_ST25DVxxK::presentPasswordCust(uint8_t passwordNumber, std::vector<uint8_t> password) {
    const WipedOnExit wiped(password);
    // Only the password's size is handed to the log helper, so its bytes cannot reach the line.
    if (entryLogOn())
        logEntry(KELM_15693_SITE, "passwordNumber=" + hexLogString(passwordNumber) +
                                      " password=" + maskedBytesLogString(password.size()));
    resetErrors();
    // Unlike the write on this route, a presentation accepts password number 0.
    if (passwordNumber > kMaxPasswordNumber || password.size() != kPasswordLength)
        return setLastError(Payload::kErrCommandParameter);
    return ThIso15693_STM::presentPassword(static_cast<PasswordNumber>(passwordNumber), password);
}

int ThIso15693_STM_ST25DVxxK::rawPassword(const LogSite& site, uint8_t mode, uint8_t code, uint8_t number,
                                          const std::vector<uint8_t>& password) {
    // Numbers 0 to 3 pass for both commands on this route, so password 0 can be written here
    // although the custom route refuses it.
    const int refused = beginCustomCommand(number <= kMaxPasswordNumber && password.size() == kPasswordLength, false);
    if (refused != 0) return refused;
    const int started = startRaw(mode, kBitsStatusOnly, code);
    if (started != 0) return started;
    ThRequest request(plBuf->request);
    // The number stays in front and only the password is reversed: number 2 with password 01 02 03
    // 04 05 06 07 08 sends 02 08 07 06 05 04 03 02 01.
    request.byte(number);
    // The frame carries the password last byte first. The exchange wipes
    // it from the request.
    for (auto it = password.rbegin(); it != password.rend(); ++it) request.byte(*it);
    return exchangeRaw(site, kRawStatusAnswer);
}

int ThIso15693_STM_ST25DVxxK::writePasswordTransp(uint8_t passwordNumber, std::vector<uint8_t> password) {
    const WipedOnExit wiped(password);
    if (entryLogOn())
        logEntry(KELM_15693_SITE, "passwordNumber=" + hexLogString(passwordNumber) +
                                      " password=" + maskedBytesLogString(password.size()));
    // The range and length tests are left to rawPassword, so a refused password is still logged in
    // masked form and wiped.
    return rawPassword(KELM_15693_SITE, kModeWrite, kCodeWritePassword, passwordNumber, password);
}

int ThIso15693_STM_ST25DVxxK::presentPasswordTransp(uint8_t passwordNumber, std::vector<uint8_t> password) {
    const WipedOnExit wiped(password);
    if (entryLogOn())
        logEntry(KELM_15693_SITE, "passwordNumber=" + hexLogString(passwordNumber) +
                                      " password=" + maskedBytesLogString(password.size()));
    // Shares rawPassword with the write and differs from it only in the mode and the command code.
    return rawPassword(KELM_15693_SITE, kModeRead, kCodePresentPassword, passwordNumber, password);
}

}  // namespace TagHandler
}  // namespace KELM
