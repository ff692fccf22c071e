/*
 * Keeps log entries as a tree and renders it as text, XML or HTML. m_stack is the path of open
 * contexts, root at index 0 and innermost last; new entries go under the last one. The tree is
 * deleted through its root alone, so the other stack pointers are dropped without a delete.
 * Rendering walks the tree and leaves the layout to a Writer.
 */
#include "log/ErrorLog.h"

#include "log/LogEntry.h"
#include "log/LogFormat.h"
#include "text/StringBuffer.h"

namespace quorvan {

using quorvan::StringBuffer;

namespace {

// Becomes the outermost element in the XML rendering, so it has to be a valid element name.
constexpr const char* kRootName = "QuorvanLog";

// The three renderings share one walk of the tree; each supplies what an entry looks like.
class Writer {
  public:
    explicit Writer(StringBuffer& out) : m_out(out) {}
    virtual ~Writer() = default;
    // An error ('E'), information ('I') or quiet information ('X') line.
    virtual void line(char kind, const StringBuffer& text, int level) = 0;
    virtual void value(const StringBuffer& tag, const StringBuffer& text, int level) = 0;
    virtual void open(const StringBuffer& name, int level) = 0;
    virtual void close(const StringBuffer& name, int level) = 0;

  protected:
    // Two spaces a level: an entry at level 3 starts after six.
    void indent(int level) { m_out.appendCharN(' ', static_cast<uint32_t>(level) * 2); }
    StringBuffer& m_out;
};

// Depth-first, in the order entries were added: a context's open and close calls enclose those of
// its children, which get level + 1. An entry without the text or tag it needs is skipped, and a
// context without a child list is skipped whole, so open and close stay paired.
void walk(const LogEntry* e, int level, Writer& w) {
    switch (e->kind()) {
        case 'E':
        case 'I':
        case 'X':
            if (e->text()) w.line(e->kind(), *e->text(), level);
            return;
        case 'T':
            if (e->tag() && e->text()) w.value(*e->tag(), *e->text(), level);
            return;
        case 'C': {
            if (!e->children() || !e->tag()) return;
            w.open(*e->tag(), level);
            const int n = e->children()->getSize();
            for (int i = 0; i < n; ++i)
                walk(static_cast<LogEntry*>(e->children()->elementAt(i)), level + 1, w);
            w.close(*e->tag(), level);
            return;
        }
        default:
            return;
    }
}

class TextWriter : public Writer {
  public:
    using Writer::Writer;
    // The kind is ignored, so errors and information look alike here. Only the start is indented,
    // not further lines within the text.
    void line(char, const StringBuffer& text, int level) override {
        indent(level);
        m_out.append(text.getString());
        m_out.append("\r\n");
    }
    void value(const StringBuffer& tag, const StringBuffer& text, int level) override {
        indent(level);
        m_out.append(tag.getString());
        m_out.append(": ");
        m_out.append(text.getString());
        m_out.append("\r\n");
    }
    void open(const StringBuffer& name, int level) override {
        indent(level);
        m_out.append(name.getString());
        m_out.append(":\r\n");
    }
    void close(const StringBuffer& name, int level) override {
        indent(level);
        m_out.append("--");
        m_out.append(name.getString());
        m_out.append("\r\n");
    }
};

// Length of the well-formed UTF-8 sequence at p of a character XML allows (tab, line feed,
// carriage return, U+0020 and above, except surrogates, U+FFFE and U+FFFF), or 0.
uint32_t xmlCharLength(const unsigned char* p) {
    const unsigned c = p[0];
    if (c < 0x80) return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
    // The terminating NUL is no continuation byte and the checks run left to right, so a sequence
    // cut short by the end of the string is refused without reading past it.
    auto cont = [&](int i) { return (p[i] & 0xC0) == 0x80; };
    // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        const unsigned v = (c & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
        // Values below 0x800 are overlong. ED A0 80, for example, gives 0xD800, a surrogate, and
        // is refused.
        if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF) || v == 0xFFFE || v == 0xFFFF) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        // The last two bytes add only the low 12 bits, which cannot move a value across either
        // limit. F4 90 gives 0x110000 and is refused whatever follows.
        const unsigned v = (c & 0x07) << 18 | (p[1] & 0x3Fu) << 12;
        if (v < 0x10000 || v > 0x10FFFF) return 0;
        return 4;
    }
    return 0;
}

// Logged text may come from the input (a gzip file name, say), so whatever it holds, the
// rendering must stay well-formed XML: characters XML forbids, and bytes that are not UTF-8,
// become U+FFFD; a text that needs protection is wrapped in CDATA, with every "]]>" inside it
// split across two sections so it cannot end the section early.
void appendXmlText(StringBuffer& out, const StringBuffer& text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.getString());
    bool wrap = false;
    bool clean = true;
    // A first pass only decides: text that needs neither replacement nor CDATA is appended whole.
    // Since '>' asks for wrapping, text containing "]]>" is always wrapped.
    for (const unsigned char* q = p; *q;) {
        const uint32_t n = xmlCharLength(q);
        if (n == 0) {
            clean = false;
            ++q;
            continue;
        }
        if (*q == '\n' || *q == '\t' || *q == '&' || *q == '>' || *q == '<') wrap = true;
        q += n;
    }
    if (clean && !wrap) {
        out.append(text.getString());
        return;
    }
    if (wrap) out.append("<![CDATA[");
    // Valid bytes collect in a run and are copied together. The run must be flushed before
    // anything else is written, and restarted at the next unread byte.
    const char* run = reinterpret_cast<const char*>(p);
    uint32_t runLen = 0;
    auto flushRun = [&]() {
        if (runLen) out.appendN(run, runLen);
        runLen = 0;
    };
    for (const unsigned char* q = p; *q;) {
        const uint32_t n = xmlCharLength(q);
        if (n == 0) {
            flushRun();
            out.append("\xEF\xBF\xBD");
            // Only one byte is skipped, so E2 82 followed by a letter gives two replacement
            // characters and keeps the letter.
            ++q;
            run = reinterpret_cast<const char*>(q);
            continue;
        }
        if (wrap && q[0] == ']' && q[1] == ']' && q[2] == '>') {
            // The brackets stay in this section and '>' opens the next: a]]>b is split into a]]
            // and >b.
            runLen += 2;
            flushRun();
            out.append("]]><![CDATA[");
            q += 2;
            run = reinterpret_cast<const char*>(q);
            continue;
        }
        runLen += n;
        q += n;
    }
    flushRun();
    if (wrap) out.append("]]>");
}

class XmlWriter : public Writer {
  public:
    using Writer::Writer;
    void line(char kind, const StringBuffer& text, int level) override {
        indent(level);
        // Quiet information has no element of its own and becomes plain character data of the
        // enclosing context.
        const char* tag = kind == 'E' ? "error" : kind == 'I' ? "info" : nullptr;
        if (tag) {
            m_out.appendChar('<');
            m_out.append(tag);
            m_out.appendChar('>');
        }
        appendXmlText(m_out, text);
        if (tag) {
            m_out.append("</");
            m_out.append(tag);
            m_out.appendChar('>');
        }
        m_out.append("\r\n");
    }
    void value(const StringBuffer& tag, const StringBuffer& text, int level) override {
        indent(level);
        m_out.appendChar('<');
        m_out.append(tag.getString());
        m_out.appendChar('>');
        appendXmlText(m_out, text);
        m_out.append("</");
        m_out.append(tag.getString());
        m_out.append(">\r\n");
    }
    void open(const StringBuffer& name, int level) override {
        indent(level);
        m_out.appendChar('<');
        m_out.append(name.getString());
        m_out.append(">\r\n");
    }
    void close(const StringBuffer& name, int level) override {
        indent(level);
        m_out.append("</");
        m_out.append(name.getString());
        m_out.append(">\r\n");
    }
};

// Levels are ignored because nested blockquote elements do the indenting.
class HtmlWriter : public Writer {
  public:
    using Writer::Writer;
    void line(char, const StringBuffer& text, int) override {
        appendEscaped(text);
        m_out.append("<br>\r\n");
    }
    void value(const StringBuffer& tag, const StringBuffer& text, int) override {
        m_out.append(tag.getString());
        m_out.append(": ");
        appendEscaped(text);
        m_out.append("<br>\r\n");
    }
    void open(const StringBuffer& name, int) override {
        m_out.append(name.getString());
        m_out.append(":<blockquote>\r\n");
    }
    void close(const StringBuffer&, int) override { m_out.append("</blockquote>\r\n"); }

  private:
    void appendEscaped(const StringBuffer& text) {
        StringBuffer copy;
        // The encoding changes its buffer in place, so it works on a copy and the logged entry
        // stays as it was.
        copy.setSb(text);
        encodeXmlSpecial(copy);
        m_out.appendSb(copy);
    }
};

}  // namespace

ErrorLog::ErrorLog() {
    // The stack is still empty here, so clear() relies on root() giving null, which makes its
    // delete harmless.
    clear();
}

ErrorLog::~ErrorLog() {
    delete root();
    m_stack.forgetAll();
}

LogEntry* ErrorLog::root() const {
    return static_cast<LogEntry*>(m_stack.elementAt(0));
}

// Open contexts are forgotten too, so a leaveContext() still due from before finds only the root
// and does nothing. If no new root can be made, the stack stays empty: entries are then refused
// and rendering writes nothing.
void ErrorLog::clear() {
    delete root();
    m_stack.forgetAll();
    LogEntry* r = LogEntry::createContext(kRootName);
    if (r) m_stack.appendPtr(r);
}

// Takes ownership in every case: a refused entry is deleted, so the caller must not touch it after
// false.
bool ErrorLog::addEntry(LogEntry* entry) {
    if (!entry) return false;
    auto* cur = static_cast<LogEntry*>(m_stack.lastElement());
    if (cur && cur->addChild(entry)) return true;
    delete entry;
    return false;
}

// True means the context was pushed and needs one leaveContext(). After false nothing was pushed,
// and a leaveContext() would close the enclosing context instead.
bool ErrorLog::enterContext(const char* name) {
    auto* cur = static_cast<LogEntry*>(m_stack.lastElement());
    // Checked before allocating; a full context records that something was left out.
    if (!cur || !cur->hasRoom()) {
        if (cur) cur->noteLeftOut();
        return false;
    }
    LogEntry* ctx = LogEntry::createContext(name);
    if (!ctx) return false;
    if (!cur->addChild(ctx)) {
        delete ctx;
        return false;
    }
    if (!m_stack.appendPtr(ctx)) {
        // Cannot track it as open: leave it in the tree as an empty context.
        return false;
    }
    return true;
}

void ErrorLog::leaveContext() {
    // The root is never popped, so surplus calls are harmless.
    if (m_stack.getSize() <= 1) return;
    // Popping first makes the parent the last element, and the parent does the pruning. With root,
    // A and B open, leaving B lets A drop it if empty; leaving A then leaves one element, so
    // nothing is pruned.
    m_stack.pop();
    // A nested context that recorded nothing leaves no trace; the method's own context (directly
    // under the root) stays even when empty.
    if (m_stack.getSize() > 1)
        static_cast<LogEntry*>(m_stack.lastElement())->pruneLastEmptyContext();
}

// Appends to out. The walk follows the tree, not the stack, so contexts still open get their
// closing line as well.
void ErrorLog::renderText(StringBuffer& out) const {
    TextWriter w(out);
    if (root()) walk(root(), 0, w);
}

void ErrorLog::renderXml(StringBuffer& out) const {
    XmlWriter w(out);
    if (root()) walk(root(), 0, w);
}

void ErrorLog::renderHtml(StringBuffer& out) const {
    HtmlWriter w(out);
    if (root()) walk(root(), 0, w);
}

}  // namespace quorvan
