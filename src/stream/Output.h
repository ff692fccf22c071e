// Abstract byte sink. Codecs push through writeBytes(), which counts and polls the progress
// monitor for an abort after every transfer; implementations provide writeBytesImpl(). Once a
// transfer fails the sink stays failed for the rest of the operation.
#pragma once

#include <cstdint>

namespace quorvan {

class DataBuffer;
class LogBase;
class ProgressMonitor;

class Output {
  public:
    Output() = default;
    virtual ~Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    virtual bool writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor* pm,
                                LogBase& log);
    virtual bool seekToEnd(LogBase& log);
    virtual bool setOutputPosition64(int64_t pos, LogBase& log);
    virtual int64_t getOutputPosition64() { return 0; }
    // Discards everything written so far so the sink can be filled again from the start.
    virtual bool resetOutput(LogBase& log);
    // Pushes out whatever the sink still holds back; the operation's result includes it, so a
    // call never reports success for output that could not be written. A failure logs its lines
    // and marks the sink failed.
    virtual bool flushOutput(LogBase& log);

    bool writeBytes(const unsigned char* data, uint32_t n, ProgressMonitor* pm, LogBase& log);
    bool writeDb(const DataBuffer& db, ProgressMonitor* pm, LogBase& log);
    uint64_t getTotalWritten() const { return m_totalWritten; }
    // A transfer failed or was aborted: what went wrong was the output, not the data.
    bool hasFailed() const { return m_failed; }

  protected:
    void markFailed() { m_failed = true; }
    uint32_t m_kind = 0;

  private:
    bool m_failed = false;
    uint64_t m_totalWritten = 0;
};

}  // namespace quorvan
