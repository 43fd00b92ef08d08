// Reader module: the object an application creates per reader.
#include "kelmExport.h"
