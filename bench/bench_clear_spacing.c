/* Where compress puts its clear codes: reads a .Z file's codes (width and group rules as a
 * reader applies them, lengths only, no bytes) and prints how many clears there are and how far
 * apart they fall in the output: after a clear a reader needs nothing but the position, so the
 * spacing says how far a seek must decode and how finely a stream could be cut for threads.
 * Usage: bench_clear_spacing FILE.Z */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
static int cmp(const void* a, const void* b) {
    const uint64_t x = *(const uint64_t*)a, y = *(const uint64_t*)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    FILE* f = fopen(argv[1], "rb");
    if (!f) return 1;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char* z = malloc(n + 8);
    if (!z || n < 3 || fread(z, 1, n, f) != (size_t)n) return 1;
    for (int i = 0; i < 8; i++) z[n + i] = 0;
    int maxbits = z[2] & 31, block = z[2] & 0x80;
    uint64_t pos = 24, end = (uint64_t)n * 8, group = 24;
    int nbits = 9;
    uint32_t maxcode = 511, freeEnt = block ? 257 : 256;
    uint32_t maxmax = 1u << maxbits;
    static uint32_t len[65536];
    for (int c = 0; c < 256; c++) len[c] = 1;
    uint64_t out = 0, lastClear = 0, clears = 0, minGap = UINT64_MAX, maxGap = 0;
    uint32_t prevLen = 0;
    int first = 1;
    static uint64_t gaps[100000];
    int ng = 0;
    for (;;) {
        if (freeEnt > maxcode) {
            uint64_t g = 8 * nbits;
            pos = group + (pos - group + g - 1) / g * g;
            group = pos;
            nbits++;
            maxcode = nbits == maxbits ? maxmax : (1u << nbits) - 1;
        }
        if (pos + nbits > end) break;
        uint64_t w = 0;
        for (int i = 0; i < 4; i++) w |= (uint64_t)z[(pos >> 3) + i] << (8 * i);
        uint32_t code = (w >> (pos & 7)) & ((1u << nbits) - 1);
        pos += nbits;
        if (first) {
            out += 1;
            prevLen = 1;
            first = 0;
            continue;
        }
        if (block && code == 256) {
            uint64_t g = 8 * nbits;
            pos = group + (pos - group + g - 1) / g * g;
            group = pos;
            nbits = 9;
            maxcode = 511;
            freeEnt = 256;
            uint64_t gap = out - lastClear;
            if (ng < 100000) gaps[ng++] = gap;
            if (gap < minGap) minGap = gap;
            if (gap > maxGap) maxGap = gap;
            lastClear = out;
            clears++;
            continue;
        }
        uint32_t l = code < freeEnt ? len[code] : prevLen + 1;
        out += l;
        if (freeEnt < maxmax) {
            len[freeEnt] = prevLen + 1;
            freeEnt++;
        }
        prevLen = l;
    }
    qsort(gaps, ng, sizeof gaps[0], cmp);
    printf("%s: %llu bytes out, %llu clears", argv[1], (unsigned long long)out,
           (unsigned long long)clears);
    if (ng)
        printf(", spacing min %llu median %llu max %llu, tail after last %llu",
               (unsigned long long)minGap, (unsigned long long)gaps[ng / 2],
               (unsigned long long)maxGap, (unsigned long long)(out - lastClear));
    printf("\n");
}
