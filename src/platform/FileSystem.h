// The file-system calls of the path layer, on POSIX. Paths come with '\'
// separates components (a '/' is accepted too) and every '\' becomes '/' here, at the OS
// boundary. Failures give the Win32-numbered code (2 file not found, 3 path not
// found, 5 access denied, ...). Thread-safe; no state.
#pragma once

#include <cstdint>
#include <string>

namespace quorvan {

namespace qvos {

// The Windows attribute bits, as Linux gives them.
constexpr uint32_t kAttrReadOnly = 0x1;    // no write bit for the owner
constexpr uint32_t kAttrDirectory = 0x10;  // a directory
constexpr uint32_t kAttrNormal = 0x80;     // anything else

// The path as the OS takes it: '\' replaced by '/'.
std::string osPath(const std::string& path);
// errno of a call on the OS path as the Win32-numbered code; a missing entry is "path not found"
// (3) when its directory is missing, "file not found" (2) otherwise.
uint32_t codeForPath(int err, const std::string& osPath);

// The process's current directory, in the OS's form; false (and the code) when it cannot be read.
bool currentDirectory(std::string& out, uint32_t& error);

// The attributes of what the path names (links followed). A missing entry gives 2 when its
// directory exists and 3 when a directory on the way is missing.
bool getAttributes(const std::string& path, uint32_t& attributes, uint32_t& error);
// What stat tells of a path (links followed), without opening it (a FIFO would block).
struct PathStatus {
    enum Kind { Regular, Directory, Fifo, Device, Other } kind = Other;
    int64_t size = 0;
    uint32_t attributes = 0;  // as getAttributes gives them
    int64_t created = 0;      // birth time where the file system keeps it, else status change
    int64_t accessed = 0;
    int64_t modified = 0;
};
bool statPath(const std::string& path, PathStatus& out, uint32_t& error);

// Sets or clears the read-only attribute (the owner's write bit); other bits are ignored.
bool setAttributes(const std::string& path, uint32_t attributes, uint32_t& error);
// Removes a file (not a directory).
bool removeFile(const std::string& path, uint32_t& error);
// Creates one directory (mode 0777 less the umask).
bool makeDirectory(const std::string& path, uint32_t& error);

}  // namespace qvos

}  // namespace quorvan
