// The seekable reader of the C interface: a SeekableReader over a path or over the caller's
// read and seek functions.
#define QVUC_BUILDING 1
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "charset/XString.h"
#include "fs/FileDataSource.h"
#include "log/LogBase.h"
#include "log/LogNull.h"
#include "quorvanuc/quorvanuc.h"
#include "seekable/SeekableReader.h"
#include "stream/DataSource.h"

using namespace quorvan;

// Puts a C handle around a SeekableReader. Both open functions build a DataSource, take its size
// while they still own it, and pass it to wrap, which makes the handle and reports the outcome
// through the optional error pointer. The remaining entry points forward to the reader inside, and
// a null handle gets a fixed fallback result instead of a crash. A handle that was returned always
// holds a reader, so those functions test only the handle itself.
struct qvuc_reader {
    std::unique_ptr<SeekableReader> r;
};

namespace {

// The caller's read and seek as a source that can seek, read in blocks so the decoders' small
// requests cost no call, and able to step back within the block (inflate hands back what it
// read past a member's end).
class CallbackSeekSource : public DataSource {
  public:
    static constexpr uint32_t kBlock = 64 * 1024;

    // The block is allocated without throwing, so a failure shows only in valid(), which has to be
    // checked before the first read.
    CallbackSeekSource(qvuc_read_fn read, qvuc_seek_fn seek, void* ctx)
        : m_read(read), m_seek(seek), m_ctx(ctx), m_buf(new (std::nothrow) unsigned char[kBlock]) {}
    bool valid() const { return m_buf != nullptr; }

    bool readSourceImpl(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead, bool& endOfData,
                        ProgressMonitor*, LogBase& log) override {
        numRead = 0;
        endOfData = false;
        // The block is refilled only once it is used up. With m_bufStart 0 and 65536 bytes
        // consumed, m_bufStart becomes 65536 and the old bytes are dropped, so a step back from
        // there needs the caller's seek.
        if (m_pos >= m_have && !m_end) {
            m_bufStart += m_have;
            m_have = m_pos = 0;
            const int64_t got = m_read(m_ctx, m_buf.get(), kBlock);
            if (got < 0 || got > int64_t{kBlock}) {
                log.logError("The caller's read function failed.");
                m_end = true;
                return false;
            }
            m_have = static_cast<uint32_t>(got);
            // Only a read of 0 bytes marks the end; a short read does not. The last bytes
            // therefore go out with endOfData false, and the following call reports the end.
            m_end = got == 0;
        }
        // A request is served from the current block alone: 100 bytes asked with 30 left gives 30,
        // and the next call refills.
        const uint32_t n = std::min(maxBytes, m_have - m_pos);
        std::memcpy(buf, m_buf.get() + m_pos, n);
        m_pos += n;
        numRead = n;
        endOfData = m_end && m_pos >= m_have;
        return true;
    }
    bool endOfStream() override { return m_end && m_pos >= m_have; }
    bool seekSource64(int64_t pos, LogBase& log) override {
        // The upper bound is inclusive: the position just past the block is where the caller's
        // input already stands, so the next read simply refills.
        if (pos >= m_bufStart && pos <= m_bufStart + m_have) {
            m_pos = static_cast<uint32_t>(pos - m_bufStart);
            return true;
        }
        // The seek function must return the position reached; any other value counts as failure,
        // and the block and its counters stay as they were.
        if (pos < 0 || m_seek(m_ctx, pos, 0) != pos) {
            log.logError("The caller's seek function failed.");
            return false;
        }
        m_bufStart = pos;
        m_have = m_pos = 0;
        m_end = false;
        return true;
    }
    bool skipSource64(int64_t distance, LogBase& log) override {
        return seekSource64(getSourcePosition64() + distance, log);
    }
    int64_t getSourcePosition64() override { return m_bufStart + m_pos; }
    bool rewindDataSource() override {
        LogNull quiet;
        return seekSource64(0, quiet);
    }
    // The size, from a seek to the end and back.
    int64_t size() {
        // Must run before the first read: it leaves the caller's input at 0 without touching the
        // block or m_bufStart. The result is negative if either seek fails.
        const int64_t end = m_seek(m_ctx, 0, 2);
        return m_seek(m_ctx, 0, 0) == 0 ? end : -1;
    }

  private:
    qvuc_read_fn m_read;
    qvuc_seek_fn m_seek;
    void* m_ctx;
    std::unique_ptr<unsigned char[]> m_buf;
    // m_buf[0] is the input's byte at m_bufStart; [m_pos, m_have) is not yet consumed.
    int64_t m_bufStart = 0;
    uint32_t m_have = 0;
    // Holds m_pos <= m_have <= kBlock, so the subtraction in a read cannot wrap.
    uint32_t m_pos = 0;
    bool m_end = false;
};

// Takes ownership of src, so a failure here destroys the source too.
qvuc_reader* wrap(std::unique_ptr<DataSource> src, int64_t size, int* error) {
    auto* h = new (std::nothrow) qvuc_reader();
    if (h) h->r.reset(new (std::nothrow) SeekableReader(std::move(src), size));
    if (!h || !h->r) {
        delete h;
        if (error) *error = QVUC_E_NO_MEMORY;
        return nullptr;
    }
    if (error) *error = QVUC_OK;
    return h;
}

char* giveLine(const std::string& s) {
    auto* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (p) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

}  // namespace

extern "C" {

qvuc_reader* qvuc_reader_open(const char* path, int* error) {
    if (!path) {
        if (error) *error = QVUC_E_BAD_ARGUMENT;
        return nullptr;
    }
    auto src = std::unique_ptr<FileDataSource>(new (std::nothrow) FileDataSource());
    XString p;
    p.setFromUtf8(path);
    LogNull quiet;
    if (!src || !src->openDataSourceFile(p, quiet)) {
        if (error) *error = src ? QVUC_E_IO : QVUC_E_NO_MEMORY;
        return nullptr;
    }
    const int64_t size = src->getDataSourceFileSize(quiet);
    // Read before the move below, which leaves src null.
    const int64_t modified = src->modifiedTime();
    qvuc_reader* r = wrap(std::move(src), size, error);
    if (r) r->r->setSourceTime(modified);
    return r;
}

qvuc_reader* qvuc_reader_open_callbacks(qvuc_read_fn read, qvuc_seek_fn seek, void* context,
                                        int* error) {
    if (!read || !seek) {
        if (error) *error = QVUC_E_BAD_ARGUMENT;
        return nullptr;
    }
    auto src = std::unique_ptr<CallbackSeekSource>(new (std::nothrow)
                                                       CallbackSeekSource(read, seek, context));
    if (!src || !src->valid()) {
        if (error) *error = QVUC_E_NO_MEMORY;
        return nullptr;
    }
    const int64_t size = src->size();
    return wrap(std::move(src), size, error);
}

int64_t qvuc_reader_read(qvuc_reader* r, void* buf, size_t size) {
    if (!r || (!buf && size)) return -1;
    return r->r->readBytes(buf, size);
}

int64_t qvuc_reader_seek(qvuc_reader* r, int64_t offset, int whence) {
    return r ? r->r->seek(offset, whence) : -1;
}

int64_t qvuc_reader_tell(qvuc_reader* r) {
    return r ? static_cast<int64_t>(r->r->tell()) : -1;
}

int64_t qvuc_reader_size(qvuc_reader* r) {
    return r ? r->r->size() : -1;
}

void qvuc_reader_set_spacing(qvuc_reader* r, uint64_t bytes) {
    if (r) r->r->setSpacing(bytes);
}

int qvuc_reader_build_index(qvuc_reader* r) {
    return r && r->r->buildIndex() ? 1 : 0;
}

int qvuc_reader_save_index(qvuc_reader* r, const char* path) {
    return r && path && r->r->saveIndex(path) ? 1 : 0;
}

int qvuc_reader_load_index(qvuc_reader* r, const char* path) {
    return r && path && r->r->loadIndex(path) ? 1 : 0;
}

size_t qvuc_reader_checkpoints(qvuc_reader* r) {
    return r ? r->r->checkpoints() : 0;
}

uint64_t qvuc_reader_index_bytes(qvuc_reader* r) {
    return r ? r->r->indexBytes() : 0;
}

qvuc_error qvuc_reader_error_code(qvuc_reader* r) {
    // The number is carried over unchanged, so FailureCode and qvuc_error must keep matching
    // values.
    return r ? static_cast<qvuc_error>(r->r->error().code) : QVUC_E_BAD_ARGUMENT;
}

char* qvuc_reader_last_error_line(qvuc_reader* r) {
    if (!r) return nullptr;
    // With no error the line is an empty string; null means a null handle or no memory.
    return giveLine(r->r->error().code == FailureCode::None ? std::string()
                                                            : failureLine(r->r->error()));
}

void qvuc_reader_close(qvuc_reader* r) {
    // Destroys the reader along with the handle; a null handle is harmless.
    delete r;
}

}  // extern "C"
