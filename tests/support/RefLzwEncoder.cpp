/*
 * Compresses with a plain map as dictionary while simulating the reader, because the reader's
 * table, not the encoder's, decides when codes get wider. The main loop grows the longest known
 * string and hands its code to emit, which adjusts the width before writing and then advances the
 * simulated reader. Once the table is full it is frozen, and no clear code is written.
 */
#include "support/RefLzwEncoder.h"

#include <cstdint>
#include <map>
#include <utility>

namespace qvtest {

namespace {
class BitWriter {
  public:
    // Codes are packed lowest bit first, from the low end of each byte.
    void put(uint32_t code, int n) {
        for (int i = 0; i < n; ++i) {
            if ((pos & 7) == 0) bytes.push_back(0);
            if (code & (1u << i)) bytes.back() |= static_cast<unsigned char>(1u << (pos & 7));
            ++pos;
        }
    }
    // Skip to the end of the current group of eight codes of width n.
    void alignGroup(uint64_t& groupStart, int n) {
        // Rounds up to whole groups of 8 * n bits: at width 9, 27 used bits are padded to 72,
        // while 72 stay as they are.
        const uint64_t g = 8 * static_cast<uint64_t>(n);
        const uint64_t used = pos - groupStart;
        const uint64_t target = groupStart + (used + g - 1) / g * g;
        while (pos < target) put(0, 1);
        groupStart = pos;
    }
    Bytes bytes;
    uint64_t pos = 0;
};
}  // namespace

Bytes refLzwEncode(const Bytes& in, int maxbits, bool blockMode) {
    Bytes out = {0x1F, 0x9D, static_cast<unsigned char>(maxbits | (blockMode ? 0x80 : 0))};
    if (in.empty()) return out;
    const uint32_t maxmax = 1u << maxbits;
    const uint32_t start = blockMode ? 257 : 256;

    std::map<std::pair<uint32_t, unsigned char>, uint32_t> dict;
    uint32_t encFree = start;
    // What a reader knows when it reads each code: its next free code, width and limit.
    uint32_t readerFree = start;
    int n = 9;
    uint32_t maxcode = 511;
    bool first = true;
    uint64_t groupStart = 0;
    BitWriter bw;

    auto emit = [&](uint32_t code) {
        if (readerFree > maxcode) {
            bw.alignGroup(groupStart, n);
            ++n;
            // At the top width the limit is maxmax, which readerFree cannot pass, so widening
            // stops. With maxbits 9 the first widening goes to 10, and the limit of 1023 is then
            // out of reach.
            maxcode = n == maxbits ? maxmax : (1u << n) - 1;
        }
        bw.put(code, n);
        // The first code defines nothing for a reader, so its table runs one entry behind encFree.
        if (!first && readerFree < maxmax) ++readerFree;
        first = false;
    };

    uint32_t w = in[0];
    for (size_t i = 1; i < in.size(); ++i) {
        const unsigned char c = in[i];
        auto it = dict.find({w, c});
        if (it != dict.end()) {
            w = it->second;
            continue;
        }
        emit(w);
        if (encFree < maxmax) dict[{w, c}] = encFree++;
        w = c;
    }
    emit(w);
    out.insert(out.end(), bw.bytes.begin(), bw.bytes.end());
    return out;
}

}  // namespace qvtest
