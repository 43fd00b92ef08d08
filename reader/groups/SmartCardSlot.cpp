#include "SmartCardSlot.h"
