#include "gzip/InflateTables.h"

#include <cstring>

namespace quorvan {

namespace qvinflate {
namespace {

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr uint32_t makeEntry(uint32_t bits, uint32_t extra, uint32_t kind, uint32_t value) {
    return (bits + extra) | (bits << 8) | (kind << 13) | (value << 16);
}

// A symbol's entry (made with no code length) once its code is len bits long.
inline uint32_t withCodeLength(uint32_t e, uint32_t len) {
    return e + len + (len << 8);
}

// What a symbol decodes to, without its code length.
constexpr uint32_t symbolEntry(Alphabet a, int sym) {
    switch (a) {
        case Alphabet::LitLen:
            if (sym < 256) return makeEntry(0, 0, kLiteral, static_cast<uint32_t>(sym));
            if (sym == 256) return makeEntry(0, 0, kEndOfBlock, 0);
            if (sym <= 285)
                return makeEntry(0, kLengthExtra[sym - 257], kLength, kLengthBase[sym - 257]);
            return makeEntry(0, 0, kBadSymbol, static_cast<uint32_t>(sym));
        case Alphabet::Distance:
            if (sym < 30) return makeEntry(0, kDistExtra[sym], kDistance, kDistBase[sym]);
            return makeEntry(0, 0, kBadSymbol, static_cast<uint32_t>(sym));
        case Alphabet::CodeLength:
            return makeEntry(0, 0, kPlain, static_cast<uint32_t>(sym));
    }
    return 0;
}

// The same for every symbol of each alphabet, made once: a table is built for every dynamic
// block, and asking per symbol cost a tenth of building it.
constexpr struct SymbolEntries {
    uint32_t litlen[288] = {};
    uint32_t dist[32] = {};
    uint32_t codeLen[19] = {};
    constexpr SymbolEntries() {
        for (int i = 0; i < 288; ++i) litlen[i] = symbolEntry(Alphabet::LitLen, i);
        for (int i = 0; i < 32; ++i) dist[i] = symbolEntry(Alphabet::Distance, i);
        for (int i = 0; i < 19; ++i) codeLen[i] = symbolEntry(Alphabet::CodeLength, i);
    }
} kSymbolEntries;

const uint32_t* symbolEntriesOf(Alphabet a) {
    return a == Alphabet::LitLen     ? kSymbolEntries.litlen
           : a == Alphabet::Distance ? kSymbolEntries.dist
                                     : kSymbolEntries.codeLen;
}

int alphabetSizeOf(Alphabet a) {
    return a == Alphabet::LitLen ? 288 : a == Alphabet::Distance ? 32 : 19;
}

// The bits of each byte in reverse order, for reversing codes a byte at a time: a loop over a
// code's bits cost more than the rest of building a table, and mispredicted at every length.
constexpr struct ByteReversal {
    uint8_t r[256] = {};
    constexpr ByteReversal() {
        for (int i = 0; i < 256; ++i) {
            int v = 0;
            for (int b = 0; b < 8; ++b) v |= ((i >> b) & 1) << (7 - b);
            r[i] = static_cast<uint8_t>(v);
        }
    }
} kByteReversal;

// The low len bits of code (len at most 15) in reverse order.
uint32_t reverseBits(uint32_t code, int len) {
    const uint32_t r16 = (static_cast<uint32_t>(kByteReversal.r[code & 0xFF]) << 8) |
                         kByteReversal.r[(code >> 8) & 0xFF];
    return r16 >> (16 - len);
}

int rootBitsOf(Alphabet a) {
    return a == Alphabet::LitLen     ? kLitLenRootBits
           : a == Alphabet::Distance ? kDistRootBits
                                     : kCodeLenRootBits;
}

int tableSizeOf(Alphabet a) {
    return a == Alphabet::LitLen     ? kLitLenTableSize
           : a == Alphabet::Distance ? kDistTableSize
                                     : kCodeLenTableSize;
}

}  // namespace

bool buildTable(Alphabet alphabet, const uint8_t* lengths, int count, DecodeTable& table) {
    if (count < 0 || count > alphabetSizeOf(alphabet)) return false;
    int lenCount[16] = {};
    int maxLen = 0;
    for (int i = 0; i < count; ++i) {
        if (lengths[i] > 15) return false;
        ++lenCount[lengths[i]];
        if (lengths[i] > maxLen) maxLen = lengths[i];
    }
    lenCount[0] = 0;
    int left = 1;
    for (int len = 1; len <= 15; ++len) {
        left <<= 1;
        left -= lenCount[len];
        if (left < 0) return false;  // over-subscribed
    }
    int used = 0;
    for (int len = 1; len <= 15; ++len) used += lenCount[len];
    // No codes at all is accepted here (any use of the table then fails); an incomplete code only
    // as a single one-bit code outside the code-length alphabet.
    if (used > 0 && left > 0 && !(alphabet != Alphabet::CodeLength && used == 1 && maxLen == 1))
        return false;

    const int root = rootBitsOf(alphabet);
    const int rootSize = 1 << root;
    const int subBits = maxLen > root ? maxLen - root : 0;
    const int tableSize = tableSizeOf(alphabet);
    table.rootBits = root;
    uint32_t* t = table.entries;
    // Empty slots say how many bits had to be present to know that no code matches them: none
    // when there is no code at all, one beside a single one-bit code (the only incomplete codes
    // accepted; a complete code leaves no slot empty). A decoder at the end of its input then
    // fails where it must, rather than waiting for bits that cannot change the answer.
    const uint32_t emptyBits = used == 0 ? 0 : 1;
    int nextSub = rootSize;

    // Canonical codes, RFC 1951 3.2.2.
    uint32_t nextCode[16] = {};
    uint32_t code = 0;
    for (int len = 1; len <= 15; ++len) {
        code = (code + static_cast<uint32_t>(lenCount[len - 1])) << 1;
        nextCode[len] = code;
    }
    // The symbols by code length, each length's in symbol order (the order of their codes).
    int first[17] = {};
    for (int len = 1; len <= 15; ++len) first[len + 1] = first[len] + lenCount[len];
    uint16_t bySize[288];
    {
        int at[16];
        std::memcpy(at, first, sizeof at);
        for (int sym = 0; sym < count; ++sym)
            if (lengths[sym] != 0) bySize[at[lengths[sym]]++] = static_cast<uint16_t>(sym);
    }
    const uint32_t* const symbols = symbolEntriesOf(alphabet);
    auto entryOf = [&](int sym, int len) {
        return withCodeLength(symbols[sym], static_cast<uint32_t>(len));
    };

    // The root, one length at a time: a code of len bits fills every slot whose low len bits are
    // its own, so the table for len bits, doubled, is the table for len + 1 bits before their
    // codes go in (no code starts with a shorter one). One block copy a length in place of a
    // strided loop for every symbol.
    t[0] = t[1] = makeEntry(emptyBits, 0, kEmpty, 0);
    for (int len = 1, size = 2; len <= root; ++len) {
        if (len > 1) {
            std::memcpy(t + size, t, static_cast<size_t>(size) * sizeof *t);
            size *= 2;
        }
        for (int k = first[len]; k < first[len + 1]; ++k)
            t[reverseBits(nextCode[len]++, len)] = entryOf(bySize[k], len);
    }

    for (int k = first[root + 1]; k < first[16]; ++k) {
        const int sym = bySize[k];
        const int len = lengths[sym];
        const uint32_t rev = reverseBits(nextCode[len]++, len);
        const uint32_t e = entryOf(sym, len);
        const uint32_t prefix = rev & static_cast<uint32_t>(rootSize - 1);
        uint32_t link = t[prefix];
        if (entryKind(link) != kLink) {
            if (nextSub + (1 << subBits) > tableSize) return false;
            for (int i = 0; i < (1 << subBits); ++i)
                t[nextSub + i] = makeEntry(static_cast<uint32_t>(root + subBits), 0, kEmpty, 0);
            link = makeEntry(static_cast<uint32_t>(root), static_cast<uint32_t>(subBits), kLink,
                             static_cast<uint32_t>(nextSub));
            t[prefix] = link;
            nextSub += 1 << subBits;
        }
        uint32_t* sub = t + entryValue(link);
        const int rest = len - root;
        for (uint32_t i = rev >> root; i < (1u << subBits); i += 1u << rest) sub[i] = e;
    }
    return true;
}

namespace {
struct FixedTables {
    uint32_t litlen[kLitLenTableSize];
    uint32_t dist[kDistTableSize];
    DecodeTable litlenTable;
    DecodeTable distTable;
    FixedTables() {
        uint8_t lens[288];
        for (int i = 0; i < 144; ++i) lens[i] = 8;
        for (int i = 144; i < 256; ++i) lens[i] = 9;
        for (int i = 256; i < 280; ++i) lens[i] = 7;
        for (int i = 280; i < 288; ++i) lens[i] = 8;
        litlenTable.entries = litlen;
        buildTable(Alphabet::LitLen, lens, 288, litlenTable);
        uint8_t dl[32];
        std::memset(dl, 5, sizeof dl);
        distTable.entries = dist;
        buildTable(Alphabet::Distance, dl, 32, distTable);
    }
};

// A function-local static: C++ guarantees one initialisation even when threads race to it.
const FixedTables& fixed() {
    static const FixedTables* tables = new FixedTables();
    return *tables;
}
}  // namespace

const DecodeTable& fixedLitLenTable() {
    return fixed().litlenTable;
}
const DecodeTable& fixedDistTable() {
    return fixed().distTable;
}

}  // namespace qvinflate

}  // namespace quorvan
