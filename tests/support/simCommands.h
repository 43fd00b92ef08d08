// Command families of the simulated reader.
//
// Each family of reader commands (reader information, configuration pages, a
// transponder field per air standard, smart-card slots ...) lives in a file of
// its own, simCmd<Family>.cpp, and offers one small function that registers
// its handlers into a CommandTable:
//
//     void addReaderInfoCommands(CommandTable& table) {
//         table.add(0x66, [](ReaderState& state, const Request& r) -> std::optional<Bytes> { ... });
//     }
//
// Declare that function below and list it in builtInFamilies() (simCommands.cpp).
// All families share the one ReaderState of their simulated reader. An
// explicit SimReader::onCommand handler always wins over a family's handler.
#ifndef KELM_SIM_COMMANDS_H
#define KELM_SIM_COMMANDS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "simReaderState.h"
#include "simTypes.h"

namespace sim {

// Answer payload for a command, computed from (and possibly changing) the
// reader state. Runs with the state's lock held: it sees and leaves the state
// consistent, and must not call back into the simulated reader. std::nullopt
// or an empty payload sends nothing.
using FamilyHandler = std::function<std::optional<Bytes>(ReaderState& state, const Request& request)>;

class CommandTable {
public:
    // Replaces an earlier family handler of the same command; an empty
    // handler removes it. A status scripted for the command in
    // ReaderState::commandStatus is answered in place of the handler's answer.
    void add(uint8_t command, FamilyHandler handler) {
        if (!handler) {
            handlers_.erase(command);
            return;
        }
        handlers_[command] = [command, inner = std::move(handler)](ReaderState& state,
                                                                  const Request& request) -> std::optional<Bytes> {
            const auto scripted = state.commandStatus.find(command);
            if (scripted != state.commandStatus.end()) return Bytes{command, scripted->second};
            return inner(state, request);
        };
    }
    // Null when no family handles the command.
    const FamilyHandler* find(uint8_t command) const {
        const auto it = handlers_.find(command);
        return it == handlers_.end() ? nullptr : &it->second;
    }
    // Takes every handler of other, over its own for the same commands.
    void merge(const CommandTable& other) {
        for (const auto& [command, handler] : other.handlers_) handlers_[command] = handler;
    }
    size_t size() const { return handlers_.size(); }

private:
    std::map<uint8_t, FamilyHandler> handlers_;
};

// Big-endian numbers and statuses, for the families' answers.
namespace wire {
constexpr uint8_t kOk = 0x00;
constexpr uint8_t kParameterRange = 0x11;
constexpr uint8_t kLengthError = 0x81;
constexpr uint8_t kNotAvailable = 0x82;
constexpr uint8_t kUnsupportedOption = 0x86;

// A request longer than the reader's receive buffer takes (its size less
// the 8 bytes of frame around the payload) is refused with kLengthError by
// the transponder commands (0xB0, 0xB3), so that a host which does not split
// its writes by the identification's buffer size shows.
inline bool exceedsReceiveBuffer(const ReaderState& state, const Request& request) {
    return state.rxBufferSize > 8 && request.payload.size() > size_t(state.rxBufferSize) - 8;
}

inline Bytes status(uint8_t command, uint8_t status) { return Bytes{command, status}; }
inline void put16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
inline void put32(Bytes& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v >> 16));
    put16(out, static_cast<uint16_t>(v));
}
inline uint16_t get16(const Bytes& in, size_t at) { return static_cast<uint16_t>(in[at] << 8 | in[at + 1]); }
inline uint32_t get32(const Bytes& in, size_t at) {
    return static_cast<uint32_t>(get16(in, at)) << 16 | get16(in, at + 2);
}
}  // namespace wire

// Registers one family's handlers.
using Family = std::function<void(CommandTable& table)>;

// Reader information (0x66) and reader diagnostics (0x6E), answered from
// ReaderState::infoModes and ReaderState::diagModes.
void addReaderInfoCommands(CommandTable& table);

// Identification (0x2A), answered from the identity fields of ReaderState.
void addIdentificationCommands(CommandTable& table);
// The identification data behind command and status byte, as the answer to
// 0x2A and a reader-initiated 0x2A request carry it.
Bytes identificationData(const ReaderState& state);

// Resets, RF, noise level, outputs and inputs (0x63, 0x64, 0x69, 0x6A, 0x6D,
// 0x72, 0x74), the clock (0x85 to 0x89), login and keys (0xA0 to 0xA4, 0xAD).
void addControlCommands(CommandTable& table);

// Configuration pages of ReaderState::ram and ReaderState::eeprom: the short
// form 0x80/0x81/0x83 and the extended form 0x8A/0x8B/0x8C.
void addConfigPageCommands(CommandTable& table);

// Data buffer (0x22, 0x31 to 0x33), tag events (0x2B), diagnostic events
// (0x2D), triggers (0x34) and the tag-event layout (0x3A), answered from and
// recorded in the buffer fields of ReaderState.
void addBufferCommands(CommandTable& table);
// A host answer to one of the reader's own requests, as the data buffer
// takes it: the single byte 0x32 acknowledges a 0x22 request of buffered
// data (counted in ReaderState::brmAcknowledgements).
void takeBufferAnswer(ReaderState& state, const Request& answer);

// Host mode: inventory (0xB0 0x01), select (0xB0 0x25), the generic block
// commands (0xB0 0x23, 0x24) with their EPC bank form, the ISO 15693
// commands under 0xB0 and transparent frames (0xBF), answered from and acting
// on ReaderState::field (simTransponders.h).
void addHostModeCommands(CommandTable& table);

// The EPC Class 1 Gen 2 commands under 0xB3 (select, kill, lock, block
// permalock, the crypto suite), answered from and acting on
// ReaderState::field.epc; see simCmdEpc.cpp.
void addEpcCommands(CommandTable& table);

// The ISO 14443 transponder commands beside 0xB0 (0xB2 authentication and
// value commands, 0xB5, the transparent command 0xBD), answered from and
// acting on ReaderState::field; see simCmdIso14443.cpp.
void addIso14443Commands(CommandTable& table);

// The MIFARE Plus card commands (0xC2), answered from and acting on
// ReaderState::field; see simCmdMifarePlus.cpp.
void addMifarePlusCommands(CommandTable& table);

// The MIFARE DESFire reader commands (0xC1 reader keys, 0xC3 flexible soft
// crypto or SAM), acting on ReaderState::field.desfire; see simCmdDesfire.cpp.
void addDesfireCommands(CommandTable& table);

// The ISO 15693 custom commands (0xB1) of the NXP ICODE chips in
// ReaderState::field; see simCmdIcode.cpp.
void addIcodeCommands(CommandTable& table);

// The smart-card slots (0xC0), answered from ReaderState::smartCard; see
// simCmdSmartCard.cpp.
void addSmartCardCommands(CommandTable& table);

// The firmware update commands (0x55, the file-upload sub-commands of 0x0F,
// the device form of 0x8C, 0x77 and the peripherals behind 0x9F), acting on
// ReaderState::firmware (simFirmware.h); see simCmdFirmware.cpp. Not built
// in: a test adds it with SimReader::addCommands.
void addFirmwareCommands(CommandTable& table);

// The families every simulated reader starts with, in registration order.
// A command no family has and no test scripts gets the unknown-command
// answer, which the tests rely on.
const std::vector<Family>& builtInFamilies();

}  // namespace sim

#endif
