// Bytes to and from VARIANTs at the automation boundary. appendVariant turns what a host passes
// (a byte array, a string, a small number, an object's default value, a reference to any of
// these, an array of variants) into bytes; variantFromDataBuffer hands bytes back as a
// one-dimensional array of VT_UI1 from 0. References, arrays of variants and default values are
// followed to a bounded depth and a bounded count of values visited (a default-value call counts
// as many), so a value that refers to itself ends at once.
#pragma once

#include "automation/Variant.h"

namespace quorvan {

class DataBuffer;

enum class VariantBytes { Ok, TooLarge, NoMemory, Endless };

// Appends the value's bytes (nothing of it when it fails). TooLarge: an array claims more than
// 4 GiB or bounds that overflow. Endless: its references or default values nest deeper than 16,
// or fan out past millions of visits, as a value that refers to itself does.
VariantBytes appendVariant(const qvcom::VARIANT& v, DataBuffer& out);
// out is cleared first; it stays VT_EMPTY when the array cannot be made.
void variantFromDataBuffer(const DataBuffer& db, qvcom::VARIANT* out);

}  // namespace quorvan
