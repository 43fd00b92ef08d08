// The wire tests that read the library's log lines: the configuration and
// the line callback are set before the first logger exists.
#include <gtest/gtest.h>

#include "quirn.h"
#include "wireLog.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QUIRN_SetLoggingParameter(wirelog::kConfiguration);
    QUIRN_SetLoggingCallback(nullptr, &wirelog::LogCapture::callback);
    return RUN_ALL_TESTS();
}
