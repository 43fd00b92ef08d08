/*
 * Compiles the constructor of the application's items once, here, not in each including file.
 */
#include "KelmCustomXmlData.h"

namespace KELM {

CustomXmlData::CustomXmlData() = default;

}  // namespace KELM
