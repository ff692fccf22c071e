/*
 * Turns consumed byte counts into rising percent callbacks and asks the callback at intervals
 * whether to abort. consumeProgress does both, checkAbort only asks, and both record the answer in
 * m_abort, which nothing here clears. A percent callback also restarts the interval that
 * consumeProgress waits before it asks.
 */
#include "stream/ProgressMonitor.h"

#include "platform/TickCount.h"
#include "stream/ProgressEvent.h"

namespace quorvan {

ProgressMonitor::ProgressMonitor(ProgressEvent* callback, uint32_t heartbeatMs, int64_t total)
    : m_callback(callback),
      m_lastCallbackMs(qvTickCount()),
      m_total(total < 0 ? 0 : total),
      m_heartbeatMs(heartbeatMs) {}

uint32_t ProgressMonitor::percentFor(int64_t consumed, int64_t total) {
    // With a total of 0, before and after are both 100, so consumeProgress makes no percent
    // callback.
    if (total <= 0) return 100;
    // Scaling both down keeps consumed * 100 far from overflow.
    while (total > 1000000) {
        // 3,000,000 of 12,000,000 is scaled twice, to 30,000 of 120,000, and gives 25.
        total /= 10;
        consumed /= 10;
    }
    if (total <= 0) return 100;
    return static_cast<uint32_t>((consumed * 100) / total);
}

bool ProgressMonitor::consumeProgress(int64_t n, LogBase& log) {
    (void)log;
    if (n < 0) n = 0;
    const uint32_t before = percentFor(m_consumed, m_total);
    // Compared with what is left instead of added first, so a huge n cannot overflow and
    // m_consumed stops at the total.
    m_consumed = (n > m_total - m_consumed) ? m_total : m_consumed + n;
    const uint32_t after = percentFor(m_consumed, m_total);
    // A jump from 10 to 35 percent makes one callback, with 35.
    if (after > before && after > m_lastPercent) {
        m_lastCallbackMs = qvTickCount();
        m_lastPercent = after;
        bool abort = false;
        m_callback->percentDone(static_cast<int>(after), &abort);
        if (abort) m_abort = true;
        return m_abort;
    }
    if (!m_suppressPolling && m_heartbeatMs != 0) {
        const uint32_t now = qvTickCount();
        // Unsigned subtraction gives the right elapsed time even when the tick count has wrapped.
        if (now - m_lastCallbackMs > m_heartbeatMs) {
            m_lastHeartbeatMs = m_lastCallbackMs = now;
            bool abort = false;
            m_callback->abortCheck(&abort);
            if (abort) m_abort = true;
        }
    }
    return m_abort;
}

bool ProgressMonitor::checkAbort() {
    if (m_abort) return true;
    if (m_heartbeatMs == 0) return false;
    const uint32_t now = qvTickCount();
    // A tick count that has not advanced, or has wrapped, restarts the interval without asking.
    if (now <= m_lastHeartbeatMs) {
        m_lastHeartbeatMs = now;
        return false;
    }
    // m_lastHeartbeatMs starts at 0, so the first call asks at once if the tick count has already
    // reached the heartbeat.
    if (now - m_lastHeartbeatMs >= m_heartbeatMs) {
        m_lastHeartbeatMs = m_lastCallbackMs = now;
        bool abort = false;
        m_callback->abortCheck(&abort);
        if (abort) m_abort = true;
        return m_abort;
    }
    return false;
}

void ProgressMonitor::consumeRemaining(LogBase& log) {
    if (m_consumed >= m_total) return;
    const bool saved = m_suppressPolling;
    // Keeps this last step from making an abortCheck call when the percentage does not rise.
    m_suppressPolling = true;
    consumeProgress(m_total - m_consumed, log);
    m_suppressPolling = saved;
}

}  // namespace quorvan
