/* Advertisement scan of the Bluetooth stand-in, behind ZKBLE_StartScan,
   ZKBLE_StopScan and ZKBLE_RegisterScanCallback (arguments and results as
   those entry points in zkble.h). */
#ifndef ZKBLE_SCAN_H
#define ZKBLE_SCAN_H

#include <stddef.h>

#include "zkble.h"

#ifdef __cplusplus
extern "C" {
#endif

int zkbleScanStart(void);
int zkbleScanStop(void);
int zkbleScanRegister(void* context, ZKBLE_ScanCallback handler);
/* 0 with state and record filled from a well-formed advertisement datagram. */
int zkbleScanParse(const char* data, size_t length, int* state, ZKBLE_AdvertisementRecord* record);

#ifdef __cplusplus
}
#endif

#endif
