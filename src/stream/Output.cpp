/*
 * Gives byte sinks their common write path and defaults that accept everything and store nothing,
 * so a plain Output can swallow unwanted data. writeDb() goes through writeBytes(), which calls
 * the virtual writeBytesImpl() and keeps the failure flag that flushOutput() reports by default.
 */
#include "stream/Output.h"

#include "log/LogBase.h"
#include "stream/ProgressMonitor.h"
#include "text/DataBuffer.h"

namespace quorvan {

bool Output::writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor* pm,
                            LogBase& log) {
    (void)data;
    (void)n;
    (void)pm;
    (void)log;
    return true;
}

bool Output::seekToEnd(LogBase& log) {
    (void)log;
    return true;
}

bool Output::setOutputPosition64(int64_t pos, LogBase& log) {
    (void)pos;
    (void)log;
    return true;
}

bool Output::resetOutput(LogBase& log) {
    (void)log;
    return true;
}

bool Output::flushOutput(LogBase& log) {
    (void)log;
    return !m_failed;
}

bool Output::writeBytes(const unsigned char* data, uint32_t n, ProgressMonitor* pm, LogBase& log) {
    if (!data || n == 0) return true;
    if (!writeBytesImpl(data, n, pm, log)) {
        m_failed = true;
        return false;
    }
    // Counted before the poll: the bytes of a transfer that then ends in an abort have already
    // been handed over and stay in the total.
    m_totalWritten += n;
    if (pm && pm->checkAbort()) {
        log.logError("Output aborted by application callback.");
        m_failed = true;
        return false;
    }
    return true;
}

bool Output::writeDb(const DataBuffer& db, ProgressMonitor* pm, LogBase& log) {
    if (db.getSize() == 0) return true;
    return writeBytes(db.getData(), db.getSize(), pm, log);
}

}  // namespace quorvan
