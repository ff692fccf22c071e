/*
 * Draws a one-line progress display on stderr. The constructor decides once whether the bar is
 * active; after that percentDone limits how often draw runs, and draw works out rate, remaining
 * time and layout afresh from the percentage and the start time. m_drawn records that a line is on
 * the screen, which lets the first report through at once and lets finish be called repeatedly.
 */
#include "ProgressBar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

using namespace quorvan;

namespace {

// Falls back to 80 when stderr has no window size or reports fewer than 20 columns.
int terminalColumns() {
    struct winsize ws {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
    return 80;
}

std::string rateText(double bytesPerSecond) {
    char buf[32];
    if (bytesPerSecond >= 1024.0 * 1024 * 1024)
        std::snprintf(buf, sizeof buf, "%.1f GiB/s", bytesPerSecond / (1024.0 * 1024 * 1024));
    else if (bytesPerSecond >= 1024.0 * 1024)
        std::snprintf(buf, sizeof buf, "%.1f MiB/s", bytesPerSecond / (1024.0 * 1024));
    else
        std::snprintf(buf, sizeof buf, "%.0f KiB/s", bytesPerSecond / 1024.0);
    return buf;
}

std::string timeText(double seconds) {
    // Rounded to the nearest second: 3661.4 becomes 3661 and prints as 1:01:01, while 75 prints as
    // 1:15.
    const long s = static_cast<long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

}  // namespace

ProgressBar::ProgressBar(ProgressChoice choice, int64_t totalBytes, std::string label)
    : m_total(totalBytes), m_label(std::move(label)) {
    // A file name can hold anything; nothing of it may reach the terminal as a control.
    for (char& c : m_label)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    const bool wanted =
        choice == ProgressChoice::On || (choice == ProgressChoice::Auto && ::isatty(STDERR_FILENO));
    m_active = wanted && totalBytes >= kMinBytes;
    m_start = m_lastDraw = std::chrono::steady_clock::now();
}

ProgressBar::~ProgressBar() {
    finish();
}

void ProgressBar::percentDone(int percent, bool* abort) {
    // The bar never asks the running operation to stop.
    if (abort) *abort = false;
    if (!m_active) return;
    const auto now = std::chrono::steady_clock::now();
    // A few redraws a second are enough to read; the last one always shows.
    if (m_drawn && percent < 100 && now - m_lastDraw < std::chrono::milliseconds(100)) return;
    m_lastDraw = now;
    draw(percent);
}

void ProgressBar::draw(int percent) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    // Bytes are derived from the percentage: 25% of 200 MiB is 50 MiB, which after 10 seconds
    // makes 5.0 MiB/s and leaves 150 MiB, shown as "0:30 left".
    const double done = static_cast<double>(m_total) * percent / 100.0;
    // The rate and the time left in fields of one width, so the bar keeps its length as they
    // change (and before they are known).
    std::string rate, left;
    if (elapsed > 0.05 && done > 0) {
        const double r = done / elapsed;
        rate = rateText(r);
        if (percent < 100) left = timeText((static_cast<double>(m_total) - done) / r) + " left";
    }
    char tailBuf[64];
    // Always 28 characters: two spaces, 11 for the rate, two spaces, 13 for the time.
    std::snprintf(tailBuf, sizeof tailBuf, "  %11.11s  %-13.13s", rate.c_str(), left.c_str());
    const std::string tail = tailBuf;
    char head[16];
    std::snprintf(head, sizeof head, " %3d%% ", percent);
    // The label is cut first when the line would not fit.
    const int columns = terminalColumns() - 1;
    // The last 2 are the brackets. With 80 columns and a 5-character label this is 79 - (5 + 6 +
    // 28) - 2 = 38.
    int barWidth =
        columns - static_cast<int>(m_label.size() + std::string(head).size() + tail.size()) - 2;
    std::string label = m_label;
    if (barWidth < 10) {
        // A 40-character label leaves 3 for the bar, so cut is 7. Ten characters are dropped from
        // its front and "..." put there, which frees exactly the 7 that bring the bar to 10. A
        // label too short for that is left out.
        const int cut = 10 - barWidth;
        label = static_cast<int>(label.size()) > cut + 3 ? "..." + label.substr(cut + 3) : "";
        barWidth = 10;
    }
    const int filled = barWidth * percent / 100;
    // The carriage return rewrites the same line, and the closing escape erases what a longer
    // earlier line left to the right.
    std::string line = "\r" + label + head + "[" + std::string(filled, '#') +
                       std::string(barWidth - filled, '.') + "]" + tail + "\033[K";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    m_drawn = true;
}

void ProgressBar::finish() {
    if (!m_drawn) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_drawn = false;
}
