#include "fs/OutputFile.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "fs/OpenFile.h"
#include "log/LogBase.h"
#include "log/LogNull.h"
#include "platform/FileSystem.h"
#include "platform/OsError.h"
#include "platform/OsFile.h"

namespace quorvan {

OutputFile* OutputFile::createOutputFile(const char* utf8Path, LogBase& log,
                                         const char* openContext) {
    auto* f = new (std::nothrow) OutputFile();
    if (!f) {
        log.logError("OutputFile: out of memory for new object. (1)");
        return nullptr;
    }
    f->m_path.setFromUtf8(utf8Path ? utf8Path : "");
    uint32_t error = 0;
    const std::string os = qvos::osPath(f->m_path.getUtf8());
    int err = 0;
    int fd = -1;
    if (!f->m_place.prepare(os, err, qvos::OutputPlace::Mode::AsNew)) {
        // The codes a failed open gives, so its lines read as they would for OUT itself.
        error = err == EWOULDBLOCK ? 32 : qvos::codeForPath(err, os);
        qvos::noteErrno(error, err);
        qvos::setLastError(error);
    } else if (f->m_place.inPlace()) {
        // A device, FIFO or terminal (or a link to one): written where it is, never removed.
        qvos::OpenMode mode;
        mode.write = true;
        fd = qvos::openFile(os, mode, error);
    } else {
        fd = f->m_place.takeDescriptor();
        qvos::lockForWriting(fd);
    }
    if (fd < 0) {
        logCreationFailure(f->m_path, error, log, openContext);
        delete f;
        return nullptr;
    }
    f->m_file.adopt(fd);
    return f;
}

OutputFile::~OutputFile() {
    // A temporary that will not become the output takes no more writes before it goes.
    if (!m_place.inPlace() && !m_place.writePath().empty()) return;
    LogNull quiet;
    flushHeld(quiet);
}

bool OutputFile::flushHeld(LogBase& log) {
    if (m_used == 0) return true;
    const uint32_t n = m_used;
    // Cleared before the write, so a block that fails is not sent a second time by a later flush
    // or the destructor.
    m_used = 0;
    return m_file.writeBytes64(m_buf.get(), n, nullptr, &log);
}

bool OutputFile::flushOutput(LogBase& log) {
    if (flushHeld(log)) return true;
    markFailed();
    return false;
}

OutputFile* OutputFile::adoptDescriptor(int fd, const char* utf8Path, LogBase& log) {
    auto* f = new (std::nothrow) OutputFile();
    if (!f) {
        qvos::closeFile(fd);
        log.logError("OutputFile: out of memory for new object. (2)");
        return nullptr;
    }
    f->m_path.setFromUtf8(utf8Path ? utf8Path : "");
    f->m_file.adopt(fd);
    return f;
}

bool OutputFile::closeOutput(LogBase& log) {
    // A repeated close touches nothing and gives the same verdict as before.
    if (!m_file.isHandleOpen()) return !hasFailed();
    const bool flushed = flushHeld(log);
    // The close comes first in the test, so the descriptor is released even when the flush failed.
    if (!m_file.closeHandleChecked(&log) || !flushed) {
        log.logError("Failed to close the output file.");
        log.logData("path", m_path.getUtf8());
        markFailed();
        return false;
    }
    return true;
}

bool OutputFile::commitOutput(LogBase& log) {
    if (!closeOutput(log)) return false;
    int err = 0;
    if (!m_place.commit(err)) {
        const uint32_t code = qvos::win32FromErrno(err);
        log.logError("The output file could not take its name.");
        log.logData("path", m_path.getUtf8());
        std::string text;
        if (qvos::messageText(code, text)) log.logData("error", text.c_str());
        markFailed();
        return false;
    }
    return true;
}

bool OutputFile::writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor*,
                                LogBase& log) {
    if (!data || n == 0) return true;
    if (!m_buf) m_buf.reset(new (std::nothrow) unsigned char[kBlock]);
    if (m_buf && n < kBlock - m_used) {
        std::memcpy(m_buf.get() + m_used, data, n);
        m_used += n;
    } else {
        // Full, or a block of its own: what is held goes first, then this straight through.
        if (!flushHeld(log) || !m_file.writeBytes64(data, n, nullptr, &log)) return false;
    }
    m_bytesWritten += n;
    m_position += n;
    if (m_position > m_size) m_size = m_position;
    return true;
}

bool OutputFile::seekToEnd(LogBase& log) {
    if (!flushHeld(log)) return false;
    m_position = m_size;
    return m_file.setPointerToEnd(&log);
}

bool OutputFile::setOutputPosition64(int64_t pos, LogBase& log) {
    if (!flushHeld(log) || !m_file.setPosition64(pos, &log)) return false;
    m_position = pos;
    return true;
}

bool OutputFile::setFileLength(int64_t size, LogBase& log) {
    if (!flushHeld(log) || !m_file.truncateTo(size, &log)) return false;
    m_size = size;
    return true;
}

bool OutputFile::resetOutput(LogBase& log) {
    m_bytesWritten = 0;
    m_used = 0;
    if (m_position == 0) return true;
    // The same open file, emptied: never a delete and a new file by the path, which another
    // process could have replaced meanwhile.
    if (!m_file.truncateTo(0, &log) || !m_file.setPosition64(0, &log)) {
        log.logError("The output file cannot be emptied.");
        return false;
    }
    // Truncating leaves the offset where it was; without the seek to 0 above, the next write would
    // begin past the end and leave a hole.
    m_position = m_size = 0;
    return true;
}

bool OutputFile::setFileTime(const TimeValue& t, LogBase& log) {
    if (m_file.isHandleOpen()) {
        // A write after the stamp would move the modification time again.
        flushHeld(log);
        if (!m_file.setFileTime(t, &log)) log.logInfo("The file's time could not be set.");
        return true;
    }
    if (m_path.isEmpty())
        log.logError("Cannot set file time because output file path is empty. (1a)");
    return setFileTimeByPath(m_path.getUtf8(), t, &log);
}

}  // namespace quorvan
