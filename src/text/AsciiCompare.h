// Byte-wise comparisons of 8-bit text, ASCII letters folded when asked: what the string buffer's
// searches and the wildcard match share.
#pragma once

#include <cstddef>
#include <cstring>

namespace quorvan {

inline char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

inline bool equalNoCaseN(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

inline bool equalN(const char* a, const char* b, size_t n, bool caseSensitive) {
    return caseSensitive ? std::memcmp(a, b, n) == 0 : equalNoCaseN(a, b, n);
}

// First occurrence of needle (length nl) in hay (length hl), or null.
inline const char* findIn(const char* hay, size_t hl, const char* needle, size_t nl,
                          bool caseSensitive) {
    if (nl == 0 || nl > hl) return nullptr;
    for (size_t i = 0; i + nl <= hl; ++i)
        if (equalN(hay + i, needle, nl, caseSensitive)) return hay + i;
    return nullptr;
}

}  // namespace quorvan
