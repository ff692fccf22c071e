// In-memory fakes of sources, sinks and progress callbacks that can split, refuse or abort.
#pragma once

#include <cstring>

#include "log/LogBase.h"
#include "stream/DataSource.h"
#include "stream/Output.h"
#include "stream/ProgressEvent.h"
#include "support/DataGen.h"

namespace qvtest {

using namespace quorvan;

// Delivers its bytes in pieces of random size (1 .. maxPiece), or fails after failAfter bytes.
class ChunkedSource : public DataSource {
  public:
    ChunkedSource(const Bytes& data, uint32_t maxPiece, uint64_t seed, size_t failAfter = SIZE_MAX)
        : m_data(data), m_maxPiece(maxPiece), m_rng(seed), m_failAfter(failAfter) {}

    bool readSourceImpl(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead, bool& endOfData,
                        ProgressMonitor*, LogBase& log) override {
        numRead = 0;
        endOfData = false;
        if (m_pos >= m_failAfter) {
            log.logError("Fake read failure.");
            return false;
        }
        size_t n = 1 + m_rng.below(m_maxPiece);
        if (n > maxBytes) n = maxBytes;
        if (n > m_data.size() - m_pos) n = m_data.size() - m_pos;
        if (n) std::memcpy(buf, m_data.data() + m_pos, n);
        m_pos += n;
        numRead = static_cast<uint32_t>(n);
        endOfData = m_pos >= m_data.size();
        return true;
    }

  private:
    const Bytes& m_data;
    uint32_t m_maxPiece;
    Rng m_rng;
    size_t m_failAfter;
    size_t m_pos = 0;
};

// Collects what is written; refuses every write once `limit` bytes would be exceeded.
class CappedSink : public Output {
  public:
    explicit CappedSink(size_t limit) : m_limit(limit) {}
    bool writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor*,
                        LogBase& log) override {
        ++writes;
        if (bytes.size() + n > m_limit) {
            log.logError("Fake sink is full.");
            return false;
        }
        bytes.insert(bytes.end(), data, data + n);
        return true;
    }
    Bytes bytes;
    int writes = 0;

  private:
    size_t m_limit;
};

// Answers abort from the first abortCheck (or percentDone) call on, counting the calls.
class AbortingEvent : public ProgressEvent {
  public:
    explicit AbortingEvent(int allowChecks = 0) : m_allow(allowChecks) {}
    void percentDone(int percent, bool* abort) override {
        lastPercent = percent;
        ++percentCalls;
        *abort = abortOnPercent;
    }
    void abortCheck(bool* abort) override {
        ++checks;
        *abort = checks > m_allow;
    }
    int checks = 0;
    int percentCalls = 0;
    int lastPercent = -1;
    bool abortOnPercent = false;

  private:
    int m_allow;
};

}  // namespace qvtest
