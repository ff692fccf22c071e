// Where an archive's entries are written: a directory held open, under which every entry path is
// walked one component at a time. With a root, a symbolic link met on the way (planted before
// the extraction, or by anyone during it) stops the entry with an error instead of being
// followed out of the root; the final component is replaced, never written through. With an
// empty root, entry paths go where they point (relative to the current directory, or absolute),
// links on the way followed, as the user asked for.
//
// Entry paths given here are already clean: components separated by '/', none empty, "." or
// "..", and absolute (a leading '/') only with an empty root. One extraction on one thread.
#pragma once

#include <cstdint>
#include <string>

class LogBase;

class ExtractTree {
  public:
    ExtractTree() = default;
    ~ExtractTree();
    ExtractTree(const ExtractTree&) = delete;
    ExtractTree& operator=(const ExtractTree&) = delete;

    // The root must exist (the caller makes it). Empty: no root.
    bool openRoot(const char* utf8Root, LogBase& log);
    // The directory and its missing parents.
    bool makeDirectory(const std::string& entry, LogBase& log);
    // A new empty file for writing, its missing parent directories made; the descriptor is the
    // caller's (-1 on failure, logged; dirFailed tells whether the directories were the cause).
    int createFile(const std::string& entry, bool& dirFailed, LogBase& log);
    // entry becomes a hard link to target (an earlier entry), or a copy where links cannot be.
    bool linkFile(const std::string& target, const std::string& entry, LogBase& log);
    // Access and modification time of an entry made earlier.
    bool setTimes(const std::string& entry, int64_t modified, LogBase& log);

  private:
    // The directory holding the entry's last component (kept open for the next entry in the
    // same directory), made with its parents when create is set; leaf is the last component.
    int parentDir(const std::string& entry, bool create, std::string& leaf, LogBase& log);
    // A descriptor of the directory dirs (components joined by '/'), owned by the caller.
    int walk(const std::string& dirs, bool create, LogBase& log);
    void logFailure(uint32_t error, const std::string& entry, LogBase& log);

    int m_root = -1;
    int m_slash = -1;  // "/", for absolute entries without a root
    bool m_follow = false;
    std::string m_cachedDirs;
    int m_cachedFd = -1;
};
