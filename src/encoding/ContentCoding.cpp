/*
 * Decodes Base64 into a heap block and encodes bytes as quoted-printable text. appendEncoded is
 * the entry for text with a named encoding: it trims both, has decodeBase64 produce the block and
 * appends the result to the caller's buffer. The quoted-printable encoder stands apart and takes
 * its line width from m_lineLength.
 */
#include "encoding/ContentCoding.h"

#include <cstdlib>
#include <cstring>

#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

namespace quorvan {

namespace {

// Lies outside 0 to 63, so it cannot be mistaken for a decoded value.
constexpr unsigned char kInvalid = 0xFF;

// Indexed by character - '+'; covers '+' through 'z'.
struct Base64Table {
    unsigned char v[80];
    constexpr Base64Table() : v() {
        for (auto& e : v) e = kInvalid;
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) v[alphabet[i] - '+'] = static_cast<unsigned char>(i);
    }
};
constexpr Base64Table kBase64;
constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

unsigned char* ContentCoding::decodeBase64(const char* text, uint32_t n, uint32_t& count) {
    count = 0;
    if (!text || n == 0) return nullptr;
    // Three bytes per four characters, plus room for the partial byte and the zero written past
    // the count. The 64-bit product cannot wrap for any n.
    const uint64_t cap = uint64_t{n} * 3 / 4 + 8;
    auto* out = static_cast<unsigned char*>(std::malloc(cap));
    if (!out) return nullptr;
    std::memset(out, 0, cap);
    uint32_t j = 0;
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '=' || c == 0) break;
        if (c < '+' || c > 'z') continue;
        const unsigned char v = kBase64.v[c - '+'];
        if (v == kInvalid) continue;
        // k counts accepted characters only, so skipped ones do not shift the grouping. "TWFu"
        // gives 19, 22, 5, 46: 76 | 1 = 77, 96 | 1 = 97, 64 | 46 = 110, which is "Man".
        switch (k & 3) {
            case 0:
                out[j] = static_cast<unsigned char>(v << 2);
                break;
            case 1:
                out[j] |= v >> 4;
                out[++j] = static_cast<unsigned char>((v & 15) << 4);
                break;
            case 2:
                out[j] |= v >> 2;
                out[++j] = static_cast<unsigned char>((v & 3) << 6);
                break;
            default:
                out[j++] |= v;
                break;
        }
        ++k;
    }
    // Bits of an incomplete last group are not counted.
    out[j + 1] = 0;
    count = j;
    return out;
}

void ContentCoding::encodeQuotedPrintable(const unsigned char* data, uint32_t n,
                                          quorvan::StringBuffer& out) const {
    if (!data || n == 0) return;
    out.ensureRoomFor(n);
    const uint32_t lineLen = m_lineLength;
    char block[2000 + 8];
    uint32_t used = 0;
    uint32_t col = 0;
    auto put = [&](char c) {
        block[used++] = c;
        if (used >= 2000) {
            out.appendN(block, used);
            used = 0;
        }
    };
    auto escape = [&](unsigned char b) {
        put('=');
        put(kHex[b >> 4]);
        put(kHex[b & 15]);
        col += 3;
    };
    auto softBreak = [&]() {
        put('=');
        put('\r');
        put('\n');
        col = 0;
    };
    uint32_t i = 0;
    while (i < n) {
        const unsigned char b = data[i++];
        const bool crlfNext = i + 1 < n && data[i] == '\r' && data[i + 1] == '\n';
        // A dot or "From " at the start of a line has a special meaning in SMTP and mbox files, so
        // its first character is escaped.
        if (col == 0 &&
            (b == '.' || (b == 'F' && n - i > 3 && std::memcmp(data + i, "rom ", 4) == 0))) {
            escape(b);
        } else if ((b >= 33 && b <= 60) || (b >= 62 && b <= 126)) {
            put(static_cast<char>(b));
            ++col;
        } else if (b == '\r' && i < n && data[i] == '\n') {
            put('\r');
            put('\n');
            ++i;
            // A space or tab that ends the data or stands before CRLF goes to the escape branch
            // instead, since trailing blanks may be stripped in transit.
            col = 0;
        } else if ((b == ' ' || b == '\t') && i < n && !crlfNext) {
            put(static_cast<char>(b));
            ++col;
        } else {
            // With a line length of 76, an escape at column 72 ends at 75 and leaves one place for
            // the soft break's '='; from column 73 on it would not fit, so the break comes first.
            if (col >= lineLen - 3) softBreak();
            escape(b);
        }
        // No soft break when CRLF comes next, as that ends the line anyway.
        if (col >= lineLen - 1 && !(i + 1 < n && data[i] == '\r' && data[i + 1] == '\n'))
            softBreak();
    }
    if (used) out.appendN(block, used);
}

bool ContentCoding::appendEncoded(DataBuffer& db, const char* text, const char* encodingName) {
    quorvan::StringBuffer name(encodingName ? encodingName : "");
    name.trimWhitespace();
    if (!name.equalsNoCase("base64", 6)) return false;
    quorvan::StringBuffer body(text ? text : "");
    body.trimWhitespace();
    uint32_t count = 0;
    unsigned char* block = decodeBase64(body.getString(), body.getSize(), count);
    // Null with text present means no memory; empty text decodes to nothing.
    if (!block) return body.getSize() == 0;
    DataBuffer scratch;
    // The block passes to scratch here, so it is not freed in this function.
    scratch.takeData(block, count);
    return db.appendDb(scratch);
}

}  // namespace quorvan
