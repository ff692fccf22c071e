// BSTR: a length-prefixed UTF-16 string. The 32-bit byte length sits just before the first
// character and a zero unit after the last; a null BSTR is distinct from an empty one (both have
// length 0). Made by SysAllocString*, freed by SysFreeString (null is ignored). Thread-safe.
#pragma once

#include <cstdint>

#include "automation/ComTypes.h"

namespace quorvan {

namespace qvcom {

// n units from s (s may be null: n units of zero). Null when memory runs out.
BSTR SysAllocStringLen(const OLECHAR* s, uint32_t n);
// s up to its zero unit; a null s gives null.
BSTR SysAllocString(const OLECHAR* s);
void SysFreeString(BSTR s);
uint32_t SysStringLen(BSTR s);
uint32_t SysStringByteLen(BSTR s);

}  // namespace qvcom

}  // namespace quorvan
