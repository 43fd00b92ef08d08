// Saving a parameter file writes the file its path leads to: through
// symbolic links, to every hard link of it, keeping its mode, owner and
// group; what cannot be written so fails and leaves everything as it was.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>

#include "tempFolder.h"
#include "zkParameter.h"

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct stat statOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) st.st_ino = 0;
    return st;
}

bool isLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Owner and group a root process gives the file, which no ordinary account
// of the machine holds.
constexpr uid_t kOwner = 54321;
constexpr gid_t kGroup = 54322;

TEST(ParameterFileSave, WritesTheFileThePathLeadsToAndKeepsItsModeOwnerAndLinks) {
    const struct Case {
        const char* label;
        // Prepares the folder; the saved path is "save" in it, the file
        // that must end up holding the text is "file".
        std::function<void(const testsupport::TempFolder&)> prepare;
        int mode;                 // given to the save
        unsigned expectedMode;    // of "file" afterwards
        bool owned;               // "file" was given kOwner and kGroup (root only)
        const char* otherName;    // a further name that must read the new text, or null
    } cases[] = {
        // "file" is a link to the saved file here, to look at it by that name.
        {"plain file keeps its narrow mode",
         [](const testsupport::TempFolder& d) {
             writeText(d.file("file"), "old");
             ::chmod(d.file("file").c_str(), 0600);
             ::rename(d.file("file").c_str(), d.file("save").c_str());
             ::symlink("save", d.file("file").c_str());
         },
         -1, 0600, false, nullptr},
        {"symbolic link, relative",
         [](const testsupport::TempFolder& d) {
             writeText(d.file("file"), "old");
             ::chmod(d.file("file").c_str(), 0640);
             ::symlink("file", d.file("save").c_str());
         },
         -1, 0640, false, nullptr},
        {"chain of links, one absolute",
         [](const testsupport::TempFolder& d) {
             writeText(d.file("file"), "old");
             ::chmod(d.file("file").c_str(), 0604);
             ::mkdir(d.file("sub").c_str(), 0700);
             ::symlink(d.file("file").c_str(), d.file("sub/inner").c_str());
             ::symlink("sub/inner", d.file("save").c_str());
         },
         -1, 0604, false, nullptr},
        {"link to a file still to be made",
         [](const testsupport::TempFolder& d) { ::symlink("file", d.file("save").c_str()); }, 0600, 0600, false,
         nullptr},
        {"hard link",
         [](const testsupport::TempFolder& d) {
             writeText(d.file("file"), "old");
             ::chmod(d.file("file").c_str(), 0620);
             ::link(d.file("file").c_str(), d.file("save").c_str());
         },
         -1, 0620, false, "save"},
        {"link to a file with a hard link",
         [](const testsupport::TempFolder& d) {
             writeText(d.file("file"), "old");
             ::link(d.file("file").c_str(), d.file("other").c_str());
             ::symlink("other", d.file("save").c_str());
         },
         0600, 0600, false, "other"},
        {"given mode over an existing file",
         [](const testsupport::TempFolder& d) {
             writeText(d.file("file"), "old");
             ::chmod(d.file("file").c_str(), 0644);
             ::symlink("file", d.file("save").c_str());
         },
         0600, 0600, false, nullptr},
        {"owner and group",
         [](const testsupport::TempFolder& d) {
             writeText(d.file("file"), "old");
             ::chmod(d.file("file").c_str(), 0640);
             (void)!::chown(d.file("file").c_str(), kOwner, kGroup);
             ::symlink("file", d.file("save").c_str());
         },
         -1, 0640, true, nullptr},
        {"owner and group of a hard-linked file",
         [](const testsupport::TempFolder& d) {
             writeText(d.file("file"), "old");
             ::chmod(d.file("file").c_str(), 0600);
             (void)!::chown(d.file("file").c_str(), kOwner, kGroup);
             ::link(d.file("file").c_str(), d.file("save").c_str());
         },
         -1, 0600, true, "save"},
    };
    const mode_t umaskBefore = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.owned && ::geteuid() != 0) {
            std::cout << "[  SKIPPED ] " << c.label << ": only root can give a file another owner\n";
            continue;
        }
        testsupport::TempFolder dir("kelm-parsave");
        c.prepare(dir);
        const bool existed = statOf(dir.file("file")).st_ino != 0;
        const ino_t inode = statOf(dir.file("file")).st_ino;
        const bool saveWasLink = isLink(dir.file("save"));

        ASSERT_TRUE(ZkParameter::writeToFile(dir.file("save"), "new text\n", c.mode));
        EXPECT_EQ("new text\n", fileText(dir.file("file")));
        EXPECT_EQ(saveWasLink, isLink(dir.file("save"))) << "a link stays a link";
        const struct stat st = statOf(dir.file("file"));
        EXPECT_EQ(c.expectedMode, st.st_mode & 07777);
        if (c.owned) {
            EXPECT_EQ(kOwner, st.st_uid);
            EXPECT_EQ(kGroup, st.st_gid);
        }
        if (c.otherName != nullptr) {
            EXPECT_EQ("new text\n", fileText(dir.file(c.otherName)));
            EXPECT_EQ(inode, st.st_ino) << "the file itself was written";
            EXPECT_EQ(2u, st.st_nlink);
        }
        if (!existed) {
            EXPECT_TRUE(S_ISREG(st.st_mode));
        }
        // Nothing but what the case made is left in the folder.
        int entries = 0;
        for (const char* name : {"file", "save", "other", "sub"})
            entries += ::access(dir.file(name).c_str(), F_OK) == 0 || isLink(dir.file(name)) ? 1 : 0;
        int all = 0;
        if (DIR* d = ::opendir(dir.path().c_str())) {
            while (const dirent* e = ::readdir(d)) all += e->d_name[0] != '.' ? 1 : 0;
            ::closedir(d);
        }
        EXPECT_EQ(entries, all) << "no temporary file is left behind";
    }
    ::umask(umaskBefore);
}

// A file this process may write but whose owner it cannot give a new file
// is written in place: a save by another account leaves the owner alone.
TEST(ParameterFileSave, FileOfAnotherOwnerIsWrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second account";
    testsupport::TempFolder dir("kelm-parsave");
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0777));
    const std::string path = dir.file("shared.cfg");
    writeText(path, "old");
    ASSERT_EQ(0, ::chmod(path.c_str(), 0666));
    const ino_t inode = statOf(path).st_ino;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
        ::_exit(ZkParameter::writeToFile(path, "new text\n") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(100, WEXITSTATUS(status)) << "no second account";
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ("new text\n", fileText(path));
    const struct stat st = statOf(path);
    EXPECT_EQ(0u, st.st_uid);
    EXPECT_EQ(0u, st.st_gid);
    EXPECT_EQ(0666u, st.st_mode & 07777);
    EXPECT_EQ(inode, st.st_ino);
}

// What the path does not lead to as a regular file is refused, without
// blocking and without changing anything.
TEST(ParameterFileSave, RefusesWhatIsNoRegularFile) {
    testsupport::TempFolder dir("kelm-parsave");
    ::mkdir(dir.file("folder").c_str(), 0700);
    ::symlink("folder", dir.file("to-folder").c_str());
    ::mkfifo(dir.file("fifo").c_str(), 0600);
    ::symlink("fifo", dir.file("to-fifo").c_str());
    ::symlink("loop-b", dir.file("loop-a").c_str());
    ::symlink("loop-a", dir.file("loop-b").c_str());
    ::symlink("no-such-folder/file", dir.file("to-nowhere").c_str());
    for (const char* name : {"folder", "to-folder", "fifo", "to-fifo", "loop-a", "to-nowhere", "missing/file"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ZkParameter::writeToFile(dir.file(name), "x"));
    }
    struct stat st {};
    ASSERT_EQ(0, ::lstat(dir.file("fifo").c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(isLink(dir.file("to-folder")));
    EXPECT_TRUE(isLink(dir.file("loop-a")));
}

}  // namespace
