#include "KelmRdrDiag.h"
