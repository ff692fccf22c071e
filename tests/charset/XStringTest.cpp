/*
 * Checks a string that can hold its text as UTF-8, ANSI and UTF-16 and tracks which of these forms
 * are valid. Setting or appending changes one form and drops the others, and a getter builds the
 * form it needs, so the order of calls in a test decides which form the next edit works on. The
 * ANSI expectations assume Windows-1252.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset/Charset.h"
#include "charset/XString.h"

using namespace quorvan;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const DataBuffer& db) {
    return Bytes(db.getData(), db.getData() + db.getSize());
}

// A charset holder that lives for the test (the holder is not copyable).
const quorvan::Charset& charset(const char* name) {
    // Eight slots are handed out in turn, so a returned reference keeps its charset only until the
    // eighth later call. One pass of the conversion test makes seven calls, which gives each name
    // a fresh holder.
    static quorvan::Charset holders[8];
    static int next = 0;
    quorvan::Charset& cs = holders[next++ % 8];
    cs.setByName(name);
    return cs;
}

TEST(XString, NewStringIsEmptyWithoutConverting) {
    XString x;
    EXPECT_STREQ(x.getUtf8(), "");
    EXPECT_STREQ(x.getAnsi(), "");
    EXPECT_EQ(x.getNumChars(), 0u);
    EXPECT_TRUE(x.isEmpty());
    // Asked before getWide, so it shows that counting the characters of an empty string builds no
    // UTF-16 form.
    EXPECT_FALSE(x.isWideValid());
    EXPECT_EQ(x.getWide()[0], 0);
}

TEST(XString, ByteOrderMarksAreDropped) {
    XString x;
    // The literal is split because 'a' is a hex digit and would be read as part of the escape
    // before it.
    x.setFromUtf8(
        "\xEF\xBB\xBF"
        "a");
    EXPECT_STREQ(x.getUtf8(), "a");
    x.setFromUtf8N("\xEF\xBB\xBF", 3);
    EXPECT_TRUE(x.isEmpty());
    quorvan::StringBuffer sb("\xEF\xBB\xBFx");
    x.takeUtf8Sb(sb);
    EXPECT_STREQ(x.getUtf8(), "x");
    // Taking the text empties the source buffer.
    EXPECT_EQ(sb.getSize(), 0u);
    const uint16_t w[] = {0xFEFF, 'h', 'i', 0};
    x.setFromWide(w);
    EXPECT_STREQ(x.getUtf8(), "hi");
    // The mark is dropped on appending too; otherwise it would end up in the middle of the text.
    x.appendUtf16(w);
    EXPECT_STREQ(x.getUtf8(), "hihi");
}

TEST(XString, AnsiFormIsValidOnlyWhenComplete) {
    XString x;
    x.setFromUtf8("\xC3\xA9");
    EXPECT_STREQ(x.getAnsi(), "\xE9");
    EXPECT_TRUE(x.canBeAnsi());
    EXPECT_EQ(x.getNumChars(), 1u);
    x.setFromUtf8("\xE4\xB8\xAD");
    // This character has no ANSI code, so the getter gives an empty string and the form stays
    // invalid rather than holding a partial text.
    EXPECT_FALSE(x.canBeAnsi());
    EXPECT_STREQ(x.getAnsi(), "");
    EXPECT_FALSE(x.isAnsiValid());
    EXPECT_EQ(x.getNumChars(), 1u);  // one UTF-16 unit
    x.setFromAnsi("caf\xE9");
    EXPECT_STREQ(x.getUtf8(), "caf\xC3\xA9");
    // Reading UTF-8 adds that form beside the ANSI one, since a getter does not change the text.
    EXPECT_TRUE(x.isAnsiValid() && x.isUtf8Valid());
}

TEST(XString, AppendKeepsOneForm) {
    XString x;
    x.setFromAnsi("a");
    x.appendAnsi("\xE9");  // ANSI valid: appended as ANSI
    EXPECT_TRUE(x.isAnsiValid());
    EXPECT_FALSE(x.isUtf8Valid());
    // The euro sign arrives as UTF-8, so the text moves to that form and the ANSI copy, now out of
    // date, is invalidated.
    x.appendUtf8("\xE2\x82\xAC");
    EXPECT_TRUE(x.isUtf8Valid());
    EXPECT_FALSE(x.isAnsiValid());
    EXPECT_STREQ(x.getUtf8(), "a\xC3\xA9\xE2\x82\xAC");
    // The euro sign is 80 in Windows-1252, so the conversion is complete; this call is also what
    // makes the ANSI form valid for the next append.
    EXPECT_STREQ(x.getAnsi(), "a\xE9\x80");
    x.appendAnsi("z");  // ANSI form now valid again: appended there
    EXPECT_STREQ(x.getUtf8(),
                 "a\xC3\xA9\xE2\x82\xAC"
                 "z");
    XString y;
    y.appendFromCharset("\x82\xA0", "shift_jis");
    EXPECT_STREQ(y.getUtf8(), "\xE3\x81\x82");
    y.appendFromCharset("\xE9", "ANSI");
    // A null charset name still appends the text, while the unknown name below appends nothing.
    y.appendFromCharset("!", nullptr);
    y.appendFromCharset("?", "klingon");
    EXPECT_STREQ(y.getUtf8(), "\xE3\x81\x82\xC3\xA9!");
    XString z;
    z.appendX(y);
    EXPECT_STREQ(z.getUtf8(), y.getUtf8());
}

TEST(XString, ConvertedWithAndWithoutPreamble) {
    XString x;
    const uint16_t w[] = {'A', 0x00E9, 0};
    x.setFromWide(w);
    DataBuffer out;
    EXPECT_TRUE(x.getConverted(charset("utf-16"), out));
    EXPECT_EQ(bytesOf(out), Bytes({'A', 0, 0xE9, 0}));
    // With an unknown charset the form already held is written: UTF-16 behind FF FE here, UTF-8
    // behind EF BB BF for the string set from UTF-8 below.
    EXPECT_TRUE(x.getConvertedWithPreamble(charset("no-such"), out));
    EXPECT_EQ(bytesOf(out), Bytes({0xFF, 0xFE, 'A', 0, 0xE9, 0}));
    EXPECT_TRUE(x.getConverted(charset("windows-1252"), out));
    EXPECT_EQ(bytesOf(out), Bytes({'A', 0xE9}));
    XString y;
    y.setFromUtf8("\xC3\xA9");
    EXPECT_TRUE(y.getConvertedWithPreamble(charset("no-such"), out));
    EXPECT_EQ(bytesOf(out), Bytes({0xEF, 0xBB, 0xBF, 0xC3, 0xA9}));
    EXPECT_TRUE(y.getConvertedWithPreamble(charset("utf-8"), out));
    EXPECT_EQ(bytesOf(out), Bytes({0xEF, 0xBB, 0xBF, 0xC3, 0xA9}));
    y.setFromUtf8("\xE4\xB8\xAD");
    // A character the target charset lacks makes the conversion report failure.
    EXPECT_FALSE(y.getConverted(charset("windows-1252"), out));
    XString empty;
    // Empty text still gets its preamble.
    EXPECT_TRUE(empty.getConvertedWithPreamble(charset("utf-16"), out));
    EXPECT_EQ(bytesOf(out), Bytes({0xFF, 0xFE}));
}

TEST(XString, SearchAndEdit) {
    XString x;
    x.setFromUtf8("  h\xC3\xA9llo w\xC3\xB6rld  ");
    x.trim();
    EXPECT_STREQ(x.getUtf8(), "h\xC3\xA9llo w\xC3\xB6rld");
    EXPECT_EQ(x.indexOfUtf8("h"), 0);
    // Positions count characters, not bytes: the two-byte letter before "llo" counts once, giving
    // 2 and not 3.
    EXPECT_EQ(x.indexOfUtf8("llo"), 2);
    EXPECT_EQ(x.indexOfUtf8("xyz"), -1);
    EXPECT_EQ(x.indexOfUtf8(nullptr), -1);
    EXPECT_TRUE(x.containsNoCase("H\xC3\xA9LLO"));
    // A byte order mark at the start of the pattern is ignored, and the flag lets 'H' match 'h'.
    EXPECT_TRUE(x.beginsWithUtf8("\xEF\xBB\xBFH\xC3\xA9", true));
    EXPECT_TRUE(x.replaceFirstUtf8("w\xC3\xB6rld", "there"));
    EXPECT_STREQ(x.getUtf8(), "h\xC3\xA9llo there");
    x.replaceChar('e', 'E');  // ANSI form valid after the search: edited there
    EXPECT_STREQ(x.getUtf8(), "h\xC3\xA9llo thErE");
    x.setFromUtf8(
        "a\xE4\xB8\xAD"
        "a");  // no ANSI form: edited in UTF-16
    x.removeChar('a');
    EXPECT_STREQ(x.getUtf8(), "\xE4\xB8\xAD");
    quorvan::StringBuffer sb("path/to/file");
    replaceCharUtf8(sb, '/', '\\');
    EXPECT_STREQ(sb.getString(), "path\\to\\file");
    // The two-byte letters around the slash must come through whole when the buffer is edited in
    // place.
    quorvan::StringBuffer sb2("d\xC3\xA9j\xC3\xA0/vu");
    replaceCharUtf8(sb2, '/', '\\');
    EXPECT_STREQ(sb2.getString(), "d\xC3\xA9j\xC3\xA0\\vu");
}

}  // namespace
