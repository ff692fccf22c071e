// The .Z code stream written out plainly, for checking the fast decoder: a reference decoder that
// follows the format step by step (slow and obvious: one code at a time, strings kept whole), and
// a writer of arbitrary code streams that tracks the width and group rules as a reader applies
// them, so a test can put any code (a literal, a defined code, the next free code, a clear, one
// past the free code) at any position.
#pragma once

#include <cstdint>

#include "support/DataGen.h"

namespace qvtest {

struct RefDecoded {
    bool ok =
        false;  // false: not .Z, or a code that is not defined (the output is what came before)
    Bytes out;
};

// The whole .Z file (magic and flags first).
RefDecoded refLzwDecode(const Bytes& z);

class LzwCodeWriter {
  public:
    LzwCodeWriter(int maxbits, bool blockMode);
    // Writes one code at the width a reader expects it, and moves the reader's state on.
    void put(uint32_t code);
    // The next code a reader would define (a code equal to it is the KwKwK case).
    uint32_t freeCode() const { return m_freeEnt; }
    bool blockMode() const { return m_block; }
    bool started() const { return m_started; }
    Bytes finish();

  private:
    void bits(uint32_t value, int n);
    void alignGroup();

    Bytes m_out;
    uint64_t m_acc = 0;
    int m_accBits = 0;
    uint64_t m_bitpos = 0;
    uint64_t m_groupStart = 0;
    int m_maxbits;
    bool m_block;
    int m_nbits = 9;
    uint32_t m_maxcode = 511;
    uint32_t m_freeEnt;
    bool m_started = false;
};

}  // namespace qvtest
