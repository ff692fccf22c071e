/*
 * Moves Korean text between shifted seven-bit pairs and EUC bytes by adding or subtracting 0x80,
 * with one flag holding the shift state. Each direction reserves its worst-case output once,
 * writes through a raw pointer without further checks, and commits the end pointer, which is what
 * makes the bytes part of the buffer.
 */
#include "charset/Iso2022Korean.h"

#include "charset/ConvertReport.h"
#include "charset/OutputRoom.h"

namespace quorvan {

namespace {
constexpr unsigned char ESC = 0x1B;
constexpr unsigned char SO = 0x0E;
constexpr unsigned char SI = 0x0F;
}  // namespace

void Korean::iso2022krToEucKr(const unsigned char* s, uint32_t n, DataBuffer& out,
                              ConvertReport* r) {
    if (!s || n == 0) return;
    OutputRoom room(out);
    unsigned char* d = room.reserve(n);  // never more bytes out than in
    if (!d) return;
    bool shifted = false;
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char c = s[i];
        if (c == ESC) {
            // Only the full designator is skipped as a unit, and it also ends a shift. Any other
            // ESC is dropped alone, and the bytes after it are read as text.
            if (i + 3 < n && s[i + 1] == 0x24 && s[i + 2] == 0x29 && s[i + 3] == 0x43) {
                i += 3;
                shifted = false;
            } else if (r) {
                r->note(i);
            }
            continue;
        }
        if (c == SO) {
            shifted = true;
        } else if (c == SI) {
            shifted = false;
        } else if (shifted) {
            if (i + 1 >= n) {
                if (r) r->note(i);
                // Leaves the loop rather than the method, so the commit below still keeps what was
                // written.
                break;
            }
            *d++ = static_cast<unsigned char>(c + 0x80);
            *d++ = static_cast<unsigned char>(s[++i] + 0x80);
        } else {
            *d++ = c;
        }
    }
    room.commit(d);
}

void Korean::eucKrToIso2022kr(const unsigned char* s, uint32_t n, DataBuffer& out) {
    if (!s || n == 0) return;
    OutputRoom room(out);
    // The designator, then at most one shift byte per input byte on top of the byte itself.
    unsigned char* d = room.reserve(uint64_t{n} * 2 + 4);
    if (!d) return;
    *d++ = ESC;
    *d++ = 0x24;
    *d++ = 0x29;
    *d++ = 0x43;
    bool shifted = false;
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            if (shifted) {
                *d++ = SI;
                shifted = false;
            }
            *d++ = b;
            continue;
        }
        // Tested before the shift, so a lone last byte is dropped without leaving an SO behind.
        if (i + 1 >= n) break;
        if (!shifted) {
            *d++ = SO;
            shifted = true;
        }
        *d++ = static_cast<unsigned char>(b - 0x80);
        *d++ = static_cast<unsigned char>(s[++i] - 0x80);
    }
    // Fits the reservation: a pair costs at most SO, two bytes and SI, four for its two input
    // bytes.
    if (shifted) *d++ = SI;
    room.commit(d);
}

}  // namespace quorvan
