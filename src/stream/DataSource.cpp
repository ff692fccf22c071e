/*
 * Gives a source the defaults of an empty one that cannot seek, skip or scan, and holds the
 * counted read path shared by its subclasses. readSource calls the subclass's readSourceImpl and
 * then countRead, which adds to the total, moves the progress and tests for an abort.
 * readSourceLent tries a loan of the source's memory first and falls back to readSource.
 */
#include "stream/DataSource.h"

#include <vector>

#include "log/LogBase.h"
#include "stream/ProgressMonitor.h"

namespace quorvan {

bool DataSource::readSourceImpl(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead,
                                bool& endOfData, ProgressMonitor* pm, LogBase& log) {
    (void)buf;
    (void)maxBytes;
    (void)pm;
    (void)log;
    numRead = 0;
    endOfData = true;
    return true;
}

bool DataSource::seekSource64(int64_t pos, LogBase& log) {
    (void)pos;
    (void)log;
    return false;
}

bool DataSource::skipSource64(int64_t distance, LogBase& log) {
    (void)distance;
    (void)log;
    return false;
}

bool DataSource::scanForSignature32(uint32_t signature, LogBase& log) {
    (void)signature;
    (void)log;
    return false;
}

// Reads and drops the bytes in chunks: a count of 50000 asks for 20000, 20000 and 10000. It calls
// readSourceImpl directly, so dropped bytes do not enter m_totalRead. Data that ends early still
// gives true, and a count of zero or less reads nothing.
bool DataSource::discardBytes64(int64_t count, ProgressMonitor* pm, LogBase& log) {
    std::vector<unsigned char> chunk(20000);
    while (count > 0) {
        const uint32_t want = count > 20000 ? 20000u : static_cast<uint32_t>(count);
        uint32_t got = 0;
        bool eod = false;
        if (!readSourceImpl(chunk.data(), want, got, eod, pm, log)) return false;
        count -= got;
        if (eod) return true;
        if (got < want) return false;
    }
    return true;
}

bool DataSource::readSourceLent(unsigned char* buf, const unsigned char*& data, uint32_t maxBytes,
                                uint32_t& numRead, bool& endOfData, ProgressMonitor* pm,
                                LogBase& log) {
    data = lendSourceImpl(maxBytes, numRead, endOfData);
    // A null loan has consumed nothing, so an ordinary read can follow. readSource does its own
    // counting, hence the early return: going on to countRead would count the bytes twice.
    if (!data) {
        data = buf;
        return readSource(buf, maxBytes, numRead, endOfData, pm, log);
    }
    return countRead(numRead, pm, log);
}

bool DataSource::readSource(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead,
                            bool& endOfData, ProgressMonitor* pm, LogBase& log) {
    return readSourceImpl(buf, maxBytes, numRead, endOfData, pm, log) &&
           countRead(numRead, pm, log);
}

bool DataSource::countRead(uint32_t numRead, ProgressMonitor* pm, LogBase& log) {
    if (numRead == 0) return true;
    m_totalRead += numRead;
    // What was read moves the percentage (never back after a rewind, never past 100: the
    // monitor caps it); the abort test follows as before.
    if (pm) pm->consumeProgress(numRead, log);
    // On an abort the bytes are already consumed and counted, although the read returns false.
    if (pm && pm->checkAbort()) {
        log.logError("Source read aborted by application callback.");
        return false;
    }
    return true;
}

bool DataSource::readSource(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead,
                            ProgressMonitor* pm, LogBase& log) {
    bool eod = false;
    return readSource(buf, maxBytes, numRead, eod, pm, log);
}

}  // namespace quorvan
