/*
 * Matches the text before the first star at the start, then looks for each further piece between
 * stars in what is left, and finally ties the last piece to the end of the text.
 */
#include "text/Wildcard.h"

#include <cstring>

#include "text/AsciiCompare.h"
#include "text/StringBuffer.h"

namespace quorvan {

bool matchesWildcard(const StringBuffer& text, const char* pattern, bool caseSensitive) {
    const char* data = text.getString();
    const size_t len = std::strlen(data);
    if (len == 0) {
        if (!pattern) return true;
        for (const char* p = pattern; *p; ++p)
            if (*p != '*') return false;
        return true;
    }
    if (!pattern || !*pattern) return false;
    const char* star = std::strchr(pattern, '*');
    if (!star) {
        const size_t plen = std::strlen(pattern);
        return plen == len && equalN(data, pattern, len, caseSensitive);
    }
    const size_t head = static_cast<size_t>(star - pattern);
    if (head > len || !equalN(data, pattern, head, caseSensitive)) return false;
    const char* rest = data + head;
    size_t r = len - head;
    const char* pat = star;
    for (;;) {
        while (*pat == '*') ++pat;
        if (!*pat) return true;
        const char* next = std::strchr(pat, '*');
        const size_t seg = next ? static_cast<size_t>(next - pat) : std::strlen(pat);
        // With "a*bc" and "abcbc", the rest is "bcbc" and its last two characters are compared.
        // Checking r first keeps the final piece from overlapping text already used.
        if (!next) return r >= seg && equalN(rest + r - seg, pat, seg, caseSensitive);
        // Taking the leftmost hit leaves the most text for later pieces, so no backtracking is
        // needed.
        const char* hit = findIn(rest, r, pat, seg, caseSensitive);
        if (!hit) return false;
        r -= static_cast<size_t>(hit - rest) + seg;
        rest = hit + seg;
        pat = next;
    }
}

}  // namespace quorvan
