/*
 * Creates, fills and destroys the nodes of the log tree. A node owns its strings and, for a
 * context, its children, so deleting one node takes the whole subtree with it.
 */
#include "log/LogEntry2.h"

#include <new>

#include "text/ExtPtrArray.h"
#include "text/StringBuffer.h"

namespace quorvan {

using quorvan::StringBuffer;

LogEntry2::~LogEntry2() {
    if (m_children) {
        m_children->removeAllObjects();
        delete m_children;
    }
    delete m_tag;
    delete m_text;
}

LogEntry2* LogEntry2::createContext(const char* name) {
    auto* e = new (std::nothrow) LogEntry2();
    if (!e) return nullptr;
    e->m_kind = 'C';
    // If the array or the name cannot be allocated the node is returned all the same, and the
    // renderings skip it.
    e->m_children = new (std::nothrow) ExtPtrArray();
    e->m_tag = StringBuffer::createNewWithString(name);
    return e;
}

LogEntry2* LogEntry2::createEntry(char kind, const char* tag, const char* text) {
    auto* e = new (std::nothrow) LogEntry2();
    if (!e) return nullptr;
    e->m_kind = kind;
    if (tag) e->m_tag = StringBuffer::createNewWithString(tag);
    if (text) e->m_text = StringBuffer::createNewWithString(text);
    return e;
}

void LogEntry2::setText(const char* text) {
    if (!m_text) {
        m_text = StringBuffer::createNewWithString(text ? text : "");
        return;
    }
    m_text->setString(text ? text : "");
}

bool LogEntry2::addChild(LogEntry2* child) {
    if (!m_children || !child) return false;
    if (m_children->getSize() >= kMaxChildren) return false;
    // Ownership passes only when this returns true; otherwise the caller still has to delete
    // child.
    return m_children->appendPtr(child);
}

void LogEntry2::pruneLastEmptyContext() {
    if (!m_children) return;
    auto* last = static_cast<LogEntry2*>(m_children->lastElement());
    if (!last || last->m_kind != 'C') return;
    // A context whose child array was never allocated counts as empty too.
    if (last->m_children && last->m_children->getSize() > 0) return;
    delete static_cast<LogEntry2*>(m_children->pop());
}

}  // namespace quorvan
