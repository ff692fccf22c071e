/*
 * Checks that charset names and code page numbers map to each other as expected. Names go through
 * charsetNameToCodePage, which cleans up the buffer it is given and answers 0 for a name it does
 * not know; numbers go back through codePageToCharsetName. The two directions are not inverses:
 * several names share one page, and 51950 is reached from a name but has none to give back. The
 * Charset tests then pin the page and name an object holds after a set that worked or failed.
 */
#include <gtest/gtest.h>

#include "charset/Charset.h"
#include "charset/CharsetRegistry.h"
#include "text/StringBuffer.h"

using namespace quorvan;

namespace {

using quorvan::Charset;
using quorvan::StringBuffer;

// The lookup rewrites its argument, so each name gets a fresh buffer.
uint32_t lookup(const char* name) {
    StringBuffer sb(name);
    return charsetNameToCodePage(sb);
}

// The empty name and the two-letter ones here fall back to 1252, while longer unknown names give
// 0.
TEST(CharsetRegistry, NamesAndAliases) {
    const struct {
        const char* name;
        uint32_t cp;
    } cases[] = {
        {"utf-8", 65001},
        {"UTF8", 65001},
        {"shift_jis", 932},
        {"Shift-JIS", 932},
        {"ks_c_5601-1987", 949},
        {"gb18030", 936},
        {"gb18030-2000", 936},
        {"gbk", 936},
        {"big5-hkscs", 950},
        {"csiso2022jp", 50220},
        {"iso-2022-jp-1", 50221},
        {"iso-2022-jp-2", 50222},
        {"iso-2022-jp", 50220},
        {"euc-jp", 51932},
        {"x-user-defined", 50000},
        {"iso-8859-11", 874},
        {"utf-32", 65005},
        {"utf-32be", 65006},
        {"unicode", 1200},
        {"unicodefffe", 1201},
        {"latin1", 28591},
        {"iso-8859-8 visual", 28598},
        {"iso-646.irv:1991", 20127},
        {"ebcdic-latin9--euro", 20924},
        {"euc-tw", 51950},
        {"hz-gb-2312", 52936},
        {"utf-16", 1200},
        {"asmo-449+", 709},
        {"ansi", 1252},
        {"", 1252},
        {"l1", 1252},
        {"us", 1252},
        {"utf-31", 0},
        {"windows-1252x", 0},
        {"ucs-4", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(lookup(c.name), c.cp) << c.name;
}

TEST(CharsetRegistry, NormalisesInPlace) {
    StringBuffer sb(" \tISO_8859-1\r\n");
    EXPECT_EQ(charsetNameToCodePage(sb), 28591u);
    EXPECT_STREQ(sb.getString(), "iso-8859-1");
}

TEST(CharsetRegistry, CodePageToName) {
    StringBuffer sb("junk");
    // The junk must be replaced, not appended to; a failed lookup empties the buffer, so no
    // earlier name lingers.
    EXPECT_TRUE(codePageToCharsetName(932, sb));
    EXPECT_STREQ(sb.getString(), "shift_jis");
    EXPECT_TRUE(codePageToCharsetName(50221, sb));
    EXPECT_STREQ(sb.getString(), "csiso2022jp");
    EXPECT_TRUE(codePageToCharsetName(54936, sb));
    EXPECT_STREQ(sb.getString(), "gb18030");
    EXPECT_FALSE(codePageToCharsetName(51950, sb));
    EXPECT_STREQ(sb.getString(), "");
    EXPECT_FALSE(codePageToCharsetName(12345, sb));
}

// "default" and "x-user-defined" are special only in exact lower case: "Default" fails, and
// "X-User-Defined" gives 50000.
TEST(Charset, SetByNameTakesTheRegistrysName) {
    const struct {
        const char* name;
        bool ok;
        uint32_t cp;
        const char* given;
    } cases[] = {
        {nullptr, true, 1252, "windows-1252"},
        {"", true, 1252, "windows-1252"},
        {"default", true, 0, ""},
        {"Default", false, 0, ""},
        {"x-user-defined", true, 0, ""},
        {"X-User-Defined", true, 50000, ""},
        {"OEM", true, 437, "ibm437"},
        {"AnSi", true, 1252, "windows-1252"},
        {" UTF_8 ", true, 65001, "utf-8"},
        {"ab", true, 1252, "windows-1252"},
        {"shift_jis", true, 932, "shift_jis"},
        {"ks_c_5601-1987", true, 949, "ks_c_5601-1987"},
        {"euc-tw", true, 51950, ""},
        {"latin1", true, 28591, "iso-8859-1"},
        {"gbk", true, 936, "gb2312"},
        {"no-such-charset", false, 0, ""},
    };
    for (const auto& c : cases) {
        Charset cs;
        // Starting from 1251 shows that a failed set also clears the old page and name.
        cs.setByCodePage(1251);
        EXPECT_EQ(cs.setByName(c.name), c.ok) << (c.name ? c.name : "null");
        EXPECT_EQ(cs.getCodePage(), c.cp) << (c.name ? c.name : "null");
        EXPECT_STREQ(cs.getName(), c.given) << (c.name ? c.name : "null");
    }
}

TEST(Charset, SetByCodePage) {
    Charset cs;
    cs.setByCodePage(54936);
    EXPECT_EQ(cs.getCodePage(), 54936u);
    EXPECT_STREQ(cs.getName(), "gb18030");
    cs.setByCodePage(4242);
    EXPECT_EQ(cs.getCodePage(), 0u);
    EXPECT_STREQ(cs.getName(), "");
}

}  // namespace
