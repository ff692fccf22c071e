// The width rules of a .Z code stream, as its reference readers apply them; the decoder and the
// parallel decoder's scan for clear codes both step through them. Codes start 9 bits wide and
// widen by one when the next free code passes the largest the width can name (at maxbits, the
// table's end instead); at every widening and clear code the rest of the current group of eight
// codes is skipped, counted from where codes of that width began.
#pragma once

#include <cstdint>

namespace quorvan {

struct LzwCodeWidth {
    uint32_t nbits = 9;
    uint32_t maxcode = 511;  // a free code past this widens the codes
    uint32_t mask = 511;

    // The width `bits` as a stream of maxbits reaches it.
    void set(uint32_t bits, uint32_t maxbits) {
        nbits = bits;
        maxcode = bits == maxbits ? 1u << maxbits : (1u << bits) - 1;
        mask = (1u << bits) - 1;
    }
    void widen(uint32_t maxbits) { set(nbits + 1, maxbits); }
    // After a clear code.
    void reset() { nbits = 9, maxcode = mask = 511; }

    // bitpos moved to the end of its group of eight codes, where codes of the next width (or
    // after a clear code) begin.
    void alignGroup(uint64_t& bitpos, uint64_t& groupStart) const {
        const uint64_t g = uint64_t{8} * nbits;
        bitpos = groupStart + (bitpos - groupStart + g - 1) / g * g;
        groupStart = bitpos;
    }
};

}  // namespace quorvan
