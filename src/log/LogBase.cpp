/*
 * Turns typed values, byte ranges and OS error codes into text and passes them to the virtual
 * logData or logError, so a derived log receives them by overriding just those two. The results of
 * those calls are dropped, so a caller of these helpers does not learn whether an entry was taken.
 */
#include "log/LogBase.h"

#include <cstdio>

#include "log/LogFormat.h"
#include "platform/OsError.h"
#include "text/StringBuffer.h"

namespace quorvan {

using quorvan::StringBuffer;

void LogBase::logDataLong(const char* tag, int32_t value) {
    char buf[40];
    StringBuffer::formatInt32(value, buf);
    logData(tag, buf);
}

void LogBase::logDataUnsigned(const char* tag, uint32_t value) {
    char buf[40];
    StringBuffer::formatUint32(value, buf);
    logData(tag, buf);
}

void LogBase::logDataInt64(const char* tag, int64_t value) {
    char buf[40];
    StringBuffer::formatInt64(value, buf);
    logData(tag, buf);
}

void LogBase::logDataHex(const char* tag, uint32_t value) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "0x%x", value);
    logData(tag, buf);
}

void LogBase::logDataSb(const char* tag, const StringBuffer& value) {
    logData(tag, value.getString());
}

void LogBase::logDataBracketed(const char* tag, const char* text) {
    StringBuffer sb;
    sb.appendChar('[');
    sb.append(text);
    sb.appendChar(']');
    logData(tag, sb.getString());
}

void LogBase::logDataHexDump(const char* tag, const void* p, uint32_t n) {
    // Answered before p is used, so p may be null when n is 0. Otherwise the trailing separator is
    // trimmed below: bytes 01 02 give "0102 " and are logged as "0102".
    if (n == 0) {
        logData(tag, "(empty)");
        return;
    }
    StringBuffer sb;
    appendHexDump(sb, p, n);
    sb.trimWhitespace();
    logData(tag, sb.getString());
}

void LogBase::logErrorUtf8(const char* text) {
    logError(text);
}

void LogBase::logMemoryAllocFailed(int32_t failurePoint, int32_t numBytes) {
    logError("Memory allocation failed.");
    logDataLong("failurePoint", failurePoint);
    logDataLong("numBytes", numBytes);
}

void LogBase::logLastWindowsError() {
    // Read first, since the work below could change the last error.
    const uint32_t code = qvos::lastError();
    StringBuffer sb;
    appendOsErrorText(sb, code);
    logData("WindowsError", sb.getString());
    logDataHex("WindowsErrorCode", code);
}

void LogBase::logWindowsError(uint32_t code) {
    // Unlike logLastWindowsError, code 0 logs nothing here, and the number itself is not logged.
    if (code == 0) return;
    StringBuffer sb;
    appendOsErrorText(sb, code);
    logData("WindowsError", sb.getString());
}

}  // namespace quorvan
