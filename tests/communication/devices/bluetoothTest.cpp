// Tests of the bluetooth transport over its stand-in device library.
#include <gtest/gtest.h>

#include "deviceRig.h"
