/*
 * Resolves a charset name or number to a code page and its registry name, trying special words
 * before the registry.
 */
#include "charset/Charset.h"

#include <cstring>

#include "charset/CharsetRegistry.h"
#include "platform/CodePages.h"

namespace quorvan {

void Charset::clear() {
    m_name.clear();
    m_codePage = 0;
}

void Charset::setByCodePage(uint32_t codePage) {
    if (codePageToCharsetName(codePage, m_name)) {
        m_codePage = codePage;
    } else {
        // The failed lookup already emptied m_name, so the old number must go too.
        clear();
    }
}

bool Charset::setByName(const char* name) {
    if (!name || !*name) name = "ansi";
    if (std::strcmp(name, "default") == 0 || std::strcmp(name, "x-user-defined") == 0) {
        clear();
        return true;
    }
    StringBuffer sb(name);
    if (sb.equalsNoCase("ansi", 4)) {
        // Succeeds even if the page has no registry name and everything ends up cleared.
        setByCodePage(getAnsiCodePage());
        return true;
    }
    if (sb.equalsNoCase("oem", 3)) {
        setByCodePage(getOemCodePage());
        return true;
    }
    const uint32_t cp = charsetNameToCodePage(sb);
    if (cp == 0) {
        clear();
        return false;
    }
    m_codePage = cp;
    // Unlike setByCodePage, keeps the number when the page has no name.
    if (!codePageToCharsetName(cp, m_name)) m_name.clear();
    return true;
}

}  // namespace quorvan
