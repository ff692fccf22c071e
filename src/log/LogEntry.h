// One node of the log tree: a context ('C', which owns its children), an error ('E'), an
// information line ('I'), a quiet information line ('X') or a named value ('T').
#pragma once

#include <cstdint>

#include "text/QuorvanObject.h"

namespace quorvan {

class ExtPtrArray;
class StringBuffer;

class LogEntry : public QuorvanObject {
  public:
    // A context holds at most this many children of detail; more are counted, not kept, in one
    // named value "logLinesLeftOut" placed where the first was left out. Error lines and the
    // verdict ("Success.") still land past it, up to kReserve more, so a long call's log always
    // says how it ended and why.
    static constexpr int kMaxChildren = 10000;
    static constexpr int kReserve = 1000;

    LogEntry() = default;
    ~LogEntry() override;
    LogEntry(const LogEntry&) = delete;
    LogEntry& operator=(const LogEntry&) = delete;

    // Null when memory runs out. A missing string leaves an entry that renders as nothing.
    static LogEntry* createContext(const char* name);
    static LogEntry* createEntry(char kind, const char* tag, const char* text);

    char kind() const { return m_kind; }
    const quorvan::StringBuffer* tag() const { return m_tag; }
    const quorvan::StringBuffer* text() const { return m_text; }
    ExtPtrArray* children() const { return m_children; }

    // Replaces an entry's text (a value computed after the entry was logged).
    void setText(const char* text);
    // Appends to a context's children; false when full or out of memory (entry not taken, and
    // counted as left out when the context is full).
    bool addChild(LogEntry* child);
    // Whether a context has room for one more child of detail (a nested context).
    bool hasRoom() const;
    // One more line this context left out.
    void noteLeftOut();
    // Removes and destroys the last child when it is a context without children.
    void pruneLastEmptyContext();

  private:
    ExtPtrArray* m_children = nullptr;
    char m_kind = 'I';
    quorvan::StringBuffer* m_tag = nullptr;
    quorvan::StringBuffer* m_text = nullptr;
    // The count of lines left out past the limit, and the entry that shows it (a child).
    LogEntry* m_leftOut = nullptr;
    uint64_t m_leftOutCount = 0;
};

}  // namespace quorvan
