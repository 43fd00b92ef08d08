#include "KelmRdrInfo.h"
