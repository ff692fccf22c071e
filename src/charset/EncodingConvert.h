// Converts bytes from one code page to another, appending to a DataBuffer (never clearing it).
// Every conversion goes through UTF-16LE: table-driven code pages are decoded to it and encoded
// from it; the Unicode forms (UTF-8, UTF-16LE/BE, UTF-7, UTF-32LE/BE) are converted by our own
// code; ISO-2022-JP and -KR are transcoded through Shift_JIS and EUC-KR. Unmappable characters
// are dropped one by one and make the result false; there is no replacement character.
//
// One object per request, on the stack; it keeps nothing between calls. The code page tables it
// loads are process-wide and shared (CodePageTables.h). The log may be null; it is written only
// when verbose.
#pragma once

#include <cstdint>

namespace quorvan {

class DataBuffer;
class LogBase;
struct ConvertReport;
class StringBuffer;

class EncodingConvert {
  public:
    EncodingConvert() = default;
    virtual ~EncodingConvert() = default;

    bool EncConvert(uint32_t fromCodePage, uint32_t toCodePage, const unsigned char* data,
                    uint32_t n, DataBuffer& out, LogBase* log);
    // Writes the target's byte-order mark (UTF-8, UTF-16LE/BE only) first; a target of 0 means
    // the source code page.
    bool EncConvertWithPreamble(uint32_t fromCodePage, uint32_t toCodePage,
                                const unsigned char* data, uint32_t n, DataBuffer& out,
                                LogBase* log);
    // The source named by charset (normalised in place); false, nothing appended, when unknown.
    bool EncConvertFromName(quorvan::StringBuffer& charset, uint32_t toCodePage,
                            const unsigned char* data, uint32_t n, DataBuffer& out, LogBase* log);
    bool EncConvertFromName(const char* charset, uint32_t toCodePage, const unsigned char* data,
                            uint32_t n, DataBuffer& out, LogBase* log);

    // Counts what the conversions made from here on could not carry over (ConvertReport.h) and
    // applies its settings; null, the default, converts as the component's callers expect. With a
    // report, a step that dropped something still hands on what it converted (the report says what
    // went). The report must outlive the calls.
    void setReport(ConvertReport* report) { m_report = report; }

    // Whether conversions from and to the code page are possible at all.
    static bool isSupportedCodePage(uint32_t codePage);

    // The Unicode forms, usable on their own. UTF-16 is little-endian throughout.
    bool convertToUnicode(const unsigned char* data, uint32_t n, DataBuffer& out, LogBase& log);
    bool convertFromUnicode(const unsigned char* data, uint32_t n, DataBuffer& out, LogBase& log);
    bool utf16ToUtf7(const unsigned char* data, uint32_t n, DataBuffer& out);
    bool utf7ToUtf16(const unsigned char* data, uint32_t n, DataBuffer& out);
    bool utf8ToUtf32(const unsigned char* data, uint32_t n, DataBuffer& out, bool bigEndian);
    bool utf32ToUtf8(const unsigned char* data, uint32_t n, DataBuffer& out);

  private:
    bool appendUtf16(const unsigned char* data, uint32_t n, DataBuffer& out);

    ConvertReport* m_report = nullptr;

    bool convertAny(uint32_t from, uint32_t to, const unsigned char* data, uint32_t n,
                    DataBuffer& out, LogBase& log);
    bool convertToUnicodeByTable(uint32_t from, const unsigned char* data, uint32_t n,
                                 DataBuffer& out, LogBase& log);
    bool convertFromUnicodeByTable(uint32_t to, const unsigned char* data, uint32_t n,
                                   DataBuffer& out, LogBase& log);
};

}  // namespace quorvan
