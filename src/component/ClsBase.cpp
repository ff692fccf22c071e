#include "component/ClsBase.h"

#include <string>

#include "charset/XString.h"
#include "component/ComponentVersion.h"
#include "fs/WholeFile.h"
#include "log/LogNull.h"
#include "platform/SystemNames.h"
#include "text/StringBuffer.h"

namespace quorvan {

namespace {

// Every carriage return goes, then every line feed becomes CR LF; a leading UTF-8 mark goes.
void toCrlfUtf8(quorvan::StringBuffer& sb, XString& out) {
    sb.toCrlf();
    out.setFromUtf8N(sb.getString(), sb.getSize());
}

const char* architecture() {
    static const char* text = [] {
        const uint16_t probe = 1;
        const bool little = *reinterpret_cast<const unsigned char*>(&probe) == 1;
        if (sizeof(void*) == 8) return little ? "Little Endian; 64-bit" : "Big Endian; 64-bit";
        return little ? "Little Endian; 32-bit" : "Big Endian; 32-bit";
    }();
    return text;
}

// "computer:user" (just the user when the computer has no name), worked out once per process.
const char* userText() {
    static const std::string text = [] {
        std::string t = computerName();
        if (!t.empty()) t.push_back(':');
        t.append(processUserName());
        return t;
    }();
    return text.c_str();
}

}  // namespace

void ClsBase::put_VerboseLogging(bool on) {
    m_verboseLogging = on;
    m_log.m_verbose = on;
}

void ClsBase::get_DebugLogFilePath(XString& out) {
    quorvan::StringBuffer sb;
    m_log.getDebugLogFilePath(sb);
    if (sb.getSize())
        out.setFromUtf8(sb.getString());
    else
        out.clearWithDeallocate();
}

void ClsBase::put_DebugLogFilePath(XString& path) {
    m_log.setDebugLogFilePath(path.getNumChars() ? path.getUtf8() : "");
}

void ClsBase::LastErrorText(XString& out) {
    quorvan::StringBuffer sb;
    m_log.getText(sb);
    toCrlfUtf8(sb, out);
}

void ClsBase::LastErrorXml(XString& out) {
    quorvan::StringBuffer sb;
    m_log.getXml(sb);
    toCrlfUtf8(sb, out);
}

void ClsBase::LastErrorHtml(XString& out) {
    quorvan::StringBuffer sb;
    m_log.getHtml(sb);
    toCrlfUtf8(sb, out);
}

bool ClsBase::SaveLastError(XString& path) {
    // The record of the previous call: no lock of the object, no header, the log kept.
    std::string p = path.getUtf8();
    const size_t first = p.find_first_not_of(" \t\r\n");
    const size_t last = p.find_last_not_of(" \t\r\n");
    if (first == std::string::npos) return false;
    p = p.substr(first, last - first + 1);
    quorvan::StringBuffer xml;
    m_log.getXml(xml);
    LogNull quiet;
    return writeEntireFile(p.c_str(), reinterpret_cast<const unsigned char*>(xml.getString()),
                           xml.getSize(), quiet);
}

void ClsBase::enterContextBase(const char* methodName) {
    m_log.clearLog();
    m_log.enterContext(methodName, true);
    m_log.logData("DllDate", qvuc::kBuildDateText);
    m_log.logData("QuorvanVersion", qvuc::kVersionText);
    // The user name goes through the system's name services (files, caches, directories) and
    // would be most of a short call's start-up: looked up only if the log is read.
    m_log.logDataLater("Username", &userText);
    m_log.logData("Architecture", architecture());
    m_log.logData("Language", "ActiveX");
    m_log.logDataLong("VerboseLogging", m_verboseLogging ? 1 : 0);
}

void ClsBase::logSuccessFailure(bool ok, LogBase& log) {
    if (ok)
        log.logInfo("Success.");
    else
        log.logError("Failed.");
}

}  // namespace quorvan
