/*
 * Builds and frees the nodes of the log tree and caps how many children a context keeps. addChild
 * takes ownership only when it returns true; past the cap it admits just errors and verdicts, and
 * other lines are tallied by noteLeftOut in one extra child. A context may lack its child array
 * when memory ran out, so the methods test for that first.
 */
#include "log/LogEntry.h"

#include <cstring>
#include <new>
#include <string>

#include "text/ExtPtrArray.h"
#include "text/StringBuffer.h"

namespace quorvan {

using quorvan::StringBuffer;

LogEntry::~LogEntry() {
    // m_leftOut needs no delete of its own, as it is one of the children.
    if (m_children) {
        m_children->removeAllObjects();
        delete m_children;
    }
    delete m_tag;
    delete m_text;
}

LogEntry* LogEntry::createContext(const char* name) {
    auto* e = new (std::nothrow) LogEntry();
    if (!e) return nullptr;
    e->m_kind = 'C';
    e->m_children = new (std::nothrow) ExtPtrArray();
    e->m_tag = StringBuffer::createNewWithString(name);
    return e;
}

LogEntry* LogEntry::createEntry(char kind, const char* tag, const char* text) {
    auto* e = new (std::nothrow) LogEntry();
    if (!e) return nullptr;
    e->m_kind = kind;
    if (tag) e->m_tag = StringBuffer::createNewWithString(tag);
    if (text) e->m_text = StringBuffer::createNewWithString(text);
    return e;
}

void LogEntry::setText(const char* text) {
    if (!m_text) {
        m_text = StringBuffer::createNewWithString(text ? text : "");
        return;
    }
    m_text->setString(text ? text : "");
}

bool LogEntry::addChild(LogEntry* child) {
    if (!m_children || !child) return false;
    const int n = m_children->getSize();
    if (n < kMaxChildren) return m_children->appendPtr(child);
    const bool verdict =
        child->m_text && (std::strcmp(child->m_text->getString(), "Success.") == 0 ||
                          std::strcmp(child->m_text->getString(), "Failed.") == 0);
    // With 10000 children an information line is refused, while an 'E' line or an exact "Success."
    // is still appended until there are 11000.
    if ((child->m_kind == 'E' || verdict) && n < kMaxChildren + kReserve)
        return m_children->appendPtr(child);
    noteLeftOut();
    return false;
}

bool LogEntry::hasRoom() const {
    return m_children && m_children->getSize() < kMaxChildren;
}

void LogEntry::noteLeftOut() {
    if (!m_children) return;
    if (!m_leftOut) {
        // Appended directly, past the cap: a first refusal at 10000 children makes this the
        // 10001st, showing 1. If that fails, the count still grows and the next call tries again.
        m_leftOut = createEntry('T', "logLinesLeftOut", "0");
        if (m_leftOut && !m_children->appendPtr(m_leftOut)) {
            delete m_leftOut;
            m_leftOut = nullptr;
        }
    }
    ++m_leftOutCount;
    if (m_leftOut) m_leftOut->setText(std::to_string(m_leftOutCount).c_str());
}

void LogEntry::pruneLastEmptyContext() {
    if (!m_children) return;
    auto* last = static_cast<LogEntry*>(m_children->lastElement());
    if (!last || last->m_kind != 'C') return;
    // A context without a child array counts as empty too.
    if (last->m_children && last->m_children->getSize() > 0) return;
    delete static_cast<LogEntry*>(m_children->pop());
}

}  // namespace quorvan
