// Exported function interface of libquirn.
#include "quirnExport.h"
