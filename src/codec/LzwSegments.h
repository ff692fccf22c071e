// A .Z stream written in segments, on several threads. The input is cut every segmentBytes bytes;
// each segment is compressed with a fresh dictionary, and every one but the last ends with a
// clear code and the group padding, so the next starts at a byte of its own. Joined in order
// they are one stream that compress -d, gzip -d and our decoders read, whose bytes depend on the
// input and the segment size alone, never on the threads. The clear codes at the joins are where
// the parallel decoder and the seekable reader start again. Memory: at most threads + 2
// segments in flight, input and output, reused for the whole run.
#pragma once

#include <cstdint>

namespace quorvan {

class DataSource;
class LogBase;
class LzwWorkspace;
class Output;
class ProgressMonitor;

// The segment size writers use unless told otherwise, and the least they accept: below it the
// fresh dictionaries cost more than a percent of the size.
constexpr uint64_t kLzwDefaultSegment = 4u << 20;
constexpr uint64_t kLzwMinSegment = 1u << 20;
// And the most (a segment and its output are held in memory).
constexpr uint64_t kLzwMaxSegment = 1u << 30;

// threads: 1 compresses on the calling thread with ws (as lzwCompressStream does); more start
// workers of their own. segmentBytes: 1 to kLzwMaxSegment (the callers hold to kLzwMinSegment).
bool lzwCompressSegments(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm,
                         LzwWorkspace* ws, int maxBits, uint64_t segmentBytes, unsigned threads);

}  // namespace quorvan
