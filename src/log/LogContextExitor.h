// Opens a named log context for the length of a scope; contexts close in reverse order of the
// guards, on every exit path.
#pragma once

#include "log/LogBase.h"

namespace quorvan {

class LogContextExitor {
  public:
    LogContextExitor(LogBase& log, const char* name) : m_log(&log) {
        m_log->enterContext(name, true);
    }
    LogContextExitor(LogBase& log, const char* name, bool enter) : m_log(enter ? &log : nullptr) {
        if (m_log) m_log->enterContext(name, true);
    }
    ~LogContextExitor() {
        if (m_log) m_log->leaveContext();
    }
    LogContextExitor(const LogContextExitor&) = delete;
    LogContextExitor& operator=(const LogContextExitor&) = delete;

  private:
    LogBase* m_log;
};

}  // namespace quorvan
