#include "fs/OpenFile.h"

#include <memory>
#include <new>
#include <string>

#include "charset/XString.h"
#include "fs/PathRules.h"
#include "fs/QuorvanHandle.h"
#include "log/LogBase.h"
#include "log/LogContextExitor.h"
#include "platform/FileSystem.h"
#include "platform/OsError.h"
#include "platform/OsFile.h"

namespace quorvan {

namespace {

int errorClass(uint32_t code) {
    return code == 5 ? 1 : code == 3 ? 2 : 3;
}

// The lines of a failed open: those of the interface Windows would have used (narrow for a short
// path the ANSI code page holds, else wide); the OS gets UTF-8 either way.
void logOpenLines(XString& path, uint32_t error, LogBase& log) {
    const std::string p = path.getUtf8();
    std::string reason;
    qvos::messageText(error, reason);
    if (path.getNumChars() < 260 && path.canBeAnsi()) {
        log.logError("Failed to open file (2)");
        log.logData("localFilePath", p.c_str());
        // The directory as the OS gives it, like the path beside it (the path rules' '\' form is
        // for their own use).
        std::string cwd;
        uint32_t cwdError = 0;
        qvos::currentDirectory(cwd, cwdError);
        log.logData("currentWorkingDirectory", cwd.c_str());
    } else {
        log.logError("Failed to open file (3)");
        log.logData("utf8Filename", p.c_str());
    }
    log.logData("osErrorInfo", reason.c_str());
}

// The retrying primitive: up to 4 attempts while the file is locked by another exclusive
// opener, 50 ms apart. On failure the log gets the lines of the interface Windows would have
// used (narrow for a short path the ANSI code page holds, else wide); the OS gets UTF-8 either
// way.
int openRetrying(XString& path, const qvos::OpenMode& mode, uint32_t& error, LogBase* log) {
    const std::string p = path.getUtf8();
    int fd = -1;
    for (int attempt = 1;; ++attempt) {
        fd = qvos::openFile(p, mode, error);
        if (fd >= 0 || error != 32 || attempt == 4) break;
        qvos::sleepMilliseconds(50);
    }
    if (fd >= 0 || !log) return fd;
    logOpenLines(path, error, *log);
    return -1;
}

QuorvanHandle* handleFor(int fd) {
    if (fd < 0) return nullptr;
    auto* h = new (std::nothrow) QuorvanHandle();
    if (!h) {
        qvos::closeFile(fd);
        return nullptr;
    }
    h->adopt(fd);
    return h;
}

bool into(QuorvanHandle* h, QuorvanHandle& target) {
    std::unique_ptr<QuorvanHandle> owned(h);
    if (!owned) return false;
    target.takeHandle(*owned);
    return true;
}

}  // namespace

QuorvanHandle* openFileHandle(XString& path, bool read, bool write, bool exclusive,
                              int& openErrorClass, LogBase* log) {
    openErrorClass = 0;
    XString p;
    p.copyFrom(path);
    p.replaceChar('\\', '/');
    if (p.isEmpty()) {
        if (log) log->logError("openFileWin32: file path is empty.");
        return nullptr;
    }
    qvos::OpenMode mode;
    mode.read = read;
    mode.write = write;
    mode.create = write;
    mode.truncate = write && !read;
    mode.exclusive = write && (exclusive || !read);
    uint32_t error = 0;
    int fd = openRetrying(p, mode, error, log);
    if (fd < 0 && write && error == 5) {
        // A read-only file opened for writing: make it writable and try once more; if that
        // fails too, it gets its attribute back. A read open never changes the file.
        uint32_t attributes = 0, attrError = 0;
        const std::string os = p.getUtf8();
        if (qvos::getAttributes(os, attributes, attrError) && (attributes & qvos::kAttrReadOnly) &&
            qvos::setAttributes(os, attributes & ~qvos::kAttrReadOnly, attrError)) {
            fd = openRetrying(p, mode, error, log);
            if (fd < 0) qvos::setAttributes(os, attributes, attrError);
        }
    }
    if (fd < 0) {
        openErrorClass = errorClass(error);
        if (log) log->logData("localWindowsFilePath", p.getUtf8());
    }
    return handleFor(fd);
}

QuorvanHandle* openForRead(XString& path, int& openErrorClass, LogBase* log) {
    return openFileHandle(path, true, false, false, openErrorClass, log);
}

QuorvanHandle* openForWrite(XString& path, int& openErrorClass, LogBase* log) {
    if (!log) return openFileHandle(path, false, true, true, openErrorClass, nullptr);
    LogContextExitor ctx(*log, "openForWriteWin32");
    return openFileHandle(path, false, true, true, openErrorClass, log);
}

QuorvanHandle* openForReadWrite(XString& path, bool exclusive, int& openErrorClass, LogBase* log) {
    if (!log) return openFileHandle(path, true, true, exclusive, openErrorClass, nullptr);
    LogContextExitor ctx(*log, "openForReadWriteWin32");
    return openFileHandle(path, true, true, exclusive, openErrorClass, log);
}

QuorvanHandle* openForInfo(XString& path, int& openErrorClass, LogBase* log) {
    openErrorClass = 0;
    XString p;
    p.copyFrom(path);
    p.replaceChar('\\', '/');
    if (p.isEmpty()) return nullptr;
    qvos::OpenMode mode;
    mode.read = true;
    mode.directory = true;
    uint32_t error = 0;
    const int fd = qvos::openFile(p.getUtf8(), mode, error);
    if (fd < 0) {
        openErrorClass = errorClass(error);
        if (log) log->logDataHex("WindowsError", error);
    }
    return handleFor(fd);
}

void logCreationFailure(XString& path, uint32_t error, LogBase& log, const char* context) {
    LogContextExitor ctx(log, context);
    XString p;
    p.copyFrom(path);
    p.replaceChar('\\', '/');
    logOpenLines(p, error, log);
    log.logData("localWindowsFilePath", p.getUtf8());
}

bool openForRead(XString& path, QuorvanHandle& target, int& openErrorClass, LogBase* log) {
    return into(openForRead(path, openErrorClass, log), target);
}

bool openForWrite(XString& path, QuorvanHandle& target, int& openErrorClass, LogBase* log) {
    return into(openForWrite(path, openErrorClass, log), target);
}

bool openForReadWrite(XString& path, bool exclusive, QuorvanHandle& target, int& openErrorClass,
                      LogBase* log) {
    return into(openForReadWrite(path, exclusive, openErrorClass, log), target);
}

bool openForInfo(XString& path, QuorvanHandle& target, int& openErrorClass, LogBase* log) {
    return into(openForInfo(path, openErrorClass, log), target);
}

}  // namespace quorvan
