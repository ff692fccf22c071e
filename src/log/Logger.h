// The concrete log of a component object: an ErrorLog tree behind the LogBase contract, locked
// per call so the renderings can be read from another thread while an operation logs. Records
// every entry it is given; callers decide what is verbose-only.
#pragma once

#include "log/ErrorLog.h"
#include "platform/QuorvanCritSec.h"
#include "stream/LogBase.h"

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

    int getDepth() const { return m_depth; }

private:
    bool addLine(char kind, const char* message);

    ErrorLog m_log;
    int m_depth = 0;
    // Contexts that could not be opened (their parent was full); leaving one of them must not
    // close the parent.
    int m_unopened = 0;
};
