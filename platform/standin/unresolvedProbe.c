/* Test-only library that refers to a function defined nowhere. Opening it with
   immediate binding fails; with lazy binding it would open. */
#include "zkDeviceApi.h"

extern int zkProbeUndefinedFunction(void);

ZK_DEVICE_API int zkProbeEntry(void) { return zkProbeUndefinedFunction(); }
