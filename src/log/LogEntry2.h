// One node of the log tree: a context ('C', which owns its children), an error ('E'), an
// information line ('I'), a quiet information line ('X') or a named value ('T').
#pragma once

#include "text/QuorvanObject.h"

namespace quorvan {

class ExtPtrArray;
class StringBuffer;

class LogEntry2 : public QuorvanObject {
public:
    // A context holds at most this many children; more are silently dropped.
    static constexpr int kMaxChildren = 10000;

    LogEntry2() = default;
    ~LogEntry2() override;
    LogEntry2(const LogEntry2&) = delete;
    LogEntry2& operator=(const LogEntry2&) = delete;

    // Null when memory runs out. A missing string leaves an entry that renders as nothing.
    static LogEntry2* createContext(const char* name);
    static LogEntry2* createEntry(char kind, const char* tag, const char* text);

    char kind() const { return m_kind; }
    const quorvan::StringBuffer* tag() const { return m_tag; }
    const quorvan::StringBuffer* text() const { return m_text; }
    ExtPtrArray* children() const { return m_children; }

    // Replaces an entry's text (a value computed after the entry was logged).
    void setText(const char* text);
    // Appends to a context's children; false when full or out of memory (entry not taken).
    bool addChild(LogEntry2* child);
    // Removes and destroys the last child when it is a context without children.
    void pruneLastEmptyContext();

private:
    ExtPtrArray* m_children = nullptr;
    char m_kind = 'I';
    quorvan::StringBuffer* m_tag = nullptr;
    quorvan::StringBuffer* m_text = nullptr;
};

}  // namespace quorvan
