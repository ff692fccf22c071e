// The interface every implementation class of the component offers: the logging properties.
// The defaults do nothing or return false; ClsBase provides the real ones.
#pragma once

namespace quorvan {

class XString;

class ClsBaseI {
  public:
    virtual ~ClsBaseI() = default;
    virtual void reserved() {}
    virtual bool get_VerboseLogging() { return false; }
    virtual void put_VerboseLogging(bool) {}
    virtual void get_DebugLogFilePath(XString&) {}
    virtual void put_DebugLogFilePath(XString&) {}
    virtual void LastErrorText(XString&) {}
    virtual void LastErrorXml(XString&) {}
    virtual void LastErrorHtml(XString&) {}
    virtual bool SaveLastError(XString&) { return false; }
};

}  // namespace quorvan
