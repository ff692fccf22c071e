/*
 * Checks base64 decoding, appending decoded data to a buffer, and quoted-printable encoding
 * against literal expected text. Two local helpers turn the pointer-and-count and StringBuffer
 * results into std::string, so that the case tables can compare plain values.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "encoding/ContentCoding.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quorvan;

namespace {

std::string decode(const std::string& text) {
    uint32_t count = 0;
    // The caller owns the returned block and releases it with std::free; its length comes from
    // count, not from a terminator.
    unsigned char* p =
        ContentCoding::decodeBase64(text.data(), static_cast<uint32_t>(text.size()), count);
    // The marker keeps a null result distinct from an empty decode.
    std::string r = p ? std::string(reinterpret_cast<char*>(p), count) : std::string("<null>");
    std::free(p);
    return r;
}

std::string qp(const std::string& data) {
    quorvan::StringBuffer sb;
    ContentCoding().encodeQuotedPrintable(reinterpret_cast<const unsigned char*>(data.data()),
                                          static_cast<uint32_t>(data.size()), sb);
    return sb.getString();
}

TEST(ContentCoding, Base64DecodesLeniently) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"TWFu", "Man"},
        {"TW", "M"},  // incomplete last group: its bits are not counted
        {"TWFu\r\nTWFu", "ManMan"},
        {"TW.Fu", "Man"},
        {"TWFu=TWFu", "Man"},  // stops at '='
        {"T-W_F u\t", "Man"},  // characters outside the alphabet are skipped
        {"\xC3TWFu", "Man"},   // bytes above 0x7F too
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.in), c.out) << c.in;
    // Starts non-zero so that the check below shows the failed call itself clears it.
    uint32_t count = 7;
    EXPECT_EQ(ContentCoding::decodeBase64(nullptr, 4, count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ContentCoding::decodeBase64("TWFu", 0, count), nullptr);
}

TEST(ContentCoding, AppendEncodedTrimsNameAndText) {
    DataBuffer db;
    db.append("x", 1);
    EXPECT_TRUE(ContentCoding::appendEncoded(db, " TWFu ", " BASE64 "));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(db.getData()), db.getSize()), "xMan");
    EXPECT_TRUE(ContentCoding::appendEncoded(db, "", "base64"));
    // Empty text succeeds and adds nothing: still "x" plus the three bytes of "Man".
    EXPECT_EQ(db.getSize(), 4u);
    EXPECT_FALSE(ContentCoding::appendEncoded(db, "TWFu", "hex"));
    EXPECT_EQ(db.getSize(), 4u);
}

TEST(ContentCoding, QuotedPrintableRules) {
    // A space is escaped only at the end of a line or of the data, and CR and LF pass unescaped
    // only as a pair.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a=b", "a=3Db"},   {".x", "=2Ex"},           {"From x", "=46rom x"}, {"Fro", "Fro"},
        {"a b ", "a b=20"}, {"a \r\nb", "a=20\r\nb"}, {"\n", "=0A"},          {"\r", "=0D"},
        {"\r\n", "\r\n"},   {"\r\n.x", "\r\n=2Ex"},   {"\x80\x7F", "=80=7F"},
    };
    for (const auto& c : cases) EXPECT_EQ(qp(c.in), c.out) << c.in;
}

TEST(ContentCoding, QuotedPrintableLinesStayWithinTheLength) {
    std::string expectLine;
    // 25 escapes fill 75 columns and the soft break's '=' makes 76; a 26th escape would not fit.
    for (int i = 0; i < 25; ++i) expectLine += "=00";
    expectLine += "=\r\n";
    EXPECT_EQ(qp(std::string(100, '\0')), expectLine + expectLine + expectLine + expectLine);
    const std::string text = qp(std::string(200, 'a') + "\xFF" + std::string(300, 'b'));
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        EXPECT_LE(end - start, 76u);  // soft break '=' included
        // On an unterminated last line this passes the text's size, which ends the loop.
        start = end + 2;
    }
}

}  // namespace
