// In-memory wrappers around the .Z codec for tests.
#pragma once

#include <string>

#include "support/DataGen.h"

namespace quorvan {
class ProgressMonitor;
struct LzwSplit;
}  // namespace quorvan
using quorvan::LzwSplit;
using quorvan::ProgressMonitor;

namespace qvtest {

struct CodecResult {
    bool ok = false;
    Bytes out;
    std::string log;  // text rendering of what the codec logged
};

CodecResult zCompress(const Bytes& in, bool withMagic = true, ProgressMonitor* pm = nullptr,
                      int maxBits = 16);
// Cut into segments of segmentBytes, compressed on `threads`.
CodecResult zCompressSegments(const Bytes& in, uint64_t segmentBytes, unsigned threads,
                              int maxBits = 16);
CodecResult zUncompress(const Bytes& in, bool withMagic = true, ProgressMonitor* pm = nullptr);
// Block mode on `threads` workers, the stream cut as `split` says.
CodecResult zUncompressParallel(const Bytes& in, unsigned threads, const LzwSplit& split);

}  // namespace qvtest
