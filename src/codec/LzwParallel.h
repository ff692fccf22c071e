// One .Z stream decoded on several threads. After a clear code the decoder needs nothing but its
// position (the stream goes on as a fresh one would), and where the clear codes fall can be found
// without decoding: the width of every code follows from how many codes came before it. So the
// calling thread reads the input, cuts it at clear codes into segments of a few hundred KiB
// (and a long stretch whose table is full into pieces, see LzwSplit::piece), hands them to the
// workers, and writes their output in order; bytes, verdict and log are the single-threaded
// decoder's. Memory: at most three segments a thread in flight (a long one
// holds up the writing, and the others keep the workers busy meanwhile), and a fixed set of
// output chunks, LzwSplit::held in all, used again and again: the segment being written hands
// its chunks over as it fills them, the others wait for a free one. A source that can be read at
// its positions is read by the workers for their segments, the calling thread only scanning it.
// A stream without block mode runs as the single-threaded decoder does.
#pragma once

#include <cstddef>

namespace quorvan {

class DataSource;
class LogBase;
class LzwWorkspace;
class Output;
class ProgressMonitor;

// How the stream is cut (the tests make the pieces tiny, so every path runs on small inputs).
struct LzwSplit {
    // A segment gathers this much of the code stream before it may end at a clear code: enough
    // work to be worth a hand-over, small enough that a few per thread stay in memory.
    size_t minSegment = 256u << 10;
    // Past this much with no clear code, a held stretch is decoded on the calling thread as it
    // comes, up to the next clear code: the input is never held whole. (The shared libraries
    // have stretches of 20 MB and more between clear codes.)
    size_t maxSegment = 32u << 20;
    // The output held by the workers in all, waiting for its turn to be written (and, for a
    // source read as it comes, the code-stream bytes held for the segments in flight), and the
    // chunks it is held in (held 0: 3 MiB a worker).
    size_t held = 0;
    size_t chunk = 1u << 20;
    // A stretch whose table is full (it then stays so up to the next clear code) is cut into
    // pieces of this much code stream (the last up to twice as long), each decoded after the
    // stretch's start, whose output it drops (0: not cut).
    size_t piece = 1u << 20;
    // When the source can be read at its positions (memory, a regular file), each segment is
    // read by the thread that decodes it, and the calling thread only scans: it holds no
    // segment, and a stretch with no clear code goes to a worker however long it is.
    bool positional = true;
    // The calling thread reads the code stream this much at a time.
    size_t readBlock = 256u << 10;
};

// threads: the workers (2 or more; fewer runs the single-threaded decoder). ws serves the
// calling thread's own decoding, as in lzwUncompressStream.
bool lzwUncompressParallel(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm,
                           LzwWorkspace* ws, unsigned threads, const LzwSplit& split = {});

}  // namespace quorvan
