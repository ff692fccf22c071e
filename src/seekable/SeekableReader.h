// Random access to the uncompressed bytes of a .Z or gzip file: read, seek and tell as over a
// plain file. The decoder runs on a fiber and hands over what the caller asks for; a seek
// forward decodes on, a seek elsewhere starts again from the nearest checkpoint before the
// target. For .Z the checkpoints are taken while decoding: every clear code (after one the
// stream goes on as a fresh one, so it costs a few bytes) and, where clear codes are further
// apart than the spacing, a snapshot of the dictionary (at most 192 KiB). gzip starts again from
// its first byte. The index can be saved to a file and loaded again, so a second reader of the
// same file seeks at once. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/Lzw.h"
#include "codec/LzwWorkspace.h"
#include "component/ClsUnixCompress.h"
#include "component/FailureReason.h"

namespace quorvan {

class DataSource;

namespace qvos {
class Fiber;
}

class SeekableReader : private LzwCheckpointSink {
  public:
    // The compressed bytes: a source that can seek (absolute positions), and its size in bytes
    // when known (-1 otherwise).
    SeekableReader(std::unique_ptr<DataSource> src, int64_t sourceSize);
    ~SeekableReader() override;
    SeekableReader(const SeekableReader&) = delete;
    SeekableReader& operator=(const SeekableReader&) = delete;

    static constexpr uint64_t kDefaultSpacing = 8u << 20;
    // The most a dictionary snapshot holds (3 bytes per code), and a clear code's point.
    static constexpr uint64_t kRestartPointBytes = 34;
    static constexpr uint64_t kSnapshotBytes = 3u * (65536 - 256) + kRestartPointBytes;
    static constexpr uint64_t kIndexHeaderBytes = 46;

    // Up to n bytes at the position; 0 at the end, -1 on failure (error() says why). A failure
    // after some bytes returns those; the next read fails.
    int64_t readBytes(void* buf, size_t n);
    // whence 0, 1, 2 as SEEK_SET, SEEK_CUR, SEEK_END (the end is found by decoding to it).
    // The new position, or -1 for a position before the start.
    int64_t seek(int64_t offset, int whence);
    uint64_t tell() const { return m_pos; }
    // The uncompressed size, -1 until a decode has reached the end.
    int64_t size() const { return m_size; }

    // The compressed file's last-modified time (Unix seconds; 0, the default, when unknown): an
    // index saved with one is refused by a reader whose file has another.
    void setSourceTime(int64_t unixSeconds) { m_sourceTime = unixSeconds; }

    // Snapshot spacing in uncompressed bytes (at least 64 KiB); affects points taken from now.
    void setSpacing(uint64_t bytes);
    // Decodes to the end, taking every checkpoint; the position stays.
    bool buildIndex();
    bool saveIndex(const char* path);
    // Replaces the index with a saved one; refused when it does not fit this file.
    bool loadIndex(const char* path);
    size_t checkpoints() const { return m_points.size(); }
    // The index's size, in memory and as a file.
    uint64_t indexBytes() const;

    const Failure& error() const { return m_error; }
    // The log of the last decode run as text.
    std::string logText();

  private:
    friend class ReaderOutput;

    bool lzwRestartPoint(const LzwState& s) override;
    uint64_t lzwSnapshotDue() override;
    void lzwSnapshot(LzwState&& s) override;

    bool detect();
    // A hash of the compressed bytes' first and last 64 KiB, which an index carries so that a
    // file rewritten to the same size is not misread; false when the source cannot be read.
    bool sourceHash(uint64_t& hash);
    // Ends the running decode, if any.
    void stop();
    // The last checkpoint at or before pos (null: decode from the start).
    const LzwState* pointBefore(uint64_t pos) const;
    // Starts a decode at the best point for m_pos.
    bool start();
    static void body(void* arg);
    void fail(FailureCode code, const char* reason);
    uint64_t lastPointOut() const { return m_points.empty() ? 0 : m_points.back().outPos; }

    std::unique_ptr<DataSource> m_src;
    int64_t m_sourceSize;
    int64_t m_sourceTime = 0;
    ClsUnixCompress m_uc;
    LzwWorkspace m_ws;
    std::unique_ptr<qvos::Fiber> m_fiber;

    bool m_detected = false;
    bool m_isZ = false;
    unsigned m_flags = 0;  // the .Z header's flags byte

    std::vector<LzwState> m_points;  // by output position; the stream's start is implicit
    uint64_t m_spacing = kDefaultSpacing;
    int64_t m_size = -1;

    // The caller's position, and the running decode's: the output position of its next byte.
    uint64_t m_pos = 0;
    uint64_t m_decPos = 0;
    LzwState m_fromState;
    const LzwState* m_from = nullptr;  // where the running decode started (null: the start)
    bool m_running = false;
    bool m_ok = false;  // the decode that ended succeeded
    bool m_cancelled = false;
    // The caller's room during a read.
    unsigned char* m_room = nullptr;
    size_t m_roomLeft = 0;
    // A failure already reported by a read: the next read returns it.
    bool m_failed = false;
    Failure m_error;
};

}  // namespace quorvan
