#include "gzip/GzipMemberReader.h"

#include "codec/Lzw.h"
#include "gzip/Crc32.h"
#include "gzip/RawInflate.h"
#include "log/LogBase.h"
#include "stream/DataSource.h"
#include "stream/Output.h"

namespace quorvan {

namespace {

// Passes writes through while keeping the CRC-32 and the size of what went by.
class CheckedOutput : public Output {
  public:
    explicit CheckedOutput(Output& inner) : m_inner(inner) {}
    bool writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor*,
                        LogBase& log) override {
        // The abort poll happens once, in our own writeBytes.
        if (!m_inner.writeBytes(data, n, nullptr, log)) return false;
        m_crc = crc32Update(m_crc, data, n);
        m_size += n;
        return true;
    }
    int64_t getOutputPosition64() override { return m_inner.getOutputPosition64(); }
    uint32_t crc() const { return m_crc; }
    uint64_t size() const { return m_size; }

  private:
    Output& m_inner;
    uint32_t m_crc = 0;
    uint64_t m_size = 0;
};

// Reads exactly n bytes unless the source ends; returns how many arrived (0 on a read error).
uint32_t readFully(DataSource& src, unsigned char* buf, uint32_t n, LogBase& log,
                   ProgressMonitor* pm) {
    uint32_t got = 0;
    while (got < n) {
        uint32_t k = 0;
        bool end = false;
        // A failed read returns the count from earlier rounds, as an early end does. Callers
        // compare it with n, so 5 of 8 bytes is a failure whatever the cause.
        if (!src.readSource(buf + got, n - got, k, end, pm, log)) return got;
        got += k;
        // Stopping at k == 0 keeps the loop from spinning on a source that delivers nothing
        // without reporting its end.
        if (k == 0 || end) break;
    }
    return got;
}

bool readByte(DataSource& src, unsigned char& b, LogBase& log, ProgressMonitor* pm) {
    return readFully(src, &b, 1, log, pm) == 1;
}

// Least significant byte first: 78 56 34 12 gives 0x12345678. Widening each byte before the shift
// keeps the top one out of a signed int's sign bit.
uint32_t le32(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

bool GzipMemberReader::unGzipSource(DataSource& src, Output& out, LogBase& log,
                                    ProgressMonitor* pm) {
    m_trailing = 0;
    int count = 0;
    uint64_t endOfLast = 0;
    // What is left after the last member, read to the end to be counted (gzip reads it too).
    // Zeros alone (a tape block's padding) are ignored without a word, as gzip ignores them.
    const auto countTrailing = [&]() {
        unsigned char sink[4096];
        for (;;) {
            const uint32_t got = readFully(src, sink, sizeof sink, log, pm);
            for (uint32_t i = 0; i < got && !m_skippedNonZero; ++i) m_skippedNonZero = sink[i] != 0;
            if (got < sizeof sink) break;
        }
        if (!m_skippedNonZero) return;
        m_trailing = src.getTotalRead() - endOfLast;
        log.logInfo("Bytes after the last gzip member were ignored.");
        log.logDataInt64("trailingBytes", static_cast<int64_t>(m_trailing));
    };
    for (int index = 0;; ++index) {
        bool more = false;
        if (!readGzipMember(src, out, more, index, log, pm)) {
            // Something after a good member that is not a member ends the reading; anything that
            // began with a member's magic and then failed (a bad header, bad data, a cut trailer)
            // fails it, so a damaged later member is never taken for the end of the input.
            if (count == 0 || m_begun) return false;
            countTrailing();
            return true;
        }
        if (index > 0 && !m_begun) {
            // No member followed, only what was skipped looking for one.
            countTrailing();
            return true;
        }
        ++count;
        endOfLast = src.getTotalRead();
        m_skippedNonZero = false;
        if (!more) return true;
        if (m_endAtHeld && !memberFollows(src, log, pm)) return true;
    }
}

bool GzipMemberReader::readGzipMember(DataSource& src, Output& out, bool& more, int index,
                                      LogBase& log, ProgressMonitor* pm) {
    more = false;
    m_begun = false;
    unsigned char b = 0;
    do {
        if (!readByte(src, b, log, pm)) {
            if (index == 0) log.logError("Failed to get 1st gzip signature byte");
            return index != 0;
        }
        if (b != 0) m_skippedNonZero = true;
    } while (b != 0x1F);
    unsigned char id2 = 0;
    if (!readByte(src, id2, log, pm)) {
        if (index == 0) log.logError("Failed to get 2nd gzip signature byte");
        return index != 0;
    }
    m_begun = id2 == 0x8B || id2 == 0x9D;
    if (id2 == 0x9D) return lzwUncompressStream(src, out, false, log, pm, m_lzwWorkspace);

    unsigned char hdr[8];
    if (readFully(src, hdr, 8, log, pm) < 8) {
        if (index == 0 || m_begun) log.logError("Failed to get gzip signature");
        return false;
    }
    if (id2 != 0x8B) {
        log.logError("Invalid GZip ID");
        return false;
    }
    if (hdr[0] != 8) {
        log.logError("Invalid GZip compression method");
        log.logDataLong("compressionMethod", hdr[0]);
        return false;
    }
    const unsigned flags = hdr[1];
    m_fileName.clear();
    m_comment.clear();
    m_extra.clear();

    if (flags & 4) {
        unsigned char x[2];
        if (readFully(src, x, 2, log, pm) < 2) {
            log.logError("Failed to get extra length");
            return false;
        }
        const uint32_t xlen = x[0] | x[1] << 8;
        unsigned char extra[65535];
        if (readFully(src, extra, xlen, log, pm) < xlen) {
            log.logError("Failed to get extra data");
            return false;
        }
        m_extra.append(extra, xlen);
    }
    // FNAME and FCOMMENT: zero-terminated, in the ANSI code page.
    auto readText = [&](XString& into, const char* failure) {
        char chunk[256];
        uint32_t used = 0;
        for (;;) {
            unsigned char c = 0;
            if (!readByte(src, c, log, pm)) {
                log.logError(failure);
                return false;
            }
            if (c == 0 || used == sizeof chunk - 1) {
                chunk[used] = 0;
                into.appendAnsi(chunk);
                used = 0;
                if (c == 0) return true;
            }
            chunk[used++] = static_cast<char>(c);
        }
    };
    if (flags & 8) {
        if (!readText(m_fileName, "Failed to get filename")) return false;
        logDataX(log, "Filename", m_fileName);
    }
    if (flags & 0x10) {
        if (!readText(m_comment, "Failed to get comment")) return false;
        logDataX(log, "Comment", m_comment);
    }
    if (flags & 2) {
        unsigned char c[2];
        if (readFully(src, c, 2, log, pm) < 2) {
            log.logError("Failed to get CRC");
            return false;
        }
        log.logDataHex("storedCrc", static_cast<uint32_t>(c[0] | c[1] << 8));
    }

    CheckedOutput checked(out);
    bool finalBlock = false;
    if (!RawInflate::inflateFromSource(src, checked, pm, log, &finalBlock)) {
        log.logError("Failed to inflate");
        return false;
    }
    if (!finalBlock) {
        log.logError("The gzip member ends before its last deflate block.");
        return false;
    }

    {
        unsigned char trailer[8];
        const uint32_t got = src.endOfStream() ? 0 : readFully(src, trailer, 8, log, pm);
        if (got < 8) {
            // A member without its whole trailer is cut short, however much of its data decoded.
            if (got == 0) log.logInfo("End of stream encountered prior to CRC32 and ISIZE.");
            log.logDataLong("nReceived", static_cast<int32_t>(got));
            log.logError("Failed to get CRC32 and ISIZE");
            return false;
        }
        const uint32_t crc = le32(trailer);
        const uint32_t isize = le32(trailer + 4);
        if (crc != checked.crc()) {
            log.logError("The CRC-32 of the gzip member does not match its data.");
            log.logDataHex("expectedCrc32", crc);
            log.logDataHex("computedCrc32", checked.crc());
            return false;
        }
        if (isize != static_cast<uint32_t>(checked.size())) {
            log.logError("The size of the gzip member does not match its data.");
            log.logDataUnsigned("expectedSize", isize);
            log.logDataUnsigned("computedSize", static_cast<uint32_t>(checked.size()));
            return false;
        }
    }

    // Read in pieces, what is held now decides: the caller's input may not be over, but a
    // member that ends it ends the reading.
    if (m_endAtHeld ? src.readyBytes() > 0 && !src.endOfStream() : !src.endOfStream()) {
        log.logDataInt64("numBytesProcessed", static_cast<int64_t>(src.getTotalRead()));
        more = true;
    }
    return true;
}

bool GzipMemberReader::memberFollows(DataSource& src, LogBase& log, ProgressMonitor* pm) {
    unsigned char magic[2];
    const uint32_t got = readFully(src, magic, 2, log, pm);
    const bool member = got == 2 && magic[0] == 0x1F && (magic[1] == 0x8B || magic[1] == 0x9D);
    // Put back: the next member reads its own magic, and other bytes stay the caller's.
    if (got && !src.skipSource64(-static_cast<int64_t>(got), log)) return member;
    return member;
}

}  // namespace quorvan
