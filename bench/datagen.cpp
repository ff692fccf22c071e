// Writes deterministic benchmark data to stdout: `bench_datagen KIND MEGABYTES [SEED]`.
// The same arguments give the same bytes on every machine, so figures are comparable between
// runs.
#include "support/DataGen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// UTF-8 prose in one script: words of syllables drawn from the given set, spaces and line breaks.
// Every character exists in windows-1252 ("latin") or in Shift_JIS ("japanese"), so the text
// converts completely to those pages. "mixed" is mostly not ASCII and not in one script: accented
// Latin, Cyrillic, Greek and emoji (outside the BMP, so UTF-16 surrogate pairs), which is what
// takes the UTF-16 paths off their ASCII shortcuts.
enum class Script { latin, japanese, mixed };

qvtest::Bytes scriptText(size_t n, uint64_t seed, Script script) {
    static const char* const kLatin[] = {"qu",
                                         "\xC3\xA9t",
                                         "or",
                                         "\xC3\xA0",
                                         "van",
                                         "ex",
                                         "\xC3\xB1"
                                         "a",
                                         "tr\xC3\xA8",
                                         "ni",
                                         "\xC3\xBC",
                                         "lo",
                                         "de",
                                         "\xC3\xA7o",
                                         "ma",
                                         "\xE2\x82\xAC",
                                         "\xC3\x9F"};
    static const char* const kJapanese[] = {"\xE6\x97\xA5",
                                            "\xE6\x9C\xAC",
                                            "\xE8\xAA\x9E",
                                            "\xE3\x81\x8B",
                                            "\xE3\x81\xAA",
                                            "\xE3\x81\xAE",
                                            "\xE3\x82\xA2",
                                            "\xE3\x83\xB3",
                                            "\xE6\x9D\xB1",
                                            "\xE4\xBA\xAC",
                                            "\xEF\xBD\xB1",
                                            "a",
                                            "1",
                                            "\xE3\x80\x82",
                                            "\xE5\xAD\x97",
                                            "\xE6\xBC\xA2"};
    static const char* const kMixed[] = {"\xC3\xA9",
                                         "\xD0\xBF\xD1\x80\xD0\xB8",
                                         "\xD0\xB2\xD0\xB5\xD1\x82",
                                         "\xD0\x9C\xD0\xBE",
                                         "\xCE\xB1\xCE\xBB",
                                         "\xCF\x86\xCE\xAC",
                                         "\xF0\x9F\x98\x80",
                                         "\xF0\x9F\x8C\x8D",
                                         "\xC3\xBC\xC3\x9F",
                                         "\xC5\x93",
                                         "\xE2\x80\x94",
                                         "\xD0\xB6\xD0\xB8\xD0\xB7",
                                         "\xC3\xB1o",
                                         "\xD1\x8F",
                                         "a",
                                         "\xF0\x9F\x91\x8D"};
    const char* const* syll = script == Script::japanese ? kJapanese
                              : script == Script::mixed  ? kMixed
                                                         : kLatin;
    qvtest::Bytes out;
    out.reserve(n + 64);
    qvtest::Rng rng(seed);
    size_t line = 0;
    while (out.size() < n) {
        const int parts = 1 + static_cast<int>(rng.below(4));
        for (int p = 0; p < parts; ++p) {
            const char* s = syll[rng.below(16)];
            out.insert(out.end(), s, s + std::strlen(s));
            line += 1;
        }
        if (line > 40) {
            out.push_back('\n');
            line = 0;
        } else {
            out.push_back(' ');
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: bench_datagen text|binary|random|latin|japanese|mixed MEGABYTES [SEED]\n");
        return 2;
    }
    const bool text = std::strcmp(argv[1], "text") == 0;
    const bool latin = std::strcmp(argv[1], "latin") == 0;
    const bool japanese = std::strcmp(argv[1], "japanese") == 0;
    const bool mixed = std::strcmp(argv[1], "mixed") == 0;
    const bool random = std::strcmp(argv[1], "random") == 0;
    const long mb = std::strtol(argv[2], nullptr, 10);
    const unsigned long long seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20261223ull;
    // Generated in 8 MiB pieces with seeds derived from the base one, so memory stays small
    // for a 1 GiB stream.
    const size_t piece = 8u << 20;
    const size_t total = static_cast<size_t>(mb) << 20;
    for (size_t done = 0, i = 0; done < total; done += piece, ++i) {
        const size_t n = total - done < piece ? total - done : piece;
        const auto chunk = latin      ? scriptText(n, seed + i, Script::latin)
                           : japanese ? scriptText(n, seed + i, Script::japanese)
                           : mixed    ? scriptText(n, seed + i, Script::mixed)
                           : random   ? qvtest::randomBytes(n, seed + i)
                           : text     ? qvtest::textLike(n, seed + i)
                                      : qvtest::binaryLike(n, seed + i);
        if (std::fwrite(chunk.data(), 1, chunk.size(), stdout) != chunk.size()) return 1;
    }
    return 0;
}
