// ISO 15693 custom commands of EM Microelectronic chips (0xB1 with IC
// manufacturer code 0x16, see simCustom15693.h) on the MakerChip state of an
// EM4034:
//   0xE4 login       [password 4]  the password logs in; any other logs out
//                                  and is refused (ISO error 0x0F)
//   0xA0 toggle EAS  [password 4]  toggles the EAS state, only after a login
//                                  and with the password (else ISO error 0x0F)
// A request whose parameters are not 4 bytes answers 0x81.
#include "simCustom15693.h"

namespace sim {

namespace {

constexpr uint8_t kIsoNotSupported = 0x01;
constexpr uint8_t kIsoUnknown = 0x0F;

bool isEm4034(const Iso15693Tag& t) { return t.makerChip && t.makerChip->kind == MakerChip::Kind::Em4034; }

}  // namespace

std::optional<Bytes> emCustom(ReaderState& s, const Request& r) {
    const Bytes& p = r.payload;
    const custom15693::Target t = custom15693::target(s.field, p, isEm4034);
    if (t.status) return custom15693::answer(*t.status);
    MakerChip& c = *t.tag->makerChip;
    const uint8_t code = p[2];
    if (auto scripted = c.scriptedAnswer(code)) return scripted;
    switch (code) {
    case 0xE4:
        if (t.params.size() != 4) return custom15693::answer(wire::kLengthError);
        c.loggedIn = t.params == c.password;
        if (!c.loggedIn) return custom15693::isoError(kIsoUnknown);
        ++c.logins;
        return custom15693::answer(wire::kOk);
    case 0xA0:
        if (t.params.size() != 4) return custom15693::answer(wire::kLengthError);
        if (!c.loggedIn || t.params != c.password) return custom15693::isoError(kIsoUnknown);
        c.eas = !c.eas;
        return custom15693::answer(wire::kOk);
    default: return custom15693::isoError(kIsoNotSupported);
    }
}

}  // namespace sim
