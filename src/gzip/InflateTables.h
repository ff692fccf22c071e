// Huffman decode tables for inflate: a root table indexed by the next input bits (least
// significant first), with sub-tables for the longer codes. One 32-bit entry per slot:
//   bits 0..7   the bits to consume: code length plus the extra bits that follow the code
//               (lengths, distances); for a link: root plus sub-table bits
//   bits 8..12  code length in bits (for a link: the root bits; for an empty slot: the bits that
//               had to be present to know it is empty)
//   bits 13..15 kind (a literal is 0)
//   bits 16..31 value: literal byte, length or distance base, or a link's sub-table offset
// So the fast loop consumes a whole symbol with one shift by the low byte, and takes its extra
// bits from the bits it had before: (before & mask(low byte)) >> code length.
#pragma once

#include <cstdint>

namespace quorvan {

namespace qvinflate {

enum EntryKind : uint32_t {
    kLiteral = 0,
    kLength = 1,
    kEndOfBlock = 2,
    kLink = 3,
    kEmpty = 4,  // no code has these bits (an incomplete code)
    kDistance = 5,
    kBadSymbol = 6,  // a code the format reserves: literal/length 286-287, distance 30-31
    kPlain = 7,      // code-length alphabet: the value is the symbol
};

inline uint32_t entryTotal(uint32_t e) {
    return e & 0xFF;
}
inline uint32_t entryBits(uint32_t e) {
    return (e >> 8) & 31;
}
inline uint32_t entryExtra(uint32_t e) {
    return entryTotal(e) - entryBits(e);
}
inline uint32_t entryKind(uint32_t e) {
    return (e >> 13) & 7;
}
inline uint32_t entryValue(uint32_t e) {
    return e >> 16;
}
inline bool entryIsLiteral(uint32_t e) {
    return (e & 0xE000) == 0;
}

enum class Alphabet { LitLen, Distance, CodeLength };

constexpr int kLitLenRootBits = 11;
constexpr int kDistRootBits = 8;
constexpr int kCodeLenRootBits = 7;
// Room for the root plus one uniform sub-table per long code (the worst case).
constexpr int kLitLenTableSize = (1 << kLitLenRootBits) + 288 * (1 << (15 - kLitLenRootBits));
constexpr int kDistTableSize = (1 << kDistRootBits) + 32 * (1 << (15 - kDistRootBits));
constexpr int kCodeLenTableSize = 1 << kCodeLenRootBits;

struct DecodeTable {
    int rootBits = 0;
    uint32_t* entries = nullptr;  // caller-provided storage of the alphabet's table size
};

// Builds the table for `count` code lengths. Over-subscribed codes are refused; so are incomplete
// ones, except a code of a single symbol of length 1 (the format allows one distance code), in
// line with the reference decoder. False when the lengths do not form an acceptable code, or
// there are more of them than the alphabet has symbols.
bool buildTable(Alphabet alphabet, const uint8_t* lengths, int count, DecodeTable& table);

// The fixed-code tables, built once per process (thread-safe) and never freed.
const DecodeTable& fixedLitLenTable();
const DecodeTable& fixedDistTable();

}  // namespace qvinflate

}  // namespace quorvan
