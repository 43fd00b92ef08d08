#include "SmartCardProtocolFrames.h"
