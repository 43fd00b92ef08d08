// A parameter file holds one whole save, whatever happens beside it: saves
// of one file at once from several threads or processes never mix, and a
// save that fails part way (a full disk, a file size limit) leaves the old
// text whole, whether the file is replaced or written in place.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fileSizeLimit.h"
#include "tempFolder.h"
#include "zkParameter.h"

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Texts of different lengths, so that a mix of two shows as a length or a
// character of the other.
std::vector<std::string> saveTexts(size_t count) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < count; ++i) texts.push_back(std::string(2000 + 1500 * i, static_cast<char>('a' + i)) + "\n");
    return texts;
}

// Threads that save round after round, each into its own name of the file,
// all released at once; joined on every way out.
class ThreadSavers {
public:
    ThreadSavers(const std::vector<std::string>& names, const std::vector<std::string>& texts)
        : m_names(names), m_texts(texts) {}
    // One round; false when a save failed.
    bool round() {
        std::promise<void> go;
        const std::shared_future<void> released = go.get_future().share();
        std::vector<std::future<bool>> results;
        std::vector<std::thread> threads;
        for (size_t i = 0; i < m_names.size(); ++i) {
            std::packaged_task<bool()> task([this, i, released] {
                released.wait();
                return ZkParameter::writeToFile(m_names[i], m_texts[i]);
            });
            results.push_back(task.get_future());
            threads.emplace_back(std::move(task));
        }
        go.set_value();
        for (std::thread& t : threads) t.join();
        bool ok = true;
        for (std::future<bool>& r : results) ok = r.get() && ok;
        return ok;
    }

private:
    const std::vector<std::string> m_names;
    const std::vector<std::string> m_texts;
};

// Child processes that save once for every byte their pipe brings and
// answer with the result; ended and waited for on every way out.
class ProcessSavers {
public:
    ProcessSavers(const std::vector<std::string>& names, const std::vector<std::string>& texts) {
        for (size_t i = 0; i < names.size(); ++i) {
            int go[2], done[2];
            if (::pipe(go) != 0) return;
            if (::pipe(done) != 0) {
                ::close(go[0]);
                ::close(go[1]);
                return;
            }
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(go[1]);
                ::close(done[0]);
                for (const Child& c : m_children) {
                    ::close(c.go);
                    ::close(c.done);
                }
                char byte;
                while (::read(go[0], &byte, 1) == 1) {
                    const char result = ZkParameter::writeToFile(names[i], texts[i]) ? '1' : '0';
                    if (::write(done[1], &result, 1) != 1) break;
                }
                ::_exit(0);
            }
            ::close(go[0]);
            ::close(done[1]);
            if (pid < 0) {
                ::close(go[1]);
                ::close(done[0]);
                return;
            }
            m_children.push_back({pid, go[1], done[0]});
        }
    }
    ~ProcessSavers() {
        for (const Child& c : m_children) {
            ::close(c.go);  // the child's read ends
            ::close(c.done);
            int status = 0;
            ::waitpid(c.pid, &status, 0);
        }
    }
    size_t count() const { return m_children.size(); }
    bool round() {
        bool ok = true;
        for (const Child& c : m_children) ok = ::write(c.go, "x", 1) == 1 && ok;
        for (const Child& c : m_children) {
            char result = '0';
            ok = ::read(c.done, &result, 1) == 1 && result == '1' && ok;
        }
        return ok;
    }

private:
    struct Child {
        pid_t pid;
        int go, done;
    };
    std::vector<Child> m_children;
};

TEST(ParameterFileSave, SavesAtOnceNeverMix) {
    const struct Case {
        const char* label;
        bool processes;
        // Names of the file, a saver for each: "file" and "other" are hard
        // links of one file, "link" a symbolic link to "other".
        std::vector<std::string> names;
    } cases[] = {
        {"threads, one name of a hard-linked file", false, {"file", "file", "file", "file"}},
        {"threads, every name of the file", false, {"file", "other", "link", "other"}},
        {"processes, every name of the file", true, {"file", "link", "other", "file"}},
    };
    constexpr int kRounds = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::TempFolder dir("kelm-parsave");
        writeText(dir.file("file"), "old\n");
        ASSERT_EQ(0, ::link(dir.file("file").c_str(), dir.file("other").c_str()));
        ASSERT_EQ(0, ::symlink("other", dir.file("link").c_str()));
        struct stat before {};
        ASSERT_EQ(0, ::stat(dir.file("file").c_str(), &before));
        std::vector<std::string> paths;
        for (const std::string& name : c.names) paths.push_back(dir.file(name));
        const std::vector<std::string> texts = saveTexts(paths.size());
        const std::set<std::string> whole(texts.begin(), texts.end());

        ThreadSavers threads(paths, texts);
        ProcessSavers processes(c.processes ? paths : std::vector<std::string>(), texts);
        ASSERT_EQ(c.processes ? paths.size() : 0u, processes.count());
        for (int round = 0; round < kRounds; ++round) {
            const bool saved = c.processes ? processes.round() : threads.round();
            const std::string text = fileText(dir.file("file"));
            if (!saved || whole.count(text) != 1) {
                ADD_FAILURE() << "round " << round << ": " << (saved ? "" : "a save failed, ") << "the file holds "
                              << text.size() << " bytes";
                break;
            }
        }
        struct stat after {};
        ASSERT_EQ(0, ::stat(dir.file("file").c_str(), &after));
        EXPECT_EQ(before.st_ino, after.st_ino) << "written in place";
        EXPECT_EQ(2u, after.st_nlink);
        EXPECT_EQ(fileText(dir.file("file")), fileText(dir.file("other")));
        EXPECT_EQ((std::set<std::string>{"file", "other", "link"}), testsupport::folderEntries(dir.path()));
    }
}

// A save that the file size limit stops part way: false, the old text
// whole, no file left behind, both when the file is replaced and when it
// is written in place.
TEST(ParameterFileSave, AFailedWriteKeepsTheOldFile) {
    const struct Case {
        const char* label;
        std::function<void(const testsupport::TempFolder&)> prepare;  // "file" holds kOld, or nothing
        const char* save;  // the name saved
        bool existed;
    } cases[] = {
        {"plain file", [](const testsupport::TempFolder&) {}, "file", true},
        {"through a link", [](const testsupport::TempFolder& d) { ::symlink("file", d.file("save").c_str()); },
         "save", true},
        {"hard-linked file, written in place",
         [](const testsupport::TempFolder& d) { ::link(d.file("file").c_str(), d.file("save").c_str()); }, "save",
         true},
        {"new file", [](const testsupport::TempFolder& d) { ::unlink(d.file("file").c_str()); }, "file", false},
        {"link to a file still to be made",
         [](const testsupport::TempFolder& d) {
             ::unlink(d.file("file").c_str());
             ::symlink("file", d.file("save").c_str());
         },
         "save", false},
    };
    const std::string old(1000, 'o');
    const std::string big(20000, 'n');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::TempFolder dir("kelm-parsave");
        writeText(dir.file("file"), old);
        c.prepare(dir);
        const std::set<std::string> entries = testsupport::folderEntries(dir.path());
        const std::string failed = testsupport::withFileSizeLimit(8192, [&]() -> std::string {
            if (ZkParameter::writeToFile(dir.file(c.save), big)) return "a save past the limit succeeded";
            // Below the limit the same save goes through.
            if (!ZkParameter::writeToFile(dir.file("small"), "a=1\n")) return "a small save failed";
            return "";
        });
        EXPECT_EQ("", failed);
        ::unlink(dir.file("small").c_str());
        EXPECT_EQ(entries, testsupport::folderEntries(dir.path())) << "no temporary file is left behind";
        if (c.existed) {
            EXPECT_EQ(old, fileText(dir.file("file")));
        }
    }
}

}  // namespace
