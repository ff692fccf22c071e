// Charset names and Windows code page numbers, both ways. The tables are constant; every function
// is thread-safe. Names are matched after normalisation: trimmed, lower-cased, '_' made '-'.
#pragma once

#include <cstdint>

namespace quorvan {

class StringBuffer;

// Normalises name in place and returns its code page; 0 when unknown. A name shorter than three
// characters, and "ansi", give the ANSI code page.
uint32_t charsetNameToCodePage(quorvan::StringBuffer& name);
// charsetNameToCodePage(name) != 0 (normalising in place too).
bool isKnownCharsetName(quorvan::StringBuffer& name);
// The registry's rows, in table order: a code page, its name (null when it has none) and its
// further names separated by '|'. False past the last row.
bool charsetRow(uint32_t index, uint32_t& codePage, const char*& name, const char*& aliases);
// Empties out, then writes the registry's name of the code page; false (out empty) when none.
bool codePageToCharsetName(uint32_t codePage, quorvan::StringBuffer& out);

}  // namespace quorvan
