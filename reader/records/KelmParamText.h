// Helpers for the colon-separated key=value texts that cross to the
// communication library (connector, detector and listener texts). Internal.
#ifndef KELM_PARAM_TEXT_H
#define KELM_PARAM_TEXT_H

#include <string>

#include "zkParameter.h"

namespace KELM {
namespace Internal {

// The value as it goes into a text: in double quotes when it holds a colon
// (which would end the item) or white space (which the parser drops outside
// quotes), else unchanged.
std::string paramValue(const std::string& value);

// Lower-cased key to value map of a text, as ZkParameter splits it.
ZkParameter::Map paramMap(const std::string& text);

}  // namespace Internal
}  // namespace KELM

#endif
