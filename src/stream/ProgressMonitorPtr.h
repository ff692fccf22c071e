// Owns an operation's ProgressMonitor. Without a callback it stays empty, and the operation runs
// with a null monitor: nothing reported, nothing can abort it.
#pragma once

#include <memory>
#include <new>

#include "stream/ProgressMonitor.h"

namespace quorvan {

class ProgressMonitorPtr {
  public:
    ProgressMonitorPtr(ProgressEvent* callback, uint32_t heartbeatMs, int64_t total) {
        if (callback)
            m_pm.reset(new (std::nothrow)
                           ProgressMonitor(callback, heartbeatMs, total < 0 ? 0 : total));
    }
    ProgressMonitor* getPm() const { return m_pm.get(); }
    void consumeRemaining(LogBase& log) {
        if (m_pm) m_pm->consumeRemaining(log);
    }

  private:
    std::unique_ptr<ProgressMonitor> m_pm;
};

}  // namespace quorvan
