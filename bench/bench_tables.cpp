// The cost of the first conversion through a code page, which loads its table (paid once per
// process and direction): every table-driven page, both directions, timed on its first use.
// Prints the slowest single-byte and multi-byte loads and each multi-byte page.
#include <chrono>
#include <cstdio>
#include <vector>

#include "charset/CodePageTables.h"
#include "charset/EncodingConvert.h"
#include "text/DataBuffer.h"

using namespace quorvan;

namespace {
double firstMs(uint32_t from, uint32_t to, const unsigned char* in, uint32_t n) {
    DataBuffer out;
    EncodingConvert ec;
    const auto t0 = std::chrono::steady_clock::now();
    ec.EncConvert(from, to, in, n, out, nullptr);
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}
}  // namespace

int main() {
    const uint32_t pages[] = {
        37,    437,   500,   708,   720,   737,   775,   850,   852,   855,   857,   858,   860,
        861,   862,   863,   864,   865,   866,   869,   870,   874,   875,   1026,  1047,  1140,
        1141,  1142,  1143,  1144,  1145,  1146,  1147,  1148,  1149,  1250,  1251,  1252,  1253,
        1254,  1255,  1256,  1257,  1258,  10000, 10004, 10005, 10006, 10007, 10010, 10017, 10021,
        10029, 10079, 10081, 10082, 20105, 20106, 20107, 20108, 20127, 20261, 20269, 20273, 20277,
        20278, 20280, 20284, 20285, 20290, 20297, 20420, 20423, 20424, 20838, 20866, 20871, 20880,
        20905, 20924, 21025, 21866, 28591, 28592, 28593, 28594, 28595, 28596, 28597, 28598, 28599,
        28603, 28605, 38598, 932,   936,   949,   950,   1361,  10001, 51932, 51936, 51949};
    const unsigned char bytes[] = {0x41, 0xB0, 0xA1, 0x88, 0x9F, 0x42};
    const unsigned char units[] = {0x41, 0x00, 0x00, 0x4E, 0xE9, 0x00};
    double sbTo = 0, sbFrom = 0;
    uint32_t sbToCp = 0, sbFromCp = 0;
    std::printf("%-8s %14s %16s\n", "page", "to-Unicode ms", "from-Unicode ms");
    for (uint32_t cp : pages) {
        const double to = firstMs(cp, 1200, bytes, sizeof bytes);
        const double from = firstMs(1200, cp, units, sizeof units);
        if (codePageKind(cp) == CodePageKind::MultiByte) {
            std::printf("%-8u %14.3f %16.3f\n", cp, to, from);
        } else {
            if (to > sbTo) sbTo = to, sbToCp = cp;
            if (from > sbFrom) sbFrom = from, sbFromCp = cp;
        }
    }
    std::printf("slowest single-byte: to-Unicode %.3f ms (%u), from-Unicode %.3f ms (%u)\n", sbTo,
                sbToCp, sbFrom, sbFromCp);
    // Once loaded, a conversion no longer pays.
    std::printf("second conversion through 932: %.4f ms\n",
                firstMs(932, 1200, bytes, sizeof bytes));
    return 0;
}
