#include "FwUpdateThread.h"
