// One .Z stream decoded on several threads. After a clear code the decoder needs nothing but its
// position (the stream goes on as a fresh one would), and where the clear codes fall can be found
// without decoding: the width of every code follows from how many codes came before it. So the
// calling thread reads the input, cuts it at clear codes into segments of a few hundred KiB,
// hands them to the workers, and writes their output in order; bytes, verdict and log are the
// single-threaded decoder's. Memory: at most three segments a thread in flight (a long one
// holds up the writing, and the others keep the workers busy meanwhile), each output held up
// to LzwSplit::maxHeld (a segment that makes more is decoded again by the calling thread,
// straight to the output). A source that can be read at its positions is read by the workers
// for their segments, the calling thread only scanning it. A stream without block mode, or whose
// clear codes are too few, runs as the single-threaded decoder does.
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
    // The most output a worker holds for one segment.
    size_t maxHeld = 64u << 20;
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
