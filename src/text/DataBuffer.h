// Growable byte array. Owns one heap block (malloc'd), or borrows caller memory that it never
// frees. Not thread-safe: one thread at a time, under its owner's lock. Every failure is a failed
// allocation, reported by a false (or 0) result with the content left as it was.
#pragma once

#include <cstdint>

#include "text/QuorvanObject.h"

namespace quorvan {

class StringBuffer;

class DataBuffer : public QuorvanObject {
  public:
    DataBuffer() = default;
    ~DataBuffer() override;
    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;

    uint32_t getSize() const { return m_size; }
    uint32_t getCapacity() const { return m_capacity; }
    unsigned char* getData() const { return m_data; }
    // Null without storage or outside 0 .. size-1.
    unsigned char* getDataAt(int index) const;
    bool isBorrowed() const { return m_borrowed; }

    bool append(const void* src, uint32_t n);
    bool appendByte(unsigned char b);
    bool appendCharN(unsigned char b, uint32_t n);
    bool appendSb(const quorvan::StringBuffer& sb);
    bool appendDb(const DataBuffer& db);
    bool appendUtf16Z(const uint16_t* s);
    bool appendUtf32Z(const uint32_t* s);
    // One code unit by itself (no surrogate pairing); bytes appended, 0 on failure.
    uint32_t appendUtf8Char(uint16_t c);

    // Keeps owned storage for reuse; drops a borrowed reference.
    void clear();
    void clearWithDeallocate();
    // Adopts a malloc'd block of n bytes as owned storage.
    void takeData(void* block, uint32_t n);
    // Refers to mem without owning it; the caller keeps it alive and unchanged meanwhile.
    void borrowData(const void* mem, uint32_t n);
    void takeFrom(DataBuffer& other);
    // Hands an owned block to the caller (who frees it with free) and leaves the buffer empty;
    // null when the storage is borrowed or absent.
    unsigned char* releaseData();
    bool ensureCapacity(uint32_t n);
    bool minimizeMemory();

    void setSize(uint32_t n);
    void shorten(uint32_t n);
    void removeChunk(int index, int n);
    void removeChar16(uint16_t c);
    void replaceChar16(uint16_t from, uint16_t to);

    bool equals(const DataBuffer& other) const;

  private:
    void checkValid() const;
    void releaseStorage();
    bool reallocate(uint32_t newCapacity);
    bool growBy(uint32_t n);

    unsigned char m_magic = 0xDB;
    bool m_borrowed = false;
    unsigned char* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
};

}  // namespace quorvan
