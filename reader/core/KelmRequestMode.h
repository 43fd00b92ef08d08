// Channel model a reader module asks of the communication library.
#ifndef KELM_REQUEST_MODE_H
#define KELM_REQUEST_MODE_H

#include <cstdint>

namespace KELM {

// UniDirectional: two channels, one for the host's commands and one on
// which the reader sends its own requests. BiDirectional: one channel for
// both. Every value other than 1 behaves as BiDirectional.
enum RequestMode : int32_t { UniDirectional = 1, BiDirectional = 2 };

}  // namespace KELM

#endif
