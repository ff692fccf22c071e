/*
 * Puts logging and null handling around the platform's calls for attributes, deletion and
 * directory creation, with the XString and char pointer forms sharing one helper each. ensureFile
 * cuts off the last component and hands the rest to ensureDir, which tries the whole path through
 * ensureOneDir and, if that fails, makes one prefix after another from the top down. Those two
 * turn '/' into '\' before they split a path; the other functions pass it on as given. No state is
 * kept between calls.
 */
#include "fs/DirectoryOps.h"

#include <string>

#include "charset/XString.h"
#include "log/LogBase.h"
#include "log/LogContextExitor.h"
#include "platform/FileSystem.h"

namespace quorvan {

namespace {

std::string trimmed(const char* s) {
    std::string p = s ? s : "";
    const size_t first = p.find_first_not_of(" \t\r\n");
    const size_t last = p.find_last_not_of(" \t\r\n");
    // A text of blanks only has no first position, and substr would throw on npos, so it becomes
    // an empty string here.
    return first == std::string::npos ? std::string() : p.substr(first, last - first + 1);
}

std::string backslashed(std::string p) {
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

// Both results are set before the first return. An empty path therefore gives false with error
// still 0, which tells it from a refusal by the OS.
bool attributesOf(const std::string& path, uint32_t& attributes, uint32_t& error, LogBase* log) {
    attributes = 0xFFFFFFFFu;
    error = 0;
    if (path.empty()) {
        if (log) log->logError("GetAttributes: filename is empty");
        return false;
    }
    return qvos::getAttributes(path, attributes, error);
}

bool existsPath(const std::string& path, LogBase* log) {
    if (path.empty()) return false;
    uint32_t attributes, error;
    if (attributesOf(path, attributes, error, nullptr)) return true;
    // Any other error, such as a refused permission, says nothing about absence and so counts as
    // existing.
    if (error == 2 || error == 3 || error == 21) {
        if (log) log->logWindowsError(error);
        return false;
    }
    return true;
}

bool createDir(const std::string& path, LogBase* log) {
    uint32_t error = 0;
    if (qvos::makeDirectory(path, error)) return true;
    if (log) {
        LogContextExitor ctx(*log, "createDirWin32");
        log->logWindowsError(error);
        log->logDataHex("WindowsErrorCode", error);
    }
    return false;
}

bool deletePath(const std::string& path) {
    uint32_t error = 0;
    // Only error 2 is forgiven. A missing directory on the way (3) still gives false, although
    // existsPath treats the two alike.
    return qvos::removeFile(path, error) || error == 2;
}

}  // namespace

bool GetAttributes(XString& path, uint32_t& attributes, uint32_t& error, LogBase* log) {
    return attributesOf(path.getUtf8(), attributes, error, log);
}

bool setFileAttributes(XString& path, uint32_t attributes) {
    // The Windows name rules are not applied on Linux: the path names the file it names.
    uint32_t error = 0;
    return qvos::setAttributes(path.getUtf8(), attributes, error);
}

bool fileExists(XString& path, LogBase* log) {
    return existsPath(path.getUtf8(), log);
}

bool fileExists(const char* utf8Path, LogBase* log) {
    return existsPath(utf8Path ? utf8Path : "", log);
}

bool deleteOneFile(XString& path) {
    return deletePath(path.getUtf8());
}

bool deleteOneFile(const char* utf8Path) {
    return deletePath(utf8Path ? utf8Path : "");
}

bool createOneDirectory(XString& path, LogBase* log) {
    return createDir(path.getUtf8(), log);
}

bool ensureOneDir(const char* utf8Path, bool& created, LogBase& log) {
    created = false;
    const std::string path = utf8Path ? utf8Path : "";
    // An empty path and "." stand for the current directory, so there is nothing to make.
    if (path.empty() || path == ".") return true;
    uint32_t attributes, error;
    if (attributesOf(path, attributes, error, nullptr)) {
        // Something is there: only a directory will do (a file in its place is no directory).
        if (attributes & qvos::kAttrDirectory) return true;
        log.logError("A file that is not a directory is in the way.");
        log.logData("path", path.c_str());
        return false;
    }
    if (!createDir(path, &log)) return false;
    created = true;
    return true;
}

bool ensureDir(const char* utf8Path, LogBase& log) {
    LogContextExitor ctx(log, "ensureDir");
    std::string path = backslashed(trimmed(utf8Path));
    if (path.empty()) return true;
    bool created = false;
    // One attempt is enough when the parent exists; the splitting below is for missing parents.
    if (ensureOneDir(path.c_str(), created, log)) return true;

    size_t p = 0;
    bool unc = false;
    // p moves past the part of the path that cannot be created: the "\\?\" prefix, a server and
    // share, or a drive.
    if (path.rfind("\\\\?\\", 0) == 0) {
        p = 4;
        if (path.compare(p, 4, "UNC\\") == 0) {
            p += 4;
            unc = true;
        }
    } else if (path.rfind("\\\\", 0) == 0) {
        unc = true;
        p = 2;
    }
    if (unc) {
        const size_t server = path.find('\\', p);
        if (server != std::string::npos) {
            const size_t share = path.find('\\', server + 1);
            // With nothing after the share there are no parents to make, so the path gets a single
            // attempt.
            if (share == std::string::npos || share + 1 >= path.size())
                return ensureOneDir(path.c_str(), created, log);
            // In \\srv\share\a\b this puts p at 12, the 'a', so the first prefix tried is
            // \\srv\share\a and never the server or share alone.
            p = share + 1;
        }
    }
    // For C:\a\b, p becomes 2 and then 3 past the separator, so the first prefix is C:\a. Skipping
    // leading separators also keeps an empty prefix out of the loop.
    if (p + 1 < path.size() && path[p + 1] == ':') p += 2;
    while (p < path.size() && path[p] == '\\') ++p;
    size_t sep = path.find('\\', p);
    // A single component has no parent that could be missing, and it has already failed above.
    if (sep == std::string::npos) {
        log.logError("Cannot ensure directory existence (1)");
        log.logData("path", path.c_str());
        return false;
    }
    for (; sep != std::string::npos; sep = path.find('\\', sep + 1)) {
        const std::string prefix = path.substr(0, sep);
        if (!ensureOneDir(prefix.c_str(), created, log)) {
            log.logError("Cannot ensure directory existence (2)");
            log.logData("path", prefix.c_str());
            return false;
        }
    }
    // The loop stops at the last separator, so the final component is still to be made.
    if (!ensureOneDir(path.c_str(), created, log)) {
        log.logError("Cannot ensure directory existence (3)");
        log.logData("path", path.c_str());
        return false;
    }
    return true;
}

bool ensureFile(const char* utf8Path, LogBase& log) {
    LogContextExitor ctx(log, "ensureFile");
    // Must come before the conversion below, which builds a std::string from the pointer and may
    // not be given null.
    if (!utf8Path) {
        log.logError("No filePath");
        return false;
    }
    const std::string path = trimmed(backslashed(utf8Path).c_str());
    const size_t last = path.find_last_of('\\');
    // A name alone, or one directly under the root such as \a.txt, has no directory to make.
    if (last == std::string::npos || last == 0) return true;
    const std::string dir = path.substr(0, last);
    return dir.empty() || ensureDir(dir.c_str(), log);
}

}  // namespace quorvan
