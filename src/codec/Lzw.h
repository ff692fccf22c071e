// Streaming encoder and decoder of the Unix compress (.Z) format: adaptive LZW, 9 to 16-bit codes,
// block mode (code 256 clears the dictionary). Both pull from a DataSource and push to an Output,
// so memory use is fixed whatever the data size; neither seeks, rewinds or closes them. The
// encoder writes magic 1F 9D, flags 0x80 | maxbits (block mode; 16 by default) and the same bytes
// as the standard tool; the decoder reads any maxbits up to 16, with or without block mode.
//
// withMagic=false means the two magic bytes are not part of the stream (a caller that has already
// consumed them). Every block transferred polls pm for an abort; pm may be null. The encoder logs
// nothing of its own (sources and sinks log their failures); the decoder logs why it failed.
// Output written before a failure stays in the sink. Thread-safe as long as the arguments are not
// shared: all state lives in the call and its workspace.
#pragma once

#include <cstdint>
#include <vector>

namespace quorvan {

class DataSource;
class LzwWorkspace;
class LogBase;
class Output;
class ProgressMonitor;

// ws, when given, lends its memory (see LzwWorkspace.h); otherwise the call allocates its own.
// maxBits: the widest code (9..16, a value outside brought to the nearer end); the stream is
// then the standard tool's with -b maxBits.
bool lzwCompressStream(DataSource& src, Output& out, bool withMagic, LogBase& log,
                       ProgressMonitor* pm, LzwWorkspace* ws = nullptr, int maxBits = 16);
// One segment of a stream cut into pieces that each start with a fresh dictionary: the header
// first when head; a clear code and the group padding at the end when more (another segment
// follows, and starts at the byte after). Joined in order, the segments are one stream that every
// decoder reads.
bool lzwCompressSegment(DataSource& src, Output& out, bool head, bool more, LogBase& log,
                        LzwWorkspace& ws, int maxBits);
bool lzwUncompressStream(DataSource& src, Output& out, bool withMagic, LogBase& log,
                         ProgressMonitor* pm, LzwWorkspace* ws = nullptr);

// A point where decoding can start again in the middle of a .Z stream. After a clear code the
// decoder needs nothing but its position (fresh: the stream goes on as a new one would); anywhere
// else it needs the dictionary too, kept compactly: for each code from 256 up to freeEnt - 1 its
// prefix code (two bytes, low first) and its last byte, at most 192 KiB.
struct LzwState {
    uint64_t inBit = 0;       // bit position of the next code, counted from the code stream's start
    uint64_t outPos = 0;      // output position of the next byte
    uint64_t groupStart = 0;  // bit position where codes of the current width began
    uint32_t nbits = 9;
    uint32_t freeEnt = 256;
    uint32_t oldcode = 0;
    unsigned flags = 0;  // the header's flags byte (maxbits, block mode)
    bool fresh = true;   // right after a clear code: no dictionary
    std::vector<unsigned char> dict;

    // Whether a state (read from an index file, say) is one the decoder can start from; the
    // bytes it then decodes are only right if the state came from this stream.
    bool consistent() const;
};

// Told of the points a decode passes where it could start again.
class LzwCheckpointSink {
  public:
    virtual ~LzwCheckpointSink() = default;
    // Right after a clear code (s.fresh). True stops the decode there: it then returns true
    // with everything before the point written.
    virtual bool lzwRestartPoint(const LzwState& s) = 0;
    // The output position from which the next dictionary snapshot is wanted (UINT64_MAX: none).
    virtual uint64_t lzwSnapshotDue() = 0;
    virtual void lzwSnapshot(LzwState&& s) = 0;
    // A code-stream bit position (UINT64_MAX: none) where the sink wants to know that the
    // output of every code before it has been written, and the call that says so. The decode
    // fails when a code starts before the mark and ends past it (it marks no code boundary).
    virtual uint64_t lzwMarkDue() { return UINT64_MAX; }
    virtual void lzwMarked() {}
};

// The decoder started at `resume` (null: the stream's start, magic included) with src positioned
// at byte inBit / 8 of the code stream; the output's first byte is that of resume->outPos. sink,
// when given, hears of every clear code and takes the snapshots it asks for.
bool lzwUncompressFrom(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm,
                       LzwWorkspace* ws, const LzwState* resume, LzwCheckpointSink* sink);

}  // namespace quorvan
