/*
 * Builds reproducible buffers from a seed, with a local Rng in each generator that draws, so calls
 * do not affect one another. The text and record generators append whole items until the length is
 * reached and then cut the excess, while the random one fills a buffer of the final size. Draws do
 * not depend on the length, so a shorter buffer is a prefix of a longer one with the same seed.
 * Adding, removing or reordering a draw changes the bytes that follow it.
 */
#include "support/DataGen.h"

#include <cmath>

namespace qvtest {

Bytes textLike(size_t n, uint64_t seed) {
    Rng rng(seed);
    static const char* const kSyll[] = {"qu", "or", "van", "ex",  "tra", "ni", "lo",  "de",
                                        "ma", "sh", "in",  "ta",  "re",  "pe", "co",  "ul",
                                        "mi", "sa", "to",  "ber", "an",  "th", "ion", "al"};
    constexpr int kSyllCount = sizeof kSyll / sizeof kSyll[0];
    std::vector<std::string> vocab;
    for (int i = 0; i < 4000; ++i) {
        std::string w;
        const int parts = 1 + static_cast<int>(rng.below(4));
        for (int p = 0; p < parts; ++p) w += kSyll[rng.below(kSyllCount)];
        vocab.push_back(w);
    }
    Bytes out;
    // One pass adds at most 14 bytes (four syllables of three letters, a punctuation mark and a
    // separator), so the slack of 32 avoids a reallocation on the last pass.
    out.reserve(n + 32);
    size_t lineLen = 0;
    while (out.size() < n) {
        // Squaring a uniform value favours the front of the vocabulary.
        const double u = static_cast<double>(rng.next() >> 11) / 9007199254740992.0;
        // u is below 1, so the index stays inside the vocabulary. The cube skews the choice: u =
        // 0.5 gives 0.125 * 4000 = 500, so about half of the draws land in the first 500 words.
        const auto idx = static_cast<size_t>(u * u * u * static_cast<double>(vocab.size()));
        const std::string& w = vocab[idx];
        out.insert(out.end(), w.begin(), w.end());
        lineLen += w.size();
        const uint32_t r = rng.below(100);
        if (r < 6)
            out.push_back(',');
        else if (r < 9)
            out.push_back('.');
        if (lineLen > 70) {
            out.push_back('\n');
            lineLen = 0;
        } else {
            out.push_back(' ');
            ++lineLen;
        }
    }
    out.resize(n);
    return out;
}

Bytes binaryLike(size_t n, uint64_t seed) {
    Rng rng(seed);
    Bytes out;
    out.reserve(n + 64);
    uint32_t counter = 0;
    while (out.size() < n) {
        // A fixed-layout record: tag, sequence number, a few small values, sometimes a blob.
        out.push_back(0xA5);
        out.push_back(static_cast<unsigned char>(rng.below(8)));
        ++counter;
        // The sequence number goes out low byte first whatever the host's byte order, as do the
        // 16-bit fields below.
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(counter >> (8 * b)));
        const int fields = 2 + static_cast<int>(rng.below(6));
        for (int f = 0; f < fields; ++f) {
            const uint32_t v = rng.below(100) < 80 ? rng.below(16) : rng.below(65536);
            out.push_back(static_cast<unsigned char>(v));
            out.push_back(static_cast<unsigned char>(v >> 8));
        }
        if (rng.below(10) == 0) {
            const int blob = static_cast<int>(rng.below(24));
            for (int i = 0; i < blob; ++i) out.push_back(static_cast<unsigned char>(rng.next()));
        }
    }
    out.resize(n);
    return out;
}

Bytes textAndRandomByTurns(int pieces, uint64_t seed) {
    Bytes out;
    for (int i = 0; i < pieces; ++i) {
        // The seed moves on with i, so no two text pieces start from the same generator state.
        const Bytes t = i % 2 ? randomBytes(200000, seed + i) : textLike(200000, seed + i);
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

Bytes randomBytes(size_t n, uint64_t seed) {
    Rng rng(seed);
    Bytes out(n);
    for (size_t i = 0; i < n; i += 8) {
        const uint64_t v = rng.next();
        // The second condition cuts the last draw short: with n = 10, the second draw supplies
        // only two bytes.
        for (size_t b = 0; b < 8 && i + b < n; ++b)
            out[i + b] = static_cast<unsigned char>(v >> (8 * b));
    }
    return out;
}

}  // namespace qvtest
