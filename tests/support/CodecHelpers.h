// In-memory wrappers around the .Z codec for tests.
#pragma once

#include <string>

#include "support/DataGen.h"

namespace quorvan {
class ProgressMonitor;
}  // namespace quorvan
using quorvan::ProgressMonitor;

namespace qvtest {

struct CodecResult {
    bool ok = false;
    Bytes out;
    std::string log;  // text rendering of what the codec logged
};

CodecResult zCompress(const Bytes& in, bool withMagic = true, ProgressMonitor* pm = nullptr,
                      int maxBits = 16);
CodecResult zUncompress(const Bytes& in, bool withMagic = true, ProgressMonitor* pm = nullptr);

}  // namespace qvtest
