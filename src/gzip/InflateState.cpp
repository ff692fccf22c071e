#include "gzip/InflateState.h"

#include <atomic>
#include <cstring>
#include <new>

#include "log/LogBase.h"
#include "log/LogContextExitor.h"
#include "platform/CpuFeatures.h"
#include "stream/DataSource.h"
#include "stream/Output.h"
#include "stream/OutputWindow.h"
#include "stream/ProgressMonitor.h"

namespace quorvan {

using namespace qvinflate;

namespace {

// Copies a match to dst from distance bytes back. Block copies when the distance allows: the
// overshoot past the match lands in space the next symbols overwrite, and with a distance of at
// least the block's size every block read is already final.
inline void copyMatchBytes(unsigned char* dst, uint32_t length, uint32_t distance) {
    const unsigned char* src = dst - distance;
    if (distance >= 16) {
        // Nearly all matches fit the first 64 bytes, copied whatever the length: a loop's trip
        // count mispredicted wherever lengths of one and two blocks mix, and so did a branch at
        // 32 bytes on text, where one match in seven is longer (64 bytes against 32: text 1.06x
        // faster, binary data the same; 48 and 96 were slower than 64).
        OutputWindow::copy16(dst, src);
        OutputWindow::copy16(dst + 16, src + 16);
        OutputWindow::copy16(dst + 32, src + 32);
        OutputWindow::copy16(dst + 48, src + 48);
        if (length > 64) OutputWindow::copyBlocks(dst + 64, src + 64, length - 64);
    } else if (distance >= 8) {
        for (uint32_t i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
    } else if (distance == 1) {
        std::memset(dst, *src, length);
    } else {
        for (uint32_t i = 0; i < length; ++i) dst[i] = src[i];
    }
}

constexpr uint32_t kMaxMatch = 258;
// Past a match, what its block copies may overshoot: 61 bytes after a match of 3.
constexpr uint32_t kSlack = 64;
// The 32 KiB that matches reach back, and 128 KiB written out at a time. From the slide point on
// the buffer is written out and slid before the next symbol, so one symbol (a match of at most
// 258 bytes, plus the block-copy overshoot) always fits.
constexpr OutputWindow::Shape kWindowShape{
    32768,               // history
    32768 + 128 * 1024,  // slideAt
    32768 + 128 * 1024,  // flushEvery: only when sliding
    kMaxMatch + kSlack,  // room
};
constexpr uint32_t kBufSize = OutputWindow::bytesFor(kWindowShape);

constexpr uint8_t kCodeLenOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                       11, 4,  12, 3, 13, 2, 14, 1, 15};

// Decode error numbers, logged as "decodeErrNum".
enum DecodeError {
    kErrCodeLen = 2,       // invalid code-length symbol or code-length code
    kErrLitLen = 3,        // invalid literal/length code
    kErrFlushLiteral = 4,  // the output refused a flush after a literal
    kErrDistance = 5,      // invalid distance code
    kErrFlushMatch = 6,    // the output refused a flush during a match
    kErrStoredLen = 7,     // stored block LEN is not the complement of NLEN
    kErrFlushStored = 8,   // the output refused a flush during a stored block
    kErrBlockType = 9,     // reserved block type 3
    kErrBadLitLen = 10,    // literal/length symbol 286 or 287
    kErrTooFar = 11,       // distance reaches back before the first byte written
    kErrTooMany = 12,      // more than 286 literal/length or 30 distance codes
};

inline uint64_t load64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint32_t lowBits(uint64_t v, uint32_t n) {
    return static_cast<uint32_t>(v & ((uint64_t{1} << n) - 1));
}

// The entry a link root entry leads to, in its sub-table, for the bits past the root.
inline uint32_t followLink(const uint32_t* table, int rootBits, uint32_t link, uint64_t bits) {
    return table[entryValue(link) + lowBits(bits >> rootBits, entryExtra(link))];
}

// Looks up the entry for the next bits; follows a link into its sub-table.
inline uint32_t lookup(const uint32_t* table, int rootBits, uint64_t bits) {
    const uint32_t e = table[bits & ((1u << rootBits) - 1)];
    return entryKind(e) == kLink ? followLink(table, rootBits, e, bits) : e;
}

#if QVUC_INFLATE_BMI2
// The bits of v below the index in the low byte of n. Written out because the compilers offer
// the instruction only to code built for BMI2 throughout; only the BMI2 build runs it.
inline uint64_t bzhi(uint64_t v, uint64_t n) {
    uint64_t r;
    asm("bzhi %2, %1, %0" : "=r"(r) : "rm"(v), "r"(n));
    return r;
}
#endif

}  // namespace

InflateState::InflateState() = default;
InflateState::~InflateState() = default;

bool InflateState::allocate() {
    if (m_buf) return true;
    m_buf.reset(new (std::nothrow) unsigned char[kBufSize]);
    m_window.attach(m_buf.get(), kWindowShape);
    m_litlenStore.reset(new (std::nothrow) uint32_t[kLitLenTableSize]);
    m_distStore.reset(new (std::nothrow) uint32_t[kDistTableSize]);
    if (!m_buf || !m_litlenStore || !m_distStore) {
        m_buf.reset();
        return false;
    }
    return true;
}

bool InflateState::decodeError(LogBase& log, int num) {
    log.logDataLong("decodeErrNum", num);
    log.logError("inflate decode error.");
    return false;
}

void InflateState::endBlock() {
    if (m_final) {
        m_done = true;
        m_state = kFinished;
    } else {
        m_state = kHeader;
    }
}

void InflateState::copyMatch(uint32_t length, uint32_t distance) {
    const uint32_t wp = m_window.writePos();
    copyMatchBytes(m_window.data() + wp, length, distance);
    m_window.setWritePos(wp + length);
}

void InflateState::putByte(unsigned char b) {
    const uint32_t wp = m_window.writePos();
    m_window.data()[wp] = b;
    m_window.setWritePos(wp + 1);
}

// Built twice: for any x86-64 and for CPUs with BMI1 and BMI2 (every one with the second has the
// first), whose shifts by a register and masks of n bits take one instruction each (a tenth fewer
// in this loop); fastLoop picks one.
template <bool Bmi2>
__attribute__((always_inline)) inline int InflateState::fastLoopBody(const unsigned char*& pIn,
                                                                     const unsigned char* end) {
    const unsigned char* p = pIn;
    uint64_t bitbuf = m_bitbuf;
    uint32_t bitcount = m_bitcount;
    unsigned char* const buf = m_window.data();
    unsigned char* out = buf + m_window.writePos();
    unsigned char* const outEnd = buf + m_window.nextCheck();
    // A distance is good when it reaches no further back than the stream's first byte, whose
    // address (were the whole stream in the buffer) is fixed for the call.
    const uintptr_t streamStart = reinterpret_cast<uintptr_t>(buf) - m_window.base();
    const uint32_t* const ll = m_litlen;
    const uint32_t* const dt = m_dist;
    // Where the last match ended: the last symbol was a match exactly when nothing has been
    // written since (a literal always writes), which spares the loop a flag per symbol.
    const unsigned char* matchEnd = m_lastWasMatch ? out : nullptr;
    int err = 0;

    // In the loop only the low byte of the count is exact: a symbol takes its whole entry off,
    // and what that leaves above the low byte is never read (one instruction a symbol fewer
    // than taking the low byte out first). The count itself stays within 0..63.
    // Branch-free: at least 56 bits afterwards; reads 8 bytes at p.
    auto refill = [&]() {
        bitbuf |= load64(p) << (bitcount & 63);
        p += (63 - (bitcount & 63)) >> 3;
        bitcount |= 56;
    };
    // Consumes the whole symbol (code and extra bits); returns the bits it had before.
    auto consume = [&](uint32_t e) {
        const uint64_t before = bitbuf;
        bitbuf >>= (e & 63);
        bitcount -= e;
        return before;
    };
    auto extraOf = [](uint64_t before, uint32_t e) -> uint32_t {
#if QVUC_INFLATE_BMI2
        // bzhi keeps the bits below the index in the entry's low byte: the mask in one step.
        if constexpr (Bmi2) return static_cast<uint32_t>(bzhi(before, e)) >> entryBits(e);
#endif
        return lowBits(before, entryTotal(e)) >> entryBits(e);
    };

    // Each round starts with at least 56 bits and the root entry for them already looked up:
    // up to three literals of at most 15 bits, or one match of at most 48 (15 + 5 for the
    // length, 15 + 13 for the distance). The next round's entry is looked up before the refill
    // that follows, so the refill runs beside the table load rather than ahead of it. A round
    // refills at most twice (the second for the next round), 7 bytes each, and reads 8 bytes
    // each time: 16 bytes of input cover it. The refill before the first round takes up to 7
    // more, hence the wider margin to enter.
    constexpr uint32_t kRootMask = (1u << kLitLenRootBits) - 1;
    constexpr uint32_t kKindMask = 7u << 13;
    if (end - p >= 16 + 7 && out < outEnd) {
        const unsigned char* const inLimit = end - 16;
        refill();
        uint32_t e = ll[bitbuf & kRootMask];
        do {
            if (entryIsLiteral(e)) {
                consume(e);
                *out++ = static_cast<unsigned char>(entryValue(e));
                e = ll[bitbuf & kRootMask];
                if (entryIsLiteral(e)) {
                    consume(e);
                    *out++ = static_cast<unsigned char>(entryValue(e));
                    e = ll[bitbuf & kRootMask];
                    if (entryIsLiteral(e)) {
                        // 45 bits at most gone: the root's bits remain for the lookup.
                        static_assert(56 - 3 * 15 >= kLitLenRootBits);
                        consume(e);
                        *out++ = static_cast<unsigned char>(entryValue(e));
                        e = ll[bitbuf & kRootMask];
                        refill();
                        continue;
                    }
                }
                // What follows may be a whole match: top the bits up (the entry stays valid, as
                // a refill only adds bits above those it was looked up with).
                refill();
            }
            if ((e & kKindMask) != (kLength << 13)) {
                if (entryKind(e) == kLink) {
                    e = followLink(ll, kLitLenRootBits, e, bitbuf);
                    if (entryIsLiteral(e)) {
                        consume(e);
                        *out++ = static_cast<unsigned char>(entryValue(e));
                        refill();
                        e = ll[bitbuf & kRootMask];
                        continue;
                    }
                }
                if (entryKind(e) != kLength) {
                    if (entryKind(e) == kEndOfBlock) {
                        consume(e);
                        endBlock();
                    } else {
                        err = entryKind(e) == kBadSymbol ? kErrBadLitLen : kErrLitLen;
                    }
                    break;
                }
            }
            const uint32_t length = entryValue(e) + extraOf(consume(e), e);
            uint32_t d = dt[bitbuf & ((1u << kDistRootBits) - 1)];
            if ((d & kKindMask) != (kDistance << 13)) {
                if (entryKind(d) == kLink) d = followLink(dt, kDistRootBits, d, bitbuf);
                if (entryKind(d) != kDistance) {
                    err = kErrDistance;
                    break;
                }
            }
            const uint32_t distance = entryValue(d) + extraOf(consume(d), d);
            if (distance > reinterpret_cast<uintptr_t>(out) - streamStart) {
                err = kErrTooFar;
                break;
            }
            refill();
            e = ll[bitbuf & kRootMask];
            copyMatchBytes(out, length, distance);
            out += length;
            matchEnd = out;
        } while (p <= inLimit && out < outEnd);
    }
    bitcount &= 0xFF;
    // Bits above the count may hold a copy of input not yet counted as read: clear them so the
    // careful loop can add bytes with a plain OR.
    m_bitbuf = bitcount >= 64 ? bitbuf : bitbuf & ((uint64_t{1} << bitcount) - 1);
    m_bitcount = bitcount;
    m_lastWasMatch = out == matchEnd;
    m_window.setWritePos(static_cast<uint32_t>(out - buf));
    pIn = p;
    return err;
}

#if QVUC_INFLATE_BMI2
__attribute__((target("bmi,bmi2"))) int InflateState::fastLoopBmi2(const unsigned char*& p,
                                                                   const unsigned char* end) {
    return fastLoopBody<true>(p, end);
}
#endif

namespace {
std::atomic<bool> g_baselineLoop{false};
}  // namespace

void InflateState::useBaselineLoop(bool baseline) {
    g_baselineLoop.store(baseline, std::memory_order_relaxed);
}

int InflateState::fastLoop(const unsigned char*& p, const unsigned char* end) {
#if QVUC_INFLATE_BMI2
    static const bool bmi2 = qvos::cpuFeatures().bmi1 && qvos::cpuFeatures().bmi2;
    if (bmi2 && !g_baselineLoop.load(std::memory_order_relaxed)) return fastLoopBmi2(p, end);
#endif
    return fastLoopBody<false>(p, end);
}

bool InflateState::inflateBlock(const unsigned char* in, uint32_t n, uint32_t& unconsumed,
                                Output& out, ProgressMonitor* pm, LogBase& log) {
    unconsumed = 0;
    if (m_done) {
        unconsumed = n;
        return true;
    }
    if (!allocate()) return false;
    const unsigned char* p = in;
    const unsigned char* const end = in + n;

    auto refill = [&]() {
        // At most 56 bits, so the fast loop can always add a whole word below bit 64.
        while (m_bitcount <= 48 && p < end) {
            m_bitbuf |= uint64_t{*p++} << m_bitcount;
            m_bitcount += 8;
        }
    };
    auto need = [&](uint32_t bits) {
        refill();
        return m_bitcount >= bits;
    };
    auto consume = [&](uint32_t bits) {
        m_bitbuf >>= bits;
        m_bitcount -= bits;
    };
    auto take = [&](uint32_t bits) {
        const uint32_t v = lowBits(m_bitbuf, bits);
        consume(bits);
        return v;
    };
    // Decodes the next symbol when all its bits are present: the entry, 0 when more input is
    // needed. Bits are consumed only for a whole symbol.
    auto decode = [&](const uint32_t* table, int rootBits) -> uint32_t {
        refill();
        const uint32_t root = table[m_bitbuf & ((1u << rootBits) - 1)];
        if (entryKind(root) == kLink && m_bitcount < static_cast<uint32_t>(rootBits)) return 0;
        const uint32_t e = lookup(table, rootBits, m_bitbuf);
        if (entryBits(e) > m_bitcount) return 0;
        if (entryKind(e) != kEmpty) consume(entryBits(e));
        return e;  // never 0: every entry, even an empty one, has a code length
    };

    bool ok = true;
    int err = 0;
    bool stalled = false;
    while (!stalled && !err && m_state != kFinished) {
        switch (m_state) {
            case kHeader: {
                if (!need(3)) {
                    stalled = true;
                    break;
                }
                m_final = take(1) != 0;
                const uint32_t type = take(2);
                if (type == 0) {
                    consume(m_bitcount & 7);
                    m_state = kStoredLen;
                } else if (type == 1) {
                    m_litlen = fixedLitLenTable().entries;
                    m_dist = fixedDistTable().entries;
                    m_state = kLitLen;
                } else if (type == 2) {
                    m_state = kDynCounts;
                } else {
                    err = kErrBlockType;
                }
                break;
            }
            case kStoredLen: {
                if (!need(32)) {
                    stalled = true;
                    break;
                }
                const uint32_t len = take(16);
                const uint32_t nlen = take(16);
                if (len != (~nlen & 0xFFFF)) {
                    err = kErrStoredLen;
                    break;
                }
                m_stored = len;
                if (len == 0)
                    endBlock();
                else
                    m_state = kStoredCopy;
                break;
            }
            case kStoredCopy: {
                if (!m_window.makeRoom(out, pm, log)) {
                    err = kErrFlushStored;
                    break;
                }
                // Whole bytes still in the bit buffer come first, then straight from the input,
                // as far as the buffer's room for one step goes.
                const uint32_t limit = kWindowShape.slideAt + kMaxMatch;
                while (m_stored > 0 && m_bitcount >= 8 && m_window.writePos() < limit) {
                    putByte(static_cast<unsigned char>(take(8)));
                    --m_stored;
                }
                const uint32_t wp = m_window.writePos();
                uint32_t k = m_stored;
                const uint32_t room = wp < limit ? limit - wp : 0;
                if (k > room) k = room;
                if (k > static_cast<uint32_t>(end - p)) k = static_cast<uint32_t>(end - p);
                std::memcpy(m_window.data() + wp, p, k);
                p += k;
                m_window.setWritePos(wp + k);
                m_stored -= k;
                if (m_stored == 0)
                    endBlock();
                else if (p == end && m_bitcount < 8)
                    stalled = true;
                break;
            }
            case kDynCounts: {
                if (!need(14)) {
                    stalled = true;
                    break;
                }
                m_hlit = static_cast<int>(take(5)) + 257;
                m_hdist = static_cast<int>(take(5)) + 1;
                m_hclen = static_cast<int>(take(4)) + 4;
                if (m_hlit > 286 || m_hdist > 30) {
                    err = kErrTooMany;
                    break;
                }
                std::memset(m_codeLenLens, 0, sizeof m_codeLenLens);
                m_lensRead = 0;
                m_state = kDynCodeLens;
                break;
            }
            case kDynCodeLens: {
                while (m_lensRead < m_hclen && need(3))
                    m_codeLenLens[kCodeLenOrder[m_lensRead++]] = static_cast<uint8_t>(take(3));
                if (m_lensRead < m_hclen) {
                    stalled = true;
                    break;
                }
                DecodeTable t{0, m_codeLenStore};
                if (!buildTable(Alphabet::CodeLength, m_codeLenLens, 19, t)) {
                    err = kErrCodeLen;
                    break;
                }
                m_lensRead = 0;
                m_state = kDynLens;
                break;
            }
            case kDynLens: {
                const int total = m_hlit + m_hdist;
                while (m_lensRead < total) {
                    const uint32_t e = decode(m_codeLenStore, kCodeLenRootBits);
                    if (e == 0) break;
                    if (entryKind(e) != kPlain) {
                        err = kErrCodeLen;
                        break;
                    }
                    const uint32_t sym = entryValue(e);
                    if (sym < 16) {
                        m_lens[m_lensRead++] = static_cast<uint8_t>(sym);
                        continue;
                    }
                    if (sym == 16 && m_lensRead == 0) {
                        err = kErrCodeLen;
                        break;
                    }
                    m_sym = sym;
                    m_state = kDynRepeat;
                    break;
                }
                if (err || m_state == kDynRepeat) break;
                if (m_lensRead < total) {
                    stalled = true;
                    break;
                }
                if (m_lens[256] == 0) {  // a block with no end
                    err = kErrLitLen;
                    break;
                }
                DecodeTable lt{0, m_litlenStore.get()};
                if (!buildTable(Alphabet::LitLen, m_lens, m_hlit, lt)) {
                    err = kErrLitLen;
                    break;
                }
                DecodeTable dtab{0, m_distStore.get()};
                if (!buildTable(Alphabet::Distance, m_lens + m_hlit, m_hdist, dtab)) {
                    err = kErrDistance;
                    break;
                }
                m_litlen = m_litlenStore.get();
                m_dist = m_distStore.get();
                m_state = kLitLen;
                break;
            }
            case kDynRepeat: {
                const uint32_t extra = m_sym == 16 ? 2 : m_sym == 17 ? 3 : 7;
                if (!need(extra)) {
                    stalled = true;
                    break;
                }
                const uint32_t count = (m_sym == 18 ? 11 : 3) + take(extra);
                const uint8_t value = m_sym == 16 ? m_lens[m_lensRead - 1] : 0;
                if (m_lensRead + static_cast<int>(count) > m_hlit + m_hdist) {
                    err = kErrCodeLen;
                    break;
                }
                std::memset(m_lens + m_lensRead, value, count);
                m_lensRead += static_cast<int>(count);
                m_state = kDynLens;
                break;
            }
            case kLitLen: {
                if (!m_window.makeRoom(out, pm, log)) {
                    err = m_lastWasMatch ? kErrFlushMatch : kErrFlushLiteral;
                    break;
                }
                err = fastLoop(p, end);
                if (err || m_state != kLitLen) break;
                if (!m_window.makeRoom(out, pm, log)) {
                    err = m_lastWasMatch ? kErrFlushMatch : kErrFlushLiteral;
                    break;
                }
                const uint32_t e = decode(m_litlen, kLitLenRootBits);
                if (e == 0) {
                    stalled = true;
                    break;
                }
                switch (entryKind(e)) {
                    case kLiteral:
                        putByte(static_cast<unsigned char>(entryValue(e)));
                        m_lastWasMatch = false;
                        break;
                    case kLength:
                        m_sym = e;
                        m_state = kLenExtra;
                        break;
                    case kEndOfBlock:
                        endBlock();
                        break;
                    case kBadSymbol:
                        err = kErrBadLitLen;
                        break;
                    default:
                        err = kErrLitLen;
                        break;
                }
                break;
            }
            case kLenExtra: {
                if (!need(entryExtra(m_sym))) {
                    stalled = true;
                    break;
                }
                m_matchLen = entryValue(m_sym) + take(entryExtra(m_sym));
                m_state = kDist;
                break;
            }
            case kDist: {
                const uint32_t e = decode(m_dist, kDistRootBits);
                if (e == 0) {
                    stalled = true;
                    break;
                }
                if (entryKind(e) != kDistance) {
                    err = kErrDistance;
                    break;
                }
                m_sym = e;
                m_state = kDistExtra;
                break;
            }
            case kDistExtra: {
                if (!need(entryExtra(m_sym))) {
                    stalled = true;
                    break;
                }
                const uint32_t distance = entryValue(m_sym) + take(entryExtra(m_sym));
                if (distance > m_window.totalOut()) {
                    err = kErrTooFar;
                    break;
                }
                copyMatch(m_matchLen, distance);
                m_lastWasMatch = true;
                m_state = kLitLen;
                break;
            }
            case kFinished:
                break;
        }
    }
    if (err) {
        // What decoded before the bad symbol still goes out.
        if (!out.hasFailed()) m_window.flush(out, pm, log);
        return decodeError(log, err);
    }

    if (!m_window.flush(out, pm, log)) {
        log.logError("Failed to flush to output.");
        ok = false;
    }
    if (m_done) unconsumed = static_cast<uint32_t>(end - p) + m_bitcount / 8;
    return ok;
}

bool InflateState::inflateSource(DataSource& src, uint32_t chunkSize, Output& out,
                                 ProgressMonitor* pm, LogBase& log) {
    LogContextExitor ctx(log, "inflateSource");
    if (chunkSize == 0) chunkSize = 32768;
    if (chunkSize < 256) chunkSize = 256;
    if (chunkSize > 262144) chunkSize = 262144;
    std::unique_ptr<unsigned char[]> chunk;
    for (int attempt = 0; attempt < 3 && !chunk; ++attempt) {
        chunk.reset(new (std::nothrow) unsigned char[chunkSize]);
        if (!chunk) chunkSize /= 2;
    }
    if (!chunk) return false;

    bool success = true;
    bool endOfSource = false;
    while (!endOfSource) {
        uint32_t n = 0;
        const unsigned char* in = nullptr;
        if (!src.readSourceLent(chunk.get(), in, chunkSize, n, endOfSource, pm, log)) {
            log.logError("Data source read failed.");
            success = false;
            break;
        }
        if (n == 0) break;
        // An abort leaves the output incomplete: that is a failure, not a short success.
        if (pm && pm->checkAbort()) {
            success = false;
            break;
        }
        uint32_t unconsumed = 0;
        if (!inflateBlock(in, n, unconsumed, out, pm, log)) {
            log.logError("inflateBlock failed.");
            success = false;
            break;
        }
        if (m_done) {
            if (unconsumed) src.skipSource64(-static_cast<int64_t>(unconsumed), log);
            break;
        }
        if (pm && pm->checkAbort()) {
            success = false;
            break;
        }
    }
    return success;
}

}  // namespace quorvan
