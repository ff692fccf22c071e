#include "charset/StreamConvert.h"

#include <cstring>

#include "charset/ConvertCutter.h"
#include "charset/ConvertReport.h"
#include "charset/EncodingConvert.h"
#include "stream/DataSource.h"
#include "stream/Output.h"
#include "text/DataBuffer.h"

namespace quorvan {

namespace {

// One piece through the engine. The input of the conversion is prefix + bytes; offsets in the
// report are turned into offsets of the bytes (the prefix is ours).
struct Piece {
    const unsigned char* data = nullptr;  // the prefix, then the bytes
    uint32_t size = 0;
    uint32_t prefixLen = 0;
};

bool convertPiece(uint32_t from, uint32_t to, const Piece& piece, DataBuffer& out,
                  ConvertReport& report) {
    EncodingConvert ec;
    ec.setReport(&report);
    return ec.EncConvert(from, to, piece.data, piece.size, out, nullptr);
}

// The first len bytes of the piece decoded to UTF-16LE, as the tool converts (strict, keeping
// U+0000), with what was left out in report.
void decodeToPivot(uint32_t from, const Piece& piece, uint32_t len, DataBuffer& u16,
                   ConvertReport& report) {
    report.keepNul = report.strict = true;
    EncodingConvert ec;
    ec.setReport(&report);
    ec.EncConvert(from, 1200, piece.data, len, u16, nullptr);
}

uint32_t pivotSize(uint32_t from, const Piece& piece, uint32_t len) {
    ConvertReport quiet;
    DataBuffer u16;
    decodeToPivot(from, piece, len, u16, quiet);
    return u16.getSize();
}

// Where in the piece (counting its prefix) the first thing left out stands, when the engine
// found some of what it left out in an intermediate form: the first of those found decoding to
// UTF-16 and those found encoding that, the latter placed by the shortest prefix of the piece
// whose decoding reaches them.
int64_t locateFirst(uint32_t from, uint32_t to, const Piece& piece) {
    const uint32_t n = piece.size;
    ConvertReport a;
    DataBuffer u16;
    decodeToPivot(from, piece, n, u16, a);
    int64_t first = a.dropped ? (a.firstOffset >= 0 ? a.firstOffset : piece.prefixLen) : -1;
    ConvertReport b;
    b.keepNul = b.strict = true;
    EncodingConvert enc;
    enc.setReport(&b);
    // Behind a mark of our own, so a U+FEFF that starts the text is not taken for one.
    DataBuffer marked, sink;
    marked.append("\xFF\xFE", 2);
    marked.appendDb(u16);
    enc.EncConvert(1200, to, marked.getData(), marked.getSize(), sink, nullptr);
    if (b.dropped) {
        int64_t at = piece.prefixLen;
        if (b.firstOffset >= 2) {
            const uint32_t target = static_cast<uint32_t>(b.firstOffset - 2) & ~1u;
            uint32_t lo = piece.prefixLen, hi = n;
            while (lo < hi) {
                const uint32_t mid = lo + (hi - lo) / 2;
                if (pivotSize(from, piece, mid) >= target)
                    hi = mid;
                else
                    lo = mid + 1;
            }
            at = lo;
        }
        if (first < 0 || at < first) first = at;
    }
    return first < 0 ? piece.prefixLen : first;
}

}  // namespace

StreamConvert::Result StreamConvert::run(DataSource& src, Output& out, ConvertReport& total,
                                         LogBase& log) {
    const uint32_t kPiece = m_piece;
    const uint32_t from = m_from, to = m_to;
    ConvertCutter cutter(from, to);
    DataBuffer held;
    DataBuffer output;
    Piece piece;
    uint64_t consumed = 0;  // input bytes converted so far
    bool firstPiece = true;
    bool ioOk = true;  // the reads
    bool writeOk = true;
    bool eof = false;
    bool noMemory = false;
    // The held bytes start kHead bytes into the buffer: the prefix of a piece is written just
    // before them, so a piece is converted where it lies.
    constexpr uint32_t kHead = 4;
    if (!held.appendCharN(0, kHead)) noMemory = true;
    while (!noMemory && ioOk && writeOk && !(eof && held.getSize() == kHead)) {
        if (!eof) {
            if (held.getCapacity() - held.getSize() < kPiece &&
                !held.ensureCapacity(held.getSize() + kPiece)) {
                noMemory = true;
                break;
            }
            uint32_t got = 0;
            if (!src.readSource(held.getData() + held.getSize(), kPiece, got, eof, nullptr, log)) {
                ioOk = false;
                break;
            }
            held.setSize(held.getSize() + got);
            if (got == 0) eof = true;
        }
        unsigned char* const bytes = held.getData() + kHead;
        const uint32_t heldLen = held.getSize() - kHead;
        const uint32_t k = cutter.next(bytes, heldLen, eof, heldLen >= kMaxHeld);
        if (k == 0 && !eof) continue;

        piece.prefixLen = cutter.prefixLength();
        std::memcpy(bytes - piece.prefixLen, cutter.prefix(), piece.prefixLen);
        piece.data = bytes - piece.prefixLen;
        piece.size = piece.prefixLen + k;
        output.clear();
        ConvertReport report;
        report.keepNul = true;
        report.strict = true;
        convertPiece(from, to, piece, output, report);
        if (report.dropped) {
            if (total.dropped == 0) {
                const int64_t at = report.unplaced == 0 && report.firstOffset >= 0
                                       ? report.firstOffset
                                       : locateFirst(from, to, piece);
                total.firstOffset = static_cast<int64_t>(consumed) +
                                    (at > piece.prefixLen ? at - piece.prefixLen : 0);
            }
            total.dropped += report.dropped;
        }
        // Every ISO-2022-KR piece opens with the designator; the whole has it once.
        const unsigned char* outBytes = output.getData();
        uint32_t outLen = output.getSize();
        if (to == 50225 && !firstPiece && outLen >= 4 && outBytes[0] == 0x1B) {
            outBytes += 4;
            outLen -= 4;
        }
        if (outLen && !out.writeBytes(outBytes, outLen, nullptr, log)) {
            writeOk = false;
            break;
        }
        cutter.consumed(bytes, k);
        held.removeChunk(static_cast<int>(kHead), static_cast<int>(k));
        consumed += k;
        firstPiece = false;
    }
    if (noMemory) return Result::NoMemory;
    if (!ioOk) return Result::ReadFailed;
    if (!writeOk) return Result::WriteFailed;
    return Result::Ok;
}

}  // namespace quorvan
