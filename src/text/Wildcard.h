// Whether a text matches a pattern in which '*' stands for any run of characters (none
// included), ASCII letters folded unless caseSensitive. The text is read up to its first zero
// byte. An empty text matches a null pattern or one of stars only; a null or empty pattern
// matches nothing else.
#pragma once

namespace quorvan {

class StringBuffer;

bool matchesWildcard(const StringBuffer& text, const char* pattern, bool caseSensitive);

}  // namespace quorvan
