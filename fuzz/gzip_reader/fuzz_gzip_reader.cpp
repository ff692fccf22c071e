// Arbitrary bytes into the gzip member reader, served in pieces whose sizes come from the input,
// into a sink that refuses anything past 4 MiB. It must never crash, read or write out of
// bounds, or hang; whatever the header fields hold, the XML rendering of the log holds only
// characters XML allows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gzip/GzipMemberReader.h"
#include "log/Logger.h"
#include "stream/DataSource.h"
#include "stream/Output.h"
#include "text/StringBuffer.h"

using namespace quorvan;

namespace {
class PieceSource : public DataSource {
  public:
    PieceSource(const uint8_t* d, size_t n, uint32_t piece) : m_d(d), m_n(n), m_piece(piece) {}
    bool readSourceImpl(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead, bool& eod,
                        ProgressMonitor*, LogBase&) override {
        uint32_t want = m_piece < maxBytes ? m_piece : maxBytes;
        const size_t left = m_n - m_pos;
        if (want > left) want = static_cast<uint32_t>(left);
        if (want) std::memcpy(buf, m_d + m_pos, want);
        m_pos += want;
        numRead = want;
        eod = m_pos >= m_n;
        return true;
    }
    bool endOfStream() override { return m_pos >= m_n; }
    bool skipSource64(int64_t distance, LogBase& log) override {
        if (distance < 0) {
            if (static_cast<uint64_t>(-distance) > m_pos) return false;
            m_pos -= static_cast<size_t>(-distance);
            return true;
        }
        return DataSource::skipSource64(distance, log);
    }

  private:
    const uint8_t* m_d;
    size_t m_n;
    uint32_t m_piece;
    size_t m_pos = 0;
};

class CappedOutput : public Output {
  public:
    bool writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor*,
                        LogBase&) override {
        if (m_size + n > (4u << 20)) return false;
        m_size += n;
        for (uint32_t i = 0; i < n; i += 97) m_sum += data[i];
        return true;
    }
    uint64_t m_size = 0;
    unsigned m_sum = 0;
};

void checkXmlCharacters(const char* s) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p)
        if (*p < 0x20 && *p != '\t' && *p != '\n' && *p != '\r') std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the piece size: 1 .. 256 bytes, or whole reads.
    const uint32_t piece = data[0] == 0 ? 0xFFFFFFFFu : data[0];
    PieceSource src(data + 1, size - 1, piece);
    CappedOutput out;
    Logger log;
    GzipMemberReader reader;
    reader.unGzipSource(src, out, log, nullptr);
    quorvan::StringBuffer xml;
    log.getXml(xml);
    checkXmlCharacters(xml.getString());
    return 0;
}
