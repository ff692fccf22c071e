// The progress bar uc draws on stderr while a large input is worked through: the percentage, a
// bar, the rate and the time left, on one line that is rewritten in place and erased at the end.
// It draws only when enabled (stderr is a terminal, unless --progress / --no-progress said
// otherwise) and the input is large enough to be worth watching.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "stream/ProgressEvent.h"

enum class ProgressChoice { Auto, On, Off };

class ProgressBar : public quorvan::ProgressEvent {
  public:
    // Inputs below this size finish before a bar would be read.
    static constexpr int64_t kMinBytes = 4 * 1024 * 1024;

    ProgressBar(ProgressChoice choice, int64_t totalBytes, std::string label);
    ~ProgressBar() override;

    bool active() const { return m_active; }
    void percentDone(int percent, bool* abort) override;
    // Erases the bar (also done by the destructor).
    void finish();

  private:
    void draw(int percent);

    bool m_active = false;
    bool m_drawn = false;
    int64_t m_total;
    std::string m_label;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
};
