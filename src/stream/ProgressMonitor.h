// Turns byte counts into percent-done callbacks and polls for an abort request. One monitor lives
// for one operation on one thread; the abort flag only goes from false to true.
#pragma once

#include <cstdint>

namespace quorvan {

class LogBase;
class ProgressEvent;

class ProgressMonitor {
  public:
    // callback must not be null. A negative total counts as 0.
    ProgressMonitor(ProgressEvent* callback, uint32_t heartbeatMs, int64_t total);
    virtual ~ProgressMonitor() = default;

    // True once an abort has been requested.
    bool consumeProgress(int64_t n, LogBase& log);
    bool checkAbort();
    // Reports whatever is left so that the final callback says 100.
    void consumeRemaining(LogBase& log);
    bool isAborted() const { return m_abort; }

    int64_t getConsumed() const { return m_consumed; }
    int64_t getTotal() const { return m_total; }

    static uint32_t percentFor(int64_t consumed, int64_t total);

  private:
    uint32_t m_lastPercent = 0;
    ProgressEvent* m_callback;
    bool m_abort = false;
    uint32_t m_lastCallbackMs;
    int64_t m_total;
    int64_t m_consumed = 0;
    uint32_t m_heartbeatMs;
    uint32_t m_lastHeartbeatMs = 0;
    bool m_suppressPolling = false;
};

}  // namespace quorvan
