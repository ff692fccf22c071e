// Where an archive's entries are written: a directory held open, under which every entry path is
// walked one component at a time. A symbolic link met on the way (planted before the extraction,
// or by anyone during it) stops the entry with an error instead of being followed out of the
// root; the final component is replaced, never written through. An empty root is the current
// directory, under the same rules. Only an absolute entry (which the caller allowed) goes where
// it points, links on its way followed, as tar -P has it.
//
// Entry paths given here are already clean: components separated by '/', none empty, "." or
// "..", and absolute (a leading '/') only with an empty root. One extraction on one thread.
#pragma once

#include <cstdint>
#include <string>

namespace quorvan {

class LogBase;

class ExtractTree {
  public:
    ExtractTree() = default;
    ~ExtractTree();
    ExtractTree(const ExtractTree&) = delete;
    ExtractTree& operator=(const ExtractTree&) = delete;

    // The root must exist (the caller makes it). Empty: no root.
    bool openRoot(const char* utf8Root, LogBase& log);
    // The directory and its missing parents; a file or link at its own place is replaced.
    bool makeDirectory(const std::string& entry, LogBase& log);
    // A new empty file for writing, with the permission bits mode (less the umask unless exact),
    // its missing parent directories made; the descriptor is the caller's (-1 on failure,
    // logged; dirFailed tells whether the directories were the cause).
    int createFile(const std::string& entry, uint32_t mode, bool exact, bool& dirFailed,
                   LogBase& log);
    // entry becomes a hard link to target (an earlier entry), or a copy where links cannot be.
    bool linkFile(const std::string& target, const std::string& entry, LogBase& log);
    // Access and modification time of an entry made earlier.
    bool setTimes(const std::string& entry, int64_t modified, LogBase& log);
    // Permission bits of an entry made earlier (never through a link).
    bool setMode(const std::string& entry, uint32_t mode, LogBase& log);
    // The owner and group a file made at entry starts with; false when unknown.
    bool newFileOwner(const std::string& entry, uint64_t& uid, uint64_t& gid);
    // Owner and group of an entry made earlier; a symbolic link's own, never its target's.
    bool setOwner(const std::string& entry, uint64_t uid, uint64_t gid, LogBase& log);
    // A symbolic link is first an empty file at its place (so nothing later is written through
    // it), made a link at the end if that file is still there. The placeholder's identity goes
    // to device and inode.
    bool makePlaceholder(const std::string& entry, uint64_t& device, uint64_t& inode, LogBase& log);
    // The placeholder becomes the link. When another entry took the place since, nothing
    // changes and that is no failure; false only when the link could not be made (logged).
    // made (when given) tells whether the link was made.
    bool replacePlaceholder(const std::string& entry, uint64_t device, uint64_t inode,
                            const std::string& text, int64_t modified, LogBase& log,
                            bool* made = nullptr);

  private:
    // The directory holding the entry's last component (kept open for the next entry in the
    // same directory), made with its parents when create is set; leaf is the last component.
    int parentDir(const std::string& entry, bool create, std::string& leaf, LogBase& log);
    // A descriptor of the directory dirs (components joined by '/'), owned by the caller.
    int walk(const std::string& dirs, bool create, LogBase& log);
    void logFailure(uint32_t error, const std::string& entry, LogBase& log);

    int m_root = -1;
    int m_slash = -1;  // "/", for absolute entries without a root
    std::string m_cachedDirs;
    int m_cachedFd = -1;
    // What newFileOwner says for the cached directory, once asked (-1: not yet, 0: unknown).
    int m_newOwnerKnown = -1;
    uint64_t m_newUid = 0, m_newGid = 0;
};

}  // namespace quorvan
