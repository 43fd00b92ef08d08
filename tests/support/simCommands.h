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
    // handler removes it.
    void add(uint8_t command, FamilyHandler handler) {
        if (handler)
            handlers_[command] = std::move(handler);
        else
            handlers_.erase(command);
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

// Registers one family's handlers.
using Family = std::function<void(CommandTable& table)>;

// Reader information (0x66) and reader diagnostics (0x6E), answered from
// ReaderState::infoModes and ReaderState::diagModes.
void addReaderInfoCommands(CommandTable& table);

// The families every simulated reader starts with, in registration order.
// A command no family has and no test scripts gets the unknown-command
// answer, which the tests rely on.
const std::vector<Family>& builtInFamilies();

}  // namespace sim

#endif
