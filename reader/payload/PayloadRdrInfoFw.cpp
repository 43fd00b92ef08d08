#include "Payload.h"
