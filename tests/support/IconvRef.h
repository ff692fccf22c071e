// glibc iconv as an independent reference for the code page tables: one call per byte or pair,
// flushed after each, strict.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IconvRef {
  public:
    explicit IconvRef(const char* charset);
    ~IconvRef();
    IconvRef(const IconvRef&) = delete;
    IconvRef& operator=(const IconvRef&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<void*>(-1); }
    // The one UTF-16 code unit the bytes decode to, or -1 when they are not exactly one
    // character.
    int decode(const unsigned char* bytes, size_t n);

  private:
    void* m_cd;
};

// Our engine, for the comparisons: one call, the UTF-16 code units out, and the result flag.
struct Converted {
    bool ok;
    std::vector<uint8_t> bytes;
};
Converted convertBytes(uint32_t from, uint32_t to, const std::vector<uint8_t>& in);
std::vector<uint8_t> utf16le(const std::u16string& s);
