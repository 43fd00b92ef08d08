// Tests of the serial transport over its stand-in device library.
#include <gtest/gtest.h>

#include "deviceRig.h"
