// QuorvanUC for C++: the C interface (quorvanuc.h) in one class, with std::span, std::string and
// std::vector in and out. Header-only over the C functions, so it adds nothing to the library's
// binary interface.
//
// A Compressor owns one handle: its calls are serialised by the handle's lock, and different
// Compressors run in parallel. Every operation returns true or false; after either, lastError()
// is the call's log. Movable, not copyable.
#ifndef QUORVANUC_HPP
#define QUORVANUC_HPP

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "quorvanuc/quorvanuc.h"

namespace quorvanuc {

using Bytes = std::vector<unsigned char>;

class Compressor {
  public:
    // Throws std::bad_alloc when no handle can be made.
    Compressor() : m_h(qvuc_new()) {
        if (!m_h) throw std::bad_alloc();
    }
    ~Compressor() { qvuc_free(m_h); }
    Compressor(Compressor&& o) noexcept
        : m_h(std::exchange(o.m_h, nullptr)), m_progress(std::move(o.m_progress)) {}
    Compressor& operator=(Compressor&& o) noexcept {
        std::swap(m_h, o.m_h);
        std::swap(m_progress, o.m_progress);
        return *this;
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    static std::string version() { return qvuc_version(); }

    // Memory to memory; out is replaced (on failure it may hold partial output).
    bool compress(std::span<const unsigned char> in, Bytes& out) {
        return bytes(qvuc_compress_memory(m_h, in.data(), in.size(), &m_p, &m_n), out);
    }
    bool uncompress(std::span<const unsigned char> in, Bytes& out) {
        return bytes(qvuc_uncompress_memory(m_h, in.data(), in.size(), &m_p, &m_n), out);
    }

    // Files.
    bool compressFile(const std::string& in, const std::string& out) {
        return qvuc_compress_file(m_h, in.c_str(), out.c_str());
    }
    bool uncompressFile(const std::string& in, const std::string& out) {
        return qvuc_uncompress_file(m_h, in.c_str(), out.c_str());
    }
    bool compressFileToMemory(const std::string& in, Bytes& out) {
        return bytes(qvuc_compress_file_to_memory(m_h, in.c_str(), &m_p, &m_n), out);
    }
    bool uncompressFileToMemory(const std::string& in, Bytes& out) {
        return bytes(qvuc_uncompress_file_to_memory(m_h, in.c_str(), &m_p, &m_n), out);
    }
    bool compressToFile(std::span<const unsigned char> in, const std::string& out) {
        return qvuc_compress_memory_to_file(m_h, in.data(), in.size(), out.c_str());
    }
    bool uncompressToFile(std::span<const unsigned char> in, const std::string& out) {
        return qvuc_uncompress_memory_to_file(m_h, in.data(), in.size(), out.c_str());
    }
    bool readFile(const std::string& path, Bytes& out) {
        return bytes(qvuc_read_file(m_h, path.c_str(), &m_p, &m_n), out);
    }
    bool writeFile(const std::string& path, std::span<const unsigned char> data) {
        return qvuc_write_file(m_h, path.c_str(), data.data(), data.size());
    }

    // Strings (UTF-8 here, charset inside the compressed data).
    bool compressString(const std::string& text, const std::string& charset, Bytes& out) {
        return bytes(qvuc_compress_string(m_h, text.c_str(), charset.c_str(), &m_p, &m_n), out);
    }
    bool compressStringToFile(const std::string& text, const std::string& charset,
                              const std::string& out) {
        return qvuc_compress_string_to_file(m_h, text.c_str(), charset.c_str(), out.c_str());
    }
    bool uncompressString(std::span<const unsigned char> in, const std::string& charset,
                          std::string& text) {
        char* s = nullptr;
        const int ok = qvuc_uncompress_string(m_h, in.data(), in.size(), charset.c_str(), &s);
        return takeText(ok, s, text);
    }
    bool uncompressFileToString(const std::string& in, const std::string& charset,
                                std::string& text) {
        char* s = nullptr;
        const int ok = qvuc_uncompress_file_to_string(m_h, in.c_str(), charset.c_str(), &s);
        return takeText(ok, s, text);
    }

    // A .tar.Z archive extracted under root.
    bool untarz(const std::string& archive, const std::string& root, bool noAbsolute = true) {
        return qvuc_untarz(m_h, archive.c_str(), root.c_str(), noAbsolute ? 1 : 0);
    }

    // Bytes from one charset to another.
    bool convert(std::span<const unsigned char> in, const std::string& from, const std::string& to,
                 Bytes& out) {
        return bytes(qvuc_convert(m_h, in.data(), in.size(), from.c_str(), to.c_str(), &m_p, &m_n),
                     out);
    }

    // The caller's streams: read fills a buffer and returns the count (0 at the end, -1 for an
    // error); write takes a block and returns false for an error.
    using Reader = std::function<int64_t(void* buf, size_t size)>;
    using Writer = std::function<bool(const void* buf, size_t size)>;
    // The reader's text converted to the writer in pieces; leftOut counts what could not be
    // converted (left out; a failure unless leaveOut), firstOffset the input offset of the
    // first.
    bool convertStream(const std::string& from, const std::string& to, const Reader& read,
                       const Writer& write, bool leaveOut, uint64_t& leftOut,
                       int64_t& firstOffset) {
        return qvuc_convert_stream(
                   m_h, from.c_str(), to.c_str(), &callRead, const_cast<Reader*>(&read), &callWrite,
                   const_cast<Writer*>(&write), leaveOut ? 1 : 0, &leftOut, &firstOffset) != 0;
    }
    bool compressStream(const Reader& read, const Writer& write) {
        return qvuc_compress_stream(m_h, &callRead, const_cast<Reader*>(&read), &callWrite,
                                    const_cast<Writer*>(&write));
    }
    bool uncompressStream(const Reader& read, const Writer& write) {
        return qvuc_uncompress_stream(m_h, &callRead, const_cast<Reader*>(&read), &callWrite,
                                      const_cast<Writer*>(&write));
    }

    // The last call's log.
    std::string lastError() { return takeString(qvuc_last_error_text(m_h)); }
    // The last call's qvuc_error, the errno behind an I/O failure, and its one line.
    qvuc_error lastErrorCode() { return static_cast<qvuc_error>(qvuc_last_error_code(m_h)); }
    int lastErrno() { return qvuc_last_errno(m_h); }
    std::string lastErrorLine() { return takeString(qvuc_last_error_line(m_h)); }
    std::string lastErrorXml() { return takeString(qvuc_last_error_xml(m_h)); }
    std::string lastErrorHtml() { return takeString(qvuc_last_error_html(m_h)); }
    bool saveLastError(const std::string& path) { return qvuc_save_last_error(m_h, path.c_str()); }

    // Settings.
    void setVerboseLogging(bool on) { qvuc_set_verbose_logging(m_h, on ? 1 : 0); }
    // The widest code of the compress calls, 9 to 16 (false, QVUC_E_BAD_ARGUMENT, otherwise).
    bool setMaxBits(int bits) { return qvuc_set_maxbits(m_h, bits) != 0; }
    int maxBits() { return qvuc_get_maxbits(m_h); }
    // Threads of one stream's uncompress and segmented compress, 1 to 256.
    bool setThreads(int threads) { return qvuc_set_threads(m_h, threads) != 0; }
    int threads() { return qvuc_get_threads(m_h); }
    // Compress in segments of this many bytes (1 MiB to 1 GiB; 0: one stream as compress's).
    bool setSegments(uint64_t segmentBytes) { return qvuc_set_segments(m_h, segmentBytes) != 0; }
    uint64_t segments() { return qvuc_get_segments(m_h); }
    bool verboseLogging() { return qvuc_get_verbose_logging(m_h) != 0; }
    void setDebugLogFilePath(const std::string& path) {
        qvuc_set_debug_log_file_path(m_h, path.c_str());
    }
    std::string debugLogFilePath() { return takeString(qvuc_get_debug_log_file_path(m_h)); }
    void setMemoryOutputLimit(uint64_t maxBytes) { qvuc_set_memory_output_limit(m_h, maxBytes); }
    uint64_t memoryOutputLimit() { return qvuc_get_memory_output_limit(m_h); }
    // Percent done of the file and archive operations; return false to stop the operation.
    void setProgress(std::function<bool(int percent)> fn) {
        m_progress = fn ? std::make_unique<std::function<bool(int)>>(std::move(fn)) : nullptr;
        qvuc_set_progress(m_h, m_progress ? &callProgress : nullptr, m_progress.get());
    }

  private:
    bool bytes(int ok, Bytes& out) {
        out.assign(m_p, m_p + (m_p ? m_n : 0));
        qvuc_free_bytes(m_p);
        m_p = nullptr;
        m_n = 0;
        return ok != 0;
    }
    static std::string takeString(char* s) {
        std::string r = s ? s : "";
        qvuc_free_bytes(s);
        return r;
    }
    static bool takeText(int ok, char* s, std::string& text) {
        text = takeString(s);
        return ok != 0;
    }
    // No exception may cross the C functions: one from a callback is a failed read or write,
    // or a request to stop.
    static int64_t callRead(void* ctx, void* buf, size_t size) {
        try {
            return (*static_cast<Reader*>(ctx))(buf, size);
        } catch (...) {
            return -1;
        }
    }
    static int callWrite(void* ctx, const void* buf, size_t size) {
        try {
            return (*static_cast<Writer*>(ctx))(buf, size) ? 0 : 1;
        } catch (...) {
            return 1;
        }
    }
    static int callProgress(void* ctx, int percent) {
        try {
            return (*static_cast<std::function<bool(int)>*>(ctx))(percent) ? 0 : 1;
        } catch (...) {
            return 1;
        }
    }

    qvuc_handle* m_h;
    unsigned char* m_p = nullptr;
    size_t m_n = 0;
    // On the heap, so the handle's pointer to it survives a move.
    std::unique_ptr<std::function<bool(int)>> m_progress;
};

// A caller-driven stream (qvuc_stream): give it pieces, take the bytes as they come.
//
//   quorvanuc::Stream s = quorvanuc::Stream::uncompressor();
//   s.process(piece, out);           // out gets what the piece gave; as often as pieces come
//   s.process({}, out, true);        // the end: out gets the rest
//
// process() appends to out and returns false on a failure (errorCode() and lastError() say
// why). Movable, not copyable; one thread at a time.
class Stream {
  public:
    // Throw std::bad_alloc when no stream can be made (or std::invalid_argument for a width
    // outside 9..16).
    static Stream compressor(int maxBits = 16) {
        if (maxBits < 9 || maxBits > 16) throw std::invalid_argument("maxBits must be 9 to 16");
        return Stream(qvuc_stream_compress_new(maxBits));
    }
    // A compressor in segments (see Compressor::setSegments) on threads workers of its own.
    static Stream segmentedCompressor(uint64_t segmentBytes, int threads, int maxBits = 16) {
        if (maxBits < 9 || maxBits > 16) throw std::invalid_argument("maxBits must be 9 to 16");
        if (segmentBytes < (1u << 20) || segmentBytes > (1u << 30) || threads < 1 || threads > 256)
            throw std::invalid_argument("segments of 1 MiB to 1 GiB, threads 1 to 256");
        return Stream(qvuc_stream_compress_segments_new(maxBits, segmentBytes, threads));
    }
    static Stream uncompressor() { return Stream(qvuc_stream_uncompress_new()); }
    ~Stream() { qvuc_stream_free(m_s); }
    Stream(Stream&& o) noexcept : m_s(std::exchange(o.m_s, nullptr)) {}
    Stream& operator=(Stream&& o) noexcept {
        std::swap(m_s, o.m_s);
        return *this;
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    bool process(std::span<const unsigned char> in, Bytes& out, bool finish = false) {
        unsigned char room[65536];
        for (;;) {
            size_t consumed = 0, produced = 0;
            const int st = qvuc_stream_process(m_s, in.data(), in.size(), &consumed, room,
                                               sizeof room, &produced, finish ? 1 : 0);
            out.insert(out.end(), room, room + produced);
            in = in.subspan(consumed);
            if (st == QVUC_STREAM_ERROR) return false;
            if (st == QVUC_STREAM_DONE || (st == QVUC_STREAM_NEEDS_INPUT && !finish)) return true;
        }
    }
    bool finish(Bytes& out) { return process({}, out, true); }
    qvuc_error errorCode() { return static_cast<qvuc_error>(qvuc_stream_error_code(m_s)); }
    std::string lastError() {
        char* t = qvuc_stream_last_error_text(m_s);
        std::string r = t ? t : "";
        qvuc_free_bytes(t);
        return r;
    }

  private:
    explicit Stream(qvuc_stream* s) : m_s(s) {
        if (!m_s) throw std::bad_alloc();
    }
    qvuc_stream* m_s;
};

// Random access to the uncompressed bytes of a .Z or gzip file (see qvuc_reader in
// quorvanuc.h). open() returns an empty optional when the file cannot be opened, with the
// reason in *error. read() returns the count (0 at the end) or -1; seek() the new position or
// -1.
class Reader {
  public:
    static std::optional<Reader> open(const std::string& path, qvuc_error* error = nullptr) {
        int code = 0;
        qvuc_reader* r = qvuc_reader_open(path.c_str(), &code);
        if (error) *error = static_cast<qvuc_error>(code);
        if (!r) return std::nullopt;
        return Reader(r);
    }
    ~Reader() { qvuc_reader_close(m_r); }
    Reader(Reader&& o) noexcept : m_r(std::exchange(o.m_r, nullptr)) {}
    Reader& operator=(Reader&& o) noexcept {
        std::swap(m_r, o.m_r);
        return *this;
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    int64_t read(std::span<unsigned char> buf) {
        return qvuc_reader_read(m_r, buf.data(), buf.size());
    }
    int64_t seek(int64_t offset, int whence = 0) { return qvuc_reader_seek(m_r, offset, whence); }
    int64_t tell() { return qvuc_reader_tell(m_r); }
    // -1 until known.
    int64_t size() { return qvuc_reader_size(m_r); }
    void setSpacing(uint64_t bytes) { qvuc_reader_set_spacing(m_r, bytes); }
    bool buildIndex() { return qvuc_reader_build_index(m_r) == 1; }
    bool saveIndex(const std::string& path) {
        return qvuc_reader_save_index(m_r, path.c_str()) == 1;
    }
    bool loadIndex(const std::string& path) {
        return qvuc_reader_load_index(m_r, path.c_str()) == 1;
    }
    size_t checkpoints() { return qvuc_reader_checkpoints(m_r); }
    qvuc_error errorCode() { return static_cast<qvuc_error>(qvuc_reader_error_code(m_r)); }
    std::string errorLine() {
        char* t = qvuc_reader_last_error_line(m_r);
        std::string r = t ? t : "";
        qvuc_free_bytes(t);
        return r;
    }

  private:
    explicit Reader(qvuc_reader* r) : m_r(r) {}
    qvuc_reader* m_r;
};

}  // namespace quorvanuc

#endif  // QUORVANUC_HPP
