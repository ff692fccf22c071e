// Recursive lock owned by an object. The same thread may enter it again, which the log and the
// component rely on (an operation holding its object lock logs into a Logger that locks itself).
#pragma once

#include <mutex>

namespace quorvan {

class QuorvanCritSec {
  public:
    QuorvanCritSec() = default;
    // Waits for any holder to finish before the lock goes away.
    virtual ~QuorvanCritSec() {
        m_mutex.lock();
        m_mutex.unlock();
    }
    QuorvanCritSec(const QuorvanCritSec&) = delete;
    QuorvanCritSec& operator=(const QuorvanCritSec&) = delete;

    void enterCriticalSection() { m_mutex.lock(); }
    void leaveCriticalSection() { m_mutex.unlock(); }

  private:
    std::recursive_mutex m_mutex;
};

}  // namespace quorvan
