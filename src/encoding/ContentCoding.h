// Transfer encodings of bytes as text: a lenient base64 decoder (it reads the stored code page
// tables and base64 number fields, which may hold line breaks, blanks and stray characters) and a
// quoted-printable encoder that also protects a leading "." and "From " as mail encoders do.
// No state besides the line length; construct one on the stack per use. Thread-safe.
#pragma once

#include <cstdint>

namespace quorvan {

class DataBuffer;
class StringBuffer;

class ContentCoding {
  public:
    ContentCoding() = default;
    virtual ~ContentCoding() = default;

    // Decodes the first n bytes of text into a new malloc'd block (the caller frees it) and sets
    // count to the decoded length. Reading stops at the first "=" or zero byte; characters outside
    // the alphabet are skipped. Null with count 0 for null text, n = 0 or no memory. The block
    // holds a zero byte at out[count + 1].
    static unsigned char* decodeBase64(const char* text, uint32_t n, uint32_t& count);

    // Appends the quoted-printable form of the n bytes to out; no line is longer than the line
    // length, soft break included.
    void encodeQuotedPrintable(const unsigned char* data, uint32_t n,
                               quorvan::StringBuffer& out) const;

    // Decodes text in the named encoding (only "base64", name trimmed and compared without regard
    // to case) and appends the bytes to db. False only when memory runs out; other names append
    // nothing and give false.
    static bool appendEncoded(DataBuffer& db, const char* text, const char* encodingName);

    uint32_t m_lineLength = 76;
};

}  // namespace quorvan
