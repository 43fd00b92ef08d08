// Firmware update module.
#include "kelmServiceExport.h"
