// Reading the colon-separated key=value texts that cross from the
// communication library (connector and peer texts); ZkParameter::Writer
// writes them. Internal.
#ifndef KELM_PARAM_TEXT_H
#define KELM_PARAM_TEXT_H

#include <string>

#include "zkParameter.h"

namespace KELM {
namespace Internal {

// Lower-cased key to value map of a text, as ZkParameter splits it.
ZkParameter::Map paramMap(const std::string& text);

}  // namespace Internal
}  // namespace KELM

#endif
