// The output buffer of a decoder that copies from its own recent output (LZW strings, deflate
// matches): [history | output not yet written | room for one step]. Decoded bytes accumulate at
// the write position; every flushEvery bytes they go to the Output, and once the write position
// passes slideAt the last `history` bytes move to the front so copies can still reach them.
// Positions are also kept absolute (from the first byte decoded), so a decoder can tell whether
// something it saw earlier is still in the buffer. The memory is borrowed: the decoder owns it
// (or a workspace lends it) and it must hold bytesFor() bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorvan {

class LogBase;
class Output;
class ProgressMonitor;

class OutputWindow {
  public:
    struct Shape {
        uint32_t history;     // bytes kept behind the write position at a slide
        uint32_t slideAt;     // write position past which the buffer slides
        uint32_t flushEvery;  // pending bytes that trigger a write
        uint32_t room;        // the most one step writes past the write position (overshoot too)
    };
    static constexpr size_t bytesFor(const Shape& s) { return size_t{s.slideAt} + s.room; }

    void attach(unsigned char* mem, const Shape& shape) {
        m_buf = mem;
        m_shape = shape;
        m_wp = m_flushed = 0;
        m_base = 0;
    }

    // Starts the output at absolute position pos, with the `history` bytes before it (written by
    // the caller to data()[0..history)) there for copies but never written out again.
    void startAt(uint64_t pos, uint32_t history) {
        m_base = pos - history;
        m_wp = m_flushed = history;
    }

    unsigned char* data() const { return m_buf; }
    uint32_t writePos() const { return m_wp; }
    void setWritePos(uint32_t wp) { m_wp = wp; }
    // Absolute output position of data()[0].
    uint64_t base() const { return m_base; }
    uint64_t totalOut() const { return m_base + m_wp; }

    // The write position at which makeRoom() next has work to do.
    uint32_t nextCheck() const {
        const uint32_t f = m_flushed + m_shape.flushEvery;
        return f < m_shape.slideAt ? f : m_shape.slideAt;
    }
    // Writes out what is pending when enough has gathered, and slides past slideAt, so one more
    // step fits. False when the output refused the bytes (it has logged why).
    bool makeRoom(Output& out, ProgressMonitor* pm, LogBase& log) {
        if (m_wp < nextCheck()) return true;
        return makeRoomSlow(out, pm, log);
    }
    // Writes out everything decoded so far.
    bool flush(Output& out, ProgressMonitor* pm, LogBase& log);

    // 16 bytes from src to dst, read before written, so the two may overlap.
    static void copy16(unsigned char* dst, const unsigned char* src) {
        unsigned char t[16];
        std::memcpy(t, src, 16);
        std::memcpy(dst, t, 16);
    }
    // len bytes from src to dst in whole 16-byte blocks: up to 15 bytes past dst + len are
    // overwritten (room the next steps write again). Right whenever every byte the copy needs
    // lies below dst or at least 16 bytes ahead of it, so earlier blocks cannot have changed it.
    static void copyBlocks(unsigned char* dst, const unsigned char* src, uint32_t len) {
        for (uint32_t i = 0; i < len; i += 16) copy16(dst + i, src + i);
    }

  private:
    bool makeRoomSlow(Output& out, ProgressMonitor* pm, LogBase& log);

    unsigned char* m_buf = nullptr;
    Shape m_shape{};
    uint32_t m_wp = 0;
    uint32_t m_flushed = 0;
    uint64_t m_base = 0;
};

}  // namespace quorvan
