/*
 * Keeps byte-key mappings as packed records in hash buckets and answers short keys from flat
 * arrays. Entries arrive through insert(), or go straight into an index opened by startIndex(),
 * with a filler kept to supply the buckets later. Bucket operations run that filler first through
 * fillBuckets(), and an ordinary insert or remove drops the index. unitTable() and utf8Form()
 * expand the index once, on their first call, so it must be complete by then. initBuckets()
 * discards an index, so it has to come before startIndex().
 */
#include "charset/HashConvert.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "charset/Utf8Unit.h"

namespace quorvan {

HashConvert::~HashConvert() {
    freeBuckets();
}

// Also cleans up after a half-failed initBuckets(): the count is still 0 then, so the loop touches
// no bucket. The index goes too, since it would keep answering for entries that are gone.
void HashConvert::freeBuckets() {
    if (m_buckets) {
        for (uint32_t i = 0; i < m_bucketCount; ++i) std::free(m_buckets[i]);
    }
    std::free(m_buckets);
    std::free(m_used);
    m_buckets = nullptr;
    m_used = nullptr;
    m_bucketCount = 0;
    m_index.reset();
}

bool HashConvert::initBuckets(uint32_t n) {
    freeBuckets();
    if (n == 0) return true;
    m_buckets = static_cast<unsigned char**>(std::calloc(n, sizeof(unsigned char*)));
    m_used = static_cast<uint32_t*>(std::calloc(n, sizeof(uint32_t)));
    if (!m_buckets || !m_used) {
        freeBuckets();
        return false;
    }
    m_bucketCount = n;
    return true;
}

// Callers check m_bucketCount first, as the modulo needs a non-zero count. Key 82 A0 gives 0xA082,
// which in 256 buckets is bucket 0x82. Longer keys that share their first four bytes share a
// bucket.
uint32_t HashConvert::bucketOf(const unsigned char* key, uint32_t keyLen) const {
    uint32_t h = 0;
    for (uint32_t i = 0; i < keyLen && i < 4; ++i) h |= uint32_t{key[i]} << (8 * i);
    return h % m_bucketCount;
}

bool HashConvert::insert(const unsigned char* key, uint32_t keyLen, const unsigned char* value,
                         uint32_t valueLen) {
    if (!m_keepIndex) fillBuckets();
    // Each length is stored in one byte, hence the limit of 255. A key length of 0 would read as
    // the end marker and hide the records after it.
    if (!m_bucketCount || keyLen == 0 || keyLen > 255 || valueLen > 255) return false;
    const uint32_t b = bucketOf(key, keyLen);
    const uint32_t entry = keyLen + valueLen + 2;
    const uint32_t oldUsed = m_buckets[b] ? m_used[b] : 0;
    // The new entry overwrites the old end marker; a fresh bucket gets one of its own.
    const uint32_t start = oldUsed ? oldUsed - 1 : 0;
    // With two-byte keys and values an entry takes 6 bytes: the first insert uses 7 with the
    // marker, the second starts at 6 and uses 13.
    const uint32_t newUsed = start + entry + 1;
    auto* block = static_cast<unsigned char*>(std::realloc(m_buckets[b], newUsed));
    // A failed realloc leaves the old block valid and still owned by m_buckets, so the bucket
    // keeps its earlier entries.
    if (!block) return false;
    unsigned char* p = block + start;
    *p++ = static_cast<unsigned char>(keyLen);
    std::memcpy(p, key, keyLen);
    p += keyLen;
    *p++ = static_cast<unsigned char>(valueLen);
    std::memcpy(p, value, valueLen);
    p += valueLen;
    *p = 0;
    m_buckets[b] = block;
    m_used[b] = newUsed;
    if (keyLen > 2) m_longKeys = true;
    if (!m_keepIndex) m_index.reset();  // an index no longer matches the buckets
    return true;
}

void HashConvert::lookup(const unsigned char* key, uint32_t keyLen, unsigned char* out,
                         uint32_t& outLen) const {
    outLen = 0;
    fillBuckets();
    if (!m_bucketCount || keyLen == 0) return;
    const unsigned char* p = m_buckets[bucketOf(key, keyLen)];
    if (!p) return;
    while (*p) {
        const uint32_t kl = p[0];
        // A record is key length, key, value length, value, so the value's length sits just past
        // the key.
        const uint32_t vl = p[1 + kl];
        if (kl == keyLen && std::memcmp(p + 1, key, kl) == 0) {
            std::memcpy(out, p + 2 + kl, vl);
            outLen = vl;
            return;
        }
        p += kl + vl + 2;
    }
}

void HashConvert::remove(const unsigned char* key, uint32_t keyLen) {
    if (!m_keepIndex) fillBuckets();
    if (!m_bucketCount || keyLen == 0) return;
    const uint32_t b = bucketOf(key, keyLen);
    unsigned char* block = m_buckets[b];
    if (!block) return;
    // Compacts in place: kept entries move down over removed ones.
    unsigned char* r = block;
    unsigned char* w = block;
    // With three 6-byte records and the middle one removed, the third moves from offset 12 to 6
    // and 13 bytes stay in use. Source and target can overlap, hence memmove.
    while (*r) {
        const uint32_t kl = r[0];
        const uint32_t len = kl + r[1 + kl] + 2;
        if (!(kl == keyLen && std::memcmp(r + 1, key, kl) == 0)) {
            if (w != r) std::memmove(w, r, len);
            w += len;
        }
        r += len;
    }
    *w = 0;
    if (w == block) {
        std::free(block);
        m_buckets[b] = nullptr;
        m_used[b] = 0;
    } else {
        m_used[b] = static_cast<uint32_t>(w - block) + 1;
    }
    if (!m_keepIndex) m_index.reset();
}

// Entries with an empty value are skipped, because a key cannot be empty. When several keys share
// a value, the first one met in bucket order is what dest finds. A failed insert stops the copy
// and leaves dest partly filled.
bool HashConvert::copyReversed(HashConvert& dest) const {
    fillBuckets();
    return forEachEntry([&dest](const unsigned char* key, uint32_t kl, const unsigned char* value,
                                uint32_t vl) { return !vl || dest.insert(value, vl, key, kl); });
}

// Packs the result as the index does: value bytes 42 30 become 0x23042. The length bits keep a
// found zero byte (0x10000) apart from not found (0).
uint32_t HashConvert::slowFind(const unsigned char* key, uint32_t keyLen) const {
    unsigned char v[256];
    uint32_t n = 0;
    lookup(key, keyLen, v, n);
    if (n == 1) return uint32_t{v[0]} | 1u << 16;
    if (n == 2) return uint32_t{v[0]} | uint32_t{v[1]} << 8 | 2u << 16;
    return 0;  // other lengths do not occur in the stored tables
}

bool HashConvert::buildDirectIndex() {
    fillBuckets();
    m_index.reset();
    // The parentheses zero the arrays, and a zero slot or null page means not found.
    std::unique_ptr<DirectIndex> ix(new (std::nothrow) DirectIndex());
    if (!ix) return false;
    // First pass: which second-level pages are needed, and does everything fit?
    bool need[256] = {};
    uint32_t pages = 0;
    const bool fits =
        forEachEntry([&](const unsigned char* key, uint32_t kl, const unsigned char*, uint32_t vl) {
            // One entry that does not fit rejects the whole index, since a lookup that has an
            // index never falls back to the buckets.
            if (kl > 2 || vl == 0 || vl > 2) return false;
            if (kl == 2 && !need[key[0]]) {
                need[key[0]] = true;
                ++pages;
            }
            return true;
        });
    if (!fits) return false;
    if (pages) {
        ix->storage.reset(new (std::nothrow) uint32_t[pages * 256]());
        if (!ix->storage) return false;
    }
    m_asciiSingle = true;
    m_surrogateValues = false;
    for (uint32_t k = 0; k < 0x80; ++k) {
        if (need[k]) m_asciiSingle = false;
    }
    uint32_t next = 0;
    for (uint32_t k = 0; k < 256; ++k) {
        // Needed pages lie one after another in storage: leads 0x81 and 0x9F alone would get
        // offsets 0 and 256.
        ix->pages[k] = need[k] ? ix->storage.get() + 256 * next++ : nullptr;
    }
    forEachEntry([&](const unsigned char* key, uint32_t kl, const unsigned char* v, uint32_t vl) {
        const uint32_t packed =
            (vl == 1 ? uint32_t{v[0]} : uint32_t{v[0]} | uint32_t{v[1]} << 8) | vl << 16;
        if (kl == 1 && key[0] < 0x80) m_asciiSingle = false;
        if (vl == 2 && v[1] >= 0xD8 && v[1] <= 0xDF) m_surrogateValues = true;
        uint32_t& slot = kl == 1 ? ix->single[key[0]] : ix->pages[key[0]][key[1]];
        // Keys in one bucket are in insertion order, and a key has one bucket: the first seen
        // is the one lookup() returns.
        if (!slot) slot = packed;
        return true;
    });
    m_index = std::move(ix);
    return true;
}

void HashConvert::fillBuckets() const {
    if (!m_filler) return;
    // Threads arriving meanwhile wait until the buckets are complete. m_keepIndex stops the
    // filler's inserts from re-entering this once flag, which would deadlock, and from dropping an
    // index that others may be reading. The filler may therefore use insert() and remove(), but
    // not lookup().
    std::call_once(m_filled, [this] {
        // The filler's inserts reproduce what the index already holds.
        auto* self = const_cast<HashConvert*>(this);
        self->m_keepIndex = true;
        m_filler(*self, m_fillContext);
        self->m_keepIndex = false;
    });
}

bool HashConvert::startIndex(Filler fill, const void* context, bool secondByteFirst) {
    m_index.reset(new (std::nothrow) DirectIndex());
    if (!m_index) return false;
    m_index->swapped = secondByteFirst;
    // Both flags start at the value an empty table has; the entries added later can only flip
    // them.
    m_asciiSingle = true;
    m_surrogateValues = false;
    m_filler = fill;
    m_fillContext = context;
    return true;
}

uint32_t* HashConvert::addIndexPage(unsigned char lead) {
    m_index->ownPages[lead].reset(new (std::nothrow) uint32_t[256]());
    m_index->pages[lead] = m_index->ownPages[lead].get();
    return m_index->pages[lead];
}

// Counterpart of remove() for an index under construction. The cleared slot counts as free, so a
// later entry with the same key can take it.
void HashConvert::indexRemove(const unsigned char* key, uint32_t kl) {
    if (!m_index || kl == 0 || kl > 2) return;
    if (kl == 1) {
        m_index->single[key[0]] = 0;
    } else if (uint32_t* page = m_index->pages[m_index->swapped ? key[1] : key[0]]) {
        page[m_index->swapped ? key[0] : key[1]] = 0;
    }
}

// Leaves the buckets alone, unlike freeBuckets(). With the filler cleared, the loader's own
// inserts no longer trigger it.
void HashConvert::abandonIndex() {
    m_index.reset();
    m_filler = nullptr;
    m_fillContext = nullptr;
}

const uint16_t* HashConvert::unitTable() const {
    // The attempt is made once: if there is no index or memory at that moment, the result stays
    // null afterwards.
    std::call_once(m_unitTableBuilt, [this] {
        if (!m_index) return;
        std::unique_ptr<uint16_t[]> t(new (std::nothrow) uint16_t[65536]());
        if (!t) return;
        for (uint32_t p = 0; p < 256; ++p) {
            const uint32_t* page = m_index->pages[p];
            if (!page) continue;
            for (uint32_t q = 0; q < 256; ++q) {
                // In a swapped index, page 0x30 entry 0x42 is unit 0x3042. A value of 0x2A082
                // holds the bytes 82 A0 and is stored as 0x82A0.
                const uint32_t v = page[q];
                if (!v) continue;
                // Keys are units low byte first, filed as the index says.
                const uint32_t unit = m_index->swapped ? p << 8 | q : q << 8 | p;
                // A two-byte value is stored first byte low: the code is first << 8 | second.
                t[unit] = (v >> 16) == 1 ? static_cast<uint16_t>(v & 0xFF)
                                         : static_cast<uint16_t>((v & 0xFF) << 8 | (v >> 8 & 0xFF));
            }
        }
        // In an ASCII-compatible table the ASCII units stand for themselves, listed or not.
        if (m_ascii)
            for (uint16_t u = 1; u < 0x80; ++u) t[u] = u;
        m_unitTable = std::move(t);
    });
    return m_unitTable.get();
}

namespace {

// A packed value (1 or 2 bytes, as find2 returns it) as a Utf8Form entry.
uint32_t utf8Entry(uint32_t v) {
    // A single code unit needs at most three UTF-8 bytes, so they fit below the count. U+3042 is
    // E3 81 82 and gives 0x838281E3.
    const uint32_t u = HashConvert::unitOf(v);
    unsigned char b[4] = {};
    const uint32_t count = static_cast<uint32_t>(putUtf8(b, u) - b);
    return HashConvert::Utf8Form::kFound | (u == 0 ? HashConvert::Utf8Form::kNul : 0) |
           count << 24 | b[0] | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16;
}

}  // namespace

void HashConvert::Utf8FormFree::operator()(Utf8Form* f) const {
    // The block comes from calloc, so it must go back through free and not delete.
    std::free(f);
}

const HashConvert::Utf8Form* HashConvert::utf8Form() const {
    std::call_once(m_utf8FormBuilt, [this] {
        // The pairs are laid out by first byte, which matches only an index that is not swapped.
        if (!m_index || m_index->swapped) return;
        // From calloc, which takes a block this large from fresh zero pages without clearing
        // them: the rows of bytes that lead no pair are never written, so they cost no memory.
        std::unique_ptr<Utf8Form, Utf8FormFree> f(
            static_cast<Utf8Form*>(std::calloc(1, sizeof(Utf8Form))));
        if (!f) return;
        for (uint32_t b = 0; b < 256; ++b) {
            // These bytes take precedence over a listed mapping; 1 << 16 packs the byte as a
            // one-byte value.
            if (b == 0 || (m_ascii && b < 0x80))
                f->single[b] = utf8Entry(b | 1u << 16);
            else if (const uint32_t v = m_index->single[b])
                f->single[b] = utf8Entry(v);
            const uint32_t* page = m_index->pages[b];
            if (!page) continue;
            for (uint32_t c = 0; c < 256; ++c) {
                if (!page[c]) continue;
                f->pairs[b << 8 | c] = utf8Entry(page[c]);
                // Set only for a pair that exists, so a page emptied by indexRemove() does not
                // make its byte a lead.
                f->lead[b] = 1;
            }
        }
        m_utf8Form = std::move(f);
    });
    return m_utf8Form.get();
}

}  // namespace quorvan
