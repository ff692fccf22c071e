// The logging contract every codec, stream and file operation writes to. Implementations may be
// shared between threads (the component's Logger locks itself); the defaults here do nothing and
// return true, which is all LogNull needs. Text is 8-bit, UTF-8 where it is not plain ASCII.
#pragma once

#include <atomic>
#include <cstdint>

namespace quorvan {

class StringBuffer;

class LogBase {
  public:
    virtual ~LogBase() = default;

    virtual void getXml(quorvan::StringBuffer& out) { (void)out; }
    virtual void getHtml(quorvan::StringBuffer& out) { (void)out; }
    virtual void getText(quorvan::StringBuffer& out) { (void)out; }
    virtual bool saveXml(int reserved, const char* path) {
        (void)reserved;
        (void)path;
        return true;
    }
    virtual bool logError(const char* message) {
        (void)message;
        return true;
    }
    virtual bool logInfo(const char* message) {
        (void)message;
        return true;
    }
    virtual bool logInfoQuiet(const char* message) {
        (void)message;
        return true;
    }
    virtual bool clearLog() { return true; }
    virtual bool enterContext(const char* name, bool flag) {
        (void)name;
        (void)flag;
        return true;
    }
    virtual bool leaveContext() { return true; }
    virtual bool logData(const char* tag, const char* value) {
        (void)tag;
        (void)value;
        return true;
    }

    void logDataLong(const char* tag, int32_t value);
    void logDataUnsigned(const char* tag, uint32_t value);
    void logDataInt64(const char* tag, int64_t value);
    void logDataHex(const char* tag, uint32_t value);
    void logDataSb(const char* tag, const quorvan::StringBuffer& value);
    void logDataBracketed(const char* tag, const char* text);
    void logDataHexDump(const char* tag, const void* p, uint32_t n);
    void logErrorUtf8(const char* text);
    void logMemoryAllocFailed(int32_t failurePoint, int32_t numBytes);
    void logLastWindowsError();
    void logWindowsError(uint32_t code);

    // Optional detail is logged only when this is set (the VerboseLogging property). Atomic: the
    // property may be set from one thread while an operation on another reads it, and the setter
    // takes no lock.
    std::atomic<bool> m_verbose{false};
};

}  // namespace quorvan
