/*
 * Decodes a .Z file one code at a time, and writes .Z files from codes the caller chooses. Both
 * sides keep the same state: the next free code, the current width, the highest code before the
 * width grows, and the bit where the current group began. They must change it in the same order,
 * or the writer's codes land where the decoder does not look. Groups are counted from the end of
 * the three-byte header.
 */
#include "support/RefLzw.h"

#include <algorithm>
#include <string>
#include <vector>

namespace qvtest {

namespace {

struct BitReader {
    const Bytes& z;
    uint64_t pos;  // bit position from the start of the file
    uint64_t end;
    bool read(int n, uint32_t& code) {
        if (pos + static_cast<uint64_t>(n) > end) return false;
        code = 0;
        // The lowest bit comes first: code 257 in nine bits is a byte 01, then a 1 in the low bit
        // of the next byte.
        for (int i = 0; i < n; ++i, ++pos)
            code |= static_cast<uint32_t>((z[pos >> 3] >> (pos & 7)) & 1) << i;
        return true;
    }
};

}  // namespace

RefDecoded refLzwDecode(const Bytes& z) {
    RefDecoded r;
    if (z.size() < 3 || z[0] != 0x1F || z[1] != 0x9D) return r;
    const int maxbits = z[2] & 0x1F;
    const bool block = (z[2] & 0x80) != 0;
    if (maxbits > 16) return r;
    const uint32_t maxmaxcode = 1u << maxbits;
    // Every string whole: dictionary entry i is the bytes of code i.
    std::vector<std::string> dict(256);
    for (int c = 0; c < 256; ++c) dict[c] = std::string(1, static_cast<char>(c));
    uint32_t freeEnt = block ? 257 : 256;
    dict.resize(freeEnt);
    int nbits = 9;
    uint32_t maxcode = 511;
    BitReader in{z, 24, uint64_t{z.size()} * 8};
    uint64_t groupStart = in.pos;
    // Moves to the end of a group of eight codes. At width 9 a group is 72 bits, so 27 bits used
    // move on to 72, while 72 stay at 72. It has to run before nbits changes, as the group has the
    // old width.
    auto align = [&]() {
        const uint64_t g = uint64_t{8} * static_cast<uint64_t>(nbits);
        in.pos = groupStart + (in.pos - groupStart + g - 1) / g * g;
        groupStart = in.pos;
    };
    bool first = true;
    std::string prev;
    for (;;) {
        if (freeEnt > maxcode) {
            align();
            ++nbits;
            // At the top width the limit is a value freeEnt cannot exceed, so the width stays put.
            // With maxbits 9 the start is already at that width with limit 511, so a full table of
            // 512 still moves on to 10 bits.
            maxcode = nbits == maxbits ? maxmaxcode : (1u << nbits) - 1;
        }
        uint32_t code = 0;
        if (!in.read(nbits, code)) break;  // fewer bits than a code: the end
        if (first) {
            // The first code has no previous string to extend, so it must be a literal and defines
            // nothing.
            if (code >= 256) return r;
            prev = dict[code];
            r.out.insert(r.out.end(), prev.begin(), prev.end());
            first = false;
            continue;
        }
        if (block && code == 256) {
            align();
            nbits = 9;
            maxcode = 511;
            // One below the usual 257: the next code fills slot 256 with an entry that cannot be
            // reached, since 256 is read as a clear, and real entries start at 257 again.
            freeEnt = 256;
            continue;
        }
        std::string cur;
        // Strings from before a clear stay in dict; the freeEnt test keeps them from being used.
        if (code < freeEnt && code < dict.size()) {
            cur = dict[code];
        } else if (code == freeEnt) {
            // The code names the entry about to be defined. For "aaa" the codes are 97 and 257,
            // and 257 becomes "a" plus its own first byte, "aa".
            cur = prev + prev[0];
        } else {
            return r;
        }
        r.out.insert(r.out.end(), cur.begin(), cur.end());
        if (freeEnt < maxmaxcode) {
            if (dict.size() <= freeEnt) dict.resize(freeEnt + 1);
            dict[freeEnt] = prev + cur[0];
            ++freeEnt;
        }
        prev = cur;
    }
    r.ok = true;
    return r;
}

LzwCodeWriter::LzwCodeWriter(int maxbits, bool blockMode)
    : m_maxbits(maxbits), m_block(blockMode), m_freeEnt(blockMode ? 257 : 256) {
    m_out = {0x1F, 0x9D, static_cast<uint8_t>((blockMode ? 0x80 : 0) | (maxbits & 0x1F))};
}

void LzwCodeWriter::bits(uint32_t value, int n) {
    // The mask cuts a code too large for the current width. At most 7 bits are waiting here, so
    // the accumulator cannot overflow.
    m_acc |= static_cast<uint64_t>(value & ((1u << n) - 1)) << m_accBits;
    m_accBits += n;
    m_bitpos += static_cast<uint64_t>(n);
    while (m_accBits >= 8) {
        m_out.push_back(static_cast<uint8_t>(m_acc));
        m_acc >>= 8;
        m_accBits -= 8;
    }
}

void LzwCodeWriter::alignGroup() {
    const uint64_t g = uint64_t{8} * static_cast<uint64_t>(m_nbits);
    const uint64_t target = m_groupStart + (m_bitpos - m_groupStart + g - 1) / g * g;
    while (m_bitpos < target) bits(0, static_cast<int>(std::min<uint64_t>(16, target - m_bitpos)));
    m_groupStart = m_bitpos;
}

void LzwCodeWriter::put(uint32_t code) {
    const uint32_t maxmaxcode = 1u << m_maxbits;
    // The width grows before the code is written because the decoder checks it before reading.
    if (m_freeEnt > m_maxcode) {
        alignGroup();
        ++m_nbits;
        m_maxcode = m_nbits == m_maxbits ? maxmaxcode : (1u << m_nbits) - 1;
    }
    bits(code, m_nbits);
    // The first code leaves m_freeEnt alone, as in the decoder.
    if (!m_started) {
        m_started = true;
        return;
    }
    if (m_block && code == 256) {
        alignGroup();
        m_nbits = 9;
        m_maxcode = 511;
        m_freeEnt = 256;
        return;
    }
    if (m_freeEnt < maxmaxcode) ++m_freeEnt;
}

Bytes LzwCodeWriter::finish() {
    // The padding is at most 7 bits, too few for a code, so a reader sees the end there.
    if (m_accBits > 0) bits(0, 8 - m_accBits);
    return m_out;
}

}  // namespace qvtest
