/*
 * Keeps zero-terminated text in an inline array until it outgrows 81 characters, then in one
 * malloc'd block. m_data points at whichever is in use, and a null m_heap means inline. Appends go
 * through ensureRoomFor before they write, then move m_length and the terminator. Appended bytes
 * may contain zeros, so m_length can exceed strlen: searches stop at the first zero, while methods
 * that loop over m_length go on past it. The destructor clears a marker byte that checkValid
 * compares, so a call on a dead object ends in qvFatal.
 */
#include "text/StringBuffer.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Fatal.h"
#include "text/AsciiCompare.h"
#include "text/DataBuffer.h"
#include "text/ExtPtrArray.h"

namespace quorvan {

// m_data points into the object itself while the text is inline, so the bytes of a StringBuffer
// cannot simply be copied to another address.
StringBuffer::StringBuffer() : m_data(m_inline) {
    m_inline[0] = 0;
}

StringBuffer::StringBuffer(const char* s) : StringBuffer() {
    append(s);
}

StringBuffer::~StringBuffer() {
    checkValid();
    std::free(m_heap);
    m_heap = nullptr;
    // A volatile store: the compiler would otherwise drop a write to a dying object, and the
    // marker exists precisely to catch use after destruction.
    *static_cast<volatile unsigned char*>(&m_magic) = 0;
}

void StringBuffer::checkValid() const {
    if (m_magic != 0xAA) qvFatal("StringBuffer used after destruction or overwritten");
}

// Forgets the heap block without freeing it. The caller must have freed it or handed it on, as
// clearWithDeallocate and takeFrom do.
void StringBuffer::setEmptyInline() {
    m_data = m_inline;
    m_inline[0] = 0;
    m_heap = nullptr;
    m_heapCapacity = 0;
    m_length = 0;
    m_growBy = 202;
}

uint32_t StringBuffer::textLen() const {
    return static_cast<uint32_t>(std::strlen(m_data));
}

StringBuffer* StringBuffer::createNew() {
    return new (std::nothrow) StringBuffer();
}

StringBuffer* StringBuffer::createNewWithString(const char* s) {
    auto* sb = new (std::nothrow) StringBuffer();
    if (!sb) return nullptr;
    // With no growth increment, ensureRoomFor asks for l + n + 0 + 1 bytes, which is the exact
    // size for the text. The usual increment returns afterwards so that later appends get slack.
    sb->m_growBy = 0;
    const bool ok = sb->append(s);
    sb->m_growBy = 202;
    if (!ok) {
        delete sb;
        return nullptr;
    }
    return sb;
}

uint32_t StringBuffer::getSize() const {
    checkValid();
    return m_length;
}

const char* StringBuffer::getString() const {
    checkValid();
    return m_data;
}

const char* StringBuffer::getStringAt(uint32_t index) const {
    checkValid();
    // An index past the end is clamped to the terminator, so the result is then an empty string,
    // not a null pointer.
    return m_data + (index > m_length ? m_length : index);
}

char StringBuffer::lastChar() const {
    checkValid();
    return m_length ? m_data[m_length - 1] : 0;
}

// Makes room for n more characters plus the terminator without changing the text or m_length. It
// may move the characters, so pointers into m_data taken before the call are stale afterwards.
bool StringBuffer::ensureRoomFor(uint32_t n) {
    checkValid();
    // The sums are done in 64 bits, because l + n + g + 1 could wrap in 32 bits and pass for a
    // small request.
    const uint64_t l = m_length;
    const uint64_t g = m_growBy;
    if (!m_heap) {
        if (l + n < kInlineChars + 1) return true;
        // An empty buffer asked for 100 characters gets 100 + 202 + 1 = 303 bytes. This first move
        // to the heap leaves m_growBy as it is.
        const uint64_t cap = l + n + g + 1;
        if (cap > UINT32_MAX) return false;
        auto* block = static_cast<char*>(std::malloc(cap));
        if (!block) return false;
        std::memcpy(block, m_data, l);
        block[l] = 0;
        m_heap = m_data = block;
        m_heapCapacity = static_cast<uint32_t>(cap);
        return true;
    }
    if (l + n < m_heapCapacity) return true;
    const uint64_t cap = l + n + g + 1;
    if (cap > UINT32_MAX) return false;
    auto* block = static_cast<char*>(std::malloc(cap));
    if (!block) return false;
    // The old block is freed only after the copy, so a failed malloc leaves the text intact.
    std::memcpy(block, m_data, l + 1);
    std::free(m_heap);
    m_heap = m_data = block;
    m_heapCapacity = static_cast<uint32_t>(cap);
    // At length 300 in a 303-byte block, 10 more characters need 310, so the new block has 310 +
    // 202 + 1 = 513 bytes and the next increment is 256. The increment is capped at 500000.
    if (m_growBy < 500000) {
        const uint32_t half = m_heapCapacity / 2;
        m_growBy = half > 500000 ? 500000 : half;
    }
    return true;
}

bool StringBuffer::append(const char* s) {
    if (!s || !*s) {
        checkValid();
        return true;
    }
    return appendN(s, static_cast<uint32_t>(std::strlen(s)));
}

bool StringBuffer::appendN(const void* p, uint32_t n) {
    checkValid();
    if (!p || n == 0) return true;
    // p may point into our own characters, which a reallocation would move.
    const char* src = static_cast<const char*>(p);
    std::string aside;
    if (src >= m_data && src <= m_data + m_length) {
        // The copy must be made before ensureRoomFor, which may free the block that src points
        // into.
        aside.assign(src, n);
        src = aside.data();
    }
    if (!ensureRoomFor(n)) return false;
    std::memcpy(m_data + m_length, src, n);
    m_length += n;
    // The terminator goes in first, then zeros at the end of the text are taken off the length:
    // appending the four bytes a, b, 0, 0 to an empty buffer gives length 2. Zeros between other
    // bytes stay.
    m_data[m_length] = 0;
    while (m_length > 0 && m_data[m_length - 1] == 0) --m_length;
    return true;
}

bool StringBuffer::appendChar(char c) {
    return appendN(&c, 1);
}

bool StringBuffer::appendCharN(char c, uint32_t n) {
    checkValid();
    if (n == 0) return true;
    if (!ensureRoomFor(n)) return false;
    std::memset(m_data + m_length, c, n);
    m_length += n;
    m_data[m_length] = 0;
    return true;
}

bool StringBuffer::appendSb(const StringBuffer& other) {
    if (&other == this) {
        // A separate copy is taken because the source grows while it is being appended.
        std::string copy(m_data, m_length);
        return appendN(copy.data(), static_cast<uint32_t>(copy.size()));
    }
    return appendN(other.m_data, other.getSize());
}

bool StringBuffer::appendUint32(uint32_t v) {
    char buf[40];
    formatUint32(v, buf);
    return append(buf);
}

bool StringBuffer::appendInt64(int64_t v) {
    char buf[40];
    formatInt64(v, buf);
    return append(buf);
}

bool StringBuffer::prepend(const char* s) {
    checkValid();
    if (m_length == 0) return append(s);
    if (!s || !*s) return true;
    // s may point into this buffer, and both ensureRoomFor and the memmove below would change what
    // it refers to.
    std::string copy(s);
    const uint32_t n = static_cast<uint32_t>(copy.size());
    if (!ensureRoomFor(n)) return false;
    // Moves m_length + 1 bytes, so the terminator travels with the text. The ranges may overlap,
    // hence memmove.
    std::memmove(m_data + n, m_data, m_length + 1);
    std::memcpy(m_data, copy.data(), n);
    m_length += n;
    return true;
}

bool StringBuffer::setString(const char* s) {
    checkValid();
    if (!s || !*s) {
        clear();
        return true;
    }
    if (s >= m_data && s <= m_data + m_length) {
        // clear() writes a zero over the first character, so text that lies inside this buffer has
        // to be saved before it.
        std::string copy(s);
        clear();
        return append(copy.c_str());
    }
    clear();
    return append(s);
}

bool StringBuffer::setSb(const StringBuffer& other) {
    checkValid();
    // Without this test, clear() would wipe the source before it is read.
    if (&other == this) return true;
    clear();
    return appendN(other.m_data, other.getSize());
}

// Moves the text out of other and leaves it empty but usable. A heap block changes hands without a
// copy; inline characters must be copied, since they live inside the other object.
void StringBuffer::takeFrom(StringBuffer& other) {
    checkValid();
    other.checkValid();
    if (&other == this) return;
    std::free(m_heap);
    if (other.m_heap) {
        m_heap = m_data = other.m_heap;
        m_heapCapacity = other.m_heapCapacity;
    } else {
        m_heap = nullptr;
        m_heapCapacity = 0;
        m_data = m_inline;
        std::memcpy(m_inline, other.m_inline, other.m_length + 1);
    }
    m_length = other.m_length;
    m_growBy = other.m_growBy;
    other.setEmptyInline();
}

void StringBuffer::takeFromDb(DataBuffer& db) {
    clearWithDeallocate();
    const uint32_t n = db.getSize();
    if (n < 2) return;
    const unsigned char* bytes = db.getData();
    if (db.isBorrowed() || bytes[n - 1] != 0) {
        // Not ours to adopt, or not terminated: copy instead of taking the block.
        appendN(bytes, bytes[n - 1] == 0 ? n - 1 : n);
        db.clearWithDeallocate();
        return;
    }
    // The capacity is read before releaseData, which leaves the DataBuffer empty. The block was
    // malloc'd there and is freed here with free. Its last byte is the terminator, so the length
    // is n - 1.
    const uint32_t cap = db.getCapacity();
    unsigned char* block = db.releaseData();
    m_heap = m_data = reinterpret_cast<char*>(block);
    m_heapCapacity = cap;
    m_length = n - 1;
}

void StringBuffer::clear() {
    checkValid();
    // The heap block stays for reuse, but the growth increment starts again at 202.
    m_length = 0;
    m_data[0] = 0;
    m_growBy = 202;
}

void StringBuffer::clearWithDeallocate() {
    checkValid();
    std::free(m_heap);
    setEmptyInline();
}

void StringBuffer::minimizeMemory() {
    checkValid();
    if (!m_heap) return;
    // Text of up to 81 characters moves back inline. Longer text gets an exact block only when
    // more than 256 bytes are spare, so small gains do not cost a copy; if that malloc fails, the
    // larger block simply stays.
    if (m_length < kInlineChars + 1) {
        std::memcpy(m_inline, m_heap, m_length + 1);
        std::free(m_heap);
        m_heap = nullptr;
        m_heapCapacity = 0;
        m_data = m_inline;
        return;
    }
    if (static_cast<uint64_t>(m_heapCapacity) > static_cast<uint64_t>(m_length) + 256) {
        auto* block = static_cast<char*>(std::malloc(m_length + 1));
        if (!block) return;
        std::memcpy(block, m_heap, m_length + 1);
        std::free(m_heap);
        m_heap = m_data = block;
        m_heapCapacity = m_length + 1;
    }
}

uint32_t StringBuffer::trimWhitespace() {
    checkValid();
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    // The end is trimmed first, so start stops at end for text that is all whitespace. For two
    // spaces, "ab" and one space, end is 4 and start is 2, which gives 5 - 2 = 3 characters
    // removed.
    uint32_t end = m_length;
    while (end > 0 && ws(m_data[end - 1])) --end;
    uint32_t start = 0;
    while (start < end && ws(m_data[start])) ++start;
    const uint32_t removed = m_length - (end - start);
    if (removed == 0) return 0;
    std::memmove(m_data, m_data + start, end - start);
    m_length = end - start;
    m_data[m_length] = 0;
    return removed;
}

void StringBuffer::shorten(uint32_t n) {
    checkValid();
    // Removing as much as there is, or more, gives an empty string; the subtraction cannot wrap.
    m_length = n >= m_length ? 0 : m_length - n;
    m_data[m_length] = 0;
}

uint32_t StringBuffer::removeCharOccurrences(char c) {
    checkValid();
    // Compacts in place: kept never passes i, so no character is overwritten before it has been
    // read.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_length; ++i)
        if (m_data[i] != c) m_data[kept++] = m_data[i];
    const uint32_t removed = m_length - kept;
    m_length = kept;
    m_data[m_length] = 0;
    return removed;
}

uint32_t StringBuffer::replaceAllChars(char from, char to) {
    checkValid();
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_length; ++i) {
        if (m_data[i] == from) {
            m_data[i] = to;
            ++count;
        }
    }
    return count;
}

bool StringBuffer::replaceFirst(const char* find, const char* repl) {
    checkValid();
    if (!find || !*find) return false;
    const char* hit = std::strstr(m_data, find);
    if (!hit) return false;
    const uint32_t pos = static_cast<uint32_t>(hit - m_data);
    const uint32_t flen = static_cast<uint32_t>(std::strlen(find));
    // The text after the match is saved before the string is cut at pos, because writing the
    // replacement may overwrite or move it.
    std::string tail(m_data + pos + flen, m_length - pos - flen);
    std::string r = repl ? repl : "";
    m_length = pos;
    m_data[m_length] = 0;
    append(r.c_str());
    return appendN(tail.data(), static_cast<uint32_t>(tail.size()));
}

bool StringBuffer::replaceLast(const char* find, const char* repl) {
    checkValid();
    if (!find || !*find) return false;
    const size_t flen = std::strlen(find);
    const char* last = nullptr;
    // Steps over each whole match, so matches do not overlap: "aa" in "aaa" is found at 0, not at
    // 1.
    for (const char* p = std::strstr(m_data, find); p; p = std::strstr(p + flen, find)) last = p;
    if (!last) return false;
    const uint32_t pos = static_cast<uint32_t>(last - m_data);
    std::string tail(m_data + pos + flen, m_length - pos - flen);
    std::string r = repl ? repl : "";
    m_length = pos;
    m_data[m_length] = 0;
    append(r.c_str());
    return appendN(tail.data(), static_cast<uint32_t>(tail.size()));
}

uint32_t StringBuffer::replaceAll(const char* find, const char* repl) {
    checkValid();
    if (!find || !*find) return 0;
    const size_t flen = std::strlen(find);
    const uint32_t textEnd = textLen();
    // The result is built apart and swapped in at the end, so running out of memory returns 0 with
    // the text unchanged, and replaced text is not searched again. Replacing "-" in "a-b-c" moves
    // from through 0, 2 and 4 and gives a count of 2. A null repl deletes the matches.
    StringBuffer out;
    uint32_t count = 0;
    uint32_t from = 0;
    for (const char* p = std::strstr(m_data, find); p; p = std::strstr(p + flen, find)) {
        const uint32_t pos = static_cast<uint32_t>(p - m_data);
        if (!out.appendN(m_data + from, pos - from) || !out.append(repl)) return 0;
        from = pos + static_cast<uint32_t>(flen);
        ++count;
    }
    if (count == 0) return 0;
    (void)textEnd;
    if (!out.appendN(m_data + from, m_length - from)) return 0;
    takeFrom(out);
    return count;
}

void StringBuffer::toLowerCase() {
    checkValid();
    for (char* p = m_data; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c >= 'A' && c <= 'Z')
            *p = static_cast<char>(c + 32);
        else if (c >= 0xC0 && c <= 0xDF)
            *p = static_cast<char>(c + 0x20);
    }
}

uint32_t StringBuffer::toCrlf() {
    checkValid();
    // Existing carriage returns go first, so a CRLF does not become CR CR LF. The return value
    // counts removed and inserted characters together.
    const uint32_t removed = removeCharOccurrences('\r');
    uint32_t lfs = 0;
    for (uint32_t i = 0; i < m_length; ++i)
        if (m_data[i] == '\n') ++lfs;
    if (lfs == 0) return removed;
    if (!ensureRoomFor(lfs)) return removed;
    // Expand from the back so each byte moves once.
    uint32_t src = m_length;
    // The gap between dst and src equals the line feeds still to expand, so writing never
    // overtakes reading. For "a\nb", src starts at 3 and dst at 4: b lands at 3, the line feed at
    // 2, the carriage return at 1, and a stays at 0.
    uint32_t dst = m_length + lfs;
    m_data[dst] = 0;
    while (src > 0) {
        const char c = m_data[--src];
        m_data[--dst] = c;
        if (c == '\n') m_data[--dst] = '\r';
    }
    m_length += lfs;
    return removed + lfs;
}

bool StringBuffer::containsChar(char c) const {
    checkValid();
    if (c == 0) return false;
    return std::strchr(m_data, c) != nullptr;
}

bool StringBuffer::contains(const char* s) const {
    checkValid();
    if (!s) return false;
    return std::strstr(m_data, s) != nullptr;
}

bool StringBuffer::containsNoCase(const char* s) const {
    checkValid();
    if (!s) return false;
    if (!*s) return true;
    return findIn(m_data, textLen(), s, std::strlen(s), false) != nullptr;
}

bool StringBuffer::beginsWith(const char* s) const {
    checkValid();
    if (!s) return false;
    return std::strncmp(m_data, s, std::strlen(s)) == 0;
}

bool StringBuffer::beginsWithNoCase(const char* s) const {
    checkValid();
    if (!s) return false;
    const size_t n = std::strlen(s);
    if (n > textLen()) return false;
    return equalNoCaseN(m_data, s, n);
}

bool StringBuffer::endsWith(const char* s) const {
    checkValid();
    if (!s) return false;
    const size_t n = std::strlen(s);
    const size_t len = textLen();
    if (n > len) return false;
    return std::memcmp(m_data + len - n, s, n) == 0;
}

bool StringBuffer::equals(const char* s) const {
    checkValid();
    // Null counts as equal to an empty string.
    if (!s) return m_length == 0;
    return std::strcmp(m_data, s) == 0;
}

bool StringBuffer::equalsNoCase(const char* s, uint32_t sLen) const {
    checkValid();
    if (sLen != m_length) return false;
    if (!s) return m_length == 0;
    if (m_length == 0) return false;
    return equalNoCaseN(m_data, s, m_length);
}

bool StringBuffer::is7bit(uint32_t n) const {
    checkValid();
    // Zero, or more than the length, means the whole text.
    if (n == 0 || n > m_length) n = m_length;
    for (uint32_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(m_data[i]) >= 0x80) return false;
    return true;
}

// Appends one new StringBuffer per field to out, whose owner must delete them. Empty text adds
// nothing, while "a,,b" gives three fields and "a," gives "a" and an empty one. Quotes and
// backslashes stay in the fields and only keep a delimiter from splitting. On failure, fields
// already added remain in out.
bool StringBuffer::split(ExtPtrArray& out, char delimiter, bool honorQuotes,
                         bool honorBackslash) const {
    checkValid();
    if (m_length == 0) return true;
    StringBuffer* field = createNew();
    if (!field) return false;
    // Characters collect here and reach the field up to 255 at a time, which spares an appendN
    // call for each one.
    char stage[255];
    uint32_t staged = 0;
    auto flush = [&]() -> bool {
        const bool ok = field->appendN(stage, staged);
        staged = 0;
        return ok;
    };
    auto add = [&](char c) -> bool {
        stage[staged++] = c;
        return staged < sizeof stage || flush();
    };
    auto finish = [&]() -> bool {
        if (!flush()) return false;
        field->minimizeMemory();
        if (!out.appendPtr(field)) return false;
        // From here out holds the field. If appendPtr fails, field is still set and the error path
        // deletes it.
        field = nullptr;
        return true;
    };
    bool inQuotes = false;
    bool escaped = false;
    for (const char* p = m_data; *p; ++p) {
        const char c = *p;
        bool ok = true;
        // Tested before the quote and delimiter cases, so the character after a backslash is taken
        // as it is: an escaped quote does not toggle inQuotes.
        if (honorBackslash && escaped) {
            ok = add(c);
            escaped = false;
        } else if (honorBackslash && c == '\\') {
            ok = add(c);
            escaped = true;
        } else if (honorQuotes && c == '"') {
            ok = add(c);
            inQuotes = !inQuotes;
        } else if (honorQuotes && inQuotes) {
            ok = add(c);
        } else if (c == delimiter) {
            ok = finish();
            if (ok) {
                field = createNew();
                ok = field != nullptr;
            }
        } else {
            ok = add(c);
        }
        if (!ok) {
            delete field;
            return false;
        }
    }
    if (!finish()) {
        delete field;
        return false;
    }
    return true;
}

uint32_t StringBuffer::formatUint32(uint32_t v, char* out) {
    if (!out) return 0;
    char tmp[40];
    uint32_t n = 0;
    // A do loop, so that 0 still produces one digit. Digits come out lowest first and are reversed
    // into out.
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && n < 38);
    for (uint32_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    out[n] = 0;
    return n;
}

uint32_t StringBuffer::formatInt32(int32_t v, char* out) {
    if (!out) return 0;
    // Widened so that -2147483648 can be negated; the result, 2147483648, fits uint32_t.
    const int64_t w = v;
    if (w < 0) {
        out[0] = '-';
        return 1 + formatUint32(static_cast<uint32_t>(-w), out + 1);
    }
    return formatUint32(static_cast<uint32_t>(w), out);
}

void StringBuffer::formatInt64(int64_t v, char* out) {
    if (!out) return;
    // The magnitude is formed by unsigned subtraction, because negating the smallest int64_t would
    // overflow.
    uint64_t mag =
        v < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    char tmp[40];
    uint32_t n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + mag % 10);
        mag /= 10;
    } while (mag && n < 38);
    uint32_t o = 0;
    if (v < 0) out[o++] = '-';
    for (uint32_t i = 0; i < n; ++i) out[o++] = tmp[n - 1 - i];
    out[o] = 0;
}

}  // namespace quorvan
