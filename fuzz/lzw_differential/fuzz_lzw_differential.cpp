// Code streams made code by code from the input (literals, codes already defined, the next free
// code, clears anywhere and in a row, now and then a code past the free one), at maxbits 9..16,
// with or without block mode, decoded by the fast decoder in source pieces of random size and by
// the plain reference decoder: the same bytes, and the same verdict.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "codec/Lzw.h"
#include "codec/LzwWorkspace.h"
#include "log/LogNull.h"
#include "stream/DataSource.h"
#include "stream/OutputDataBuffer.h"
#include "support/RefLzw.h"
#include "text/DataBuffer.h"

using namespace quorvan;

namespace {

// A source that hands out its bytes in pieces of the sizes the input chose.
class PiecewiseSource : public DataSource {
  public:
    PiecewiseSource(const qvtest::Bytes& b, uint32_t seed) : m_b(b), m_seed(seed | 1) {}
    bool readSourceImpl(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead, bool& eof,
                        ProgressMonitor*, LogBase&) override {
        m_seed = m_seed * 1103515245u + 12345u;
        uint32_t n = 1 + (m_seed >> 16) % 700;
        if (n > maxBytes) n = maxBytes;
        if (n > m_b.size() - m_at) n = static_cast<uint32_t>(m_b.size() - m_at);
        for (uint32_t i = 0; i < n; ++i) buf[i] = m_b[m_at + i];
        m_at += n;
        numRead = n;
        eof = m_at == m_b.size();
        return true;
    }
    bool endOfStream() override { return m_at == m_b.size(); }

  private:
    const qvtest::Bytes& m_b;
    size_t m_at = 0;
    uint32_t m_seed;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static LzwWorkspace* ws = new LzwWorkspace();
    // Strings of the next free code grow by one a code: a long input is a huge output.
    if (size < 2 || size > 4096) return 0;
    const int maxbits = 9 + data[0] % 8;
    const bool block = (data[0] & 0x80) == 0;
    qvtest::LzwCodeWriter w(maxbits, block);
    for (size_t i = 1; i < size; ++i) {
        const uint8_t op = data[i];
        const uint32_t fe = w.freeCode();
        uint32_t code;
        if (!w.started() || op < 96) {
            code = op;  // a literal
        } else if (op < 200 && fe > 257) {
            // A code defined already, from the byte after (or the last few).
            const uint32_t pick = i + 1 < size ? data[++i] : op;
            const uint32_t low = block ? 257 : 256;
            code = fe > low ? low + (pick * 2654435761u >> 8) % (fe - low) : pick;
        } else if (op < 230) {
            code = fe;  // the string being defined
        } else if (op < 254) {
            code = block ? 256 : op;  // a clear (or, without block mode, a literal)
        } else {
            code = fe + 1 + op % 3;  // past the free code: corrupt
        }
        if (code >= (1u << 16)) code %= 256;
        w.put(code);
    }
    const qvtest::Bytes z = w.finish();
    const qvtest::RefDecoded ref = qvtest::refLzwDecode(z);
    PiecewiseSource src(z, static_cast<uint32_t>(size) * 2654435761u ^ data[size - 1]);
    DataBuffer db;
    OutputDataBuffer out(&db);
    LogNull log;
    const bool ok = lzwUncompressStream(src, out, true, log, nullptr, ws);
    const bool same = ok == ref.ok && db.getSize() == ref.out.size() &&
                      std::equal(ref.out.begin(), ref.out.end(), db.getData());
    if (!same) {
        std::fprintf(stderr, "decoders differ: fast %d (%u bytes), reference %d (%zu bytes)\n", ok,
                     db.getSize(), ref.ok, ref.out.size());
        std::abort();
    }
    return 0;
}
