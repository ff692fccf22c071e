/*
 * Records entries in a tree under one lock and, while a debug path is set, appends all but the
 * quiet lines to a file as well. The tree is served first and its refusal is not reported, so a
 * line left out of a full context still reaches the file. Readers call resolveLater before they
 * render or flatten the tree, so a postponed value is filled in by then. Depth, unopened count and
 * pending entry describe the tree's current state, so clearLog resets them with it.
 */
#include "log/Logger.h"

#include <cerrno>

#include "log/LogEntry.h"
#include "platform/CritSecExitor.h"
#include "platform/OsFile.h"
#include "text/ExtPtrArray.h"
#include "text/StringBuffer.h"

namespace quorvan {

using quorvan::StringBuffer;

void Logger::getXml(StringBuffer& out) {
    CritSecExitor lock(this);
    resolveLater();
    out.clear();
    m_log.renderXml(out);
}

void Logger::getHtml(StringBuffer& out) {
    CritSecExitor lock(this);
    resolveLater();
    out.clear();
    m_log.renderHtml(out);
}

namespace {

std::string textOf(const StringBuffer* sb) {
    return sb ? std::string(sb->getString(), sb->getSize()) : std::string();
}

// Walks depth first: a context comes before its own entries, and the root itself is not listed. A
// context A holding the information line x gives ('C', "", "A"), then ('I', "", "x").
void flatten(const LogEntry* ctx, std::vector<Logger::Line>& out) {
    const ExtPtrArray* kids = ctx->children();
    for (int i = 0; kids && i < kids->getSize(); ++i) {
        const auto* e = static_cast<const LogEntry*>(kids->elementAt(i));
        if (!e) continue;
        if (e->kind() == 'C') {
            out.push_back({'C', std::string(), textOf(e->tag())});
            flatten(e, out);
        } else {
            out.push_back({e->kind(), textOf(e->tag()), textOf(e->text())});
        }
    }
}

}  // namespace

std::vector<Logger::Line> Logger::getLines() {
    CritSecExitor lock(this);
    resolveLater();
    std::vector<Line> out;
    if (const LogEntry* root = m_log.root()) flatten(root, out);
    return out;
}

void Logger::getText(StringBuffer& out) {
    CritSecExitor lock(this);
    resolveLater();
    out.clear();
    m_log.renderText(out);
}

bool Logger::saveXml(int reserved, const char* path) {
    (void)reserved;
    if (!path || !*path) return false;
    StringBuffer xml;
    // getXml takes and releases the lock, so the file is written from a copy while other threads
    // may go on logging.
    getXml(xml);
    uint32_t error = 0;
    return qvos::replaceFileContent(path, xml.getString(), xml.getSize(), error);
}

void Logger::setDebugLogFilePath(const char* path) {
    CritSecExitor lock(this);
    m_debugErrno = 0;
    if (!path || !*path) {
        m_debugPath.reset();
        return;
    }
    if (!m_debugPath) m_debugPath.reset(StringBuffer::createNew());
    if (m_debugPath) m_debugPath->setString(path);
    m_debugErrno = 0;
}

int Logger::getDebugLogError() {
    CritSecExitor lock(this);
    return m_debugErrno;
}

void Logger::getDebugLogFilePath(StringBuffer& out) {
    CritSecExitor lock(this);
    if (m_debugPath)
        out.setSb(*m_debugPath);
    else
        out.clearWithDeallocate();
}

void Logger::debugLine(const char* a, const char* b, const char* c, const char* d) {
    if (!m_debugPath) return;
    StringBuffer indent;
    indent.appendCharN(' ', static_cast<uint32_t>(m_depth) * 4);
    // One line, appended in one write; the file is opened and closed for each, so it holds the
    // trail even if the process stops mid-operation.
    indent.append(a);
    if (b) indent.append(b);
    if (c) indent.append(c);
    if (d) indent.append(d);
    indent.appendChar('\n');
    uint32_t error = 0;
    // Only the first failure is kept, until setDebugLogFilePath clears it. EIO stands in when no
    // code came back, so a failure never reads as 0.
    if (!qvos::appendToFile(m_debugPath->getString(), indent.getString(), indent.getSize(),
                            error) &&
        !m_debugErrno)
        m_debugErrno = error ? static_cast<int>(error) : EIO;
}

bool Logger::addLine(char kind, const char* message) {
    if (!message) return true;
    CritSecExitor lock(this);
    m_log.addEntry(LogEntry::createEntry(kind, nullptr, message));
    if (kind != 'X') debugLine(message);
    return true;
}

bool Logger::logError(const char* message) {
    return addLine('E', message);
}

bool Logger::logInfo(const char* message) {
    return addLine('I', message);
}

bool Logger::logInfoQuiet(const char* message) {
    return addLine('X', message);
}

bool Logger::clearLog() {
    CritSecExitor lock(this);
    m_log.clear();
    m_later = nullptr;  // went with the tree, its value never needed
    m_laterValue = nullptr;
    m_depth = 0;
    m_unopened = 0;
    return true;
}

bool Logger::enterContext(const char* name, bool flag) {
    (void)flag;
    if (!name) return false;
    CritSecExitor lock(this);
    if (!m_log.enterContext(name)) ++m_unopened;
    debugLine(name, ":");
    ++m_depth;
    return true;
}

bool Logger::leaveContext() {
    CritSecExitor lock(this);
    // Two contexts refused by a full parent make this 2; the next two leaves only count it down,
    // and the third closes the parent.
    if (m_unopened > 0)
        --m_unopened;
    else
        m_log.leaveContext();
    // Written before m_depth drops, so it is indented like the context's contents, not like its
    // name line.
    debugLine("(leaveContext)");
    if (m_depth > 0) --m_depth;
    return true;
}

namespace {

// A tag as the log keeps it: trimmed, blanks as underscores; false when nothing is left.
bool cleanTag(const char* tag, StringBuffer& clean) {
    if (!tag) return false;
    clean.setString(tag);
    // Trimming must precede the replacement: " file size " becomes "file_size", not "_file_size_".
    clean.trimWhitespace();
    clean.replaceAllChars(' ', '_');
    return clean.getSize() != 0;
}

}  // namespace

void Logger::resolveLater() {
    if (!m_later) return;
    // The callback runs with the lock held; both pointers are then cleared, so it runs once per
    // entry.
    m_later->setText(m_laterValue());
    m_later = nullptr;
    m_laterValue = nullptr;
}

bool Logger::logDataLater(const char* tag, const char* (*value)()) {
    if (!value) return false;
    {
        CritSecExitor lock(this);
        // There is one pending slot, so an earlier value is worked out before the slot is reused.
        resolveLater();
        if (!m_debugPath) {
            StringBuffer clean;
            if (!cleanTag(tag, clean)) return false;
            LogEntry* e = LogEntry::createEntry('T', clean.getString(), "");
            // Remembered only once the tree owns the entry; a refused one is destroyed, and value
            // is then not called.
            if (e && m_log.addEntry(e)) {
                m_later = e;
                m_laterValue = value;
            }
            return true;
        }
    }
    // The debug file needs the value now. It is worked out after the lock is released, and logData
    // takes the lock itself.
    return logData(tag, value());
}

bool Logger::logData(const char* tag, const char* value) {
    StringBuffer clean;
    if (!cleanTag(tag, clean)) return false;
    CritSecExitor lock(this);
    m_log.addEntry(LogEntry::createEntry('T', clean.getString(), value ? value : "(NULL)"));
    debugLine(clean.getString(), ": ", value ? value : "(NULL)");
    return true;
}

}  // namespace quorvan
