// How the log writes what is not text: bytes as a hex dump, an OS error code as its message,
// and text inside XML or HTML with its special characters escaped.
#pragma once

#include <cstdint>

namespace quorvan {

class StringBuffer;

// Two hex digits a byte, a space after every second byte, a line end after every sixteenth.
// False when memory runs out.
bool appendHexDump(StringBuffer& out, const void* p, uint32_t n);
// The message of a Win32-numbered code (at most 1,023 characters, blanks trimmed), "x" when the
// code has none.
void appendOsErrorText(StringBuffer& out, uint32_t code);
// & < > and " as their XML entities, in place.
void encodeXmlSpecial(StringBuffer& text);

}  // namespace quorvan
