// The base of the component's implementation classes: the last-error log (which always holds
// exactly the last call), VerboseLogging, DebugLogFilePath, the LastError renderings, and the two
// brackets of every operation: the per-call log header and the closing "Success." / "Failed.".
// The property accessors take no object lock; the log locks itself per call, so they can be read
// while an operation runs on another thread.
#pragma once

#include <atomic>

#include "component/ClsBaseI.h"
#include "log/Logger.h"
#include "text/QuorvanObject.h"

namespace quorvan {

class ClsBase : public ClsBaseI, public QuorvanObject {
  public:
    ClsBase() = default;
    ~ClsBase() override = default;

    bool get_VerboseLogging() override { return m_verboseLogging; }
    void put_VerboseLogging(bool on) override;
    void get_DebugLogFilePath(XString& out) override;
    void put_DebugLogFilePath(XString& path) override;
    // The renderings, as UTF-8 with CR LF line ends.
    void LastErrorText(XString& out) override;
    void LastErrorXml(XString& out) override;
    void LastErrorHtml(XString& out) override;
    bool SaveLastError(XString& path) override;

    // Clears the log, opens the method's context and writes the header lines.
    void enterContextBase(const char* methodName);
    void logSuccessFailure(bool ok) { logSuccessFailure(ok, m_log); }
    static void logSuccessFailure(bool ok, LogBase& log);

    Logger& log() { return m_log; }

  protected:
    Logger m_log;
    std::atomic<bool> m_verboseLogging{false};
};

// One operation's bracket in its log: the call's header and context opened at construction
// (enterContextBase), the context closed when the operation returns, on every path.
class OperationContext {
  public:
    OperationContext(ClsBase& obj, const char* method) : m_obj(obj) {
        m_obj.enterContextBase(method);
    }
    ~OperationContext() { m_obj.log().leaveContext(); }
    OperationContext(const OperationContext&) = delete;
    OperationContext& operator=(const OperationContext&) = delete;

  private:
    ClsBase& m_obj;
};

}  // namespace quorvan
