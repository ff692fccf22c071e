/*
 * Keeps one text in up to three buffers and brings them into step on demand. The compute methods
 * fill a stale buffer from a valid one through convert(); an edit works on a form that is valid or
 * has just been computed, then calls only() to drop the others, and that order must be kept. While
 * valid, the wide buffer ends in a two-byte zero that wideUnits() leaves out of its count.
 * Searches go through the compute methods too, so even a query can convert and store a form. The
 * free functions at the end apply the class to a plain StringBuffer and to a log.
 */
#include "charset/XString.h"

#include <cstring>
#include <new>

#include "charset/Charset.h"
#include "charset/EncodingConvert.h"
#include "log/LogBase.h"
#include "log/LogNull.h"
#include "platform/CodePages.h"
#include "text/Wildcard.h"

namespace quorvan {

namespace {

constexpr uint32_t kUtf8 = 65001;
constexpr uint32_t kUtf16 = 1200;

const unsigned char* u8(const void* p) {
    return static_cast<const unsigned char*>(p);
}

// The length test comes first, so inputs shorter than three bytes are never read past their end.
bool hasBom(const void* p, uint32_t n) {
    return n >= 3 && u8(p)[0] == 0xEF && u8(p)[1] == 0xBB && u8(p)[2] == 0xBF;
}

// w must be non-null and end in a zero unit; the count leaves that zero out.
uint32_t wideLen(const uint16_t* w) {
    uint32_t n = 0;
    while (w[n]) ++n;
    return n;
}

bool convert(uint32_t from, uint32_t to, const void* p, uint32_t n, DataBuffer& out) {
    EncodingConvert ec;
    LogNull log;
    return ec.EncConvert(from, to, u8(p), n, out, &log);
}

// A character of the ANSI code page as one UTF-16 code unit (0 when it has none).
uint16_t ansiCharToUnit(char c) {
    DataBuffer out;
    convert(getAnsiCodePage(), kUtf16, &c, 1, out);
    if (out.getSize() < 2) return 0;
    // The low byte comes first: output bytes AC 20 give 0x20AC.
    return static_cast<uint16_t>(out.getData()[0] | out.getData()[1] << 8);
}

}  // namespace

// Returns null when memory runs out instead of throwing; the caller owns the object.
XString* XString::createNew() {
    return new (std::nothrow) XString();
}

// Call this after an edit, once the old text has been read: it empties the buffers of the forms it
// marks stale. After an append to the UTF-8 form, for example, only(false, false, true) leaves
// m_utf8 alone and wipes m_wide and m_ansi.
void XString::only(bool wide, bool ansi, bool utf8) {
    m_wideValid = wide;
    m_ansiValid = ansi;
    m_utf8Valid = utf8;
    if (!wide) m_wide.clear();
    if (!ansi) m_ansi.clear();
    if (!utf8) m_utf8.clear();
}

// Empty text is valid as ANSI and UTF-8 at once, since both are just empty buffers. The wide form
// is marked stale because a valid one must hold its terminator, which computeWide() adds when
// asked.
void XString::clear() {
    m_wide.clear();
    m_ansi.clear();
    m_utf8.clear();
    m_wideValid = false;
    m_ansiValid = m_utf8Valid = true;
}

void XString::clearWithDeallocate() {
    clear();
    m_wide.clearWithDeallocate();
    m_ansi.clearWithDeallocate();
    m_utf8.clearWithDeallocate();
}

void XString::copyFrom(const XString& other) {
    // Without this test, copying an object to itself would clear m_wide before reading it.
    if (&other == this) return;
    m_wide.clear();
    m_wide.appendDb(other.m_wide);
    m_ansi.setSb(other.m_ansi);
    m_utf8.setSb(other.m_utf8);
    m_wideValid = other.m_wideValid;
    m_ansiValid = other.m_ansiValid;
    m_utf8Valid = other.m_utf8Valid;
}

void XString::setFromAnsi(const char* s) {
    clear();
    if (!s || !*s) return;
    m_ansi.setString(s);
    m_ansi.minimizeMemory();
    only(false, true, false);
}

void XString::setFromUtf8(const char* s) {
    clear();
    if (!s || !*s) return;
    setFromUtf8N(s, static_cast<uint32_t>(std::strlen(s)));
}

// The old text is cleared before p is read, so p must not point into this object's own buffers.
// Input that is only a byte-order mark leaves the text empty, in the state clear() sets.
void XString::setFromUtf8N(const void* p, uint32_t n) {
    clear();
    if (!p || n == 0) return;
    if (hasBom(p, n)) {
        p = u8(p) + 3;
        n -= 3;
    }
    if (n == 0) return;
    m_utf8.appendN(p, n);
    m_utf8.minimizeMemory();
    only(false, false, true);
}

void XString::takeUtf8Sb(quorvan::StringBuffer& sb) {
    clear();
    if (hasBom(sb.getString(), sb.getSize())) {
        quorvan::StringBuffer rest;
        rest.appendN(sb.getString() + 3, sb.getSize() - 3);
        // takeFrom works on rest in this branch, so sb has to be emptied separately.
        sb.clear();
        m_utf8.takeFrom(rest);
    } else {
        m_utf8.takeFrom(sb);
    }
    only(false, false, true);
}

void XString::setFromWide(const uint16_t* w) {
    clear();
    appendUtf16(w);
}

void XString::appendUtf8(const char* s) {
    if (!s) return;
    appendUtf8N(s, static_cast<uint32_t>(std::strlen(s)));
}

void XString::appendUtf8N(const void* p, uint32_t n) {
    if (!p || n == 0) return;
    if (hasBom(p, n)) {
        p = u8(p) + 3;
        n -= 3;
    }
    // The text so far must be in m_utf8 before the new bytes go on, because only() then discards
    // the other forms.
    computeUtf8();
    m_utf8.appendN(p, n);
    only(false, false, true);
}

void XString::appendAnsi(const char* s) {
    if (!s || !*s) return;
    appendAnsiN(s, static_cast<uint32_t>(std::strlen(s)));
}

void XString::appendAnsiN(const void* p, uint32_t n) {
    if (!p || n == 0) return;
    // With a valid ANSI form the bytes are appended unconverted. Otherwise they are converted to
    // UTF-8 and the whole text becomes UTF-8 only, which can hold characters the ANSI form could
    // not.
    if (m_ansiValid) {
        m_ansi.appendN(p, n);
        only(false, true, false);
        return;
    }
    DataBuffer utf8;
    convert(getAnsiCodePage(), kUtf8, p, n, utf8);
    appendUtf8N(utf8.getData(), utf8.getSize());
}

void XString::appendUtf16(const uint16_t* w) {
    if (!w) return;
    appendUtf16N(w, wideLen(w));
}

void XString::appendUtf16N(const uint16_t* p, uint32_t n) {
    if (!p || n == 0) return;
    // A byte-order mark, in either byte order as bytes, goes.
    const unsigned char* b = u8(p);
    if ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)) {
        ++p;
        --n;
    }
    // A zero first unit means nothing is appended; a zero further on is kept, since n sets the
    // length.
    if (n == 0 || p[0] == 0) return;
    computeWide();
    // computeWide() guarantees the two bytes taken off here. Left in place, the old terminator
    // would end up as a U+0000 in the middle of the text.
    m_wide.shorten(2);  // the terminator
    m_wide.append(p, n * 2);
    const uint16_t zero = 0;
    m_wide.append(&zero, 2);
    only(true, false, false);
}

// Uses a form that other already holds, so other is not converted. The last branch relies on at
// least one form being valid.
void XString::appendX(XString& other) {
    if (other.m_utf8Valid) {
        appendUtf8N(other.m_utf8.getString(), other.m_utf8.getSize());
    } else if (other.m_wideValid) {
        appendUtf16N(reinterpret_cast<const uint16_t*>(other.m_wide.getData()), other.wideUnits());
    } else {
        appendAnsiN(other.m_ansi.getString(), other.m_ansi.getSize());
    }
}

void XString::appendFromCharset(const char* s, const char* charset) {
    if (!s) return;
    quorvan::StringBuffer cs(charset ? charset : "");
    cs.trimWhitespace();
    // A null, empty or blank charset is treated as UTF-8.
    if (cs.getSize() == 0 || cs.equalsNoCase("utf-8", 5)) {
        appendUtf8(s);
        return;
    }
    if (cs.equalsNoCase("ansi", 4)) {
        appendAnsi(s);
        return;
    }
    DataBuffer utf8;
    EncodingConvert ec;
    LogNull log;
    // A failed conversion that still produced some output is not dropped: that part is appended.
    // Only failure with no output leaves the text as it was.
    if (!ec.EncConvertFromName(cs, kUtf8, u8(s), static_cast<uint32_t>(std::strlen(s)), utf8,
                               &log) &&
        utf8.getSize() == 0)
        return;
    appendUtf8N(utf8.getData(), utf8.getSize());
}

uint32_t XString::wideUnits() const {
    // "AB" is stored as 6 bytes, so 6 / 2 - 1 = 2 units. An empty buffer, as in a stale form,
    // gives 0 rather than wrapping below zero.
    return m_wide.getSize() >= 2 ? m_wide.getSize() / 2 - 1 : 0;
}

void XString::computeUtf8() {
    if (m_utf8Valid) return;
    if (!m_ansiValid && !m_wideValid) {
        clear();
        return;
    }
    DataBuffer out;
    if (m_ansiValid) {
        const uint32_t n = m_ansi.getSize();
        // Leaves some room for characters that grow in UTF-8: 160 ANSI bytes reserve 160 + 10 + 4
        // = 174.
        out.ensureCapacity(n + n / 16 + 4);
        convert(getAnsiCodePage(), kUtf8, m_ansi.getString(), n, out);
    } else {
        convert(kUtf16, kUtf8, m_wide.getData(), wideUnits() * 2, out);
    }
    m_utf8.clear();
    m_utf8.appendN(out.getData(), out.getSize());
    if (!m_ansiValid) m_utf8.minimizeMemory();
    m_utf8Valid = true;
}

void XString::computeWide() {
    if (m_wideValid) return;
    if (!m_ansiValid && !m_utf8Valid) {
        clear();
    }
    m_wide.clear();
    if (m_utf8Valid)
        convert(kUtf8, kUtf16, m_utf8.getString(), m_utf8.getSize(), m_wide);
    else
        convert(getAnsiCodePage(), kUtf16, m_ansi.getString(), m_ansi.getSize(), m_wide);
    // Added even when the text is empty, so getWide() has a terminated string to return and later
    // edits have two bytes to take off.
    const uint16_t zero = 0;
    m_wide.append(&zero, 2);
    m_wideValid = true;
}

// After an incomplete conversion m_ansi still holds what was produced, and getAnsi() returns it,
// but the flag stays false. Later calls therefore convert again, and the other forms remain the
// source of the text.
void XString::computeAnsi() {
    if (m_ansiValid) return;
    if (!m_utf8Valid && !m_wideValid) {
        clear();
        return;
    }
    DataBuffer out;
    bool ok;
    if (m_utf8Valid)
        ok = convert(kUtf8, getAnsiCodePage(), m_utf8.getString(), m_utf8.getSize(), out);
    else
        ok = convert(kUtf16, getAnsiCodePage(), m_wide.getData(), wideUnits() * 2, out);
    m_ansi.clear();
    m_ansi.appendN(out.getData(), out.getSize());
    m_ansi.minimizeMemory();
    // Only a complete conversion makes the ANSI form valid.
    m_ansiValid = ok;
}

// The pointer leads into m_utf8, so a later change to this object can make it stale.
const char* XString::getUtf8() {
    computeUtf8();
    return m_utf8.getString();
}

// Edits made through this reference do not touch the flags: another form that was valid stays
// marked valid with its old text.
quorvan::StringBuffer& XString::getUtf8Sb() {
    computeUtf8();
    return m_utf8;
}

const char* XString::getAnsi() {
    computeAnsi();
    return m_ansi.getString();
}

const uint16_t* XString::getWide() {
    computeWide();
    return reinterpret_cast<const uint16_t*>(m_wide.getData());
}

bool XString::canBeAnsi() {
    computeAnsi();
    return m_ansiValid;
}

// Counts bytes when the ANSI form is valid and UTF-16 units otherwise, so a surrogate pair counts
// as two.
uint32_t XString::getNumChars() {
    if (m_ansiValid) return m_ansi.getSize();
    computeWide();
    return wideUnits();
}

uint32_t XString::getSizeUtf16() {
    computeWide();
    return wideUnits();
}

uint32_t XString::getSizeUtf8() {
    computeUtf8();
    return m_utf8.getSize();
}

// Being const, this converts nothing and looks only at a form already held.
bool XString::isEmpty() const {
    if (m_utf8Valid) return m_utf8.getSize() == 0;
    if (!m_ansiValid) return wideUnits() == 0;
    return m_ansi.getSize() == 0;
}

// Copies the stored bytes when the target is a form already valid; otherwise it converts from the
// wide form if that is valid, else from UTF-8. Empty text succeeds with out empty, without running
// the converter.
bool XString::getConverted(const quorvan::Charset& charset, DataBuffer& out) {
    out.clear();
    const uint32_t cp = charset.getCodePage();
    if (cp == kUtf8 && m_utf8Valid) return out.append(m_utf8.getString(), m_utf8.getSize());
    if (cp == kUtf16 && m_wideValid) return out.append(m_wide.getData(), wideUnits() * 2);
    if (m_wideValid) {
        if (wideUnits() == 0) return true;
        return convert(kUtf16, cp, m_wide.getData(), wideUnits() * 2, out);
    }
    computeUtf8();
    if (m_utf8.getSize() == 0) return true;
    return convert(kUtf8, cp, m_utf8.getString(), m_utf8.getSize(), out);
}

// Has no shortcut for empty text or a matching form: the converter is called each time, since it
// deals with the preamble.
bool XString::getConvertedWithPreamble(const quorvan::Charset& charset, DataBuffer& out) {
    out.clear();
    EncodingConvert ec;
    LogNull log;
    const uint32_t cp = charset.getCodePage();
    if (m_wideValid)
        return ec.EncConvertWithPreamble(kUtf16, cp, m_wide.getData(), wideUnits() * 2, out, &log);
    computeUtf8();
    return ec.EncConvertWithPreamble(kUtf8, cp, u8(m_utf8.getString()), m_utf8.getSize(), out,
                                     &log);
}

namespace {
// The setters and appends drop a leading mark from the text, so one left on a search string would
// spoil the match. Null comes back as null.
const char* skipBom(const char* s) {
    return s && hasBom(s, static_cast<uint32_t>(std::strlen(s))) ? s + 3 : s;
}
}  // namespace

bool XString::beginsWithUtf8(const char* s, bool noCase) {
    if (!s) return false;
    s = skipBom(s);
    computeUtf8();
    return noCase ? m_utf8.beginsWithNoCase(s) : m_utf8.beginsWith(s);
}

bool XString::matchesWildcardUtf8(const char* pattern, bool caseSensitive) {
    computeUtf8();
    return quorvan::matchesWildcard(m_utf8, skipBom(pattern), caseSensitive);
}

bool XString::containsUtf8(const char* s) {
    computeUtf8();
    return m_utf8.contains(skipBom(s));
}

// The result counts UTF-16 units, not UTF-8 bytes: "b" in "éab" is at 2, though its byte offset is
// 3. An empty s is found at 0.
int XString::indexOfUtf8(const char* s) {
    if (!s) return -1;
    XString needle;
    needle.setFromUtf8(skipBom(s));
    const uint16_t* n = needle.getWide();
    const uint32_t nl = needle.wideUnits();
    const uint16_t* h = getWide();
    const uint32_t hl = wideUnits();
    if (nl > hl) return -1;
    for (uint32_t i = 0; i + nl <= hl; ++i) {
        if (std::memcmp(h + i, n, nl * 2) == 0) return static_cast<int>(i);
    }
    return -1;
}

// Compares the ANSI forms of both strings, so case is folded on ANSI bytes.
bool XString::containsNoCase(const char* s) {
    if (!s) return false;
    XString needle;
    needle.setFromUtf8(skipBom(s));
    const char* a = needle.getAnsi();
    computeAnsi();
    return m_ansi.containsNoCase(a);
}

// Trims a form already valid where it can, and converts only when the wide form is the sole one.
// If nothing was trimmed, the other forms stay valid.
void XString::trim() {
    if (m_utf8Valid) {
        if (m_utf8.trimWhitespace()) only(false, false, true);
    } else if (m_ansiValid) {
        if (m_ansi.trimWhitespace()) only(false, true, false);
    } else {
        computeUtf8();
        if (m_utf8.trimWhitespace()) only(false, false, true);
    }
}

bool XString::replaceFirstUtf8(const char* find, const char* repl) {
    computeUtf8();
    if (!m_utf8.replaceFirst(skipBom(find), skipBom(repl))) return false;
    only(false, false, true);
    return true;
}

bool XString::replaceLastUtf8(const char* find, const char* repl) {
    computeUtf8();
    if (!m_utf8.replaceLast(skipBom(find), skipBom(repl))) return false;
    only(false, false, true);
    return true;
}

void XString::removeChar(char c) {
    if (m_ansiValid) {
        m_ansi.removeCharOccurrences(c);
        only(false, true, false);
        return;
    }
    const uint16_t u = ansiCharToUnit(c);
    computeWide();
    // With the terminator off, removing a unit of 0 cannot take it away.
    m_wide.shorten(2);
    m_wide.removeChar16(u);
    const uint16_t zero = 0;
    m_wide.append(&zero, 2);
    only(true, false, false);
}

void XString::replaceChar(char from, char to) {
    if (m_ansiValid) {
        m_ansi.replaceAllChars(from, to);
        only(false, true, false);
        return;
    }
    const uint16_t f = ansiCharToUnit(from);
    const uint16_t t = ansiCharToUnit(to);
    computeWide();
    m_wide.replaceChar16(f, t);
    only(true, false, false);
}

void replaceCharUtf8(quorvan::StringBuffer& sb, char from, char to) {
    if (!sb.containsChar(from)) return;
    if (sb.is7bit(sb.getSize())) {
        sb.replaceAllChars(from, to);
        return;
    }
    // Only the UTF-8 form is valid after loading, so the edit happens on the UTF-16 form.
    XString x;
    x.setFromUtf8N(sb.getString(), sb.getSize());
    x.replaceChar(from, to);
    // replaceChar() can leave only the wide form valid; getUtf8() then converts it back.
    sb.setString(x.getUtf8());
}

void logDataX(LogBase& log, const char* tag, XString& x) {
    // getUtf8() may convert and store the result, which is why x is not const.
    log.logData(tag, x.getUtf8());
}

}  // namespace quorvan
