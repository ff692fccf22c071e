// The charset a caller asked for: a code page and the registry's name for it, which always change
// together. A plain value owned by one operation; no lock.
#pragma once

#include <cstdint>

#include "text/StringBuffer.h"

namespace quorvan {

class Charset {
  public:
    Charset() = default;
    virtual ~Charset() = default;

    // Null or "" mean "ansi". "default" and "x-user-defined" (exactly) clear and succeed; "ansi"
    // and "oem" (any case) take the process's code pages. Otherwise the registry decides: an
    // unknown name clears and gives false.
    bool setByName(const char* name);
    // A code page without a name in the registry clears.
    void setByCodePage(uint32_t codePage);
    uint32_t getCodePage() const { return m_codePage; }
    const char* getName() const { return m_name.getString(); }
    void clear();

  private:
    StringBuffer m_name;
    uint32_t m_codePage = 0;
};

}  // namespace quorvan
