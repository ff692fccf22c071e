// The log tree and its stack of open contexts. Element 0 of the stack is the root, which owns the
// whole tree; the last element receives new entries. Renders as text, XML and HTML. No locking:
// the Logger that holds it serialises access.
#pragma once

#include "text/ExtPtrArray.h"

namespace quorvan {

class LogEntry;
class StringBuffer;

class ErrorLog {
  public:
    ErrorLog();
    virtual ~ErrorLog();
    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;

    void clear();
    // The current context takes the entry (true), or it is destroyed (full context, no memory).
    bool addEntry(LogEntry* entry);
    // Opens a context; false when the current context is full (nothing opened).
    bool enterContext(const char* name);
    void leaveContext();

    void renderText(quorvan::StringBuffer& out) const;
    void renderXml(quorvan::StringBuffer& out) const;
    void renderHtml(quorvan::StringBuffer& out) const;

    LogEntry* root() const;

  private:
    ExtPtrArray m_stack;
};

}  // namespace quorvan
