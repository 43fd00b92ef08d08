// What the simulated reader knows about itself: one state object shared by
// every command family (see simCommands.h), the framing of its answers and
// its requests, and the dispatch.
#ifndef KELM_SIM_READER_STATE_H
#define KELM_SIM_READER_STATE_H

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "simFirmware.h"
#include "simSmartCard.h"
#include "simTransponders.h"
#include "simTypes.h"

namespace sim {

// One configuration memory (RAM or EEPROM) of the reader, in pages.
struct PageMemory {
    uint16_t pageCount = 0;  // 0: the reader has no such memory ("Command not available")
    uint8_t pageSize = 0;    // bytes per page; the short commands 0x80/0x81/0x83 need 14
    // Pages written since the last reset; a page not in here holds its default.
    std::map<uint16_t, Bytes> pages;
    // Byte i of page p defaults to ((p + i) & 0xFF) ^ defaultXor, so that
    // pages, and RAM and EEPROM, differ from one another.
    uint8_t defaultXor = 0x00;
    // A status answered to a read, or to a write or reset, of the page
    // instead of doing it (e.g. 0x15 read protection, 0x16 write protection,
    // 0x13 login request).
    std::map<uint16_t, uint8_t> readStatus;
    std::map<uint16_t, uint8_t> writeStatus;
    // A 0x8A answer to a read of the page that carries (and announces) this
    // many bytes of it instead of pageSize: a reader that answers short.
    std::map<uint16_t, uint8_t> readLength;
    // A read or write of the page is answered twice: the copy goes out in
    // front of the answer to the next command (a reader that repeats itself).
    std::set<uint16_t> answerTwice;

    // The bytes the reader holds in the page now (pageSize bytes).
    Bytes page(uint16_t number) const {
        const auto it = pages.find(number);
        if (it != pages.end()) return it->second;
        return defaultPage(number);
    }
    Bytes defaultPage(uint16_t number) const {
        Bytes out(pageSize);
        for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(((number + i) & 0xFF) ^ defaultXor);
        return out;
    }
};

// Reader clock as the clock commands carry it; it does not run on its own.
struct ReaderClock {
    uint16_t year = 2024;  // century * 100 + year in the century
    uint8_t month = 3;
    uint8_t day = 7;
    uint8_t hour = 9;
    uint8_t minute = 5;
    uint16_t msOfMinute = 2040;  // second * 1000 + millisecond
};

// A login the host made: 0xA0 by reader id, or 0xA1 by user and password.
struct Login {
    uint8_t command = 0;
    uint32_t readerId = 0;  // 0xA0
    std::string user;       // 0xA1
    std::string password;   // 0xA1
};

// A key the host stored (0xA2, 0xA3, 0xAD): the request bytes between the
// command byte and the key bytes, and the key bytes.
struct KeyWrite {
    uint8_t command = 0;
    Bytes header;
    Bytes key;
};

// A reader password the host set up (0xA4).
struct PasswordSetup {
    uint8_t operation = 0;
    uint8_t privLevel = 0;
    std::string user;
    std::string password;
};

// Commands that restart the reader: after its answer went out (with status
// 0x00 only) such a command reboots the simulated reader for downMs
// milliseconds (SimReader::reboot). The commands that restart a real reader
// are 0x55 (flash loader start), 0x63 (soft reset), 0x64 (hard reset) and
// 0x0F, which reboots only with its destination reset (sub-command 0x04)
// and never with another sub-command; any other command byte listed reboots
// as it is. Empty by default: no command reboots.
struct RebootSettings {
    std::set<uint8_t> commands;
    int downMs = 1000;
};

// Plain data; grows with the command families (configuration pages,
// transponders in the field, smart-card slots ...). A default state is a
// reader of type 100 that answers its identification, the information modes
// 0x00, 0x40, 0x41, 0x80 and 0x81, its control commands and 64 pages of 14
// bytes in RAM and in EEPROM.
struct ReaderState {
    ReaderState();

    Mode mode = Mode::OnePort;  // channel model; read for every frame
    uint8_t busAddress = 0xFF;  // put in every frame the reader sends

    // Scripted status: a command listed here is answered [command][status]
    // only, by whichever command family has it, and changes nothing.
    std::map<uint8_t, uint8_t> commandStatus;
    // Set by a command family: the connection the command came on is closed
    // instead of answering it (the flag is then cleared).
    bool closeInsteadOfAnswer = false;
    // Set by a command family: an answer sent once more, in front of the
    // answer to the next command (then cleared).
    std::optional<Bytes> answerAgain;
    // The answer to the command this many commands from now (0: the next;
    // the probe [52 ..] not counted) is sent once more, in front of the
    // answer to the command after it, as a reader that repeats an answer
    // late does. Below 0: none.
    int repeatAnswerIn = -1;
    // The repeat of repeatAnswerIn waits for a request other than the probe:
    // it comes after a line check's answer, in front of the next command's.
    bool repeatPassesProbe = false;

    // ---- identity: identification (0x2A) and information modes 0x00, 0x80, 0x81
    uint8_t swMajor = 2;
    uint8_t swMinor = 10;
    uint8_t swDev = 1;
    uint8_t hwRevision = 0x03;
    uint8_t readerTypeLow = 100;  // reader type = readerAssembly * 256 + readerTypeLow
    uint8_t readerAssembly = 0;
    uint16_t trTypes = 0x0018;
    uint16_t rxBufferSize = 1024;
    uint16_t txBufferSize = 1024;
    uint16_t uhfTrTypes = 0;
    uint8_t readerRevision = 1;
    uint8_t extension = 0;
    uint32_t configId = 0x00010203;
    uint32_t deviceId = 0x1234ABCD;
    uint32_t customerId = 0;
    uint16_t deviceFirmwareVersion = 0x0100;
    uint16_t transponderDriver = 0x0001;
    uint16_t firmwareFunctions = 0x0001;
    uint16_t uhfTransponderDriver = 0;   // sent in mode 0x80 by reader type 62 only
    uint16_t uhfFirmwareFunctions = 0;   // likewise
    // Texts of the identification; a text without a value is left out of it.
    std::optional<std::string> scannerId = std::string("SIM-READER");  // also information mode 0x81
    std::optional<std::string> text2;
    std::optional<std::string> text3;
    std::optional<std::string> text4;
    bool identificationDateTime = false;  // the identification carries the clock's date and time

    // Data of each reader-information (0x66) and diagnostic (0x6E) mode the
    // reader has, as a single-mode read answers it; see simCmdReaderInfo.cpp.
    // syncInfoModes() rebuilds the modes that follow from the fields here.
    std::map<uint8_t, Bytes> infoModes;
    std::map<uint8_t, Bytes> diagModes;
    // A status that the all-modes request (0x66 0xFF, 0x6E 0xFF) is answered
    // with instead of the blocks; the single modes are answered as ever.
    std::optional<uint8_t> infoAllModesStatus;
    std::optional<uint8_t> diagAllModesStatus;

    // ---- control commands
    uint8_t rfOutput = 0x00;  // flag byte of the last 0x6A
    unsigned rfControllerResets = 0;  // 0x63
    unsigned systemResets = 0;        // 0x64
    std::optional<uint8_t> lastSystemResetMode;
    unsigned rfResets = 0;            // 0x69
    uint16_t noiseMin = 0x0010;       // 0x6D
    uint16_t noiseAvg = 0x0020;
    uint16_t noiseMax = 0x0030;
    uint8_t inputs = 0x00;            // 0x74
    std::optional<uint8_t> outputMode;  // mode byte of the last 0x72
    std::vector<Bytes> outputs;         // its entries, 4 or 16 bytes each
    ReaderClock clock;                  // 0x85 to 0x88
    std::optional<std::string> timezone;  // text of the last 0x89
    std::optional<Login> lastLogin;
    std::vector<KeyWrite> keys;            // in arrival order
    std::vector<PasswordSetup> passwords;  // in arrival order

    // ---- configuration pages
    PageMemory ram;
    PageMemory eeprom;
    // Pages the information modes 0x40 (readable) and 0x41 (writable) leave
    // out; every other page below the larger page count is permitted.
    std::set<uint16_t> notReadablePages;
    std::set<uint16_t> notWritablePages;
    // A locked reader answers 0x13 "Login request" to every page read,
    // write and reset until a login (0xA0 or 0xA1, lastLogin) was made.
    bool configLocked = false;

    // ---- data buffer, tag events, diagnostic events (see simCmdBuffer.cpp)
    // Layout bytes of every 0x22 answer: layout byte 1, and layout byte 2
    // when byte 1 has bit 0x80.
    Bytes brmLayout{0x01};
    // Records as the reader sends them, each complete: data sets with their
    // length field, tag-event and diagnostic records from their layout word.
    std::vector<Bytes> brmDataSets;
    std::vector<Bytes> tagEvents;
    std::vector<Bytes> diagEvents;
    // Status of a read that has records to send (0x00, or 0x93 "Data table
    // overflow"); a read with none answers 0x92 "No valid data".
    uint8_t bufferReadStatus = 0x00;
    // The three counters of 0x31, as sent.
    uint16_t bufferCounters[3] = {0, 0, 0};
    unsigned bufferClears = 0;        // 0x32
    unsigned brmAcknowledgements = 0; // host answers [0x32] to reader-sent 0x22 requests
    unsigned bufferInits = 0;         // 0x33
    unsigned diagEventClears = 0;     // 0x2D 0x01
    std::vector<Bytes> triggers;      // the bytes after 0x34 of every trigger, in arrival order
    std::optional<uint32_t> tagEventLayout;  // flags of the last 0x3A
    uint16_t tagEventValue = 0;              // its value

    // ---- transponder field of the host-mode commands (see simCmdHostMode.cpp)
    TransponderField field;

    // ---- smart-card slots (see simCmdSmartCard.cpp)
    SmartCardSlots smartCard;

    // ---- SAMs by reader slot, for the SAM form of 0xC3 (simDesfire.h)
    std::map<uint8_t, SamSlot> sams;

    // ---- firmware update commands (see simCmdFirmware.cpp)
    FirmwareState firmware;

    // ---- commands that reboot the reader (SimReader::reboot)
    RebootSettings reboot;

    uint16_t readerType() const { return static_cast<uint16_t>(readerAssembly << 8 | readerTypeLow); }
    // Rebuilds infoModes 0x00, 0x40, 0x41, 0x80 and 0x81 from the fields
    // above (0x81 is removed when there is no scanner id); other modes stay.
    void syncInfoModes();
    // Becomes a reader of the given type: its type bytes and the page
    // geometry of the type in both memories (no pages for a type without
    // one), page contents and protections cleared; then syncInfoModes().
    void useReaderType(uint16_t type);
};

// The one reader state of a simulated reader, behind its own lock. The lock
// is a leaf: nothing that runs under it calls back into the simulated reader.
class StateStore {
public:
    explicit StateStore(ReaderState initial) : state_(std::move(initial)) {}
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    ReaderState snapshot() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return state_;
    }

    // Runs f(ReaderState&) under the lock and returns what it returns.
    template <typename F>
    auto with(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::forward<F>(f)(state_);
    }

private:
    mutable std::mutex mutex_;
    ReaderState state_;
};

}  // namespace sim

#endif
