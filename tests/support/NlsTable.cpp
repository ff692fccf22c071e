/*
 * Loads a Windows code page file into decode tables for single bytes and for each lead byte, plus
 * an encode table over all 65536 units. decode and roundTrip then work by lookup alone, and need a
 * load that returned true. An empty m_lead entry is what marks a byte as not being a lead byte.
 */
#include "support/NlsTable.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

std::string NlsTable::folder() {
    const char* env = std::getenv("QVUC_WINE_NLS");
    return env ? env : "";
}

bool NlsTable::load(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    const std::vector<unsigned char> d((std::istreambuf_iterator<char>(f)),
                                       std::istreambuf_iterator<char>());
    // Reads a little-endian word at a byte offset. Past the end it gives 0, so a short file yields
    // zeros instead of a read out of bounds.
    auto w = [&d](size_t o) -> uint32_t { return o + 1 < d.size() ? d[o] | d[o + 1] << 8 : 0; };
    if (d.size() < 600) return false;
    const uint32_t maxChar = w(4);
    m_uniDefault = static_cast<uint16_t>(w(8));
    // Header of 13 words, then the offset (in words) of the Unicode table, the 256-entry byte
    // table, an optional 256-entry glyph table, and the lead-byte tables.
    size_t wc = 26 + 2 * size_t{w(26)} + 2;
    m_single.resize(256);
    for (size_t i = 0; i < 256; ++i) m_single[i] = static_cast<uint16_t>(w(28 + 2 * i));
    size_t pos = 28 + 512;
    // A nonzero word announces the glyph table, which is skipped: pos goes from 540 to 1054 with
    // it, to 542 without.
    pos += 2 + (w(pos) ? 512 : 0);
    const uint32_t ranges = w(pos);
    pos += 2;
    if (ranges) {
        for (size_t b = 0; b < 256; ++b) {
            // Offsets count words from the start of this table, hence the doubling below; 0 means
            // not a lead byte.
            const uint32_t off = w(pos + 2 * b);
            if (!off) continue;
            m_lead[b].resize(256);
            for (size_t t = 0; t < 256; ++t)
                m_lead[b][t] = static_cast<uint16_t>(w(pos + 2 * (off + t)));
        }
    }
    // With a maxChar of 1 the encode table holds one byte per unit, otherwise one word.
    m_encode.resize(65536);
    for (size_t u = 0; u < 65536; ++u)
        m_encode[u] = static_cast<uint16_t>(maxChar == 1 ? (wc + u < d.size() ? d[wc + u] : 0)
                                                         : w(wc + 2 * u));
    return true;
}

int NlsTable::decode(uint32_t code) const {
    uint16_t u;
    if (code < 0x100) {
        if (!m_lead[code].empty()) return -1;
        u = m_single[code];
    } else {
        const auto& t = m_lead[code >> 8];
        if (t.empty()) return -1;
        u = t[code & 0xFF];
    }
    // Unmapped codes decode to the default character too. Just the code that this character
    // encodes back to is a real mapping.
    if (u == m_uniDefault && m_encode[u] != code) return -1;
    return u;
}

int NlsTable::roundTrip(uint32_t code) const {
    const int u = decode(code);
    return u >= 0 && m_encode[static_cast<size_t>(u)] == code ? u : -1;
}
