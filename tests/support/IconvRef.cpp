/*
 * Decodes single characters through iconv and runs the library's own converter, so that tests can
 * compare the two. IconvRef keeps one descriptor open for its lifetime and resets it before each
 * decode, which needs ok() to be true. convertBytes and utf16le bring the other side into the same
 * form, UTF-16 bytes with the low byte first.
 */
#include "support/IconvRef.h"

#include <iconv.h>

#include "charset/EncodingConvert.h"
#include "text/DataBuffer.h"

using namespace quorvan;

// Naming the byte order keeps iconv from writing a byte order mark, which would upset the two-byte
// check in decode.
IconvRef::IconvRef(const char* charset) : m_cd(iconv_open("UTF-16LE", charset)) {}

IconvRef::~IconvRef() {
    if (ok()) iconv_close(static_cast<iconv_t>(m_cd));
}

int IconvRef::decode(const unsigned char* bytes, size_t n) {
    auto cd = static_cast<iconv_t>(m_cd);
    // Drops any shift state left by the previous call.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // n must not exceed 8.
    char in[8];
    for (size_t i = 0; i < n; ++i) in[i] = static_cast<char>(bytes[i]);
    char out[32];
    char* ip = in;
    size_t il = n;
    char* op = out;
    size_t ol = sizeof out;
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return -1;
    // Some converters hold a character back in case a combining one follows; this call writes it
    // out.
    iconv(cd, nullptr, nullptr, &op, &ol);
    // A surrogate pair takes four bytes and is refused here.
    if (sizeof out - ol != 2) return -1;
    return static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8;
}

Converted convertBytes(uint32_t from, uint32_t to, const std::vector<uint8_t>& in) {
    DataBuffer out;
    EncodingConvert ec;
    const bool ok =
        ec.EncConvert(from, to, in.data(), static_cast<uint32_t>(in.size()), out, nullptr);
    Converted c{ok, {}};
    if (out.getSize()) c.bytes.assign(out.getData(), out.getData() + out.getSize());
    return c;
}

std::vector<uint8_t> utf16le(const std::u16string& s) {
    std::vector<uint8_t> v;
    for (char16_t u : s) {
        v.push_back(static_cast<uint8_t>(u));
        v.push_back(static_cast<uint8_t>(u >> 8));
    }
    return v;
}
