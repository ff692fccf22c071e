// A code page mapping in one direction: byte sequences (high byte first) to UTF-16 code units
// (little-endian), or the reverse. Entries live in a fixed number of buckets, each one heap block
// of (key length, key, value length, value) records ended by a zero key length; a key's bucket is
// its first four bytes, little-endian, modulo the bucket count. Duplicate keys are kept; lookups
// find the first inserted.
//
// After filling, the loader calls buildDirectIndex(): lookups of one- and two-byte keys with one-
// or two-byte values then go through flat arrays, with the same results as the bucket walk.
// A filled structure is only read, so it may be shared between threads; filling is not
// thread-safe.
#pragma once

#include <cstdint>
#include <memory>

class HashConvert {
  public:
    HashConvert() = default;
    virtual ~HashConvert();
    HashConvert(const HashConvert&) = delete;
    HashConvert& operator=(const HashConvert&) = delete;

    // Frees everything and allocates n empty buckets; false when memory runs out.
    bool initBuckets(uint32_t n);
    void freeBuckets();
    // Appends the entry to its bucket; false when memory runs out or there are no buckets.
    bool insert(const unsigned char* key, uint32_t keyLen, const unsigned char* value,
                uint32_t valueLen);
    // Copies the first matching entry's value to out (room for 255 bytes) and sets outLen; 0 when
    // not found.
    void lookup(const unsigned char* key, uint32_t keyLen, unsigned char* out,
                uint32_t& outLen) const;
    // Removes every entry with this key.
    void remove(const unsigned char* key, uint32_t keyLen);
    // Inserts every entry, bucket by bucket and in order, into dest with key and value exchanged.
    bool copyReversed(HashConvert& dest) const;

    void setAsciiCompatible(bool on) { m_ascii = on; }
    bool isAsciiCompatible() const { return m_ascii; }
    uint32_t getBucketCount() const { return m_bucketCount; }
    // True once some key is longer than two bytes (the three- and four-byte lookups of the
    // decoder can only hit then).
    bool hasLongKeys() const { return m_longKeys; }
    // Set by buildDirectIndex: no one-byte key below 0x80 and no two-byte key led by such a
    // byte, so (in an ASCII-compatible table) bytes below 0x80 always stand for themselves.
    bool asciiBytesAreSingle() const { return m_index && m_asciiSingle; }
    // Set by buildDirectIndex: some two-byte value lies in D800-DFFF (read as a code unit).
    bool hasSurrogateValues() const { return !m_index || m_surrogateValues; }

    // Builds the flat index; false when memory runs out or an entry does not fit it (lookups then
    // keep walking the buckets).
    bool buildDirectIndex();

    // Packed result of a one- or two-byte key: 0 not found, else the value in bits 0..15 and its
    // length (1 or 2) in bits 16..17. A two-byte value is stored as (first byte | second << 8).
    uint32_t find1(unsigned char k) const {
        if (m_index) return m_index->single[k];
        return slowFind(&k, 1);
    }
    uint32_t find2(unsigned char k0, unsigned char k1) const {
        if (m_index) {
            const uint32_t* page = m_index->pages[k0];
            return page ? page[k1] : 0;
        }
        const unsigned char k[2] = {k0, k1};
        return slowFind(k, 2);
    }

  private:
    struct DirectIndex {
        uint32_t single[256];
        uint32_t* pages[256];
        std::unique_ptr<uint32_t[]> storage;
    };

    uint32_t bucketOf(const unsigned char* key, uint32_t keyLen) const;
    // Calls f(key, keyLen, value, valueLen) for every entry, bucket by bucket and in order,
    // until it returns false; false then.
    template <class F>
    bool forEachEntry(F f) const {
        for (uint32_t b = 0; b < m_bucketCount; ++b) {
            for (const unsigned char* p = m_buckets[b]; p && *p;) {
                const uint32_t kl = p[0];
                const uint32_t vl = p[1 + kl];
                if (!f(p + 1, kl, p + 2 + kl, vl)) return false;
                p += kl + vl + 2;
            }
        }
        return true;
    }
    uint32_t slowFind(const unsigned char* key, uint32_t keyLen) const;

    bool m_ascii = false;
    bool m_longKeys = false;
    bool m_asciiSingle = false;
    bool m_surrogateValues = false;
    uint32_t m_bucketCount = 0;
    unsigned char** m_buckets = nullptr;
    // Bytes in use in each bucket, end marker included.
    uint32_t* m_used = nullptr;
    std::unique_ptr<DirectIndex> m_index;
};
