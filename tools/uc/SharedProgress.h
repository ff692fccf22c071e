// One progress bar for several inputs worked on at once (uc compress -j N): each input reports
// its own percentage through a Share, and the bar shows the bytes of all of them together.
// Shares may report from different threads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ProgressBar.h"

class SharedProgress {
  public:
    SharedProgress(ProgressChoice choice, int64_t totalBytes, std::string label)
        : m_bar(choice, totalBytes, std::move(label)), m_total(totalBytes) {}

    bool active() const { return m_bar.active(); }
    void finish() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bar.finish();
    }

    // The part of one input of the given size.
    class Share : public quorvan::ProgressEvent {
      public:
        Share(SharedProgress& owner, int64_t size) : m_owner(owner), m_size(size) {}
        void percentDone(int percent, bool* abort) override {
            if (abort) *abort = false;
            const int64_t now = m_size * percent / 100;
            m_owner.add(now - m_reported);
            m_reported = now;
        }

      private:
        SharedProgress& m_owner;
        int64_t m_size;
        int64_t m_reported = 0;
    };

  private:
    void add(int64_t bytes) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_done += bytes;
        const int percent = m_total > 0 ? static_cast<int>(m_done * 100 / m_total) : 100;
        if (percent != m_lastPercent) {
            m_lastPercent = percent;
            m_bar.percentDone(percent, nullptr);
        }
    }

    std::mutex m_lock;
    ProgressBar m_bar;
    int64_t m_total;
    int64_t m_done = 0;
    int m_lastPercent = -1;
};
