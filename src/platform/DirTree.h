// Directory-relative file calls for writing a tree under a directory the caller holds open: each
// name is one component, looked up in the directory given, so a path is walked one component at
// a time and a symbolic link met on the way is seen, never silently followed. Errors are the
// Win32-numbered codes of OsError.h; a link (or a file) where a directory was wanted is 1921.
// Thread-safe; no state.
#pragma once

#include <cstdint>
#include <string>

namespace quorvan {

namespace qvos {

constexpr uint32_t kLinkInTheWay = 1921;

// The directory at path (a link there is followed: the caller named it). -1 with the error.
int openDirectory(const std::string& path, uint32_t& error);
// The child directory name of dirFd, made first when missing and create is set (created tells).
// With follow false a link in its place is refused (kLinkInTheWay), as is any non-directory.
int openChildDirectory(int dirFd, const std::string& name, bool create, bool follow, bool& created,
                       uint32_t& error);
// The directory at the relative path below dirFd in one call, where the kernel resolves a whole
// path inside a directory (openat2, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS: no component may be a
// link, and none may lead out); -1 when any component is missing, a link or no directory, or
// where the kernel cannot (the caller then goes component by component, which says why).
int openDirectoryBeneath(int dirFd, const std::string& relPath);
// The same, made when missing, and made in place of what else is there (a file, a link, which
// is removed, never followed), as an archive's directory replaces an earlier entry.
int replaceWithDirectory(int dirFd, const std::string& name, bool follow, uint32_t& error);
// A new empty regular file name in dirFd, for writing, with the permission bits mode (0777 at
// most) less the umask, or exactly mode when exact is set: whatever non-directory was there (a
// file, a link, a FIFO) is removed first, never written through; a directory there is a
// failure.
int createFileIn(int dirFd, const std::string& name, uint32_t mode, bool exact, uint32_t& error);
// name of dstDir becomes a hard link to name of srcDir (neither followed if a link); what was at
// the destination goes first, unless it already is the source's file (a link to itself, as an
// archive holding one file twice has it): then nothing changes. Where the file system refuses
// links, the bytes are copied.
bool linkFileIn(int srcDir, const std::string& srcName, int dstDir, const std::string& dstName,
                uint32_t& error);
// Access and modification times of name in dirFd, seconds since the epoch; a link is not followed.
bool setTimesIn(int dirFd, const std::string& name, int64_t accessed, int64_t modified,
                uint32_t& error);

// The permission bits of name in dirFd (a link there is refused, never followed).
bool setModeIn(int dirFd, const std::string& name, uint32_t mode, uint32_t& error);

// The owner and group a file made in dirFd starts with: this process's, but the directory's
// group where the directory passes its group on (set-group-ID).
bool newFileOwnerIn(int dirFd, uint64_t& uid, uint64_t& gid);

// The owner and group of name in dirFd; a link there is changed itself, never what it points to.
bool setOwnerIn(int dirFd, const std::string& name, uint64_t uid, uint64_t gid, uint32_t& error);

// Which file name in dirFd is, a link not followed; false when nothing is there.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool emptyRegular = false;  // a regular file of no bytes
};
bool fileIdentityIn(int dirFd, const std::string& name, FileIdentity& out);
// name in dirFd (whatever non-directory is there, removed first) becomes a symbolic link holding
// text, its own times set to modified.
bool makeSymlinkIn(int dirFd, const std::string& name, const std::string& text, int64_t modified,
                   uint32_t& error);

// The process's file-creation mask, read without changing it where the system tells it.
uint32_t fileCreationMask();
// Whether the process may give files any owner and mode (root).
bool isSuperUser();

}  // namespace qvos

}  // namespace quorvan
