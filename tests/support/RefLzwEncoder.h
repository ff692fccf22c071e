// A deliberately simple .Z encoder for the stream shapes the standard tool cannot write correctly:
// maxbits 9 (which the readers continue with 10-bit codes once the table is full) and non-block
// mode (new codes from 256, no CLEAR). Its width changes mirror what a reader does, so its output
// is a valid stream by construction; tests still confirm every fixture with gzip.
#pragma once

#include "support/DataGen.h"

namespace qvtest {

Bytes refLzwEncode(const Bytes& in, int maxbits, bool blockMode);

}  // namespace qvtest
