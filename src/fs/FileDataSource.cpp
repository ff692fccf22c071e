/*
 * Reads a file through one reusable block that acts as a sliding window over it. The consumer's
 * position is m_bufStart + m_pos, while the handle stands at m_bufStart + m_have, and reading,
 * seeking and scanning all keep these two sums true. Reads drain the block before touching the
 * handle again, and seeks move inside it when they can. A file must be opened first; without one,
 * reads and seeks fail and the position is -1.
 */
#include "fs/FileDataSource.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "charset/XString.h"
#include "fs/OpenFile.h"
#include "fs/QuorvanHandle.h"
#include "log/LogBase.h"
#include "log/LogNull.h"
#include "platform/OsError.h"
#include "platform/OsFile.h"
#include "time/TimeValue.h"

namespace quorvan {

FileDataSource::FileDataSource() {
    m_kind = 2;
}

// Defined here because unique_ptr needs the complete QuorvanHandle to delete it, and the header
// only declares that type.
FileDataSource::~FileDataSource() = default;

bool FileDataSource::openDataSourceFile(XString& path, LogBase& log) {
    closeDataSourceFile();
    // The block outlives a close, so opening another file reuses it.
    if (!m_buf) {
        m_buf.reset(new (std::nothrow) unsigned char[kBlock]);
        if (!m_buf) {
            log.logError("Out of memory for the file's read buffer.");
            return false;
        }
    }
    int cls = 0;
    m_file.reset(openForRead(path, cls, &log));
    if (!m_file) {
        log.logError("Failed to open file data source.");
        return false;
    }
    m_path.setString(path.getUtf8());
    return true;
}

bool FileDataSource::nextSourcePosition(uint64_t& pos) {
    int64_t size = 0, offset = 0;
    bool append = false;
    if (!m_file || !qvos::regularFileState(m_file->descriptor(), size, offset, append))
        return false;
    pos = static_cast<uint64_t>(m_bufStart) + m_pos;
    return true;
}

bool FileDataSource::readSourceAt(uint64_t pos, unsigned char* buf, uint32_t n,
                                  uint32_t& got) const {
    got = 0;
    return m_file && pos <= INT64_MAX &&
           qvos::readFdAt(m_file->descriptor(), buf, n, static_cast<int64_t>(pos), got);
}

void FileDataSource::closeDataSourceFile() {
    m_file.reset();
    m_path.clear();
    dropBlock(0);
}

// Callers that keep the file open must already have moved the handle to filePos, since the next
// fill reads from wherever the handle stands. Clearing m_fileEnd lets reading resume after a seek
// back from the end.
void FileDataSource::dropBlock(int64_t filePos) {
    m_bufStart = filePos;
    m_have = m_pos = 0;
    m_fileEnd = false;
}

int64_t FileDataSource::getDataSourceFileSize(LogBase& log) {
    return m_file ? m_file->getFileSize64(&log) : -1;
}

int64_t FileDataSource::modifiedTime() {
    TimeValue created, accessed, modified;
    if (!m_file || !m_file->getFileTimes(created, accessed, modified)) return 0;
    return modified.getUnixTime();
}

bool FileDataSource::fill(LogBase* log) {
    // Sliding the unread bytes to the front makes room behind them. With m_bufStart 1000, m_pos 97
    // and m_have 100, three bytes move down, m_bufStart becomes 1097 and new data lands at index
    // 3. The regions can overlap, hence memmove.
    if (m_pos > 0) {
        std::memmove(m_buf.get(), m_buf.get() + m_pos, m_have - m_pos);
        m_bufStart += m_pos;
        m_have -= m_pos;
        m_pos = 0;
    }
    uint32_t got = 0;
    bool eof = false;
    if (!m_file->readBytes(m_buf.get() + m_have, kBlock - m_have, got, eof, log)) {
        m_fileEnd = true;
        return false;
    }
    m_have += got;
    m_fileEnd = eof;
    return true;
}

bool FileDataSource::readSourceImpl(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead,
                                    bool& endOfData, ProgressMonitor*, LogBase& log) {
    numRead = 0;
    endOfData = false;
    if (!buf || maxBytes == 0 || !m_file) return false;
    if (m_pos >= m_have && !m_fileEnd) {
        // Stepping over the spent block before clearing the counts keeps m_bufStart equal to the
        // handle's position, for the direct read as well as for fill.
        m_bufStart += m_have;
        m_have = m_pos = 0;
        if (maxBytes >= kBlock) {
            // A request of a whole block goes straight into the caller's buffer.
            bool eof = false;
            if (!m_file->readBytes(buf, maxBytes, numRead, eof, &log)) {
                m_fileEnd = true;
                return false;
            }
            m_bufStart += numRead;
            m_fileEnd = eof;
            endOfData = eof;
            return true;
        }
        if (!fill(&log)) return false;
    }
    // A request gets at most what is held, even if the file has more: with 100 bytes left, asking
    // for 300 returns 100 and the caller must ask again.
    const uint32_t left = m_have - m_pos;
    const uint32_t n = left < maxBytes ? left : maxBytes;
    if (n) std::memcpy(buf, m_buf.get() + m_pos, n);
    m_pos += n;
    numRead = n;
    // The end is reported along with the last bytes, but not while some are still held: 10 final
    // bytes read 4 at a time give 4, 4 and 2, and just the third call sets endOfData.
    endOfData = m_fileEnd && m_pos >= m_have;
    return true;
}

bool FileDataSource::endOfStream() {
    return !m_file || (m_fileEnd && m_pos >= m_have);
}

bool FileDataSource::seekSource64(int64_t pos, LogBase& log) {
    if (!m_file) return false;
    // The block's end counts as inside. With m_bufStart 1000 and m_have 500, position 1500 only
    // sets m_pos to 500, and 1501 has to move the handle. m_fileEnd stays valid here because the
    // handle has not moved.
    if (pos >= m_bufStart && pos <= m_bufStart + m_have) {
        m_pos = static_cast<uint32_t>(pos - m_bufStart);
        return true;
    }
    if (!m_file->setPosition64(pos, &log)) return false;
    dropBlock(pos);
    return true;
}

bool FileDataSource::skipSource64(int64_t distance, LogBase& log) {
    if (!m_file) {
        log.logError("Cannot fseek relative, file already closed.");
        return false;
    }
    // Measured from what was consumed; the handle's own position would be too far on by the unread
    // bytes.
    const int64_t here = m_bufStart + m_pos;
    if (distance < 0 && -distance > here) {
        // Before the start of the file: refused as the OS refuses it, with the positioning's
        // lines.
        log.logError("Failed to SetFilePointer to relative file position");
        log.logWindowsError(qvos::win32FromErrno(EINVAL));
        log.logDataInt64("position", distance);
        log.logError("Failed to seek to relative offset in file");
        return false;
    }
    if (!seekSource64(here + distance, log)) {
        log.logError("Failed to seek to relative offset in file");
        return false;
    }
    return true;
}

int64_t FileDataSource::bytesLeftHint() {
    LogNull quiet;
    const int64_t size = getDataSourceFileSize(quiet);
    const int64_t at = getSourcePosition64();
    // The size is asked for on each call, and a position past it gives -1, meaning unknown.
    return size >= 0 && at >= 0 && at <= size ? size - at : -1;
}

int64_t FileDataSource::getSourcePosition64() {
    return m_file ? m_bufStart + m_pos : -1;
}

bool FileDataSource::rewindDataSource() {
    LogNull quiet;
    return seekSource64(0, quiet);
}

bool FileDataSource::discardBytes64(int64_t count, ProgressMonitor*, LogBase& log) {
    return skipSource64(count, log);
}

// Leaves the position just after the first match. Without a match it reads on to the end of the
// file, and up to three trailing bytes remain unconsumed.
bool FileDataSource::scanForSignature32(uint32_t signature, LogBase&) {
    if (!m_file) return false;
    for (;;) {
        const unsigned char* b = m_buf.get();
        for (uint32_t i = m_pos; i + 4 <= m_have; ++i) {
            // The lowest byte comes first: 01 02 03 04 compares as 0x04030201.
            const uint32_t v = uint32_t{b[i]} | uint32_t{b[i + 1]} << 8 | uint32_t{b[i + 2]} << 16 |
                               uint32_t{b[i + 3]} << 24;
            if (v == signature) {
                m_pos = i + 4;
                return true;
            }
        }
        // The last three bytes may start a match that the next block completes.
        if (m_have - m_pos > 3) m_pos = m_have - 3;
        const uint32_t before = m_have - m_pos;
        // Fill carries over exactly the bytes counted in before, so an unchanged m_have means
        // nothing new arrived, and looping again would rescan the same bytes forever.
        if (m_fileEnd || !fill(nullptr) || m_have == before) return false;
    }
}

}  // namespace quorvan
