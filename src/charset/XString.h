// One text in up to three forms: ANSI (the process's ANSI code page), UTF-8 and UTF-16LE. A form
// is converted only when it is asked for and is not up to date; the result stays stored. Setting
// a form makes it the only valid one; appending brings that form up to date first. The ANSI form
// is valid only when every character has an ANSI byte. Conversions go through EncodingConvert
// and log nothing. One thread at a time.
#pragma once

#include <cstdint>

#include "text/DataBuffer.h"
#include "text/QuorvanObject.h"
#include "text/StringBuffer.h"

namespace quorvan {

class Charset;

class XString : public QuorvanObject {
  public:
    XString() = default;
    ~XString() override = default;
    XString(const XString&) = delete;
    XString& operator=(const XString&) = delete;

    static XString* createNew();
    void clear();
    void clearWithDeallocate();
    void copyFrom(const XString& other);

    void setFromAnsi(const char* s);
    void setFromUtf8(const char* s);
    void setFromUtf8N(const void* p, uint32_t n);
    void takeUtf8Sb(quorvan::StringBuffer& sb);
    void setFromWide(const uint16_t* w);

    void appendUtf8(const char* s);
    void appendUtf8N(const void* p, uint32_t n);
    void appendAnsi(const char* s);
    void appendAnsiN(const void* p, uint32_t n);
    void appendUtf16(const uint16_t* w);
    void appendUtf16N(const uint16_t* p, uint32_t n);
    void appendWide(const uint16_t* w) { appendUtf16(w); }
    void appendX(XString& other);
    void appendFromCharset(const char* s, const char* charset);

    const char* getUtf8();
    quorvan::StringBuffer& getUtf8Sb();
    const char* getAnsi();
    // Zero-terminated UTF-16LE.
    const uint16_t* getWide();
    bool canBeAnsi();
    uint32_t getNumChars();
    uint32_t getSizeUtf8();
    // UTF-16 code units, U+0000 included where the text holds it.
    uint32_t getSizeUtf16();
    bool isEmpty() const;
    bool getConverted(const quorvan::Charset& charset, DataBuffer& out);
    bool getConvertedWithPreamble(const quorvan::Charset& charset, DataBuffer& out);

    bool beginsWithUtf8(const char* s, bool noCase);
    bool matchesWildcardUtf8(const char* pattern, bool caseSensitive);
    bool containsUtf8(const char* s);
    int indexOfUtf8(const char* s);
    bool containsNoCase(const char* s);
    void trim();
    bool replaceFirstUtf8(const char* find, const char* repl);
    bool replaceLastUtf8(const char* find, const char* repl);
    void removeChar(char c);
    void replaceChar(char from, char to);

    bool isWideValid() const { return m_wideValid; }
    bool isAnsiValid() const { return m_ansiValid; }
    bool isUtf8Valid() const { return m_utf8Valid; }

  private:
    void only(bool wide, bool ansi, bool utf8);
    void computeUtf8();
    void computeWide();
    void computeAnsi();
    uint32_t wideUnits() const;  // without the terminator

    bool m_wideValid = false;
    bool m_ansiValid = true;
    bool m_utf8Valid = true;
    DataBuffer m_wide;
    quorvan::StringBuffer m_ansi;
    quorvan::StringBuffer m_utf8;
};

// Replaces the character from by to in sb, read as UTF-8 (from and to are ANSI characters).
// Pure ASCII text is changed byte by byte; other text goes through UTF-16, losing bytes that are
// not valid UTF-8.
void replaceCharUtf8(quorvan::StringBuffer& sb, char from, char to);

class LogBase;
// logData of the tag and x's UTF-8 form.
void logDataX(LogBase& log, const char* tag, XString& x);

}  // namespace quorvan
