/*
 * Passes pending bytes to the Output and slides the buffer when it is full. The flush must come
 * first, since the slide discards older bytes; a refused write leaves m_flushed unchanged and
 * prevents the slide.
 */
#include "stream/OutputWindow.h"

#include "stream/Output.h"

namespace quorvan {

bool OutputWindow::flush(Output& out, ProgressMonitor* pm, LogBase& log) {
    if (m_wp > m_flushed) {
        if (!out.writeBytes(m_buf + m_flushed, m_wp - m_flushed, pm, log)) return false;
        m_flushed = m_wp;
    }
    return true;
}

bool OutputWindow::makeRoomSlow(Output& out, ProgressMonitor* pm, LogBase& log) {
    if (!flush(out, pm, log)) return false;
    if (m_wp >= m_shape.slideAt) {
        // With history 32 and m_wp 110, from is 78: bytes 78 to 109 move to the front and m_base
        // grows by 78, so totalOut() is unchanged. The two ranges may overlap, hence memmove.
        const uint32_t from = m_wp - m_shape.history;
        std::memmove(m_buf, m_buf + from, m_shape.history);
        m_base += from;
        m_wp = m_flushed = m_shape.history;
    }
    return true;
}

}  // namespace quorvan
