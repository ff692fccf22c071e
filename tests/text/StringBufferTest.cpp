/*
 * Checks a string buffer that keeps short text inside itself and moves longer text to the heap,
 * along with the free functions that edit, match or append to one. Expected values are exact:
 * capacities, return counts and the treatment of null and empty arguments are part of what callers
 * get. Splitting fills a pointer array with new string buffers, and one case moves a byte buffer's
 * contents into a string.
 */
#include <gtest/gtest.h>

#include <string>

#include "fs/PathRules.h"
#include "log/LogFormat.h"
#include "text/DataBuffer.h"
#include "text/ExtPtrArray.h"
#include "text/StringBuffer.h"
#include "text/Wildcard.h"

using namespace quorvan;

using quorvan::StringBuffer;

TEST(StringBuffer, NewBufferIsEmpty) {
    StringBuffer sb;
    EXPECT_EQ(sb.getSize(), 0u);
    EXPECT_STREQ(sb.getString(), "");
    EXPECT_EQ(sb.lastChar(), 0);
}

// The heap block and its growth increment, step by step.
TEST(StringBuffer, GrowthFigures) {
    StringBuffer sb;
    // 81 characters are the most that fit inline; the 82nd moves the text to a heap block of 82 +
    // 1 + 202 = 285 bytes.
    sb.append(std::string(81, 'a').c_str());
    EXPECT_TRUE(sb.isInline());
    sb.appendChar('b');
    EXPECT_FALSE(sb.isInline());
    EXPECT_EQ(sb.getHeapCapacity(), 285u);

    StringBuffer g;
    g.append(std::string(100, 'a').c_str());
    EXPECT_EQ(g.getHeapCapacity(), 303u);
    EXPECT_EQ(g.getGrowthIncrement(), 202u);
    // New capacity is the text, its terminator and the current increment: 400 + 1 + 202 = 603,
    // then 800 + 1 + 301 = 1102. Afterwards the increment is half the new capacity, rounded down,
    // though it stays at 202 while that half is smaller, as with 303.
    g.append(std::string(300, 'b').c_str());
    EXPECT_EQ(g.getHeapCapacity(), 603u);
    EXPECT_EQ(g.getGrowthIncrement(), 301u);
    g.append(std::string(400, 'c').c_str());
    EXPECT_EQ(g.getHeapCapacity(), 1102u);
    EXPECT_EQ(g.getGrowthIncrement(), 551u);

    StringBuffer* exact = StringBuffer::createNewWithString(std::string(100, 'x').c_str());
    ASSERT_NE(exact, nullptr);
    // Created from a string, the block has no slack: 100 characters and the terminator. The caller
    // owns the object.
    EXPECT_EQ(exact->getHeapCapacity(), 101u);
    EXPECT_EQ(exact->getGrowthIncrement(), 202u);
    delete exact;

    StringBuffer m;
    m.append(std::string(100, 'a').c_str());
    // Minimizing does not always reallocate: 303 bytes stay for 100 characters. Once the text fits
    // inline the heap block is dropped, and 603 bytes holding 300 characters shrink to 301.
    m.minimizeMemory();
    EXPECT_EQ(m.getHeapCapacity(), 303u);
    m.shorten(50);
    m.minimizeMemory();
    EXPECT_TRUE(m.isInline());
    EXPECT_EQ(m.getSize(), 50u);
    StringBuffer big;
    big.append(std::string(400, 'a').c_str());
    big.shorten(100);
    big.minimizeMemory();
    EXPECT_EQ(big.getHeapCapacity(), 301u);
}

TEST(StringBuffer, AppendNCountsInnerZerosOnly) {
    StringBuffer a;
    // Zeros at the end are not counted, but one followed by other bytes is, so getSize can exceed
    // the length that getString shows.
    a.appendN("ab\0\0", 4);
    EXPECT_EQ(a.getSize(), 2u);
    StringBuffer b;
    b.appendN("a\0b", 3);
    EXPECT_EQ(b.getSize(), 3u);
    EXPECT_STREQ(b.getString(), "a");
}

TEST(StringBuffer, Edits) {
    StringBuffer t("  \t");
    EXPECT_EQ(t.trimWhitespace(), 3u);
    EXPECT_EQ(t.getSize(), 0u);

    StringBuffer r("aaa");
    // Matches are taken from the left without overlap, and inserted text is not searched again:
    // "aaa" becomes "ba" with one replacement. An empty search string matches nothing.
    EXPECT_EQ(r.replaceAll("aa", "b"), 1u);
    EXPECT_STREQ(r.getString(), "ba");
    EXPECT_EQ(r.replaceAll("zz", "b"), 0u);
    EXPECT_EQ(r.replaceAll("", "b"), 0u);

    StringBuffer l("a.b.c");
    EXPECT_TRUE(l.replaceLast(".", "/"));
    EXPECT_STREQ(l.getString(), "a.b/c");
    EXPECT_TRUE(l.replaceFirst(".", "::"));
    EXPECT_STREQ(l.getString(), "a::b/c");
    EXPECT_FALSE(l.replaceFirst("q", "x"));

    StringBuffer c("a\r\nb\nc");
    // The result is not the number of changes: only one line break is altered here, yet 3 is
    // returned.
    EXPECT_EQ(c.toCrlf(), 3u);
    EXPECT_STREQ(c.getString(), "a\r\nb\r\nc");

    // Existing entities get no special treatment, so encoding twice escapes the ampersand twice.
    // Apostrophes stay as they are.
    StringBuffer x("&amp;");
    encodeXmlSpecial(x);
    EXPECT_STREQ(x.getString(), "&amp;amp;");
    StringBuffer q("<a href=\"x\">'</a>");
    encodeXmlSpecial(q);
    EXPECT_STREQ(q.getString(), "&lt;a href=&quot;x&quot;&gt;'&lt;/a&gt;");

    StringBuffer d("dir/sub\\name.txt");
    stripDirectory(d);
    EXPECT_STREQ(d.getString(), "name.txt");
    StringBuffer n("name");
    stripDirectory(n);
    EXPECT_STREQ(n.getString(), "name");

    // Lowercasing works on single bytes and also adds 0x20 to 0xC0 and 0xDF, so UTF-8 text can be
    // altered by it.
    StringBuffer lc("ABC\xC0\xDF\xE0z");
    lc.toLowerCase();
    EXPECT_STREQ(lc.getString(), "abc\xE0\xFF\xE0z");

    StringBuffer p("world");
    p.prepend("hello ");
    EXPECT_STREQ(p.getString(), "hello world");
    StringBuffer rm("a,b,,c");
    EXPECT_EQ(rm.removeCharOccurrences(','), 3u);
    EXPECT_STREQ(rm.getString(), "abc");
    EXPECT_EQ(rm.replaceAllChars('b', 'B'), 1u);
    EXPECT_STREQ(rm.getString(), "aBc");

    StringBuffer self("abc");
    // The argument points into the buffer's own text, so setString must cope with an overlapping
    // source.
    self.setString(self.getString() + 1);
    EXPECT_STREQ(self.getString(), "bc");
}

TEST(StringBuffer, Split) {
    auto fields = [](const char* s, bool quotes) {
        StringBuffer sb(s);
        ExtPtrArray out;
        // EXPECT rather than ASSERT, because an ASSERT cannot return from a lambda that yields a
        // value.
        EXPECT_TRUE(sb.split(out, ',', quotes, false));
        std::vector<std::string> v;
        for (int i = 0; i < out.getSize(); ++i)
            v.push_back(static_cast<StringBuffer*>(out.elementAt(i))->getString());
        out.removeAllObjects();
        return v;
    };
    // A trailing separator yields a last empty field, while empty text yields no field at all.
    // Quotes protect a separator but stay in the field.
    EXPECT_EQ(fields("a,b,", false), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(fields("", false), std::vector<std::string>{});
    EXPECT_EQ(fields("\"x,y\",z", true), (std::vector<std::string>{"\"x,y\"", "z"}));
    EXPECT_EQ(fields(std::string(600, 'q').c_str(), false),
              std::vector<std::string>{std::string(600, 'q')});
    StringBuffer esc("a\\,b,c");
    ExtPtrArray out;
    ASSERT_TRUE(esc.split(out, ',', false, true));
    EXPECT_EQ(out.getSize(), 2);
    // The backslash that protects the comma is kept in the field as well.
    EXPECT_STREQ(static_cast<StringBuffer*>(out.elementAt(0))->getString(), "a\\,b");
    out.removeAllObjects();
}

TEST(StringBuffer, Comparisons) {
    // Null counts as equal to empty text here, while equalsNoCase refuses an empty string of
    // length 0. The prefix and suffix tests do the reverse: empty matches, null does not.
    StringBuffer e;
    EXPECT_TRUE(e.equals(nullptr));
    EXPECT_FALSE(e.equalsNoCase("", 0));
    EXPECT_TRUE(e.equalsNoCase(nullptr, 0));
    StringBuffer s("Hello");
    EXPECT_TRUE(s.equalsNoCase("hELLO", 5));
    // The given length must equal the buffer's size; it does not select a prefix.
    EXPECT_FALSE(s.equalsNoCase("hELLO", 4));
    EXPECT_TRUE(s.beginsWith(""));
    EXPECT_FALSE(s.beginsWith(nullptr));
    EXPECT_TRUE(s.beginsWithNoCase("he"));
    EXPECT_TRUE(s.endsWith(""));
    EXPECT_FALSE(s.endsWith(nullptr));
    EXPECT_FALSE(s.endsWith("xHello"));
    EXPECT_TRUE(s.endsWith("llo"));
    EXPECT_TRUE(s.containsNoCase("ELL"));
    EXPECT_FALSE(s.contains(nullptr));
    // Zero means the whole text; another count limits the check to that many leading bytes.
    EXPECT_TRUE(s.is7bit(0));
    StringBuffer hi("ab\xC3\xA9");
    EXPECT_TRUE(hi.is7bit(2));
    EXPECT_FALSE(hi.is7bit(0));
}

TEST(StringBuffer, Wildcards) {
    struct Case {
        const char* text;
        const char* pattern;
        bool caseSensitive;
        bool match;
    };
    // The pattern must cover the whole text. In "abcabc" against "a*b*c" the first "c" is too
    // early, so the last star has to stretch to the final one. A null pattern matches empty text.
    const Case cases[] = {
        {"readme.txt", "*.TXT", true, false},
        {"readme.txt", "*.TXT", false, true},
        {"abc", "a*c", true, true},
        {"abc", "a*b", true, false},
        {"", "**", true, true},
        {"", "a*", true, false},
        {"x", "", true, false},
        {"", nullptr, true, true},
        {"abcabc", "a*b*c", true, true},
        {"abc", "abc", true, true},
        {"ab", "a*b*c", true, false},
        {"aXbYc", "*b*", true, true},
    };
    for (const auto& c : cases) {
        StringBuffer sb(c.text);
        EXPECT_EQ(matchesWildcard(sb, c.pattern, c.caseSensitive), c.match)
            << c.text << " vs " << (c.pattern ? c.pattern : "(null)");
    }
}

TEST(StringBuffer, FormattingAndHexDump) {
    char buf[40];
    EXPECT_EQ(StringBuffer::formatInt32(-7, buf), 2u);
    EXPECT_STREQ(buf, "-7");
    // The minimum has no positive counterpart in its type, so plain negation would overflow.
    StringBuffer::formatInt32(INT32_MIN, buf);
    EXPECT_STREQ(buf, "-2147483648");
    StringBuffer::formatUint32(4294967295u, buf);
    EXPECT_STREQ(buf, "4294967295");
    StringBuffer::formatInt64(INT64_MIN, buf);
    EXPECT_STREQ(buf, "-9223372036854775808");
    EXPECT_EQ(StringBuffer::formatInt32(1, nullptr), 0u);

    unsigned char b[18];
    for (int i = 0; i < 18; ++i) b[i] = static_cast<unsigned char>(i);
    StringBuffer h;
    appendHexDump(h, b, 18);
    // A space follows each pair of bytes, except that a newline replaces it after the sixteenth
    // byte.
    EXPECT_STREQ(h.getString(), "0001 0203 0405 0607 0809 0A0B 0C0D 0E0F\n1011 ");
}

TEST(StringBuffer, TakeFromAndErrorText) {
    StringBuffer a(std::string(200, 'a').c_str());
    StringBuffer b;
    b.takeFrom(a);
    EXPECT_EQ(b.getSize(), 200u);
    EXPECT_EQ(a.getSize(), 0u);
    EXPECT_TRUE(a.isInline());

    DataBuffer db;
    // Six bytes, so the terminator moves along with the text.
    db.append("hello", 6);
    StringBuffer fromDb;
    fromDb.takeFromDb(db);
    EXPECT_STREQ(fromDb.getString(), "hello");
    EXPECT_EQ(db.getData(), nullptr);

    StringBuffer err;
    // The wording differs between systems, so the check is only that code 2 does not give the "x"
    // used for an unknown code.
    appendOsErrorText(err, 2);
    EXPECT_STRNE(err.getString(), "x");
    StringBuffer none("  ");
    appendOsErrorText(none, 0xFFFFFF);
    EXPECT_STREQ(none.getString(), "x");
}
