#include "log/Logger.h"

#include <cstdio>

#include "log/LogEntry2.h"
#include "platform/CritSecExitor.h"
#include "text/StringBuffer.h"

using quorvan::StringBuffer;

void Logger::getXml(StringBuffer& out) {
    CritSecExitor lock(this);
    out.clear();
    m_log.renderXml(out);
}

void Logger::getHtml(StringBuffer& out) {
    CritSecExitor lock(this);
    out.clear();
    m_log.renderHtml(out);
}

void Logger::getText(StringBuffer& out) {
    CritSecExitor lock(this);
    out.clear();
    m_log.renderText(out);
}

bool Logger::saveXml(int reserved, const char* path) {
    (void)reserved;
    if (!path || !*path) return false;
    StringBuffer xml;
    getXml(xml);
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(xml.getString(), 1, xml.getSize(), f) == xml.getSize();
    return std::fclose(f) == 0 && ok;
}

bool Logger::addLine(char kind, const char* message) {
    if (!message) return true;
    CritSecExitor lock(this);
    m_log.addEntry(LogEntry2::createEntry(kind, nullptr, message));
    return true;
}

bool Logger::logError(const char* message) { return addLine('E', message); }

bool Logger::logInfo(const char* message) { return addLine('I', message); }

bool Logger::logInfoQuiet(const char* message) { return addLine('X', message); }

bool Logger::clearLog() {
    CritSecExitor lock(this);
    m_log.clear();
    m_depth = 0;
    m_unopened = 0;
    return true;
}

bool Logger::enterContext(const char* name, bool flag) {
    (void)flag;
    if (!name) return false;
    CritSecExitor lock(this);
    if (!m_log.enterContext(name)) ++m_unopened;
    ++m_depth;
    return true;
}

bool Logger::leaveContext() {
    CritSecExitor lock(this);
    if (m_unopened > 0) --m_unopened;
    else m_log.leaveContext();
    if (m_depth > 0) --m_depth;
    return true;
}

bool Logger::logData(const char* tag, const char* value) {
    if (!tag) return false;
    StringBuffer clean(tag);
    clean.trimWhitespace();
    clean.replaceAllChars(' ', '_');
    if (clean.getSize() == 0) return false;
    CritSecExitor lock(this);
    m_log.addEntry(LogEntry2::createEntry('T', clean.getString(), value ? value : "(NULL)"));
    return true;
}
