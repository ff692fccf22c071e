// Attributes, existence, deletion and directory creation on top of the path rules. Paths as in
// PathRules.h ('\' or '/' between components). The attribute bits are those of platform/
// FileSystem.h (read-only 0x1, directory 0x10, normal 0x80). Stateless and thread-safe; the log
// may be null where a form takes a pointer.
#pragma once

#include <cstdint>

namespace quorvan {

class LogBase;
class XString;

// attributes starts as all bits set and error as 0; false (error set) when they cannot be read.
bool GetAttributes(XString& path, uint32_t& attributes, uint32_t& error, LogBase* log);
// Sets or clears the read-only attribute.
bool setFileAttributes(XString& path, uint32_t attributes);
// A missing file, a missing directory on the way, or a device not ready is false (the OS's
// reason logged as "WindowsError"); anything that exists, or cannot be told, is true.
bool fileExists(XString& path, LogBase* log);
bool fileExists(const char* utf8Path, LogBase* log);
// A missing file counts as deleted.
bool deleteOneFile(XString& path);
bool deleteOneFile(const char* utf8Path);
// One directory; on failure the context "createDirWin32" holds the OS's reason.
bool createOneDirectory(XString& path, LogBase* log);
// The directory exists afterwards: true when it already was one (created false) or was made
// (created true). A file that is not a directory in its place is a failure.
bool ensureOneDir(const char* utf8Path, bool& created, LogBase& log);
// The directory and every missing parent (context "ensureDir").
bool ensureDir(const char* utf8Path, LogBase& log);
// The directories above a file path (context "ensureFile").
bool ensureFile(const char* utf8Path, LogBase& log);

}  // namespace quorvan
