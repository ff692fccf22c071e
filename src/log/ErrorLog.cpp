#include "log/ErrorLog.h"

#include "log/LogEntry2.h"
#include "text/StringBuffer.h"

using quorvan::StringBuffer;

namespace {

constexpr const char* kRootName = "QuorvanLog";

LogEntry2* childAt(const LogEntry2* e, int i) {
    return static_cast<LogEntry2*>(e->children()->elementAt(i));
}

int childCount(const LogEntry2* e) { return e->children() ? e->children()->getSize() : 0; }

// CDATA protects text that would otherwise break the markup; text that already carries its own
// CDATA section is written as it is.
bool needsCdata(const StringBuffer& s) {
    if (s.contains("<![CDATA[") && s.contains("]]>")) return false;
    const char* p = s.getString();
    for (; *p; ++p)
        if (*p == '\n' || *p == '\t' || *p == '&' || *p == '>' || *p == '<') return true;
    return false;
}

void appendXmlText(StringBuffer& out, const StringBuffer& text) {
    if (needsCdata(text)) {
        out.append("<![CDATA[");
        out.append(text.getString());
        out.append("]]>");
    } else {
        out.append(text.getString());
    }
}

void renderTextEntry(const LogEntry2* e, int level, StringBuffer& out) {
    const uint32_t indent = static_cast<uint32_t>(level) * 2;
    switch (e->kind()) {
        case 'E':
        case 'I':
        case 'X':
            if (!e->text()) return;
            out.appendCharN(' ', indent);
            out.append(e->text()->getString());
            out.append("\r\n");
            return;
        case 'T':
            if (!e->tag() || !e->text()) return;
            out.appendCharN(' ', indent);
            out.append(e->tag()->getString());
            out.append(": ");
            out.append(e->text()->getString());
            out.append("\r\n");
            return;
        case 'C':
            if (!e->children() || !e->tag()) return;
            out.appendCharN(' ', indent);
            out.append(e->tag()->getString());
            out.append(":\r\n");
            for (int i = 0; i < childCount(e); ++i) renderTextEntry(childAt(e, i), level + 1, out);
            out.appendCharN(' ', indent);
            out.append("--");
            out.append(e->tag()->getString());
            out.append("\r\n");
            return;
        default:
            return;
    }
}

void renderXmlEntry(const LogEntry2* e, int level, StringBuffer& out) {
    const uint32_t indent = static_cast<uint32_t>(level) * 2;
    switch (e->kind()) {
        case 'E':
        case 'I':
            if (!e->text()) return;
            out.appendCharN(' ', indent);
            out.append(e->kind() == 'E' ? "<error>" : "<info>");
            appendXmlText(out, *e->text());
            out.append(e->kind() == 'E' ? "</error>\r\n" : "</info>\r\n");
            return;
        case 'X':
            if (!e->text()) return;
            out.appendCharN(' ', indent);
            out.append(e->text()->getString());
            out.append("\r\n");
            return;
        case 'T':
            if (!e->tag() || !e->text()) return;
            out.appendCharN(' ', indent);
            out.appendChar('<');
            out.append(e->tag()->getString());
            out.appendChar('>');
            appendXmlText(out, *e->text());
            out.append("</");
            out.append(e->tag()->getString());
            out.append(">\r\n");
            return;
        case 'C':
            if (!e->children() || !e->tag()) return;
            out.appendCharN(' ', indent);
            out.appendChar('<');
            out.append(e->tag()->getString());
            out.append(">\r\n");
            for (int i = 0; i < childCount(e); ++i) renderXmlEntry(childAt(e, i), level + 1, out);
            out.appendCharN(' ', indent);
            out.append("</");
            out.append(e->tag()->getString());
            out.append(">\r\n");
            return;
        default:
            return;
    }
}

void appendEscaped(StringBuffer& out, const StringBuffer& text) {
    StringBuffer copy;
    copy.setSb(text);
    copy.encodeXmlSpecial();
    out.appendSb(copy);
}

void renderHtmlEntry(const LogEntry2* e, StringBuffer& out) {
    switch (e->kind()) {
        case 'E':
        case 'I':
        case 'X':
            if (!e->text()) return;
            appendEscaped(out, *e->text());
            out.append("<br>\r\n");
            return;
        case 'T':
            if (!e->tag() || !e->text()) return;
            out.append(e->tag()->getString());
            out.append(": ");
            appendEscaped(out, *e->text());
            out.append("<br>\r\n");
            return;
        case 'C':
            if (!e->children() || !e->tag()) return;
            out.append(e->tag()->getString());
            out.append(":<blockquote>\r\n");
            for (int i = 0; i < childCount(e); ++i) renderHtmlEntry(childAt(e, i), out);
            out.append("</blockquote>\r\n");
            return;
        default:
            return;
    }
}

}  // namespace

ErrorLog::ErrorLog() { clear(); }

ErrorLog::~ErrorLog() {
    delete root();
    m_stack.forgetAll();
}

LogEntry2* ErrorLog::root() const { return static_cast<LogEntry2*>(m_stack.elementAt(0)); }

void ErrorLog::clear() {
    delete root();
    m_stack.forgetAll();
    LogEntry2* r = LogEntry2::createContext(kRootName);
    if (r) m_stack.appendPtr(r);
}

void ErrorLog::addEntry(LogEntry2* entry) {
    if (!entry) return;
    auto* cur = static_cast<LogEntry2*>(m_stack.lastElement());
    if (!cur || !cur->addChild(entry)) delete entry;
}

bool ErrorLog::enterContext(const char* name) {
    auto* cur = static_cast<LogEntry2*>(m_stack.lastElement());
    if (!cur || !cur->children() || cur->children()->getSize() >= LogEntry2::kMaxChildren)
        return false;
    LogEntry2* ctx = LogEntry2::createContext(name);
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
    if (m_stack.getSize() <= 1) return;
    m_stack.pop();
    // A nested context that recorded nothing leaves no trace; the method's own context (directly
    // under the root) stays even when empty.
    if (m_stack.getSize() > 1) static_cast<LogEntry2*>(m_stack.lastElement())->pruneLastEmptyContext();
}

void ErrorLog::renderText(StringBuffer& out) const {
    if (root()) renderTextEntry(root(), 0, out);
}

void ErrorLog::renderXml(StringBuffer& out) const {
    if (root()) renderXmlEntry(root(), 0, out);
}

void ErrorLog::renderHtml(StringBuffer& out) const {
    if (root()) renderHtmlEntry(root(), out);
}
