// Scope guard for QuorvanCritSec: enters on construction (when given a lock), leaves on
// destruction, so no early return can keep a lock held.
#pragma once

#include "platform/QuorvanCritSec.h"

namespace quorvan {

class CritSecExitor {
  public:
    explicit CritSecExitor(QuorvanCritSec* cs) : m_cs(cs) {
        if (m_cs) m_cs->enterCriticalSection();
    }
    explicit CritSecExitor(QuorvanCritSec& cs) : CritSecExitor(&cs) {}
    ~CritSecExitor() {
        if (m_cs) m_cs->leaveCriticalSection();
        m_cs = nullptr;
    }
    CritSecExitor(const CritSecExitor&) = delete;
    CritSecExitor& operator=(const CritSecExitor&) = delete;

  private:
    QuorvanCritSec* m_cs;
};

}  // namespace quorvan
