// Directory-relative file calls for writing a tree under a directory the caller holds open: each
// name is one component, looked up in the directory given, so a path is walked one component at
// a time and a symbolic link met on the way is seen, never silently followed. Errors are the
// Win32-numbered codes of OsError.h; a link (or a file) where a directory was wanted is 1921.
// Thread-safe; no state.
#pragma once

#include <cstdint>
#include <string>

namespace qvos {

constexpr uint32_t kLinkInTheWay = 1921;

// The directory at path (a link there is followed: the caller named it). -1 with the error.
int openDirectory(const std::string& path, uint32_t& error);
// The child directory name of dirFd, made first when missing and create is set (created tells).
// With follow false a link in its place is refused (kLinkInTheWay), as is any non-directory.
int openChildDirectory(int dirFd, const std::string& name, bool create, bool follow, bool& created,
                       uint32_t& error);
// A new empty regular file name in dirFd, for writing: whatever non-directory was there (a file,
// a link, a FIFO) is removed first, never written through; a directory there is a failure.
int createFileIn(int dirFd, const std::string& name, uint32_t& error);
// name of dstDir becomes a hard link to name of srcDir (neither followed if a link); what was at
// the destination goes first. Where the file system refuses links, the bytes are copied.
bool linkFileIn(int srcDir, const std::string& srcName, int dstDir, const std::string& dstName,
                uint32_t& error);
// Access and modification times of name in dirFd, seconds since the epoch; a link is not followed.
bool setTimesIn(int dirFd, const std::string& name, int64_t accessed, int64_t modified,
                uint32_t& error);

}  // namespace qvos
