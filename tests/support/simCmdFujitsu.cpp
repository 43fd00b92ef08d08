// ISO 15693 custom commands of this maker's chips (see simCustom15693.h).
#include "simCustom15693.h"

namespace sim {

std::optional<Bytes> fujitsuCustom(ReaderState&, const Request&) { return custom15693::answer(wire::kUnsupportedOption); }

}  // namespace sim
