#include "GroupSmartCard.h"

namespace KELM {

SmartCard::SmartCard() = default;
SmartCard::~SmartCard() = default;

}  // namespace KELM
