// Growable zero-terminated 8-bit string. Strings of up to 81 characters live inline (no heap);
// longer ones move to one heap block whose growth increment grows with the string. Not
// thread-safe. Adding operations return false only when memory runs out, leaving the content as
// it was. getString() is never null.
#pragma once

#include <cstdint>

#include "text/QuorvanObject.h"

namespace quorvan {

class DataBuffer;
class ExtPtrArray;

class StringBuffer : public QuorvanObject {
  public:
    static constexpr uint32_t kInlineChars = 81;

    StringBuffer();
    explicit StringBuffer(const char* s);
    ~StringBuffer() override;
    StringBuffer(const StringBuffer&) = delete;
    StringBuffer& operator=(const StringBuffer&) = delete;

    static StringBuffer* createNew();
    // Heap block, when needed, of exactly strlen(s) + 1 bytes.
    static StringBuffer* createNewWithString(const char* s);
    // Decimal text into out (which must hold 40 bytes); the number of characters written.
    static uint32_t formatInt32(int32_t v, char* out);
    static uint32_t formatUint32(uint32_t v, char* out);
    static void formatInt64(int64_t v, char* out);

    uint32_t getSize() const;
    const char* getString() const;
    const char* getStringAt(uint32_t index) const;
    char lastChar() const;
    bool isInline() const { return m_heap == nullptr; }
    uint32_t getHeapCapacity() const { return m_heapCapacity; }
    uint32_t getGrowthIncrement() const { return m_growBy; }

    bool append(const char* s);
    bool appendN(const void* p, uint32_t n);
    bool appendChar(char c);
    bool appendCharN(char c, uint32_t n);
    bool appendSb(const StringBuffer& other);
    bool appendUint32(uint32_t v);
    bool appendInt64(int64_t v);
    bool prepend(const char* s);

    bool setString(const char* s);
    bool setSb(const StringBuffer& other);
    void takeFrom(StringBuffer& other);
    void takeFromDb(DataBuffer& db);
    void clear();
    void clearWithDeallocate();
    bool ensureRoomFor(uint32_t n);
    void minimizeMemory();

    uint32_t trimWhitespace();
    void shorten(uint32_t n);
    uint32_t removeCharOccurrences(char c);
    uint32_t replaceAllChars(char from, char to);
    bool replaceFirst(const char* find, const char* repl);
    bool replaceLast(const char* find, const char* repl);
    uint32_t replaceAll(const char* find, const char* repl);
    void toLowerCase();
    uint32_t toCrlf();

    bool containsChar(char c) const;
    bool contains(const char* s) const;
    bool containsNoCase(const char* s) const;
    bool beginsWith(const char* s) const;
    bool beginsWithNoCase(const char* s) const;
    bool endsWith(const char* s) const;
    bool equals(const char* s) const;
    bool equalsNoCase(const char* s, uint32_t sLen) const;
    bool is7bit(uint32_t n) const;

    bool split(ExtPtrArray& out, char delimiter, bool honorQuotes, bool honorBackslash) const;

  private:
    void checkValid() const;
    void setEmptyInline();
    uint32_t textLen() const;  // length up to the first zero byte

    unsigned char m_magic = 0xAA;
    char* m_data;
    char m_inline[kInlineChars + 1];
    char* m_heap = nullptr;
    uint32_t m_heapCapacity = 0;
    uint32_t m_length = 0;
    uint32_t m_growBy = 202;
};

}  // namespace quorvan
