#include "codec/LzwParallel.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/Lzw.h"
#include "codec/LzwCodeWidth.h"
#include "codec/LzwWorkspace.h"
#include "log/LogBase.h"
#include "log/LogNull.h"
#include "platform/HugePages.h"
#include "stream/DataSource.h"
#include "stream/MemoryDataSource.h"
#include "stream/Output.h"

namespace quorvan {

namespace {

constexpr uint32_t kReadBlock = 256 * 1024;
// The output held for each worker when the caller leaves it to us: at 8 threads, 24 MiB beside
// the workers' own 4.4 MiB each keeps a run under 64 MB. (1 GiB of man pages, -j 8: 2.3x one
// thread's speed with 16 MiB, 4.5x with 24, 5.3x with 48.)
constexpr size_t kHeldPerThread = size_t{3} << 20;
// Zero bytes behind the held ones: a group of eight codes is read with one 16-byte load.
constexpr uint32_t kPad = 16;

// Eight W-bit fields, each holding `each`.
template <unsigned W>
constexpr unsigned __int128 fields(unsigned __int128 each) {
    unsigned __int128 v = 0;
    for (unsigned i = 0; i < 8; ++i) v |= each << (i * W);
    return v;
}

// The first of `groups` whole groups of eight W-bit codes (W bytes each, from p) that holds a
// clear code; `groups` when none does. One load a group: the codes equal to 256 become zero
// fields, and the borrow test for a zero field looks at all eight at once (it can only err on
// fields above a true zero, so the group it names does hold a clear code). Reading the codes
// one by one would cost a third of decoding them.
template <unsigned W>
size_t firstGroupWithClear(const unsigned char* p, size_t groups) {
    constexpr unsigned __int128 kAll = fields<W>((1u << W) - 1);
    constexpr unsigned __int128 kClear = fields<W>(256);
    constexpr unsigned __int128 kOnes = fields<W>(1);
    constexpr unsigned __int128 kHighs = fields<W>(1u << (W - 1));
    for (size_t g = 0; g < groups; ++g, p += W) {
        unsigned __int128 v;
        std::memcpy(&v, p, 16);
        const unsigned __int128 x = (v & kAll) ^ kClear;
        if ((x - kOnes) & ~x & kHighs) return g;
    }
    return groups;
}

#if defined(__SSE2__)
// At 16 bits, most of a long stream, the codes are the group's 16-bit words: four groups a step,
// compared with the clear code as words.
template <>
size_t firstGroupWithClear<16>(const unsigned char* p, size_t groups) {
    const __m128i clear = _mm_set1_epi16(256);
    size_t g = 0;
    for (; g + 4 <= groups; g += 4, p += 64) {
        const __m128i a =
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), clear);
        const __m128i b =
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), clear);
        const __m128i c =
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), clear);
        const __m128i d =
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), clear);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)))) {
            if (_mm_movemask_epi8(a)) return g;
            if (_mm_movemask_epi8(b)) return g + 1;
            return _mm_movemask_epi8(c) ? g + 2 : g + 3;
        }
    }
    for (; g < groups; ++g, p += 16)
        if (_mm_movemask_epi8(
                _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), clear)))
            return g;
    return groups;
}
#endif

size_t firstGroupWithClear(unsigned width, const unsigned char* p, size_t groups) {
    switch (width) {
        case 9:
            return firstGroupWithClear<9>(p, groups);
        case 10:
            return firstGroupWithClear<10>(p, groups);
        case 11:
            return firstGroupWithClear<11>(p, groups);
        case 12:
            return firstGroupWithClear<12>(p, groups);
        case 13:
            return firstGroupWithClear<13>(p, groups);
        case 14:
            return firstGroupWithClear<14>(p, groups);
        case 15:
            return firstGroupWithClear<15>(p, groups);
        default:
            return firstGroupWithClear<16>(p, groups);
    }
}

// The bytes of a vector, then the rest of a source.
class ChainSource : public DataSource {
  public:
    ChainSource(const unsigned char* head, size_t n, DataSource& rest)
        : m_head(head), m_left(n), m_rest(rest) {}
    bool readSourceImpl(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead, bool& endOfData,
                        ProgressMonitor* pm, LogBase& log) override {
        if (m_left) {
            numRead = static_cast<uint32_t>(std::min<size_t>(maxBytes, m_left));
            std::memcpy(buf, m_head, numRead);
            m_head += numRead;
            m_left -= numRead;
            endOfData = false;
            return true;
        }
        return m_rest.readSource(buf, maxBytes, numRead, endOfData, pm, log);
    }
    bool endOfStream() override { return m_left == 0 && m_rest.endOfStream(); }

  private:
    const unsigned char* m_head;
    size_t m_left;
    DataSource& m_rest;
};

// Held bytes, then a source, keeping the last few MiB read from the source so that decoding can
// be taken up again from wherever the decoder stopped (it reads at most 16 KiB ahead).
class TeeSource : public DataSource {
  public:
    TeeSource(const unsigned char* held, size_t have, uint64_t heldStart, DataSource& src)
        : m_held(held),
          m_have(have),
          m_heldStart(heldStart),
          m_src(src),
          m_keptStart(heldStart + have) {}
    bool readSourceImpl(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead, bool& endOfData,
                        ProgressMonitor* pm, LogBase& log) override {
        if (m_served < m_have) {
            numRead = static_cast<uint32_t>(std::min<size_t>(maxBytes, m_have - m_served));
            std::memcpy(buf, m_held + m_served, numRead);
            m_served += numRead;
            endOfData = false;
            return true;
        }
        if (!m_src.readSource(buf, maxBytes, numRead, endOfData, pm, log)) return false;
        if (numRead == 0) eof = true;
        if (m_kept.size() > (4u << 20)) {
            m_kept.erase(m_kept.begin(), m_kept.begin() + (2 << 20));
            m_keptStart += 2u << 20;
        }
        m_kept.insert(m_kept.end(), buf, buf + numRead);
        return true;
    }
    bool endOfStream() override { return m_served >= m_have && m_src.endOfStream(); }
    // The bytes from code-stream offset `at` to the end of what was read.
    std::vector<unsigned char> restFrom(uint64_t at) const {
        std::vector<unsigned char> out;
        if (at < m_heldStart + m_have) {
            out.assign(m_held + (at - m_heldStart), m_held + m_have);
            out.insert(out.end(), m_kept.begin(), m_kept.end());
        } else if (at - m_keptStart <= m_kept.size()) {
            out.assign(m_kept.begin() + static_cast<long>(at - m_keptStart), m_kept.end());
        }
        return out;
    }
    bool eof = false;

  private:
    const unsigned char* m_held;
    size_t m_have;
    uint64_t m_heldStart;
    DataSource& m_src;
    size_t m_served = 0;
    std::vector<unsigned char> m_kept;
    uint64_t m_keptStart;
};

// A stretch of a source read at its positions (readSourceAt) through a buffer of the reader's,
// so that a worker reads its segment itself, beside the others, and nobody holds it whole.
class RangeSource : public DataSource {
  public:
    RangeSource(const DataSource& src, uint64_t pos, uint64_t n, std::vector<unsigned char>& buf)
        : m_src(src), m_pos(pos), m_left(n), m_buf(buf) {
        if (m_buf.size() < kReadBlock) m_buf.resize(kReadBlock);
    }
    bool readSourceImpl(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead, bool& endOfData,
                        ProgressMonitor*, LogBase& log) override {
        numRead = 0;
        if (m_at == m_have) {
            m_at = m_have = 0;
            const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kReadBlock, m_left));
            uint32_t got = 0;
            if (want && !m_src.readSourceAt(m_pos, m_buf.data(), want, got)) {
                log.logError("Failed to read more from LZW source.");
                return false;
            }
            m_pos += got;
            // A file that ends early ends the stretch there.
            m_left = got < want ? 0 : m_left - got;
            m_have = got;
        }
        numRead = std::min(maxBytes, m_have - m_at);
        std::memcpy(buf, m_buf.data() + m_at, numRead);
        m_at += numRead;
        endOfData = m_at == m_have && m_left == 0;
        return true;
    }
    bool endOfStream() override { return m_at == m_have && m_left == 0; }

  private:
    const DataSource& m_src;
    uint64_t m_pos;
    uint64_t m_left;
    std::vector<unsigned char>& m_buf;
    uint32_t m_at = 0;
    uint32_t m_have = 0;
};

// Stops a decode at its first clear code and says where.
struct StopAtClear : LzwCheckpointSink {
    bool lzwRestartPoint(const LzwState& s) override {
        at = s.inBit >> 3;
        hit = true;
        return true;
    }
    uint64_t lzwSnapshotDue() override { return UINT64_MAX; }
    void lzwSnapshot(LzwState&&) override {}
    uint64_t at = 0;
    bool hit = false;
};

// Buffers used again and again, each reserved at the most it may hold: one never grows by
// copying, and its pages are touched once, not once per segment (fresh pages cost as much as
// a third of decoding into them). These hold the code-stream bytes of segments that are not
// read where they lie, at most a segment each.
class Bank {
  public:
    explicit Bank(size_t reserve) : m_reserve(reserve) {}
    // A buffer comes back at the size it had (its user keeps its length apart and only grows
    // it), so no byte of it is zeroed twice.
    std::vector<unsigned char> take() {
        if (!m_free.empty()) {
            std::vector<unsigned char> v = std::move(m_free.back());
            m_free.pop_back();
            return v;
        }
        std::vector<unsigned char> v;
        v.reserve(m_reserve);
        return v;
    }
    void give(std::vector<unsigned char>&& v) {
        if (v.capacity() >= m_reserve) m_free.push_back(std::move(v));
    }

  private:
    size_t m_reserve;
    std::vector<std::vector<unsigned char>> m_free;
};

// A filled part of a segment's output: which chunk, and how much of it.
struct Piece {
    uint32_t chunk;
    uint32_t len;
};

struct Segment {
    // Its code-stream bytes: the first inLen of `in`, or (when `source` is set) inLen bytes of
    // that source from sourcePos, read by whoever decodes it.
    std::vector<unsigned char> in;
    size_t inLen = 0;
    const DataSource* source = nullptr;
    uint64_t sourcePos = 0;
    uint64_t startByte = 0;  // code-stream offset of its first byte (after a clear code)
    bool first = false;      // the stream's first segment: the header goes before it
    // A piece of a stretch whose table is full: decoded after the stretch's first segment
    // (which fills the table), whose output it drops. A full table stays as it is up to the
    // next clear code, so a long stretch is cut anywhere into pieces decoded side by side.
    std::shared_ptr<Segment> prefix;
    bool isPrefix = false;    // some piece decodes after it: its bytes are kept
    uint64_t writtenLen = 0;  // the calling thread's: its output, once written
    // Under the pool's lock: Queued until its worker is done with it; Again when that worker
    // failed, and the calling thread decodes it again itself, with the call's own log.
    enum class State { Queued, Done, Again } state = State::Queued;
    std::vector<Piece> ready;  // filled, in order, not yet written
};

// One source after the other.
class PairSource : public DataSource {
  public:
    PairSource(DataSource& a, DataSource& b) : m_a(a), m_b(b) {}
    bool readSourceImpl(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead, bool& endOfData,
                        ProgressMonitor* pm, LogBase& log) override {
        while (!m_a.endOfStream()) {
            if (!m_a.readSource(buf, maxBytes, numRead, endOfData, pm, log)) return false;
            if (numRead) {
                endOfData = false;
                return true;
            }
            if (endOfData) break;
        }
        return m_b.readSource(buf, maxBytes, numRead, endOfData, pm, log);
    }
    bool endOfStream() override { return m_a.endOfStream() && m_b.endOfStream(); }

  private:
    DataSource& m_a;
    DataSource& m_b;
};

LzwState freshAt(uint64_t byte, unsigned flags) {
    LzwState s;
    s.inBit = s.groupStart = byte * 8;
    s.flags = flags;
    return s;
}

// Decodes a segment into out with log; the first from the stream's header; a piece after its
// prefix, whose output goes to out too (the caller drops it). readBuf: the buffer for segments
// read from their source (a prefix is read to its end before its piece is begun).
bool decodeSegment(const Segment& s, const unsigned char* header, Output& out, LogBase& log,
                   ProgressMonitor* pm, LzwWorkspace* ws, std::vector<unsigned char>& readBuf,
                   LzwCheckpointSink* sink = nullptr) {
    std::optional<RangeSource> ranges[2];
    std::optional<MemoryDataSource> held[2];
    auto bytesOf = [&](const Segment& x, int i) -> DataSource& {
        if (x.source) return ranges[i].emplace(*x.source, x.sourcePos, x.inLen, readBuf);
        return held[i].emplace(x.in.data(), x.inLen);
    };
    auto decodeFrom = [&](const Segment& start, DataSource& src) {
        if (start.first) {
            ChainSource all(header, 3, src);
            return lzwUncompressFrom(all, out, log, pm, ws, nullptr, sink);
        }
        const LzwState st = freshAt(start.startByte, header[2]);
        return lzwUncompressFrom(src, out, log, pm, ws, &st, sink);
    };
    DataSource& own = bytesOf(s, 0);
    if (!s.prefix) return decodeFrom(s, own);
    PairSource both(bytesOf(*s.prefix, 1), own);
    return decodeFrom(*s.prefix, both);
}

// The output, past its first `skip` bytes, to `to`: a segment decoded again after part of its
// output went out.
class SkipOutput : public Output {
  public:
    SkipOutput(Output& to, uint64_t skip) : m_to(to), m_skip(skip) {}
    bool writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor* pm,
                        LogBase& log) override {
        const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(n, m_skip));
        m_skip -= k;
        if (k == n) return true;
        if (m_to.writeBytes(data + k, n - k, pm, log)) return true;
        markFailed();
        return false;
    }

  protected:
    void stopSkipping() { m_skip = 0; }

  private:
    Output& m_to;
    uint64_t m_skip;
};

// The output from a code-stream bit on, to `to`: a piece decoded after its prefix, whose output
// the decoder writes out when it reaches the piece's first code, and marks.
class DropToMark : public SkipOutput, public LzwCheckpointSink {
  public:
    DropToMark(Output& to, uint64_t bit) : SkipOutput(to, UINT64_MAX), m_bit(bit) {}
    bool lzwRestartPoint(const LzwState&) override { return false; }
    uint64_t lzwSnapshotDue() override { return UINT64_MAX; }
    void lzwSnapshot(LzwState&&) override {}
    uint64_t lzwMarkDue() override { return m_marked ? UINT64_MAX : m_bit; }
    void lzwMarked() override {
        m_marked = true;
        stopSkipping();
    }

  private:
    uint64_t m_bit;
    bool m_marked = false;
};

// The workers, and the output they hold: a fixed set of chunks, one block on large pages, used
// again and again for the whole run (a buffer per segment faulted in a fresh 310 MB on a 1 GiB
// stream; page faults took as much CPU as decoding). A worker fills chunks and hands each over
// as it fills; the calling thread writes them out in order and gives them back. The segment
// being written (the head) streams: its chunks go out while it is decoded, so a segment may be
// any length. The others hold theirs until their turn, and wait for a chunk when none is free
// beyond the last kReserve, which only the head may take: it always has one to go on with, and
// since workers take segments in order, the head is always one a worker has taken.
class Pool {
  public:
    static constexpr size_t kReserve = 2;

    Pool(unsigned threads, const unsigned char* header, size_t chunks, size_t chunkSize)
        : m_header(header), m_chunkSize(chunkSize) {
        m_mem.reset(static_cast<unsigned char*>(
            ::operator new[](chunks* chunkSize, kChunkAlign, std::nothrow)));
        if (!m_mem) return;
        qvos::adviseHugePages(m_mem.get(), chunks * chunkSize);
        for (size_t i = chunks; i-- > 0;) m_free.push_back(static_cast<uint32_t>(i));
        for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { work(); });
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> g(m_mu);
            m_stop = true;
        }
        m_work.notify_all();
        m_chunks.notify_all();
        for (std::thread& t : m_threads) t.join();
    }
    bool ok() const { return m_mem != nullptr; }
    const unsigned char* chunk(uint32_t i) const { return m_mem.get() + i * m_chunkSize; }

    void push(const std::shared_ptr<Segment>& s) {
        {
            std::lock_guard<std::mutex> g(m_mu);
            m_queue.push_back(s);
        }
        m_work.notify_one();
    }
    // The segment to be written next (null: none yet).
    void setHead(const Segment* s) {
        {
            std::lock_guard<std::mutex> g(m_mu);
            m_head = s;
        }
        m_chunks.notify_all();
    }
    // The pieces of the head s ready to be written, appended to `out`, waiting for some (or for
    // its end) when `wait`. True when s has ended and `out` holds all that is left of it.
    bool take(Segment& s, std::vector<Piece>& out, bool wait) {
        std::unique_lock<std::mutex> g(m_mu);
        if (wait)
            m_written.wait(g,
                           [&] { return !s.ready.empty() || s.state != Segment::State::Queued; });
        out.insert(out.end(), s.ready.begin(), s.ready.end());
        s.ready.clear();
        return s.state != Segment::State::Queued;
    }
    void giveBack(const std::vector<Piece>& pieces) {
        if (pieces.empty()) return;
        size_t wake = 0;
        bool all = false;
        {
            std::lock_guard<std::mutex> g(m_mu);
            for (const Piece& p : pieces) m_free.push_back(p.chunk);
            // A worker woken per chunk rather than all of them per hand-back (a dozen waking to
            // find one chunk cost more than they decoded); all when the head waits among them.
            all = m_headWaiting;
            wake = std::min(pieces.size(), m_waiting);
        }
        if (all) {
            m_chunks.notify_all();
        } else {
            for (size_t i = 0; i < wake; ++i) m_chunks.notify_one();
        }
    }

  private:
    static constexpr std::align_val_t kChunkAlign{size_t{2} << 20};
    struct AlignedFree {
        void operator()(unsigned char* p) const { ::operator delete[](p, kChunkAlign); }
    };

    // A worker's sink: chunks filled and handed over one by one.
    class ChunkOutput : public Output {
      public:
        ChunkOutput(Pool& pool, Segment& s) : m_pool(pool), m_seg(s) {}
        bool writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor*,
                            LogBase&) override {
            while (n) {
                if (!m_have) {
                    if (!m_pool.acquire(m_seg, m_piece.chunk)) {
                        markFailed();
                        return false;
                    }
                    m_have = true;
                    m_piece.len = 0;
                }
                const uint32_t k =
                    static_cast<uint32_t>(std::min<size_t>(n, m_pool.m_chunkSize - m_piece.len));
                std::memcpy(m_pool.m_mem.get() + m_piece.chunk * m_pool.m_chunkSize + m_piece.len,
                            data, k);
                m_piece.len += k;
                data += k;
                n -= k;
                if (m_piece.len == m_pool.m_chunkSize) {
                    m_pool.hand(m_seg, m_piece, false, true);
                    m_have = false;
                }
            }
            return true;
        }
        // The segment ends: the last chunk handed over (or back), and its verdict.
        void finish(bool ok) {
            if (m_have)
                m_pool.hand(m_seg, m_piece, true, ok);
            else
                m_pool.end(m_seg, ok);
        }

      private:
        Pool& m_pool;
        Segment& m_seg;
        Piece m_piece{};
        bool m_have = false;
    };

    bool acquire(const Segment& s, uint32_t& chunk) {
        std::unique_lock<std::mutex> g(m_mu);
        for (;;) {
            if (m_stop) return false;
            const bool head = m_head == &s;
            if (m_free.size() > (head ? 0 : kReserve)) break;
            // The head stays the head while it waits (it cannot end), and a worker that becomes
            // the head is woken by setHead.
            ++m_waiting;
            if (head) m_headWaiting = true;
            m_chunks.wait(g);
            --m_waiting;
            if (head) m_headWaiting = false;
        }
        chunk = m_free.back();
        m_free.pop_back();
        return true;
    }
    // A filled piece for the writer; last: the segment ends with it, with verdict ok.
    void hand(Segment& s, Piece p, bool last, bool ok) {
        bool head;
        {
            std::lock_guard<std::mutex> g(m_mu);
            if (p.len)
                s.ready.push_back(p);
            else
                m_free.push_back(p.chunk);
            if (last) s.state = ok ? Segment::State::Done : Segment::State::Again;
            head = m_head == &s;
        }
        if (head || last) m_written.notify_one();
    }
    void end(Segment& s, bool ok) {
        {
            std::lock_guard<std::mutex> g(m_mu);
            s.state = ok ? Segment::State::Done : Segment::State::Again;
        }
        m_written.notify_one();
    }

    void work() {
        LzwWorkspace ws;
        LogNull quiet;
        std::vector<unsigned char> readBuf;
        for (;;) {
            std::shared_ptr<Segment> s;
            {
                std::unique_lock<std::mutex> g(m_mu);
                m_work.wait(g, [&] { return m_stop || !m_queue.empty(); });
                if (m_stop) return;
                s = m_queue.front();
                m_queue.pop_front();
            }
            ChunkOutput out(*this, *s);
            if (!s->prefix) {
                out.finish(decodeSegment(*s, m_header, out, quiet, nullptr, &ws, readBuf));
                continue;
            }
            // A piece: its prefix decoded here too, and its output dropped up to the piece's
            // first code, which the decoder marks; so no worker waits for the one that decodes
            // the prefix for its own output (on the libraries, 40-60 ms of waiting a run). The
            // decoder reads the piece's bytes right after the prefix's: that is where it starts.
            DropToMark own(out, (s->prefix->startByte + s->prefix->inLen) * 8);
            out.finish(decodeSegment(*s, m_header, own, quiet, nullptr, &ws, readBuf, &own));
        }
    }

    const unsigned char* m_header;
    size_t m_chunkSize;
    std::unique_ptr<unsigned char, AlignedFree> m_mem;
    std::mutex m_mu;
    // Workers wait on m_work for a segment and on m_chunks for a chunk; the calling thread on
    // m_written for the head's output.
    std::condition_variable m_work, m_chunks, m_written;
    std::deque<std::shared_ptr<Segment>> m_queue;
    std::vector<uint32_t> m_free;
    const Segment* m_head = nullptr;
    size_t m_waiting = 0;        // workers waiting for a chunk
    bool m_headWaiting = false;  // the head's among them
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

class Splitter {
  public:
    Splitter(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm, LzwWorkspace* ws,
             unsigned threads, const LzwSplit& split)
        : m_src(src),
          m_out(out),
          m_log(log),
          m_pm(pm),
          m_ws(ws),
          m_threads(threads),
          m_split(split) {}
    bool run();

  private:
    // More input behind what is held; false when a read failed (logged). Segments read where
    // they lie need nothing behind bit position `scanned` kept.
    bool readMore(uint64_t scanned);
    // The held code-stream bytes up to `byte` become a segment (a piece after m_segPrefix, when
    // set), queued for the workers; the next one starts fresh unless the caller says otherwise.
    std::shared_ptr<Segment> cut(uint64_t byte, bool isPrefix = false);
    // Byte q of a long stretch whose table is full from byte p on (the stretch starts at byte
    // `stretch`, after a clear code) ends a piece: the stretch's start up to p is cut first as
    // the prefix of its pieces.
    bool cutPiece(uint64_t q, uint64_t stretch, uint64_t p);
    // No more in flight than the workers need; false when the call fails.
    bool keepInFlight();
    // Writes out what the oldest segment has ready, waiting for all of it when `wait`: -1 the
    // call failed, 0 it has not ended yet (only without `wait`), 1 it was written whole.
    int writeFront(bool wait);
    bool writeOldest() { return writeFront(true) > 0; }
    // Whatever can be written without waiting; false when the call fails.
    bool writeReady();
    // A stretch longer than kMaxSegment with no clear code: every queued segment written, then
    // the stretch decoded here as it comes, up to its next clear code. -1 the call failed, 0 the
    // stream ended, 1 the held bytes start at that clear code now.
    int decodeHereToClear();
    // The whole stream decoded on the calling thread from its start, read where it lies (a
    // positional source, before any segment was cut).
    bool decodeAllHere();

    DataSource& m_src;
    Output& m_out;
    LogBase& m_log;
    ProgressMonitor* m_pm;
    LzwWorkspace* m_ws;
    unsigned m_threads;
    LzwSplit m_split;

    unsigned char m_header[3] = {};
    unsigned m_flags = 0;
    // Code-stream bytes (a segment's, and the held ones), and the workers' output.
    Bank m_inBank{m_split.maxSegment + m_split.readBlock + kPad};
    std::unique_ptr<Pool> m_pool;
    size_t m_heldIn = 0;      // code-stream bytes the segments in flight hold
    uint64_t m_frontOut = 0;  // output of the oldest segment written so far
    std::vector<Piece> m_pieces;
    std::shared_ptr<Segment> m_segPrefix;      // of the segment being gathered, when a piece
    std::shared_ptr<Segment> m_stretchPrefix;  // of the stretch being scanned, once cut
    std::deque<std::shared_ptr<Segment>> m_inFlight;
    bool m_firstCut = true;  // no segment cut yet: the held bytes start at the stream's start
    // Held code-stream bytes [m_bufStart, m_bufStart + m_have), zero padded; the segment being
    // gathered starts at m_segStart (the same byte, unless segments are read where they lie).
    std::vector<unsigned char> m_buf;
    uint64_t m_bufStart = 0;
    uint64_t m_segStart = 0;
    size_t m_have = 0;
    bool m_eof = false;
    // Segments read from the source at their positions, code-stream byte 0 at m_base; else
    // each holds its bytes.
    bool m_positional = false;
    uint64_t m_base = 0;
    std::vector<unsigned char> m_readBuf;
};

bool Splitter::readMore(uint64_t scanned) {
    const size_t block = m_split.readBlock;
    if (m_positional && m_have >= 2 * block) {
        // Only the scan reads these bytes: what lies behind it goes, so the buffer stays small
        // (and in the cache) however long a segment is. After a clear code the scan resumes at
        // the end of that code's group of eight, which may lie past the held bytes: then all of
        // them go, and the next read lands where they ended.
        const size_t drop =
            static_cast<size_t>(std::min<uint64_t>((scanned >> 3) - m_bufStart, m_have));
        std::memmove(m_buf.data(), m_buf.data() + drop, m_have - drop + kPad);
        m_have -= drop;
        m_bufStart += drop;
    }
    if (m_buf.size() < m_have + block + kPad) m_buf.resize(m_have + block + kPad);
    uint32_t n = 0;
    bool end = false;
    if (!m_src.readSource(m_buf.data() + m_have, static_cast<uint32_t>(block), n, end, m_pm,
                          m_log)) {
        m_log.logError("Failed to read more from LZW source.");
        return false;
    }
    m_have += n;
    if (n == 0) m_eof = true;
    std::memset(m_buf.data() + m_have, 0, kPad);
    return true;
}

std::shared_ptr<Segment> Splitter::cut(uint64_t byte, bool isPrefix) {
    auto s = std::make_shared<Segment>();
    s->prefix = std::move(m_segPrefix);
    s->isPrefix = isPrefix;
    const size_t n = static_cast<size_t>(byte - m_segStart);
    s->first = m_firstCut;
    s->startByte = m_segStart;
    s->inLen = n;
    if (m_positional) {
        s->source = &m_src;
        s->sourcePos = m_base + m_segStart;
    } else {
        // The held bytes become the segment's; what follows the cut moves to a fresh buffer.
        std::vector<unsigned char> rest = m_inBank.take();
        const size_t left = m_have - n;
        if (rest.size() < left + kPad) rest.resize(left + kPad);
        std::memcpy(rest.data(), m_buf.data() + n, left + kPad);
        s->in = std::move(m_buf);
        m_buf = std::move(rest);
        m_have = left;
        m_bufStart = byte;
    }
    m_segStart = byte;
    m_firstCut = false;
    m_heldIn += s->source ? 0 : s->inLen;
    m_inFlight.push_back(s);
    if (m_inFlight.size() == 1) m_pool->setHead(s.get());
    m_pool->push(s);
    m_segPrefix = nullptr;
    return s;
}

bool Splitter::cutPiece(uint64_t q, uint64_t stretch, uint64_t p) {
    if (!m_stretchPrefix) {
        if (m_segStart < stretch) {
            cut(stretch);
            if (!keepInFlight()) return false;
        }
        m_stretchPrefix = cut(p, true);
        if (!keepInFlight()) return false;
        m_segPrefix = m_stretchPrefix;
    }
    cut(q);
    m_segPrefix = m_stretchPrefix;
    return keepInFlight();
}

bool Splitter::keepInFlight() {
    // A few segments a thread in flight keep the workers busy while a long one is written;
    // held ones are bounded by their bytes as well.
    while (m_inFlight.size() >= 3 * size_t{m_threads} ||
           (m_heldIn > m_split.held && m_inFlight.size() > 1))
        if (!writeOldest()) return false;
    return true;
}

int Splitter::writeFront(bool wait) {
    Segment& s = *m_inFlight.front();
    bool ended;
    bool ok = true;
    do {
        m_pieces.clear();
        ended = m_pool->take(s, m_pieces, wait);
        for (const Piece& p : m_pieces) {
            if (!ok) break;
            ok = m_out.writeBytes(m_pool->chunk(p.chunk), p.len, m_pm, m_log);
            if (!ok) m_log.logError("Failed to write more to LZW output.");
            m_frontOut += p.len;
        }
        m_pool->giveBack(m_pieces);
        if (!ok) return -1;
    } while (wait && !ended);
    if (!ended) return 0;
    s.writtenLen = m_frontOut;
    if (s.state == Segment::State::Again) {
        const uint64_t before = s.prefix ? s.prefix->writtenLen : 0;
        SkipOutput rest(m_out, before + m_frontOut);
        ok = decodeSegment(s, m_header, rest, m_log, m_pm, m_ws, m_readBuf);
        s.writtenLen = rest.getTotalWritten() - before;
    }
    m_heldIn -= s.source ? 0 : s.inLen;
    if (!s.isPrefix) m_inBank.give(std::move(s.in));
    m_inFlight.pop_front();
    m_frontOut = 0;
    m_pool->setHead(m_inFlight.empty() ? nullptr : m_inFlight.front().get());
    return ok ? 1 : -1;
}

bool Splitter::writeReady() {
    int r = 1;
    while (r > 0 && !m_inFlight.empty()) r = writeFront(false);
    return r >= 0;
}

int Splitter::decodeHereToClear() {
    while (!m_inFlight.empty())
        if (!writeOldest()) return -1;
    TeeSource tee(m_buf.data(), m_have, m_segStart, m_src);
    StopAtClear stop;
    bool ok;
    if (m_firstCut) {
        ChainSource all(m_header, 3, tee);
        ok = lzwUncompressFrom(all, m_out, m_log, m_pm, m_ws, nullptr, &stop);
    } else {
        const LzwState st = freshAt(m_segStart, m_flags);
        ok = lzwUncompressFrom(tee, m_out, m_log, m_pm, m_ws, &st, &stop);
    }
    if (!ok) return -1;
    if (!stop.hit) return 0;
    std::vector<unsigned char> rest = tee.restFrom(stop.at);
    m_have = rest.size();
    rest.resize(m_have + kPad);
    m_buf = std::move(rest);
    m_bufStart = m_segStart = stop.at;
    m_firstCut = false;
    m_eof = tee.eof;
    return 1;
}

bool Splitter::decodeAllHere() {
    RangeSource range(m_src, m_base, UINT64_MAX, m_readBuf);
    ChainSource all(m_header, 3, range);
    return lzwUncompressFrom(all, m_out, m_log, m_pm, m_ws, nullptr, nullptr);
}

bool Splitter::run() {
    // The header decides: only block mode has clear codes, and a header the decoder refuses
    // is for it to report.
    uint32_t got = 0;
    while (got < 3) {
        uint32_t n = 0;
        bool end = false;
        if (!m_src.readSource(m_header + got, 3 - got, n, end, m_pm, m_log)) return false;
        if (n == 0) break;
        got += n;
    }
    m_flags = m_header[2];
    const unsigned maxbits = m_flags & 0x1F;
    if (got < 3 || m_header[0] != 0x1F || m_header[1] != 0x9D || !(m_flags & 0x80) ||
        maxbits < 10 || maxbits > 16) {
        ChainSource all(m_header, got, m_src);
        return lzwUncompressStream(all, m_out, true, m_log, m_pm, m_ws);
    }
    uint64_t next = 0;
    m_positional = m_split.positional && m_src.nextSourcePosition(next);
    m_base = next;
    m_buf = m_inBank.take();
    if (!m_split.held) m_split.held = size_t{m_threads} * kHeldPerThread;
    const size_t chunk = std::max<size_t>(m_split.chunk, 256);
    m_pool = std::make_unique<Pool>(m_threads, m_header,
                                    std::max(m_split.held / chunk, Pool::kReserve + 1), chunk);
    if (!m_pool->ok()) {
        // No room for the chunks: one thread needs none.
        m_pool.reset();
        ChainSource all(m_header, 3, m_src);
        return lzwUncompressStream(all, m_out, true, m_log, m_pm, m_ws);
    }

    // The widths as the decoder steps through them, codes read only to spot clear codes.
    const uint32_t maxmaxcode = 1u << maxbits;
    LzwCodeWidth w;
    uint32_t freeEnt = 257;
    uint64_t bitpos = 0, groupStart = 0;
    bool firstCode = true;
    // Where the stretch being scanned starts (a byte), and where its table is full from (a bit
    // at a group's start; 0 until then).
    uint64_t stretch = 0, staticFrom = 0;
    for (;;) {
        if (freeEnt > w.maxcode) {
            w.alignGroup(bitpos, groupStart);
            w.widen(maxbits);
            continue;
        }
        const uint64_t avail = (m_bufStart + m_have) * 8;
        if (bitpos + w.nbits > avail) {
            if (m_eof) break;
            if (!m_positional && m_have > m_split.maxSegment && !m_segPrefix) {
                const int r = decodeHereToClear();
                if (r <= 0) return r == 0;
                // Right after that clear code.
                bitpos = groupStart = m_segStart * 8;
                stretch = m_segStart;
                staticFrom = 0;
                w.reset();
                freeEnt = 256;
                firstCode = false;
                continue;
            }
            // Between reads, whatever the workers have ready goes out, so that they need not
            // wait for a chunk while this thread scans.
            if (!readMore(bitpos) || !writeReady()) return false;
            continue;
        }
        if (firstCode) {
            // The stream's first code defines nothing (and a clear there is corrupt: the
            // decoder says so).
            firstCode = false;
            bitpos += w.nbits;
            continue;
        }
        // A run of codes of one width: up to the next widening, or the end of what is held.
        uint64_t n = (avail - bitpos) / w.nbits;
        const bool grow = freeEnt < maxmaxcode;
        if (grow) {
            // Up to the widening, or to the table's filling up at the widest code.
            const uint32_t until = w.maxcode < maxmaxcode ? w.maxcode + 1 : maxmaxcode;
            n = std::min<uint64_t>(n, until - freeEnt);
        }
        const unsigned char* base = m_buf.data();
        uint64_t rel = bitpos - m_bufStart * 8;
        uint64_t i = 0;
        bool clear = false;
        // Codes one by one up to `limit`; stops at a clear code.
        const auto oneByOne = [&](uint64_t limit) {
            for (; i < limit; ++i) {
                uint32_t word;
                std::memcpy(&word, base + (rel >> 3), 4);
                const uint32_t code = (word >> (rel & 7)) & w.mask;
                rel += w.nbits;
                if (code == 256) {
                    clear = true;
                    return;
                }
            }
        };
        // One by one up to a group boundary, then whole groups while no clear code is in them,
        // then one by one again (the group with the clear code, or the last few).
        const uint64_t g = uint64_t{8} * w.nbits;
        const uint64_t intoGroup = (bitpos - groupStart) % g;
        oneByOne(intoGroup ? std::min<uint64_t>(n, (g - intoGroup) / w.nbits) : 0);
        if (!clear && n - i >= 8) {
            const size_t whole = firstGroupWithClear(w.nbits, base + (rel >> 3), (n - i) / 8);
            i += whole * 8;
            rel += whole * g;
        }
        if (!clear) oneByOne(n);
        bitpos = m_bufStart * 8 + rel;
        if (grow) freeEnt += static_cast<uint32_t>(i);
        if (!clear) {
            if (grow && freeEnt == maxmaxcode) {
                staticFrom = groupStart + (bitpos - groupStart + g - 1) / g * g;
            } else if (!grow && staticFrom && m_split.piece) {
                // A piece ends at a group's start, where the next one can begin. One is cut
                // only with another piece's length behind it: a stretch up to twice that long
                // stays whole, and its first part is decoded once.
                const uint64_t piece = uint64_t{m_split.piece} * 8;
                for (;;) {
                    const uint64_t from = m_stretchPrefix ? m_segStart * 8 : staticFrom;
                    if (bitpos < from + 2 * piece) break;
                    const uint64_t q = groupStart + (from + piece - groupStart) / g * g;
                    if (!cutPiece(q >> 3, stretch, staticFrom >> 3)) return false;
                }
            }
            // No clear code, and no piece cut (pieces off, or longer than this), in the first
            // stretch of that length: a stream that never clears (random data, base64), which
            // a scan and a second read would make slower than one thread is. Read where it
            // lies, it is decoded here from its start, as the single-threaded decoder does.
            if (m_positional && m_firstCut && (bitpos >> 3) - m_segStart > m_split.maxSegment)
                return decodeAllHere();
            continue;
        }
        w.alignGroup(bitpos, groupStart);
        w.reset();
        freeEnt = 256;
        const uint64_t at = bitpos >> 3;
        stretch = at;
        staticFrom = 0;
        m_stretchPrefix = nullptr;
        if (at - m_segStart < m_split.minSegment) continue;
        // The segment ends where the next one starts: held in full first.
        while (m_bufStart + m_have < at && !m_eof)
            if (!readMore(bitpos)) return false;
        if (m_bufStart + m_have < at) break;
        cut(at);
        if (!keepInFlight()) return false;
    }
    // The rest: one more segment, then everything written in order.
    cut(m_bufStart + m_have);
    while (!m_inFlight.empty())
        if (!writeOldest()) return false;
    return true;
}

}  // namespace

bool lzwUncompressParallel(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm,
                           LzwWorkspace* ws, unsigned threads, const LzwSplit& split) {
    if (threads < 2) return lzwUncompressStream(src, out, true, log, pm, ws);
    Splitter s(src, out, log, pm, ws, threads, split);
    return s.run();
}

}  // namespace quorvan
