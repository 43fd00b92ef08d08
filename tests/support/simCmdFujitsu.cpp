// ISO 15693 custom commands of Fujitsu chips (0xB1 with IC manufacturer code
// 0x08, see simCustom15693.h) on the MakerChip state of an MB89R1xx:
//   0xA0 EAS          []       0x00 while the EAS bit is set, else 0x01
//   0xA1 write EAS    [0 | 1]  clears or sets the EAS bit
//   0xA2 refresh      []       counted
//   0xA6 kill         []       the transponder answers nothing more
// Parameters of another length (or an EAS value above 1) answer 0x81.
#include "simCustom15693.h"

namespace sim {

namespace {

constexpr uint8_t kIsoNotSupported = 0x01;

bool isMb89r1xx(const Iso15693Tag& t) { return t.makerChip && t.makerChip->kind == MakerChip::Kind::Mb89r1xx; }

}  // namespace

std::optional<Bytes> fujitsuCustom(ReaderState& s, const Request& r) {
    const Bytes& p = r.payload;
    const custom15693::Target t = custom15693::target(s.field, p, isMb89r1xx);
    if (t.status) return custom15693::answer(*t.status);
    MakerChip& c = *t.tag->makerChip;
    const uint8_t code = p[2];
    if (auto scripted = c.scriptedAnswer(code)) return scripted;
    const Bytes& q = t.params;
    switch (code) {
    case 0xA0:
        if (!q.empty()) return custom15693::answer(wire::kLengthError);
        return custom15693::answer(c.eas ? wire::kOk : custom15693::kNoTransponder);
    case 0xA1:
        if (q.size() != 1 || q[0] > 1) return custom15693::answer(wire::kLengthError);
        c.eas = q[0] == 1;
        return custom15693::answer(wire::kOk);
    case 0xA2:
        if (!q.empty()) return custom15693::answer(wire::kLengthError);
        ++c.refreshes;
        return custom15693::answer(wire::kOk);
    case 0xA6:
        if (!q.empty()) return custom15693::answer(wire::kLengthError);
        t.tag->killed = true;
        return custom15693::answer(wire::kOk);
    default: return custom15693::isoError(kIsoNotSupported);
    }
}

}  // namespace sim
