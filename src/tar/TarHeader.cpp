#include "tar/TarHeader.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "encoding/ContentCoding.h"
#include "log/LogBase.h"
#include "log/LogContextExitor.h"

namespace quorvan {

namespace {

// Field offsets and lengths of the header block.
constexpr uint32_t kNameAt = 0, kNameLen = 100;
constexpr uint32_t kModeAt = 100, kUidAt = 108, kGidAt = 116, kIdLen = 8;
constexpr uint32_t kSizeAt = 124, kMtimeAt = 136, kNumLen = 12;
constexpr uint32_t kSumAt = 148, kSumLen = 8;
constexpr uint32_t kTypeAt = 156;
constexpr uint32_t kLinkAt = 157, kLinkLen = 100;
// The lengths of these two come from the arrays they are copied into, 6 and 2 bytes, so they cover
// 257 to 264 and the owner name follows directly at 265.
constexpr uint32_t kMagicAt = 257, kVersionAt = 263;
constexpr uint32_t kUnameAt = 265, kGnameAt = 297, kOwnerLen = 32;
constexpr uint32_t kPrefixAt = 345, kPrefixLen = 155;

// The text of a field: up to its first NUL or its end, never further.
uint32_t fieldLength(const unsigned char* p, uint32_t n) {
    // A name that fills all 100 bytes has no NUL; memchr then returns null and the length is n.
    const void* z = std::memchr(p, 0, n);
    return z ? static_cast<uint32_t>(static_cast<const unsigned char*>(z) - p) : n;
}

void setField(quorvan::StringBuffer& sb, const unsigned char* p, uint32_t n) {
    sb.clear();
    sb.appendN(p, fieldLength(p, n));
}

// An empty field gives null, not an empty buffer, so whoever reads m_linkname, m_uname or m_gname
// must test the pointer first.
std::unique_ptr<quorvan::StringBuffer> ownedField(const unsigned char* p, uint32_t n) {
    const uint32_t len = fieldLength(p, n);
    if (len == 0) return nullptr;
    auto sb = std::make_unique<quorvan::StringBuffer>();
    sb->appendN(p, len);
    return sb;
}

void logFieldText(LogBase& log, const char* tag, const unsigned char* p, uint32_t n) {
    // The field may lack a NUL when it is full, so it is copied into a string that ends in one
    // before it goes to the log as a C string.
    const std::string text(reinterpret_cast<const char*>(p), fieldLength(p, n));
    log.logData(tag, text.c_str());
}

bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t';
}

// A number field in either form (base-256 when bit 7 of the first byte is set).
bool readNumberField(const unsigned char* p, uint32_t n, int64_t& value) {
    // The first byte is read without a length test, so n must be at least 1. Octal digits are
    // ASCII and never have bit 7 set, which keeps the two forms apart.
    if (p[0] & 0x80) return readBase256Field(p, n, value);
    uint64_t v = 0;
    // The result is signed, so octal values above INT64_MAX are refused. A 12-byte field holds at
    // most 12 digits, or 36 bits, and stays far below that.
    if (!readOctalField(p, n, v) || v > static_cast<uint64_t>(INT64_MAX)) return false;
    value = static_cast<int64_t>(v);
    return true;
}

// A decimal PAX value: an optional sign, then digits, and for a time a fractional part (not
// kept). False for anything else, or a value that does not fit 64 bits.
bool readPaxDecimal(const std::string& s, int64_t& value, bool fraction = false) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    uint64_t v = 0;
    const size_t first = i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const unsigned d = static_cast<unsigned>(s[i] - '0');
        // Tested before the multiplication, so v never overflows. For the last digit 7 the limit
        // is 922337203685477580, which lets 9223372036854775807 through; with an 8 it is one less,
        // so 9223372036854775808 is refused, even after a minus sign.
        if (v > (static_cast<uint64_t>(INT64_MAX) - d) / 10) return false;
        v = v * 10 + d;
    }
    // No digit was read: an empty value, a lone sign, or something like ".5".
    if (i == first) return false;
    // The fraction is skipped, which rounds toward zero: "1700000000.25" gives 1700000000 and
    // "-1.5" gives -1. A bare trailing point, as in "12.", is accepted too.
    if (fraction && i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    }
    if (i != s.size()) return false;
    // value is written only on success, so a caller's earlier number survives a failed read.
    value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

}  // namespace

bool readOctalField(const unsigned char* p, uint32_t n, uint64_t& value) {
    // Written before anything is checked, so value is 0 or a partial number after a false return.
    value = 0;
    uint32_t i = 0;
    while (i < n && isBlank(p[i])) ++i;
    for (; i < n && p[i] >= '0' && p[i] <= '7'; ++i) {
        // One more digit shifts the value left by 3 bits, so any of the top 3 bits being set
        // already means overflow.
        if (value >> 61) return false;  // would not fit 64 bits
        value = value * 8 + static_cast<uint64_t>(p[i] - '0');
    }
    // What follows the digits may only be blanks and NULs.
    for (; i < n; ++i)
        if (p[i] != 0 && !isBlank(p[i])) return false;
    return true;
}

bool readBase256Field(const unsigned char* p, uint32_t n, int64_t& value) {
    if (n == 0 || !(p[0] & 0x80)) return false;
    // Two's complement over the field without its marker bit; bit 6 of the first byte is the
    // sign. A negative value is read through its complement, which is its magnitude less one.
    const bool negative = (p[0] & 0x40) != 0;
    // XOR with 0xFF complements each byte of a negative number, so the loop below can build a
    // plain unsigned value for both signs.
    const unsigned char flip = negative ? 0xFF : 0x00;
    // The mask drops the marker and the sign bit, leaving 6 value bits. A field of 0x80, zeros,
    // then 0x01 0x00 reads as 256.
    uint64_t v = (p[0] ^ flip) & 0x3F;
    for (uint32_t i = 1; i < n; ++i) {
        // After the shift by 8, a v below 2^55 stays below 2^63 and so fits int64_t. Long fields
        // pass as long as their leading bytes hold only sign padding.
        if (v >> 55) return false;  // the next byte would carry it past 63 bits
        v = (v << 8) | static_cast<unsigned char>(p[i] ^ flip);
    }
    // Undoes the complement: a field of 0xFF bytes ending in 0xFE leaves v = 1 and gives -2.
    // Subtracting 1 last lets the lowest value, INT64_MIN, be reached without overflow.
    value = negative ? -static_cast<int64_t>(v) - 1 : static_cast<int64_t>(v);
    return true;
}

bool readLooseOctalField(const unsigned char* p, uint32_t n, uint64_t& value) {
    value = 0;
    uint32_t i = 0;
    while (i < n && (isBlank(p[i]) || p[i] == '\n' || p[i] == '\r' || p[i] == '\v' || p[i] == '\f'))
        ++i;
    // Stops at a NUL as well as at the end of the field, so an unused field counts as 0 and is not
    // an error.
    if (i == n || p[i] == 0) return true;  // nothing but blanks: 0
    bool negative = false;
    if (p[i] == '+' || p[i] == '-') negative = p[i++] == '-';
    const uint32_t first = i;
    // There is no overflow test here: the calls in this file pass 8-byte fields, which hold at
    // most 24 bits of octal digits. Whatever follows the digits is ignored, so "644 xyz" reads as
    // octal 644.
    for (; i < n && p[i] >= '0' && p[i] <= '7'; ++i) value = value * 8 + (p[i] - '0');
    if (i == first) return false;
    // Unsigned wrap-around: "-1" becomes 2^64 - 1. Callers get the signed number back with a cast
    // or keep the low 32 bits.
    if (negative) value = 0 - value;
    return true;
}

bool tarChecksumMatches(const unsigned char* block, uint32_t& stored) {
    uint64_t field = 0;
    if (!readLooseOctalField(block + kSumAt, kSumLen, field)) return false;
    // Stored even when the comparison below fails, but left alone when the field cannot be read.
    // The comparison itself uses the full 64-bit field, not this narrowed copy.
    stored = static_cast<uint32_t>(field);
    // The sum is taken with the checksum field read as eight blanks.
    uint32_t unsignedSum = 0;
    // Some old writers summed the bytes as signed chars. A byte of 0xE9 adds 233 to one sum and
    // -23 to the other, so any name with bytes above 0x7F makes the two differ.
    int32_t signedSum = 0;
    for (uint32_t i = 0; i < TarHeader::kBlock; ++i) {
        // The sum cannot include itself, so the writer used blanks here. The eight blanks add 256
        // to both sums, and a block of zeros would therefore sum to 256, not 0.
        const unsigned char c = (i >= kSumAt && i < kSumAt + kSumLen) ? ' ' : block[i];
        unsignedSum += c;
        signedSum += static_cast<signed char>(c);
    }
    // The signed sum can be negative; the cast turns a field read with a minus sign back into the
    // negative number before comparing.
    return field == unsignedSum || static_cast<int64_t>(field) == signedSum;
}

// Puts the record back to its freshly built state, so a field added to the class needs a line here
// too. A stale m_paxKeys bit would make mergePaxHeader hold on to a value of the previous entry.
void TarHeader::reset() {
    m_name.clear();
    m_prefix.clear();
    m_path.clear();
    m_paxKeys = 0;
    m_mode = 0;
    m_uid = m_gid = m_size = 0;
    m_mtime = m_atime = m_ctime = 0;
    m_chksum = 0;
    m_typeflag = 0;
    std::memset(m_magic, 0, sizeof m_magic);
    std::memset(m_version, 0, sizeof m_version);
    m_linkname.reset();
    m_uname.reset();
    m_gname.reset();
    m_isDirectory = false;
    m_sparse = m_sparseMapInData = m_sparseExtended = false;
    m_realSize = 0;
    m_sparseMap.clear();
}

namespace {

// Old GNU sparse entries: offset and length, 12 bytes each, a field of NULs where the list ends.
bool readSparseEntries(const unsigned char* p, uint32_t count, std::vector<SparseRegion>& map,
                       LogBase& log) {
    // Each entry takes 24 bytes. Entries are appended to map, so the regions of the header and of
    // its extension blocks end up in one list in reading order.
    for (uint32_t i = 0; i < count; ++i, p += 24) {
        // A used entry starts with a digit, a blank or a base-256 marker, so a NUL first byte
        // marks the end of the list.
        if (p[0] == 0) break;
        int64_t offset = 0, length = 0;
        if (!readNumberField(p, 12, offset) || !readNumberField(p + 12, 12, length) || offset < 0 ||
            length < 0) {
            log.logError("Failed to parse the sparse map in TAR header");
            log.logDataHexDump("sparseEntry", p, 24);
            return false;
        }
        // Bounds the memory the archive can claim, as the number of extension blocks comes from
        // the data itself.
        if (map.size() >= SparseOutput::kMaxRegions) {
            log.logError("The sparse map of the entry does not add up.");
            log.logData("reason", "too many regions");
            return false;
        }
        map.push_back({static_cast<uint64_t>(offset), static_cast<uint64_t>(length)});
    }
    return true;
}

}  // namespace

bool TarHeader::readSparseExtension(const unsigned char* block, bool& more, LogBase& log) {
    // The 21 entries fill bytes 0 to 503 and the flag sits right behind them. more is set before
    // the entries are read, so it has a value even when this returns false.
    more = block[504] != 0;
    return readSparseEntries(block, 21, m_sparseMap, log);
}

bool TarHeader::parseTarHeader(const unsigned char* block, bool& endOfArchive, LogBase& log,
                               bool verbose) {
    reset();
    endOfArchive = false;
    if (!block) {
        log.logError("Internal error parsing TAR header.");
        return false;
    }
    // Three bytes rule out nearly every real header cheaply; only when all are zero is the whole
    // block scanned. The test has to come before the checksum, since a zero block would fail it.
    if (block[0] == 0 && block[kTypeAt] == 0 && block[kSizeAt] == 0) {
        bool allZero = true;
        for (uint32_t i = 0; i < kBlock && allZero; ++i) allZero = block[i] == 0;
        if (allZero) {
            endOfArchive = true;
            if (verbose) log.logInfo("end-of-tar indicated by two all-zero blocks.");
            return true;
        }
    }
    // Nothing is taken from a block whose sum does not match: its fields cannot be trusted.
    uint64_t sumField = 0;
    // tarChecksumMatches would refuse this field as well; reading it here first lets the log tell
    // an unreadable sum from a wrong one.
    if (!readLooseOctalField(block + kSumAt, kSumLen, sumField)) {
        log.logError("Failed to parse checksum in TAR header");
        log.logDataHexDump("tarHeader", block, kBlock);
        return false;
    }
    if (!tarChecksumMatches(block, m_chksum)) {
        log.logError("Failed to verify the checksum of the TAR header");
        log.logDataHexDump("chksumField", block + kSumAt, kSumLen);
        return false;
    }
    setField(m_name, block + kNameAt, kNameLen);
    // The bare name serves as the path until a prefix is found further down.
    m_path.setSb(m_name);
    if (verbose) log.logDataSb("filename", m_name);

    m_typeflag = static_cast<char>(block[kTypeAt]);
    m_isDirectory = m_typeflag == '5';

    int64_t size = 0;
    if (verbose) log.logDataHexDump("tarHeaderFileSizeBytes", block + kSizeAt, kNumLen);
    if (block[kSizeAt] & 0x80) {
        if (verbose) log.logInfo("Size is Base256");
        // Base-256 can carry a negative number, which has no meaning as a size and would turn huge
        // in the unsigned m_size.
        if (!readBase256Field(block + kSizeAt, kNumLen, size) || size < 0) {
            log.logError("Failed to parse size in TAR header");
            log.logDataHexDump("sizeField", block + kSizeAt, kNumLen);
            return false;
        }
    } else if (!readNumberField(block + kSizeAt, kNumLen, size)) {
        // Only octal reaches this branch, so the field is logged as text; the base-256 failure
        // above is dumped in hex.
        log.logError("Failed to parse size in TAR header");
        logFieldText(log, "sizeField", block + kSizeAt, kNumLen);
        return false;
    }
    m_size = static_cast<uint64_t>(size);
    if (verbose) log.logDataInt64("fileSize", size);

    // Mode, uid and gid only set what a file gets: read as "%o" reads them (a sign, octal digits,
    // then anything), so a field some writer filled oddly does not stop the extraction.
    uint64_t mode = 0;
    if (!readLooseOctalField(block + kModeAt, kIdLen, mode)) {
        log.logError("Failed to parse mode/permissions in TAR header");
        logFieldText(log, "octalNum", block + kModeAt, kIdLen);
        log.logDataHexDump("tarHeader", block, kBlock);
        return false;
    }
    m_mode = static_cast<uint32_t>(mode);

    const unsigned char* uidField = block + kUidAt;
    int64_t uid = 0;
    bool uidOk;
    // The marker byte is skipped and up to 7 characters are decoded: "+AAAB" gives the bytes 00 00
    // 01 and so uid 1. This is tested before the octal form, which would take the '+' for a sign.
    if (uidField[0] == '+') {
        // Base64 of a big-endian number, from tools that predate base-256.
        const uint32_t len = fieldLength(uidField + 1, kIdLen - 1);
        uint32_t count = 0;
        unsigned char* bytes =
            ContentCoding::decodeBase64(reinterpret_cast<const char*>(uidField + 1), len, count);
        uint64_t v = 0;
        // At most 8 bytes are taken, as many as v can hold.
        for (uint32_t i = 0; i < count && i < 8; ++i) v = (v << 8) | bytes[i];
        // The decoded block belongs to this function and is freed before any of the error returns
        // below.
        std::free(bytes);
        uidOk = count > 0 && v <= static_cast<uint64_t>(INT64_MAX);
        uid = static_cast<int64_t>(v);
    } else if (uidField[0] & 0x80) {
        uidOk = readBase256Field(uidField, kIdLen, uid);
    } else {
        uint64_t v = 0;
        uidOk = readLooseOctalField(uidField, kIdLen, v);
        // A negative id is kept as its unsigned 32-bit form, so "-2" becomes 4294967294 and passes
        // the test for uid < 0. That test is there for base-256 values.
        uid = static_cast<int64_t>(v & 0xFFFFFFFFu);
    }
    if (!uidOk || uid < 0) {
        log.logError("Failed to parse uid in TAR header");
        logFieldText(log, "uidField", uidField, kIdLen);
        log.logDataHexDump("uidFieldHex", uidField, kIdLen);
        return false;
    }
    m_uid = static_cast<uint64_t>(uid);
    int64_t gid = 0;
    bool gidOk;
    // Same reading as for the uid, but without the base64 form: a leading '+' here is just a sign.
    if (block[kGidAt] & 0x80) {
        gidOk = readBase256Field(block + kGidAt, kIdLen, gid);
    } else {
        uint64_t v = 0;
        gidOk = readLooseOctalField(block + kGidAt, kIdLen, v);
        gid = static_cast<int64_t>(v & 0xFFFFFFFFu);
    }
    if (!gidOk || gid < 0) {
        log.logError("Failed to parse gid in TAR header");
        logFieldText(log, "gidField", block + kGidAt, kIdLen);
        log.logDataHexDump("gidFieldHex", block + kGidAt, kIdLen);
        return false;
    }
    m_gid = static_cast<uint64_t>(gid);

    // Base-256 times too: GNU archives store pre-1970 stamps that way.
    if (!readNumberField(block + kMtimeAt, kNumLen, m_mtime)) {
        log.logError("Failed to parse mtime in TAR header");
        log.logDataHexDump("tarHeader", block, kBlock);
        return false;
    }

    // These have no failure case: an empty field simply leaves a null pointer.
    m_linkname = ownedField(block + kLinkAt, kLinkLen);
    m_uname = ownedField(block + kUnameAt, kOwnerLen);
    m_gname = ownedField(block + kGnameAt, kOwnerLen);
    std::memcpy(m_magic, block + kMagicAt, sizeof m_magic);
    std::memcpy(m_version, block + kVersionAt, sizeof m_version);
    if (m_typeflag == 'S') {
        // Old GNU sparse: four regions in the header, more in extension blocks after it.
        int64_t realSize = 0;
        // Four entries of 24 bytes run from 386 to 481, followed by the extension flag at 482 and
        // the file's whole length at 483. m_size, in contrast, is the size field of the header.
        if (!readSparseEntries(block + 386, 4, m_sparseMap, log) ||
            !readNumberField(block + 483, kNumLen, realSize) || realSize < 0) {
            log.logError("Failed to parse the sparse map in TAR header");
            return false;
        }
        m_sparse = true;
        // When set, the caller has to feed the next block to readSparseExtension, and go on for as
        // long as that reports more.
        m_sparseExtended = block[482] != 0;
        m_realSize = static_cast<uint64_t>(realSize);
    }
    // Every layout but GNU's ("ustar  ", NUL) has a prefix there; GNU keeps access and change
    // times, and the sparse map, in those bytes.
    const bool gnu =
        std::memcmp(m_magic, "ustar ", 6) == 0 && m_version[0] == ' ' && m_version[1] == 0;
    if (!gnu) {
        setField(m_prefix, block + kPrefixAt, kPrefixLen);
        // With an empty prefix no '/' is added, which would turn a relative path into an absolute
        // one. Otherwise prefix "a/b" and name "c.txt" give "a/b/c.txt".
        if (m_prefix.getSize() > 0) {
            m_path.setSb(m_prefix);
            m_path.appendChar('/');
            m_path.appendSb(m_name);
        }
    }
    // Comes last because it looks at the end of the joined m_path and at m_typeflag.
    markDirectoryByName();
    return true;
}

bool TarHeader::parsePaxRecords(const char* text, uint32_t n, LogBase& log, bool verbose) {
    if (verbose) log.logInfo("Parsing PAX extended header...");
    uint32_t at = 0;
    while (at < n) {
        // "LEN key=value\n": LEN is the record's whole length, digits up to a space.
        uint32_t i = at;
        // The digit loop below stops once len exceeds n, so a long run of digits cannot overflow
        // it.
        uint64_t len = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9' && len <= n)
            len = len * 10 + static_cast<uint64_t>(text[i++] - '0');
        // The length must reach at least one byte past the space and stay inside the text. For "12
        // path=a/b\n" i stops at 2, and 12 is more than the 3 bytes of "12 ".
        if (i == at || i >= n || text[i] != ' ' || len <= i - at + 1 || len > n - at) {
            if (text[at] == 0) break;  // the zero padding after the last record
            // A length that cannot be trusted: the record ends at its line feed.
            const void* lf = std::memchr(text + at, '\n', n - at);
            if (verbose) log.logInfo("Malformed PAX record skipped.");
            // Without a line feed there is no place to pick up again, so the rest is dropped; the
            // records applied so far stay.
            if (!lf) break;
            at = static_cast<uint32_t>(static_cast<const char*>(lf) - text) + 1;
            continue;
        }
        const uint32_t end = at + static_cast<uint32_t>(len);  // one past the record's '\n'
        const uint32_t body = i + 1;
        // A record whose last byte is not a line feed is still used, with that byte as part of the
        // value.
        const uint32_t bodyEnd = text[end - 1] == '\n' ? end - 1 : end;
        // Moved on before the record is looked at, so the continue below cannot loop on the same
        // record. The value is delimited by the length alone and may contain '=' or line feeds.
        at = end;
        const char* eq = static_cast<const char*>(std::memchr(text + body, '=', bodyEnd - body));
        if (!eq) continue;
        const std::string key(text + body, eq);
        const std::string value(eq + 1, text + bodyEnd);
        if (verbose) {
            log.logData("paxName", key.c_str());
            log.logData("paxValue", value.c_str());
        }
        int64_t number = 0;
        if (key == "path") {
            m_path.clear();
            m_path.appendN(value.data(), static_cast<uint32_t>(value.size()));
            // The record gives the whole path, so the name and prefix of the block no longer
            // describe it and are emptied.
            m_name.clear();
            m_prefix.clear();
            m_paxKeys |= paxkey::kPath;
        } else if (key == "linkpath") {
            if (!m_linkname) m_linkname = std::make_unique<quorvan::StringBuffer>();
            m_linkname->clear();
            m_linkname->appendN(value.data(), static_cast<uint32_t>(value.size()));
            m_paxKeys |= paxkey::kLinkpath;
        } else if (key == "uname" || key == "gname") {
            auto& field = key == "uname" ? m_uname : m_gname;
            if (!field) field = std::make_unique<quorvan::StringBuffer>();
            field->clear();
            field->appendN(value.data(), static_cast<uint32_t>(value.size()));
            m_paxKeys |= key == "uname" ? paxkey::kUname : paxkey::kGname;
        } else if (key == "size") {
            // The kSize bit is set only for a usable number; without it mergePaxHeader takes the
            // size of the following header.
            if (readPaxDecimal(value, number) && number >= 0) {
                m_size = static_cast<uint64_t>(number);
                m_paxKeys |= paxkey::kSize;
            } else {
                // A size that cannot be read would put the stream out of step: keep the
                // header's, and say so.
                log.logError("Invalid PAX size record ignored.");
                log.logData("paxValue", value.c_str());
            }
        } else if (key == "mtime" || key == "atime" || key == "ctime") {
            // Negative times are valid here, unlike sizes and ids. An unreadable time is dropped
            // without a log line and its bit stays clear.
            if (readPaxDecimal(value, number, true)) {
                if (key == "mtime") {
                    m_mtime = number;
                    m_paxKeys |= paxkey::kMtime;
                } else if (key == "atime") {
                    m_atime = number;
                    m_paxKeys |= paxkey::kAtime;
                } else {
                    m_ctime = number;
                    m_paxKeys |= paxkey::kCtime;
                }
            }
        } else if (key.rfind("GNU.sparse.", 0) == 0) {
            applySparseRecord(key.substr(11), value, log);
        } else if (key == "uid" || key == "gid") {
            if (readPaxDecimal(value, number) && number >= 0) {
                (key == "uid" ? m_uid : m_gid) = static_cast<uint64_t>(number);
                m_paxKeys |= key == "uid" ? paxkey::kUid : paxkey::kGid;
            }
        }
    }
    return true;
}

void TarHeader::applySparseRecord(const std::string& key, const std::string& value, LogBase& log) {
    int64_t number = 0;
    // n below is meaningful only when isNumber is true; a negative value would turn into a huge
    // one.
    const bool isNumber = readPaxDecimal(value, number) && number >= 0;
    const uint64_t n = static_cast<uint64_t>(number);
    bool room = m_sparseMap.size() < SparseOutput::kMaxRegions;
    if (key == "size" || key == "realsize") {
        // An unreadable length leaves m_realSize as it was, yet the entry still counts as sparse.
        // The region records further down do not set m_sparse themselves.
        if (isNumber) m_realSize = n;
        m_sparse = true;
    } else if (key == "major") {
        // With version 1 the regions are listed at the start of the entry's data, not in these
        // records.
        m_sparseMapInData = isNumber && n == 1;
        m_sparse = true;
    } else if (key == "name") {
        m_path.clear();
        m_path.appendN(value.data(), static_cast<uint32_t>(value.size()));
        m_name.clear();
        m_prefix.clear();
        m_paxKeys |= paxkey::kPath;
    } else if (key == "offset") {
        // Format 0.0: each region as an offset record and a length record.
        if (room) m_sparseMap.push_back({isNumber ? n : UINT64_MAX, 0});
    } else if (key == "numbytes") {
        // Belongs to the latest offset record; one that comes before any offset is ignored. An
        // unreadable number becomes UINT64_MAX, so the region keeps its place in the list.
        if (!m_sparseMap.empty()) m_sparseMap.back().length = isNumber ? n : UINT64_MAX;
    } else if (key == "map") {
        // Format 0.1: "offset,length,offset,length...".
        size_t at = 0;
        // Flips with each number: "0,512,4096,100" gives the regions {0, 512} and {4096, 100}. A
        // region starts with length UINT64_MAX, which remains if the list ends after an offset.
        bool isOffset = true;
        while (at <= value.size() && room) {
            size_t end = value.find(',', at);
            if (end == std::string::npos) end = value.size();
            int64_t v = 0;
            const bool ok = readPaxDecimal(value.substr(at, end - at), v) && v >= 0;
            const uint64_t u = ok ? static_cast<uint64_t>(v) : UINT64_MAX;
            if (isOffset)
                m_sparseMap.push_back({u, UINT64_MAX});
            else
                m_sparseMap.back().length = u;
            isOffset = !isOffset;
            at = end + 1;
            room = m_sparseMap.size() < SparseOutput::kMaxRegions;
        }
    } else {
        return;  // numblocks and the rest say nothing the map does not
    }
    if (!room) log.logError("Too many sparse regions in the PAX header.");
}

void TarHeader::dumpTarHeader(const unsigned char* block, LogBase& log) {
    LogContextExitor ctx(log, "tarHeader");
    struct Field {
        const char* tag;
        uint32_t at, len;
    };
    static const Field kFields[] = {
        {"name", kNameAt, kNameLen}, {"mode", kModeAt, kIdLen},  {"uid", kUidAt, kIdLen},
        {"gid", kGidAt, kIdLen},     {"size", kSizeAt, kNumLen}, {"mtime", kMtimeAt, kNumLen},
        {"chksum", kSumAt, kSumLen}, {"typeflag", kTypeAt, 1},   {"linkname", kLinkAt, kLinkLen},
        {"magic", kMagicAt, 6},      {"version", kVersionAt, 2}};
    // Quoted-printable keeps NULs and other unprintable bytes visible. Each field is encoded over
    // its full length, so bytes behind the first NUL show up too.
    ContentCoding qp;
    for (const Field& f : kFields) {
        quorvan::StringBuffer text;
        qp.encodeQuotedPrintable(block + f.at, f.len, text);
        log.logDataSb(f.tag, text);
    }
}

void TarHeader::mergePaxHeader(TarHeader& following) {
    m_typeflag = following.m_typeflag;
    m_isDirectory = following.m_isDirectory;
    if (!(m_paxKeys & paxkey::kMtime)) m_mtime = following.m_mtime;
    if (!(m_paxKeys & paxkey::kSize)) m_size = following.m_size;
    // GNU tar 1.27 wrote a PAX 1.0 sparse entry's "size" record with the file's real size: the
    // stored data is what the ustar header says, and the stream follows that.
    if ((m_paxKeys & paxkey::kSize) && m_sparse && m_sparseMapInData && m_size == m_realSize &&
        following.m_size != m_size)
        m_size = following.m_size;
    if (!(m_paxKeys & paxkey::kPath)) {
        m_name.clear();
        m_prefix.clear();
        m_path.setSb(following.m_path);
    }
    if (!(m_paxKeys & paxkey::kUid)) m_uid = following.m_uid;
    if (!(m_paxKeys & paxkey::kGid)) m_gid = following.m_gid;
    if (!(m_paxKeys & paxkey::kLinkpath)) m_linkname = std::move(following.m_linkname);
    if (!(m_paxKeys & paxkey::kGname)) m_gname = std::move(following.m_gname);
    if (!(m_paxKeys & paxkey::kUname)) m_uname = std::move(following.m_uname);
    m_mode = following.m_mode;
    // A directory named by a PAX path keeps its trailing '/' meaning.
    markDirectoryByName();
}

void TarHeader::markDirectoryByName() {
    // Old writers mark a directory only by the '/' its name ends with, some with a bogus size.
    const bool regular = m_typeflag == 0 || m_typeflag == '0' || m_typeflag == '7';
    // Only ever sets the flag; a type of '5' has set it already. Links and other types keep their
    // meaning even if the path ends in '/'.
    if (regular && m_path.endsWith("/")) m_isDirectory = true;
}

// m_path and m_linkname are not touched, since one of them holds the long name this record was
// made for. No m_paxKeys bit is consulted: the copied fields are replaced whatever they held.
void TarHeader::mergeLongNameHeader(TarHeader& following) {
    m_typeflag = following.m_typeflag;
    m_isDirectory = following.m_isDirectory;
    m_mtime = following.m_mtime;
    m_gid = following.m_gid;
    m_uid = following.m_uid;
    m_mode = following.m_mode;
    m_gname = std::move(following.m_gname);
    m_uname = std::move(following.m_uname);
    m_size = following.m_size;
    markDirectoryByName();
}

}  // namespace quorvan
