// The concrete log of a component object: an ErrorLog tree behind the LogBase contract, locked
// per call so the renderings can be read from another thread while an operation logs. Records
// every entry it is given; callers decide what is verbose-only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "log/ErrorLog.h"
#include "log/LogBase.h"
#include "platform/QuorvanCritSec.h"

namespace quorvan {

class Logger : public LogBase, public QuorvanCritSec {
  public:
    Logger() = default;
    ~Logger() override = default;

    void getXml(quorvan::StringBuffer& out) override;
    void getHtml(quorvan::StringBuffer& out) override;
    void getText(quorvan::StringBuffer& out) override;
    bool saveXml(int reserved, const char* path) override;
    bool logError(const char* message) override;
    bool logInfo(const char* message) override;
    bool logInfoQuiet(const char* message) override;
    bool clearLog() override;
    bool enterContext(const char* name, bool flag) override;
    bool leaveContext() override;
    bool logData(const char* tag, const char* value) override;
    // A named value worked out only when the log is first read (or at once when a debug log
    // file is set, whose line is written now; never when the log is cleared unread): for a value
    // dear to find that most calls never show. value is called at most once per entry.
    bool logDataLater(const char* tag, const char* (*value)());

    int getDepth() const { return m_depth; }

    // The tree's entries in the order they were logged, contexts flattened (a context is an
    // entry of kind 'C' with its name as text); for a tool that reports a failure in a sentence
    // of its own.
    struct Line {
        char kind;  // 'C', 'E', 'I', 'X' or 'T'
        std::string tag;
        std::string text;
    };
    std::vector<Line> getLines();

    // The debug log file: while a path is set, every entry is also appended to that file as it
    // is logged, one line each, indented four blanks per context level; the file is opened and
    // closed for every line, so it holds the trail even if the process stops mid-operation. An
    // empty path stops the copying. A file that cannot be opened is skipped (the call goes on);
    // getDebugLogError then tells the OS error (errno) of the first line that could not be
    // written since the path was set, 0 when none. UTF-8.
    void setDebugLogFilePath(const char* path);
    void getDebugLogFilePath(quorvan::StringBuffer& out);
    int getDebugLogError();

  private:
    bool addLine(char kind, const char* message);
    // Fills in the value of a logDataLater entry (caller holds the lock).
    void resolveLater();
    // Appends indentation, then the parts, then a line feed (caller holds the lock).
    void debugLine(const char* a, const char* b = nullptr, const char* c = nullptr,
                   const char* d = nullptr);

    ErrorLog m_log;
    int m_depth = 0;
    // Contexts that could not be opened (their parent was full); leaving one of them must not
    // close the parent.
    int m_unopened = 0;
    std::unique_ptr<quorvan::StringBuffer> m_debugPath;
    int m_debugErrno = 0;
    // The entry whose value is still to be worked out, owned by the tree.
    LogEntry* m_later = nullptr;
    const char* (*m_laterValue)() = nullptr;
};

}  // namespace quorvan
