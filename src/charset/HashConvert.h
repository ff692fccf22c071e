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
//
// A loader that only needs the flat lookups can build the index straight from its entries
// (startIndex, indexEntry, indexPair, indexRemove) and leave the buckets to a filler, which
// runs the first time a bucket operation needs them (once, whatever the thread), so starting a
// process that converts a few bytes does not build structures it never reads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace quorvan {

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

    // The index built entry by entry, in insertion order (the first entry of a key wins, as in
    // the buckets). indexEntry is false for an entry the index cannot hold (a key or value longer
    // than two bytes) or when memory runs out; the loader then fills the buckets instead.
    // fill(hash, context) must insert exactly the entries indexed, in the same order; it runs
    // when a bucket operation first needs them, and context must outlive the structure.
    using Filler = bool (*)(HashConvert& hash, const void* context);
    // secondByteFirst files two-byte keys under their second byte (an encoder's keys are code
    // units, low byte first: filed under the high byte, a page's text touches few pages).
    bool startIndex(Filler fill, const void* context, bool secondByteFirst = false);
    // Inline: a table's loading is mostly this.
    bool indexEntry(const unsigned char* key, uint32_t kl, const unsigned char* v, uint32_t vl) {
        if (!m_index || kl == 0 || kl > 2 || vl == 0 || vl > 2) return false;
        if (key[0] < 0x80) m_asciiSingle = false;
        uint32_t* slot;
        if (kl == 1) {
            slot = &m_index->single[key[0]];
        } else {
            const unsigned char a = m_index->swapped ? key[1] : key[0];
            const unsigned char b = m_index->swapped ? key[0] : key[1];
            uint32_t* page = m_index->pages[a];
            if (!page && !(page = addIndexPage(a))) return false;
            slot = &page[b];
        }
        if (vl == 2 && v[1] >= 0xD8 && v[1] <= 0xDF) m_surrogateValues = true;
        if (!*slot)
            *slot = (vl == 1 ? uint32_t{v[0]} : uint32_t{v[0]} | uint32_t{v[1]} << 8) | vl << 16;
        return true;
    }
    // indexEntry for a two-byte key (k0 first) with a packed value (as find2 returns it): the
    // loader's loop over a table's pairs, with nothing to check per entry.
    bool indexPair(unsigned char k0, unsigned char k1, uint32_t packed) {
        const unsigned char a = m_index->swapped ? k1 : k0;
        const unsigned char b = m_index->swapped ? k0 : k1;
        uint32_t* page = m_index->pages[a];
        if (!page && !(page = addIndexPage(a))) return false;
        if (!page[b]) page[b] = packed;
        return true;
    }
    // After indexPair calls: what indexEntry would have noted of them (a key led by a byte
    // below 0x80; a value whose second byte is D8..DF).
    void noteIndexFlags(bool asciiLead, bool surrogateValue) {
        if (asciiLead) m_asciiSingle = false;
        if (surrogateValue) m_surrogateValues = true;
    }
    void indexRemove(const unsigned char* key, uint32_t keyLen);
    // Drops a half-built index (the loader fills the buckets instead).
    void abandonIndex();

    // A packed value (as find2 returns it) of a decoder's table, whose values are UTF-16LE, as
    // its code unit.
    static uint32_t unitOf(uint32_t packed) {
        return (packed >> 16) == 2 ? packed & 0xFFFF : packed & 0xFF;
    }

    // Packed result of a one- or two-byte key: 0 not found, else the value in bits 0..15 and its
    // length (1 or 2) in bits 16..17. A two-byte value is stored as (first byte | second << 8).
    uint32_t find1(unsigned char k) const {
        if (m_index) return m_index->single[k];
        return slowFind(&k, 1);
    }
    uint32_t find2(unsigned char k0, unsigned char k1) const {
        if (m_index) {
            const bool sw = m_index->swapped;
            const uint32_t* page = m_index->pages[sw ? k1 : k0];
            return page ? page[sw ? k0 : k1] : 0;
        }
        const unsigned char k[2] = {k0, k1};
        return slowFind(k, 2);
    }

    // The flat index as plain arrays, for hot loops that keep them in registers (a lookup
    // through the object reloads it after every byte written, since a byte store may alias
    // it): single[256] and pages[256] (a page of 256 entries, or null). Null when there is no
    // index; the arrays live as long as the structure.
    struct Flat {
        const uint32_t* single = nullptr;
        const uint32_t* const* pages = nullptr;
        bool swapped = false;
        uint32_t find1(unsigned char k) const { return single[k]; }
        uint32_t find2(unsigned char k0, unsigned char k1) const {
            const uint32_t* page = pages[swapped ? k1 : k0];
            return page ? page[swapped ? k0 : k1] : 0;
        }
    };
    Flat flat() const {
        Flat f;
        if (m_index) {
            f.single = m_index->single;
            f.pages = m_index->pages;
            f.swapped = m_index->swapped;
        }
        return f;
    }

    // For an encoder (keys are UTF-16LE code units): every unit's code in one flat array of
    // 65,536 entries, 0 where the unit has none; a one-byte code is below 0x100, a two-byte code
    // is lead << 8 | trail; in an ASCII-compatible table ASCII units are themselves. U+0000 maps
    // to 0 as well (it encodes to the zero byte). Built on first
    // use (once, whatever the thread) for the long conversions that repay it; null when the
    // structure has no index or memory runs out.
    const uint16_t* unitTable() const;

    // For a decoder to UTF-8 (keys are bytes): every one- and two-byte key's value already in
    // UTF-8, so a long conversion reads each character's bytes with one load. An entry holds
    // the bytes in bits 0..23 (first lowest), their count in bits 24..25, kNul for U+0000 (whose
    // count is 0: UTF-8 output drops it unless asked to keep it) and kFound when the key has a
    // value. In an ASCII-compatible table bytes below 0x80, and the zero byte in any, are
    // themselves, as the decoder reads them. Built on first use (once, whatever the thread);
    // null when the structure has no index, files keys under their second byte, or memory runs
    // out.
    struct Utf8Form {
        static constexpr uint32_t kFound = 1u << 31;
        static constexpr uint32_t kNul = 1u << 30;
        uint32_t single[256];
        uint32_t pairs[65536];  // [first << 8 | second]
        // 1 for a byte that leads some pair: the step to the next character is known from it
        // (and two bytes) before the pair's entry is loaded.
        uint8_t lead[256];
    };
    const Utf8Form* utf8Form() const;

  private:
    struct DirectIndex {
        uint32_t single[256];
        uint32_t* pages[256];
        std::unique_ptr<uint32_t[]> storage;
        std::unique_ptr<uint32_t[]> ownPages[256];  // pages added one by one (indexEntry)
        bool swapped = false;                       // pages[second byte][first byte]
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
    uint32_t* addIndexPage(unsigned char lead);
    // Runs the deferred filler, once; the buckets are complete afterwards.
    void fillBuckets() const;

    bool m_ascii = false;
    bool m_longKeys = false;
    bool m_asciiSingle = false;
    bool m_surrogateValues = false;
    uint32_t m_bucketCount = 0;
    unsigned char** m_buckets = nullptr;
    // Bytes in use in each bucket, end marker included.
    uint32_t* m_used = nullptr;
    std::unique_ptr<DirectIndex> m_index;
    // The deferred bucket filler, when the index was built straight from the entries.
    Filler m_filler = nullptr;
    const void* m_fillContext = nullptr;
    mutable std::once_flag m_filled;
    mutable std::once_flag m_unitTableBuilt;
    mutable std::unique_ptr<uint16_t[]> m_unitTable;
    mutable std::once_flag m_utf8FormBuilt;
    struct Utf8FormFree {
        void operator()(Utf8Form* f) const;
    };
    mutable std::unique_ptr<Utf8Form, Utf8FormFree> m_utf8Form;
    bool m_keepIndex = false;  // inserts of the filler leave the index as it is
};

}  // namespace quorvan
