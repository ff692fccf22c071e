#include "fs/FileDataSource.h"

#include <cstring>
#include <new>

#include "charset/XString.h"
#include "fs/OpenFile.h"
#include "fs/QuorvanHandle.h"
#include "stream/LogBase.h"
#include "stream/LogNull.h"

FileDataSource::FileDataSource() {
    m_kind = 2;
}

FileDataSource::~FileDataSource() = default;

bool FileDataSource::openDataSourceFile(XString& path, LogBase& log) {
    closeDataSourceFile();
    int cls = 0;
    m_file.reset(openForReadWin32(path, cls, &log));
    if (!m_file) {
        log.logError("Failed to open file data source.");
        return false;
    }
    m_path.setString(path.getUtf8());
    m_eos = false;
    return true;
}

void FileDataSource::closeDataSourceFile() {
    m_file.reset();
    m_path.clear();
}

int64_t FileDataSource::getDataSourceFileSize(LogBase& log) {
    return m_file ? m_file->getFileSize64(&log) : -1;
}

bool FileDataSource::readSourcePM(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead,
                                  bool& endOfData, ProgressMonitor*, LogBase& log) {
    numRead = 0;
    endOfData = false;
    if (!buf || maxBytes == 0 || !m_file) return false;
    bool eof = false;
    if (!m_file->readBytes(buf, maxBytes, numRead, eof, &log)) {
        m_eos = true;
        return false;
    }
    m_eos = eof;
    endOfData = eof;
    return true;
}

bool FileDataSource::endOfStream() {
    return !m_file || m_eos;
}

bool FileDataSource::seekSource64(int64_t pos, LogBase& log) {
    if (!m_file || !m_file->setPosition64(pos, &log)) return false;
    m_eos = false;
    return true;
}

bool FileDataSource::skipSource64(int64_t distance, LogBase& log) {
    if (!m_file) {
        log.logError("Cannot fseek relative, file already closed.");
        return false;
    }
    if (!m_file->movePosition64(distance, &log)) {
        log.logError("Failed to seek to relative offset in file");
        return false;
    }
    if (m_file->getPosition64(&log) < 0) return false;
    m_eos = false;
    return true;
}

int64_t FileDataSource::getSourcePosition64() {
    return m_file ? m_file->getPosition64(nullptr) : -1;
}

bool FileDataSource::rewindDataSource() {
    LogNull quiet;
    const bool ok = seekSource64(0, quiet);
    m_eos = false;
    return ok;
}

bool FileDataSource::discardBytes64(int64_t count, ProgressMonitor*, LogBase& log) {
    return skipSource64(count, log);
}

bool FileDataSource::scanForSignature32(uint32_t signature, LogBase&) {
    if (!m_file) return false;
    constexpr uint32_t kBlock = 20000;
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kBlock]);
    if (!block) return false;
    uint32_t have = 0;
    bool eof = false;
    if (!m_file->readBytes(block.get(), kBlock, have, eof, nullptr) || have < 4) return false;
    for (;;) {
        for (uint32_t i = 0; i + 4 <= have; ++i) {
            const uint32_t v = uint32_t{block[i]} | uint32_t{block[i + 1]} << 8 |
                               uint32_t{block[i + 2]} << 16 | uint32_t{block[i + 3]} << 24;
            if (v == signature)
                return m_file->movePosition64(-static_cast<int64_t>(have - i - 4), nullptr);
        }
        // The last three bytes may start a match that the next block completes.
        const uint32_t keep = have < 3 ? have : 3;
        std::memmove(block.get(), block.get() + have - keep, keep);
        uint32_t got = 0;
        if (eof || !m_file->readBytes(block.get() + keep, kBlock - keep, got, eof, nullptr) ||
            got == 0)
            return false;
        have = keep + got;
    }
}
