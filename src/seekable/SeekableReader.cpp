#include "seekable/SeekableReader.h"

#include <algorithm>
#include <cstring>

#include "fs/WholeFile.h"
#include "log/LogNull.h"
#include "platform/Fiber.h"
#include "stream/DataSource.h"
#include "stream/Output.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

namespace quorvan {

namespace {

// Enough for the decoders' deepest call chain, as the caller-driven streams use.
constexpr size_t kStack = 1024 * 1024;
// A seek forward decodes on through up to this much rather than start again at a checkpoint.
constexpr uint64_t kDecodeOnAtMost = 1u << 20;
constexpr uint64_t kMinSpacing = 64u << 10;

// Version 2 adds the file's time and the hash of its ends; version 1 files are still read.
constexpr char kIndexMagic[8] = {'Q', 'V', 'U', 'C', 'I', 'D', 'X', '2'};
constexpr char kIndexMagicV1[8] = {'Q', 'V', 'U', 'C', 'I', 'D', 'X', '1'};
constexpr uint32_t kHashedEnd = 64u << 10;
constexpr unsigned char kKindZ = 1;
constexpr unsigned char kKindOther = 2;

void put64(DataBuffer& db, uint64_t v) {
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    db.append(b, 8);
}
void put32(DataBuffer& db, uint32_t v) {
    unsigned char b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    db.append(b, 4);
}

// Reads an index file's fields, every one bounds-checked: a short or damaged file fails.
struct Cursor {
    const unsigned char* p;
    size_t left;
    bool ok = true;
    uint64_t get(int bytes) {
        if (!ok || left < static_cast<size_t>(bytes)) {
            ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint64_t{p[i]} << (8 * i);
        p += bytes;
        left -= static_cast<size_t>(bytes);
        return v;
    }
};

}  // namespace

// The decoder's sink: skips to the caller's position, then fills the caller's room, handing
// control back whenever it is full.
class ReaderOutput : public Output {
  public:
    explicit ReaderOutput(SeekableReader* r) : m_r(r) {}
    bool writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor*,
                        LogBase& log) override {
        SeekableReader& r = *m_r;
        while (n) {
            if (r.m_cancelled) {
                log.logError("The reader stopped this decode.");
                markFailed();
                return false;
            }
            if (r.m_decPos < r.m_pos) {
                const uint32_t k =
                    static_cast<uint32_t>(std::min<uint64_t>(n, r.m_pos - r.m_decPos));
                r.m_decPos += k;
                data += k;
                n -= k;
                m_wrote = true;
            } else if (!r.m_roomLeft) {
                r.m_fiber->yield();
            } else {
                const uint32_t k = static_cast<uint32_t>(std::min<size_t>(n, r.m_roomLeft));
                std::memcpy(r.m_room, data, k);
                r.m_room += k;
                r.m_roomLeft -= k;
                r.m_decPos += k;
                r.m_pos += k;
                data += k;
                n -= k;
                m_wrote = true;
            }
        }
        return true;
    }
    int64_t getOutputPosition64() override { return static_cast<int64_t>(m_r->m_decPos); }
    // The gzip retry starts over: possible only while nothing has gone out.
    bool resetOutput(LogBase&) override { return !m_wrote; }
    bool flushOutput(LogBase&) override { return true; }

  private:
    SeekableReader* m_r;
    bool m_wrote = false;
};

SeekableReader::SeekableReader(std::unique_ptr<DataSource> src, int64_t sourceSize)
    : m_src(std::move(src)), m_sourceSize(sourceSize) {
    m_uc.setCodecWorkspace(&m_ws);
}

SeekableReader::~SeekableReader() {
    stop();
}

void SeekableReader::fail(FailureCode code, const char* reason) {
    m_error = Failure{};
    m_error.code = code;
    m_error.reason = reason;
}

bool SeekableReader::detect() {
    LogNull quiet;
    unsigned char head[3];
    uint32_t have = 0;
    if (!m_src->seekSource64(0, quiet)) {
        fail(FailureCode::Io, "cannot seek in the input");
        return false;
    }
    while (have < 3) {
        uint32_t n = 0;
        bool end = false;
        if (!m_src->readSource(head + have, 3 - have, n, end, nullptr, quiet)) {
            fail(FailureCode::Io, "cannot read the input");
            return false;
        }
        have += n;
        if (n == 0 || end) break;
    }
    m_isZ = have >= 2 && head[0] == 0x1F && head[1] == 0x9D;
    m_flags = have == 3 ? head[2] : 0;
    m_detected = true;
    return true;
}

bool SeekableReader::sourceHash(uint64_t& hash) {
    // The running decode reads the source where it left off: it starts again at its checkpoint.
    stop();
    LogNull quiet;
    // FNV-1a over the first and the last kHashedEnd bytes (all of a smaller file, once).
    hash = 0xCBF29CE484222325ull;
    auto hashFrom = [&](int64_t at) {
        if (!m_src->seekSource64(at, quiet)) return false;
        unsigned char buf[4096];
        uint32_t left = kHashedEnd;
        while (left) {
            uint32_t n = 0;
            bool end = false;
            if (!m_src->readSource(buf, std::min<uint32_t>(left, sizeof buf), n, end, nullptr,
                                   quiet))
                return false;
            for (uint32_t i = 0; i < n; ++i) hash = (hash ^ buf[i]) * 0x100000001B3ull;
            left -= n;
            if (n == 0 || end) break;
        }
        return true;
    };
    bool ok = hashFrom(0);
    if (ok && m_sourceSize > int64_t{2} * kHashedEnd) ok = hashFrom(m_sourceSize - kHashedEnd);
    if (!ok) fail(FailureCode::Io, "cannot read the input");
    return ok;
}

const LzwState* SeekableReader::pointBefore(uint64_t pos) const {
    if (!m_isZ) return nullptr;
    auto it = std::upper_bound(m_points.begin(), m_points.end(), pos,
                               [](uint64_t p, const LzwState& s) { return p < s.outPos; });
    return it == m_points.begin() ? nullptr : &*(it - 1);
}

void SeekableReader::stop() {
    if (m_fiber && !m_fiber->finished()) {
        // Its writes fail from here, so the decoder returns and its stack unwinds.
        m_cancelled = true;
        while (m_fiber->resume()) {
        }
        m_cancelled = false;
    }
    m_fiber.reset();
    m_running = false;
}

bool SeekableReader::start() {
    stop();
    const LzwState* from = pointBefore(m_pos);
    // A copy: the index grows while the decode runs.
    m_fromState = from ? *from : LzwState{};
    m_from = from ? &m_fromState : nullptr;
    LogNull quiet;
    const int64_t at = from ? static_cast<int64_t>(3 + (from->inBit >> 3)) : 0;
    if (!m_src->seekSource64(at, quiet)) {
        fail(FailureCode::Io, "cannot seek in the input");
        return false;
    }
    m_decPos = from ? from->outPos : 0;
    m_fiber = std::make_unique<qvos::Fiber>(&SeekableReader::body, this, kStack);
    if (!m_fiber->valid()) {
        m_fiber.reset();
        fail(FailureCode::NoMemory, "out of memory");
        return false;
    }
    m_running = true;
    m_ok = false;
    return true;
}

void SeekableReader::body(void* arg) {
    auto* r = static_cast<SeekableReader*>(arg);
    ReaderOutput out(r);
    r->m_ok = r->m_isZ ? r->m_uc.runLzwFromUnlocked(*r->m_src, out, r->m_from, r)
                       : r->m_uc.runStreamUnlocked(false, *r->m_src, out);
}

int64_t SeekableReader::readBytes(void* buf, size_t n) {
    if (m_failed) {
        m_failed = false;
        return -1;
    }
    if (!m_detected && !detect()) return -1;
    if (n == 0 || (m_size >= 0 && m_pos >= static_cast<uint64_t>(m_size))) return 0;
    bool restart = !m_running || m_decPos > m_pos;
    if (!restart) {
        // A checkpoint well ahead of the decode and not past the target: start there.
        const LzwState* p = pointBefore(m_pos);
        restart = p && p->outPos > m_decPos + kDecodeOnAtMost;
    }
    if (restart && !start()) return -1;
    m_room = static_cast<unsigned char*>(buf);
    m_roomLeft = n;
    while (m_roomLeft) {
        if (m_fiber->resume()) continue;
        // The decode has ended.
        m_running = false;
        if (m_ok) {
            m_size = static_cast<int64_t>(m_decPos);
            break;
        }
        m_error = describeFailure(m_uc, static_cast<int64_t>(m_decPos));
        const size_t got = n - m_roomLeft;
        m_room = nullptr;
        m_roomLeft = 0;
        if (!got) return -1;
        m_failed = true;
        return static_cast<int64_t>(got);
    }
    const size_t got = n - m_roomLeft;
    m_room = nullptr;
    m_roomLeft = 0;
    return static_cast<int64_t>(got);
}

int64_t SeekableReader::seek(int64_t offset, int whence) {
    int64_t base = 0;
    if (whence == 1) {
        base = static_cast<int64_t>(m_pos);
    } else if (whence == 2) {
        if (!buildIndex()) return -1;
        base = m_size;
    } else if (whence != 0) {
        fail(FailureCode::BadArgument, "whence is not 0, 1 or 2");
        return -1;
    }
    if (offset < 0 ? base < -offset : offset > INT64_MAX - base) {
        fail(FailureCode::BadArgument, "a position before the start");
        return -1;
    }
    // A source that cannot seek cannot start again: a position behind what was decoded could
    // never be read, so the seek itself is refused rather than the read after it.
    if (m_sourceSize < 0 && static_cast<uint64_t>(base + offset) < m_decPos) {
        fail(FailureCode::BadArgument, "the source cannot seek: only positions ahead");
        return -1;
    }
    m_pos = static_cast<uint64_t>(base + offset);
    m_failed = false;
    return static_cast<int64_t>(m_pos);
}

void SeekableReader::setSpacing(uint64_t bytes) {
    m_spacing = std::max(bytes, kMinSpacing);
}

bool SeekableReader::buildIndex() {
    if (m_size >= 0) return true;
    // A read that skips everything: the decode runs from the last checkpoint to the end.
    const uint64_t saved = m_pos;
    m_pos = UINT64_MAX;
    unsigned char b;
    const int64_t r = readBytes(&b, 1);
    m_pos = saved;
    m_failed = false;
    return r == 0;
}

bool SeekableReader::lzwRestartPoint(const LzwState& s) {
    if (s.outPos > lastPointOut()) m_points.push_back(s);
    return false;
}

uint64_t SeekableReader::lzwSnapshotDue() {
    return lastPointOut() + m_spacing;
}

void SeekableReader::lzwSnapshot(LzwState&& s) {
    if (s.outPos > lastPointOut()) m_points.push_back(std::move(s));
}

uint64_t SeekableReader::indexBytes() const {
    uint64_t total = kIndexHeaderBytes;
    for (const LzwState& s : m_points) total += kRestartPointBytes + s.dict.size();
    return total;
}

std::string SeekableReader::logText() {
    quorvan::StringBuffer sb;
    m_uc.log().getText(sb);
    return sb.getString();
}

// The index file: magic, the compressed size, its time and the hash of its ends, the kind and
// .Z flags, the uncompressed size when known, then each checkpoint, little-endian throughout.
bool SeekableReader::saveIndex(const char* path) {
    if (!m_detected && !detect()) return false;
    uint64_t hash = 0;
    if (!sourceHash(hash)) return false;
    DataBuffer db;
    db.append(kIndexMagic, 8);
    put64(db, static_cast<uint64_t>(m_sourceSize));
    put64(db, static_cast<uint64_t>(m_sourceTime));
    put64(db, hash);
    const unsigned char kind[2] = {m_isZ ? kKindZ : kKindOther,
                                   static_cast<unsigned char>(m_flags)};
    db.append(kind, 2);
    put64(db, static_cast<uint64_t>(m_size));
    put32(db, static_cast<uint32_t>(m_points.size()));
    for (const LzwState& s : m_points) {
        put64(db, s.inBit);
        put64(db, s.outPos);
        put64(db, s.groupStart);
        const unsigned char b[2] = {static_cast<unsigned char>(s.nbits),
                                    static_cast<unsigned char>(s.fresh ? 1 : 0)};
        db.append(b, 2);
        put32(db, s.freeEnt);
        put32(db, s.oldcode);
        if (!s.fresh && !db.append(s.dict.data(), static_cast<uint32_t>(s.dict.size()))) break;
    }
    // Every append succeeded when the buffer holds all of it.
    if (db.getSize() != indexBytes()) {
        fail(FailureCode::NoMemory, "out of memory");
        return false;
    }
    LogNull quiet;
    if (!writeEntireFile(path, db.getData(), db.getSize(), quiet)) {
        fail(FailureCode::Io, "cannot write the index file");
        return false;
    }
    return true;
}

bool SeekableReader::loadIndex(const char* path) {
    if (!m_detected && !detect()) return false;
    DataBuffer db;
    if (!loadFileX(db, path, nullptr)) {
        fail(FailureCode::Io, "cannot read the index file");
        return false;
    }
    Cursor c{db.getData(), db.getSize()};
    const bool v2 = db.getSize() >= 8 && std::memcmp(db.getData(), kIndexMagic, 8) == 0;
    const bool magic =
        v2 || (db.getSize() >= 8 && std::memcmp(db.getData(), kIndexMagicV1, 8) == 0);
    c.get(8);
    const int64_t sourceSize = static_cast<int64_t>(c.get(8));
    const int64_t sourceTime = v2 ? static_cast<int64_t>(c.get(8)) : 0;
    const uint64_t savedHash = v2 ? c.get(8) : 0;
    const unsigned kind = static_cast<unsigned>(c.get(1));
    const unsigned flags = static_cast<unsigned>(c.get(1));
    const int64_t size = static_cast<int64_t>(c.get(8));
    const uint32_t count = static_cast<uint32_t>(c.get(4));
    if (!c.ok || !magic) {
        fail(FailureCode::BadArgument, "not an index file");
        return false;
    }
    if (kind != (m_isZ ? kKindZ : kKindOther) || (m_isZ && flags != m_flags) ||
        (m_sourceSize >= 0 && sourceSize != m_sourceSize) || size < -1) {
        fail(FailureCode::BadArgument, "the index is of another file");
        return false;
    }
    if (v2) {
        // A file rewritten since, to the same size: its time (when both are known) or its ends
        // tell.
        uint64_t hash = 0;
        if (!sourceHash(hash)) return false;
        if (hash != savedHash || (sourceTime && m_sourceTime && sourceTime != m_sourceTime)) {
            fail(FailureCode::BadArgument, "the index is of another file");
            return false;
        }
    }
    std::vector<LzwState> points;
    for (uint32_t i = 0; i < count && c.ok; ++i) {
        LzwState s;
        s.flags = m_flags;
        s.inBit = c.get(8);
        s.outPos = c.get(8);
        s.groupStart = c.get(8);
        s.nbits = static_cast<uint32_t>(c.get(1));
        s.fresh = c.get(1) != 0;
        s.freeEnt = static_cast<uint32_t>(c.get(4));
        s.oldcode = static_cast<uint32_t>(c.get(4));
        if (!s.fresh && c.ok && s.freeEnt >= 256 && s.freeEnt <= 65536) {
            const size_t len = size_t{3} * (s.freeEnt - 256);
            if (c.left < len) {
                c.ok = false;
                break;
            }
            s.dict.assign(c.p, c.p + len);
            c.p += len;
            c.left -= len;
        }
        // In order, inside the file, and a state the decoder can start from.
        const bool ordered =
            points.empty() || (s.outPos > points.back().outPos && s.inBit > points.back().inBit);
        const bool inside =
            s.outPos > 0 && (size < 0 || s.outPos <= static_cast<uint64_t>(size)) &&
            (m_sourceSize < 0 || 3 + (s.inBit >> 3) <= static_cast<uint64_t>(m_sourceSize));
        if (!c.ok || !ordered || !inside || !s.consistent()) {
            c.ok = false;
            break;
        }
        points.push_back(std::move(s));
    }
    if (!c.ok || c.left != 0) {
        fail(FailureCode::BadArgument, "a damaged index file");
        return false;
    }
    stop();
    m_points = std::move(points);
    m_size = size;
    return true;
}

}  // namespace quorvan
