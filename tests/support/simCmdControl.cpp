// Control commands: resets, RF, noise level, outputs and inputs, the clock,
// login, keys and passwords. Each answers status 0 with its data from
// ReaderState and records there what it changed:
//   63                      RF-controller reset        rfControllerResets
//   64 mode                 system reset               systemResets, lastSystemResetMode
//   69                      RF reset                   rfResets, field reset
//   6A flags                RF output                  rfOutput, field reset when 00 (off)
//   6D                      -> min, avg, max (16 bits each)
//   72 mode n entries       outputs, n entries of 4 bytes (16 with mode 04): outputMode, outputs
//   74                      -> the input byte
//   85 time                 set time                   clock (time part)
//   86                      -> time
//   87 date time            set date and time          clock
//   88                      -> date, time
//   89 01 n text            time zone                  timezone
//   A0 id(32)               login by reader id         lastLogin
//   A1 00 user 00 pw 00     login by user              lastLogin
//   A2 type addr key(6)     MIFARE Classic key         keys
//   A3 opt idx mode n key   ISO 14443 key              keys
//   A4 op lvl user 00 pw 00 reader password            passwords
//   AD opt kind n key       AES or EPC key             keys
// Date: century, year in the century, month, day, 00. Time: hour, minute,
// milliseconds of the minute (16 bits).
// A request whose length does not fit its layout gets 0x81; an option byte
// the layout does not know (89 mode, A1 second byte) gets 0x86; a user name
// or password over 16 bytes gets 0x11.
#include "simCommands.h"

namespace sim {

namespace {

using wire::kLengthError;
using wire::kOk;
using wire::status;

Bytes ok(uint8_t command) { return status(command, kOk); }

// A handler for a command whose request is exactly `length` bytes.
template <uint8_t Command, size_t Length, typename F>
FamilyHandler fixed(F f) {
    return [f](ReaderState& s, const Request& r) -> std::optional<Bytes> {
        if (r.payload.size() != Length) return status(Command, kLengthError);
        return f(s, r.payload);
    };
}

// Reads a text ending in 0x00 from p at `at`; false when no 0x00 follows.
bool takeText(const Bytes& p, size_t& at, std::string& text) {
    for (size_t i = at; i < p.size(); ++i) {
        if (p[i] == 0x00) {
            text.assign(p.begin() + static_cast<long>(at), p.begin() + static_cast<long>(i));
            at = i + 1;
            return true;
        }
    }
    return false;
}

// User name and password from `at` on, each ended by 0x00, filling the
// request exactly; the status to answer when they do not.
std::optional<uint8_t> takeCredentials(const Bytes& p, size_t at, std::string& user, std::string& password) {
    if (!takeText(p, at, user) || !takeText(p, at, password) || at != p.size()) return kLengthError;
    if (user.size() > 16 || password.size() > 16) return wire::kParameterRange;
    return std::nullopt;
}

void putTime(Bytes& out, const ReaderClock& c) {
    out.push_back(c.hour);
    out.push_back(c.minute);
    wire::put16(out, c.msOfMinute);
}

void takeTime(ReaderClock& c, const Bytes& p, size_t at) {
    c.hour = p[at];
    c.minute = p[at + 1];
    c.msOfMinute = wire::get16(p, at + 2);
}

// Key commands whose key length byte stands at `lengthAt`, the key behind it.
FamilyHandler keyWrite(uint8_t command, size_t lengthAt) {
    return [command, lengthAt](ReaderState& s, const Request& r) -> std::optional<Bytes> {
        const Bytes& p = r.payload;
        if (p.size() <= lengthAt || p.size() != lengthAt + 1 + p[lengthAt]) return status(command, kLengthError);
        s.keys.push_back({command, Bytes(p.begin() + 1, p.begin() + static_cast<long>(lengthAt) + 1),
                          Bytes(p.begin() + static_cast<long>(lengthAt) + 1, p.end())});
        return ok(command);
    };
}

}  // namespace

void addControlCommands(CommandTable& table) {
    // ---- resets, RF, I/O
    table.add(0x63, fixed<0x63, 1>([](ReaderState& s, const Bytes&) {
                  ++s.rfControllerResets;
                  return ok(0x63);
              }));
    table.add(0x64, fixed<0x64, 2>([](ReaderState& s, const Bytes& p) {
                  ++s.systemResets;
                  s.lastSystemResetMode = p[1];
                  return ok(0x64);
              }));
    table.add(0x69, fixed<0x69, 1>([](ReaderState& s, const Bytes&) {
                  ++s.rfResets;
                  s.field.fieldReset();
                  return ok(0x69);
              }));
    table.add(0x6A, fixed<0x6A, 2>([](ReaderState& s, const Bytes& p) {
                  s.rfOutput = p[1];
                  if (p[1] == 0x00) s.field.fieldReset();
                  return ok(0x6A);
              }));
    table.add(0x6D, fixed<0x6D, 1>([](ReaderState& s, const Bytes&) {
                  Bytes out = ok(0x6D);
                  wire::put16(out, s.noiseMin);
                  wire::put16(out, s.noiseAvg);
                  wire::put16(out, s.noiseMax);
                  return out;
              }));
    table.add(0x72, [](ReaderState& s, const Request& r) -> std::optional<Bytes> {
        const Bytes& p = r.payload;
        if (p.size() < 3) return status(0x72, kLengthError);
        const size_t entry = p[1] == 0x04 ? 16 : 4;
        if (p.size() != 3 + entry * p[2]) return status(0x72, kLengthError);
        s.outputMode = p[1];
        s.outputs.clear();
        for (size_t at = 3; at < p.size(); at += entry)
            s.outputs.emplace_back(p.begin() + static_cast<long>(at), p.begin() + static_cast<long>(at + entry));
        return ok(0x72);
    });
    table.add(0x74, fixed<0x74, 1>([](ReaderState& s, const Bytes&) { return Bytes{0x74, kOk, s.inputs}; }));

    // ---- clock
    table.add(0x85, fixed<0x85, 5>([](ReaderState& s, const Bytes& p) {
                  takeTime(s.clock, p, 1);
                  return ok(0x85);
              }));
    table.add(0x86, fixed<0x86, 1>([](ReaderState& s, const Bytes&) {
                  Bytes out = ok(0x86);
                  putTime(out, s.clock);
                  return out;
              }));
    table.add(0x87, fixed<0x87, 10>([](ReaderState& s, const Bytes& p) {
                  s.clock.year = static_cast<uint16_t>(p[1] * 100 + p[2]);
                  s.clock.month = p[3];
                  s.clock.day = p[4];
                  takeTime(s.clock, p, 6);
                  return ok(0x87);
              }));
    table.add(0x88, fixed<0x88, 1>([](ReaderState& s, const Bytes&) {
                  const ReaderClock& c = s.clock;
                  Bytes out = ok(0x88);
                  out.insert(out.end(), {static_cast<uint8_t>(c.year / 100), static_cast<uint8_t>(c.year % 100),
                                         c.month, c.day, 0x00});
                  putTime(out, c);
                  return out;
              }));
    table.add(0x89, [](ReaderState& s, const Request& r) -> std::optional<Bytes> {
        const Bytes& p = r.payload;
        if (p.size() < 3 || p.size() != 3u + p[2]) return status(0x89, kLengthError);
        if (p[1] != 0x01) return status(0x89, wire::kUnsupportedOption);
        s.timezone = std::string(p.begin() + 3, p.end());
        return ok(0x89);
    });

    // ---- login, keys, passwords
    table.add(0xA0, fixed<0xA0, 5>([](ReaderState& s, const Bytes& p) {
                  Login login;
                  login.command = 0xA0;
                  login.readerId = wire::get32(p, 1);
                  s.lastLogin = login;
                  return ok(0xA0);
              }));
    table.add(0xA1, [](ReaderState& s, const Request& r) -> std::optional<Bytes> {
        const Bytes& p = r.payload;
        if (p.size() < 4) return status(0xA1, kLengthError);
        Login login;
        login.command = 0xA1;
        if (const auto bad = takeCredentials(p, 2, login.user, login.password)) return status(0xA1, *bad);
        if (p[1] != 0x00) return status(0xA1, wire::kUnsupportedOption);
        s.lastLogin = login;
        return ok(0xA1);
    });
    table.add(0xA2, fixed<0xA2, 9>([](ReaderState& s, const Bytes& p) {
                  s.keys.push_back({0xA2, Bytes(p.begin() + 1, p.begin() + 3), Bytes(p.begin() + 3, p.end())});
                  return ok(0xA2);
              }));
    table.add(0xA3, keyWrite(0xA3, 4));
    table.add(0xA4, [](ReaderState& s, const Request& r) -> std::optional<Bytes> {
        const Bytes& p = r.payload;
        if (p.size() < 5) return status(0xA4, kLengthError);
        PasswordSetup setup;
        setup.operation = p[1];
        setup.privLevel = p[2];
        if (const auto bad = takeCredentials(p, 3, setup.user, setup.password)) return status(0xA4, *bad);
        s.passwords.push_back(setup);
        return ok(0xA4);
    });
    table.add(0xAD, keyWrite(0xAD, 3));
}

}  // namespace sim
