// Placeholder until the diagnostic payloads land: nothing is parsed.
#include "Payload.h"

namespace KELM {
namespace Payload {

int PlBase::readReaderDiag_6E(PlBuf&, unsigned char, ReaderDiag&) { return kErrPayloadParser; }
int PlBase::readReaderDiagAll_6E(PlBuf&, ReaderDiag&) { return kErrPayloadParser; }

}  // namespace Payload
}  // namespace KELM
