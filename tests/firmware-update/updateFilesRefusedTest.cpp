// Update files from paths that are no regular readable file: the container,
// its info text and the XML document-type probe refuse each at once, with
// their error, instead of blocking on a FIFO or taking a failed read for an
// end of file.
#include <gtest/gtest.h>

#include <string>

#include "KELM_XmlParser_Base.h"
#include "ZkFwUpdateFileHandler.h"
#include "ZkFwUpdateInfo.h"
#include "tempFolder.h"
#include "unreadableFiles.h"

namespace {

TEST(UpdateFilesRefused, NoRegularReadableFileIsLoaded) {
    testsupport::TempFolder folder("kelm-fwrefused");
    for (const testsupport::UnreadablePath& path : testsupport::unreadablePaths(folder)) {
        SCOPED_TRACE(path.name);
        ZkFwUpdateInfo info;
        bool loaded = true;
        EXPECT_TRUE(testsupport::callReturns(path, [&] { loaded = info.fromFile(path.path); }));
        EXPECT_FALSE(loaded) << "info text";

        ZkFwUpdateFileHandler container;
        loaded = true;
        EXPECT_TRUE(testsupport::callReturns(path, [&] { loaded = container.loadInfo(path.path); }));
        EXPECT_FALSE(loaded) << "container";
        EXPECT_NE(container.m_lastError, 0);

        int probe = 0;
        EXPECT_TRUE(testsupport::callReturns(path, [&] {
            probe = KELM_XmlParser_Base::IsXmlDocType(path.path.c_str(), "ARVO", "Reader Firmware Update File", 0x0103);
        }));
        // Open errors for what is no regular file, a read error for the rest:
        // never the match that an empty file gives.
        EXPECT_EQ(probe, path.fifo || path.path == folder.path() ? -514 : -515) << "document-type probe";
    }
}

}  // namespace
