/*
 * Creates and changes archive entries relative to open directory descriptors instead of through
 * full path strings. After openRoot, most methods split their entry with parentDir, which gets the
 * directory from walk, and then act on the last component inside it. The last such directory stays
 * cached, so a run of entries in one directory is walked once. A symbolic link takes two calls:
 * makePlaceholder early, then replacePlaceholder with the identity the first one returned.
 */
#include "fs/ExtractTree.h"

#include <string>

#include "log/LogBase.h"
#include "log/LogNull.h"
#include "platform/DirTree.h"
#include "platform/OsFile.h"

namespace quorvan {

// The three descriptors are distinct, because walk opens a new one even for the root itself, so
// none is closed twice.
ExtractTree::~ExtractTree() {
    qvos::closeFile(m_cachedFd);
    qvos::closeFile(m_slash);
    qvos::closeFile(m_root);
}

bool ExtractTree::openRoot(const char* utf8Root, LogBase& log) {
    const std::string root = utf8Root ? utf8Root : "";
    uint32_t error = 0;
    m_root = qvos::openDirectory(root.empty() ? "." : root, error);
    if (m_root < 0) {
        log.logError("Failed to open the extraction directory.");
        // The path is logged ahead of the OS error because describeFailure searches backward from
        // that error for the file it concerns.
        log.logData("path", root.c_str());
        log.logWindowsError(error);
        return false;
    }
    return true;
}

void ExtractTree::logFailure(uint32_t error, const std::string& entry, LogBase& log) {
    if (error == qvos::kLinkInTheWay) {
        // FailureReason.cpp looks for "nothing is written through it" to give the code
        // UnsafeEntry, so those words must stay in step.
        log.logError(
            "A symbolic link or a file is in the way of the entry's directory; nothing "
            "is written through it.");
    } else {
        log.logWindowsError(error);
    }
    // Logged after the message, where valueAfter expects to find the entry's name.
    log.logData("entryPath", entry.c_str());
}

int ExtractTree::walk(const std::string& dirs, bool create, LogBase& log) {
    int start = m_root;
    size_t at = 0;
    const bool absolute = !dirs.empty() && dirs[0] == '/';
    if (absolute) {
        // Opened at the first absolute path and kept for later ones.
        if (m_slash < 0) {
            uint32_t error = 0;
            m_slash = qvos::openDirectory("/", error);
            if (m_slash < 0) {
                logFailure(error, dirs, log);
                return -1;
            }
        }
        start = m_slash;
        at = 1;
    }
    // Where the kernel can, the whole path in one call when every directory of it is there;
    // else (one missing, a link, a file in the way) component by component, which makes what is
    // missing and names what is in the way.
    if (!absolute && !dirs.empty()) {
        // A failure here is not logged, since the loop below tries again and reports the component
        // at fault.
        const int fd = qvos::openDirectoryBeneath(m_root, dirs);
        if (fd >= 0) return fd;
    }
    // The start is borrowed; every directory opened on the way is ours until the next one.
    int cur = -1;
    // For "a/b" the rounds take "a" (0 to 1) and "b" (2 to 3), then at is 4 and the loop ends. An
    // empty stretch between separators opens nothing.
    while (at <= dirs.size()) {
        size_t end = dirs.find('/', at);
        if (end == std::string::npos) end = dirs.size();
        if (end > at) {
            bool created = false;
            uint32_t error = 0;
            const int next = qvos::openChildDirectory(
                cur < 0 ? start : cur, dirs.substr(at, end - at), create, absolute, created, error);
            // The previous directory was needed for the open just above. Closing it before the
            // failure test means neither outcome leaks it.
            qvos::closeFile(cur);
            if (next < 0) {
                logFailure(error, dirs.substr(0, end), log);
                return -1;
            }
            cur = next;
        }
        at = end + 1;
    }
    if (cur >= 0) return cur;
    // No component: the start itself, as a descriptor of the caller's own.
    bool created = false;
    uint32_t error = 0;
    // Returning m_root or m_slash itself would let parentDir or linkFile close a descriptor this
    // object still needs.
    cur = qvos::openChildDirectory(start, ".", false, true, created, error);
    if (cur < 0) logFailure(error, dirs, log);
    return cur;
}

// "a/b/c" splits into "a/b" and "c", "c" into an empty directory and "c", and "/c" into "/" and
// "c". The descriptor returned belongs to the cache: callers must not close it, and it lasts only
// until a call for another directory.
int ExtractTree::parentDir(const std::string& entry, bool create, std::string& leaf, LogBase& log) {
    const size_t slash = entry.rfind('/');
    std::string dirs = slash == std::string::npos ? std::string() : entry.substr(0, slash);
    if (slash == 0) dirs.assign(1, '/');
    leaf = slash == std::string::npos ? entry : entry.substr(slash + 1);
    // The descriptor is tested as well because m_cachedDirs starts empty, which equals the
    // directory of a top-level entry.
    if (m_cachedFd >= 0 && dirs == m_cachedDirs) return m_cachedFd;
    const int fd = walk(dirs, create, log);
    // A failed walk leaves the earlier cached directory usable.
    if (fd < 0) return -1;
    qvos::closeFile(m_cachedFd);
    m_cachedFd = fd;
    m_cachedDirs = dirs;
    // The remembered owner belonged to the directory just replaced.
    m_newOwnerKnown = -1;
    return fd;
}

bool ExtractTree::newFileOwner(const std::string& entry, uint64_t& uid, uint64_t& gid) {
    std::string leaf;
    // A directory that is not there only means the owner is unknown, so nothing is logged.
    LogNull quiet;
    if (parentDir(entry, false, leaf, quiet) < 0) return false;
    // An unknown answer is stored as 0 too, so the platform is asked once for each cached
    // directory.
    if (m_newOwnerKnown < 0)
        m_newOwnerKnown = qvos::newFileOwnerIn(m_cachedFd, m_newUid, m_newGid) ? 1 : 0;
    uid = m_newUid;
    gid = m_newGid;
    return m_newOwnerKnown == 1;
}

bool ExtractTree::makeDirectory(const std::string& entry, LogBase& log) {
    std::string leaf;
    const int dir = parentDir(entry, true, leaf, log);
    if (dir < 0) return false;
    if (leaf.empty()) return true;  // "/" itself
    // What an earlier entry left at the place (a file, a link's placeholder) gives way to the
    // directory, as in tar; the directories above it never do.
    uint32_t error = 0;
    const int fd = qvos::replaceWithDirectory(dir, leaf, !entry.empty() && entry[0] == '/', error);
    if (fd < 0) {
        logFailure(error, entry, log);
        return false;
    }
    qvos::closeFile(fd);
    return true;
}

int ExtractTree::createFile(const std::string& entry, uint32_t mode, bool exact, bool& dirFailed,
                            LogBase& log) {
    std::string leaf;
    const int dir = parentDir(entry, true, leaf, log);
    dirFailed = dir < 0;
    if (dir < 0) return -1;
    uint32_t error = 0;
    const int fd = qvos::createFileIn(dir, leaf, mode, exact, error);
    if (fd < 0) logFailure(error, entry, log);
    return fd;
}

bool ExtractTree::linkFile(const std::string& target, const std::string& entry, LogBase& log) {
    const size_t slash = target.rfind('/');
    // The target's directory comes from walk and not from parentDir, whose next call for the entry
    // could close it. It is this function's own and is closed at the end, while dir stays with the
    // cache.
    const int from =
        walk(slash == std::string::npos ? std::string() : target.substr(0, slash), false, log);
    if (from < 0) return false;
    std::string leaf;
    const int dir = parentDir(entry, true, leaf, log);
    bool ok = dir >= 0;
    if (ok) {
        uint32_t error = 0;
        ok = qvos::linkFileIn(from, slash == std::string::npos ? target : target.substr(slash + 1),
                              dir, leaf, error);
        if (!ok) logFailure(error, entry, log);
    }
    qvos::closeFile(from);
    return ok;
}

bool ExtractTree::setTimes(const std::string& entry, int64_t modified, LogBase& log) {
    std::string leaf;
    const int dir = parentDir(entry, false, leaf, log);
    if (dir < 0) return false;
    uint32_t error = 0;
    // An empty leaf means the entry is "/", which is reached as "." in its own descriptor; setMode
    // and setOwner do the same.
    if (qvos::setTimesIn(dir, leaf.empty() ? "." : leaf, modified, modified, error)) return true;
    logFailure(error, entry, log);
    return false;
}

bool ExtractTree::setMode(const std::string& entry, uint32_t mode, LogBase& log) {
    std::string leaf;
    const int dir = parentDir(entry, false, leaf, log);
    if (dir < 0) return false;
    uint32_t error = 0;
    if (qvos::setModeIn(dir, leaf.empty() ? "." : leaf, mode, error)) return true;
    logFailure(error, entry, log);
    return false;
}

bool ExtractTree::setOwner(const std::string& entry, uint64_t uid, uint64_t gid, LogBase& log) {
    std::string leaf;
    const int dir = parentDir(entry, false, leaf, log);
    if (dir < 0) return false;
    uint32_t error = 0;
    if (qvos::setOwnerIn(dir, leaf.empty() ? "." : leaf, uid, gid, error)) return true;
    logFailure(error, entry, log);
    return false;
}

bool ExtractTree::makePlaceholder(const std::string& entry, uint64_t& device, uint64_t& inode,
                                  LogBase& log) {
    bool dirFailed = false;
    const int fd = createFile(entry, 0600, false, dirFailed, log);
    if (fd < 0) return false;
    qvos::closeFile(fd);
    std::string leaf;
    // The directory was cached by createFile just before, so this finds it without another walk.
    const int dir = parentDir(entry, false, leaf, log);
    qvos::FileIdentity id;
    if (dir < 0 || !qvos::fileIdentityIn(dir, leaf, id)) return false;
    device = id.device;
    inode = id.inode;
    return true;
}

bool ExtractTree::replacePlaceholder(const std::string& entry, uint64_t device, uint64_t inode,
                                     const std::string& text, int64_t modified, LogBase& log,
                                     bool* made) {
    if (made) *made = false;
    std::string leaf;
    const int dir = parentDir(entry, false, leaf, log);
    if (dir < 0) return false;
    qvos::FileIdentity id;
    // All of device, inode and emptiness must match, since an inode number can be reused after a
    // deletion. A place that is now vacant also returns true, so only made tells whether a link
    // exists.
    if (!qvos::fileIdentityIn(dir, leaf, id) || id.device != device || id.inode != inode ||
        !id.emptyRegular)
        return true;
    uint32_t error = 0;
    if (qvos::makeSymlinkIn(dir, leaf, text, modified, error)) {
        if (made) *made = true;
        return true;
    }
    logFailure(error, entry, log);
    return false;
}

}  // namespace quorvan
