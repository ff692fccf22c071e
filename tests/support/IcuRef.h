// ICU's converters as an independent reference for the code page tables: strict (stop
// callbacks, no fallbacks), one call per byte or pair.
#pragma once

#include <cstddef>
#include <cstdint>

class IcuRef {
  public:
    explicit IcuRef(const char* converter);
    ~IcuRef();
    IcuRef(const IcuRef&) = delete;
    IcuRef& operator=(const IcuRef&) = delete;
    bool ok() const { return m_cnv != nullptr; }
    // The one code unit the bytes decode to, or -1. With roundTrip, also -1 unless that unit
    // encodes back to the same bytes.
    int decode(const unsigned char* bytes, size_t n, bool roundTrip);

  private:
    void* m_cnv = nullptr;
};
