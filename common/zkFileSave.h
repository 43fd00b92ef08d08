// Saves a whole text into a settings file, so that the file holds either
// its old text or the whole new one: never a part of a text, nor a mix of
// two saves made at once.
#ifndef ZK_FILE_SAVE_H
#define ZK_FILE_SAVE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// The file written is the one the path leads to, symbolic links followed
// (a link may lead to a file still to be made). A new text goes to a
// temporary file beside it, which takes the old file's owner, group and
// mode and is then renamed into its place. A file with further hard links,
// or one whose owner or group this process cannot give a new file, is
// written in place instead, under an exclusive lock on the file, so that
// all its names and its owner stay; the old text is put back should that
// write fail. The process umask is never touched.
//
// A save is prepared with open() and made with commit(): a caller that
// must know early whether the file can be written at all (before it builds
// its text) opens first. One object serves one save at a time.
class ZkFileSave {
public:
    // createMode: the permission bits a file that the save newly makes has
    // from its creation on (the process umask applies). mode: when not
    // negative, the bits the file has afterwards, new or old, exactly.
    explicit ZkFileSave(mode_t createMode = 0666, int mode = -1);
    ~ZkFileSave();
    ZkFileSave(const ZkFileSave&) = delete;
    ZkFileSave& operator=(const ZkFileSave&) = delete;

    // Prepares a save into the file that path leads to; a save still
    // prepared is dropped first. False, with nothing made, when the links
    // loop or break off otherwise than at their last name, when they lead
    // to something other than a regular file (a folder, a FIFO, a device),
    // or when no file can be made beside the target.
    bool open(const std::string& path);
    // The file the links end at, and whether it existed; valid after a
    // successful open.
    const std::string& target() const { return m_target; }
    bool replacesFile() const { return m_exists; }

    // Writes text into the prepared file. True when the file holds the
    // whole text, synced to the disk; false, with the old text whole, when
    // any write, sync or close fails (a full disk, a file size limit, an
    // I/O error) or nothing was prepared. The save is over either way.
    bool commit(const std::string& text);
    // Drops a prepared save: its temporary file is removed.
    void abandon();

    // open() and commit() in one call.
    static bool write(const std::string& path, const std::string& text, mode_t createMode = 0666, int mode = -1);

private:
    bool commitByRename(const std::string& text);
    bool commitInPlace(const std::string& text);

    const mode_t m_createMode;
    const int m_mode;
    bool m_prepared = false;
    bool m_exists = false;
    bool m_inPlace = false;
    std::string m_target;
    struct stat m_status {};  // of the target when it existed
    std::string m_temp;       // the temporary file of a rename, while it exists
    int m_tempFd = -1;
};

#endif
