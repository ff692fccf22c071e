/*
 * Loads a whole file into a DataBuffer, writes one from a byte block, and collects what the OS
 * knows about a path. Loading asks for the size first: a known size gets one block and one read,
 * while size 0 may mean that the size is unknown, and readToEnd then grows the buffer step by
 * step. Writing goes through an OutputFile that replaces the target only when committed. The
 * overloads for char pointers convert the path and call the XString ones.
 */
#include "fs/WholeFile.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "charset/XString.h"
#include "fs/DirectoryOps.h"
#include "fs/OpenFile.h"
#include "fs/OutputFile.h"
#include "fs/PathRules.h"
#include "fs/QuorvanHandle.h"
#include "log/LogBase.h"
#include "log/LogContextExitor.h"
#include "log/LogNull.h"
#include "platform/FileSystem.h"
#include "text/DataBuffer.h"

namespace quorvan {

namespace {

// The largest content size: with the 32 spare bytes that loadFileX adds, the total still fits 32
// bits.
constexpr uint64_t kLimit = 0xFFFFFFFFull - 32;

// A file whose size cannot be known beforehand, read until it ends.
bool readToEnd(QuorvanHandle& h, DataBuffer& db, LogBase& log) {
    for (;;) {
        // Each pass needs room for a full 65,536-byte read before it starts.
        if (db.getCapacity() - db.getSize() < 65536) {
            // Computed in 64 bits, since doubling a large 32-bit capacity would wrap. From
            // capacity 0 it asks for 65,536, from 65,536 for 196,608.
            const uint64_t want = uint64_t{db.getCapacity()} * 2 + 65536;
            // Once this passes, even a request cut down to kLimit leaves room for the next full
            // read.
            if (db.getSize() + uint64_t{65536} > kLimit) {
                log.logError("Out of memory for data buffer");
                log.logDataInt64("fileSize", static_cast<int64_t>(db.getSize()));
                return false;
            }
            if (!db.ensureCapacity(static_cast<uint32_t>(want > kLimit ? kLimit : want))) {
                log.logError("Out of memory");
                log.logDataInt64("fileSize", static_cast<int64_t>(db.getSize()));
                return false;
            }
        }
        uint32_t got = 0;
        bool eof = false;
        if (!h.readBytes(db.getData() + db.getSize(), 65536, got, eof, &log)) return false;
        // The size grows only by what was read, and before the end test, because the last read can
        // bring bytes together with eof.
        db.setSize(db.getSize() + got);
        if (eof) return true;
    }
}

}  // namespace

bool loadFileX(DataBuffer& db, XString& path, LogBase& log) {
    LogContextExitor ctx(log, "loadFileX");
    // Emptied before anything can fail, so the early returns below leave no old content behind.
    db.clearWithDeallocate();
    int cls = 0;
    std::unique_ptr<QuorvanHandle> h(openForRead(path, cls, &log));
    if (!h) {
        log.logError("Failed to open for read.");
        return false;
    }
    const int64_t size = h->getFileSize64(&log);
    if (size < 0) {
        log.logError("Failed to get file size.");
        return false;
    }
    if (size == 0) {
        qvos::PathStatus st;
        uint32_t error = 0;
        const bool readable =
            qvos::statPath(path.getUtf8(), st, error) &&
            (st.kind == qvos::PathStatus::Regular || st.kind == qvos::PathStatus::Fifo);
        // Anything else with size 0, such as a device, counts as loaded with an empty buffer.
        if (!readable) return true;
        if (readToEnd(*h, db, log)) return true;
        // Drops the part read before the error.
        db.clearWithDeallocate();
        return false;
    }
    // Checked before the casts to 32 bits below, which would otherwise cut the size short.
    if (static_cast<uint64_t>(size) > kLimit) {
        log.logError("Out of memory for data buffer");
        log.logDataInt64("fileSize", size);
        return false;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size) + 32));
    if (!block) {
        log.logError("Out of memory");
        log.logDataInt64("fileSize", size);
        return false;
    }
    // The spare bytes after the content are zero, so the block is zero-terminated; they are not
    // counted in the size passed to takeData.
    std::memset(block + size, 0, 32);
    uint32_t got = 0;
    bool eof = false;
    // Asks for exactly the size seen above: bytes appended since then are not read, and a file
    // that has shrunk fails below as a short read.
    bool ok = h->readBytes(block, static_cast<uint32_t>(size), got, eof, &log);
    if (!ok) {
        log.logData("path", path.getUtf8());
        // A relative path depends on the current directory, so it is logged along with the path.
        std::string cwd;
        uint32_t cwdError = 0;
        qvos::currentDirectory(cwd, cwdError);
        log.logData("current_dir", cwd.c_str());
    } else if (got != static_cast<uint32_t>(size)) {
        log.logDataInt64("fileSize", size);
        log.logDataLong("numBytesRead", static_cast<int32_t>(got));
        log.logError("Failed to read the entire file (2)");
        ok = false;
    }
    if (!ok) {
        // Never size-many bytes that were not read.
        std::free(block);
        return false;
    }
    // The buffer takes over the malloc block, which must not be freed here any more.
    db.takeData(block, static_cast<uint32_t>(size));
    return true;
}

bool loadFileX(DataBuffer& db, const char* utf8Path, LogBase* log) {
    XString path;
    path.setFromUtf8(utf8Path ? utf8Path : "");
    // The other overload needs a log by reference, so a null pointer is replaced by one that
    // stands in for it.
    LogNull quiet;
    return loadFileX(db, path, log ? *log : quiet);
}

bool writeEntireFile(XString& path, const unsigned char* data, uint32_t length, LogBase& log) {
    if (path.isEmpty()) return false;
    // Written aside and renamed over the path at the end: a write that fails leaves the file
    // that was there.
    std::unique_ptr<OutputFile> out(
        OutputFile::createOutputFile(path.getUtf8(), log, "openForWriteWin32"));
    if (!out) {
        log.logData("filename", path.getUtf8());
        log.logError("Failed to write complete file (7)");
        return false;
    }
    // With no bytes to write, the commit still runs and yields an empty file. After a failed write
    // the commit is skipped.
    if ((data && length && !out->writeBytes(data, length, nullptr, log)) ||
        !out->commitOutput(log)) {
        log.logData("filename", path.getUtf8());
        log.logError("Failed to write complete file (1)");
        return false;
    }
    return true;
}

bool writeEntireFile(const char* utf8Path, const unsigned char* data, uint32_t length,
                     LogBase& log) {
    XString path;
    path.setFromUtf8(utf8Path ? utf8Path : "");
    return writeEntireFile(path, data, length, log);
}

// Clears the results of an earlier call, so one object can be loaded again and again.
void qvFileInfo::reset() {
    m_doesNotExist = m_accessDenied = m_isDirectory = false;
    m_fileName.clear();
    m_sizeLow = 0;
    m_size = 0;
    m_attributes = 0;
    m_lastModified = m_created = m_lastAccessed = TimeValue();
}

bool qvFileInfo::loadFileInfo(XString& path, LogBase* log) {
    reset();
    qvos::PathStatus st;
    uint32_t error = 0;
    if (!qvos::statPath(path.getUtf8(), st, error)) {
        // The attribute query's own lines first (an empty path says so).
        uint32_t attributes = 0, attrError = 0;
        GetAttributes(path, attributes, attrError, log);
        // Only a path that fileExists also denies is marked missing. Otherwise the call returns
        // false with neither m_doesNotExist nor m_accessDenied set.
        if (!fileExists(path, log)) {
            m_doesNotExist = true;
            if (log) log->logError("File does not exist.");
        } else if (log) {
            // There but not to be examined (a directory on the way refuses the search): the
            // OS's reason, or the call would fail without one.
            log->logWindowsError(error);
        }
        return false;
    }
    m_attributes = st.attributes;
    m_isDirectory = st.kind == qvos::PathStatus::Directory;
    m_fileName.setString(path.getUtf8());
    if (st.kind == qvos::PathStatus::Regular) {
        // Whether it can be opened for reading (a FIFO or device is not opened: it could block).
        int cls = 0;
        std::unique_ptr<QuorvanHandle> h(openForRead(path, cls, log));
        // Attributes, kind and name are already filled in here, while size and times keep their
        // reset values. Open failures of a class other than 1 leave m_accessDenied false.
        if (!h) {
            m_accessDenied = cls == 1;
            return false;
        }
    }
    m_created.setUnixTime(st.created);
    m_lastAccessed.setUnixTime(st.accessed);
    m_lastModified.setUnixTime(st.modified);
    // A directory keeps size 0. m_sizeLow holds the low 32 bits only: 5,000,000,000 bytes give
    // 705,032,704.
    if (!m_isDirectory) {
        m_size = st.size;
        m_sizeLow = static_cast<uint32_t>(st.size);
    }
    return true;
}

bool qvFileInfo::loadFileInfo(const char* utf8Path, LogBase* log) {
    XString path;
    path.setFromUtf8(utf8Path ? utf8Path : "");
    return loadFileInfo(path, log);
}

}  // namespace quorvan
