#include "charset/CodePageTables.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "charset/HashConvert.h"
#include "charset/UnicodeLookup.h"
#include "charset/tables/PackedBlock.h"
#include "charset/tables/PackedTables.h"
#include "encoding/ContentCoding.h"
#include "text/DataBuffer.h"

namespace quorvan {

namespace {

constexpr uint32_t kSingleToBuckets = 283;
constexpr uint32_t kSingleFromBuckets = 269;

struct PageInfo {
    uint32_t codePage;
    uint32_t toBuckets;    // 0 for single-byte pages
    uint32_t fromBuckets;  // 0 for single-byte pages
    // Whose packed text holds the data (itself unless shared).
    uint32_t dataFrom;
};

// Sorted by code page.
constexpr PageInfo kPages[] = {
    {37, 0, 0, 37},
    {437, 0, 0, 437},
    {500, 0, 0, 500},
    {708, 0, 0, 708},
    {720, 0, 0, 720},
    {737, 0, 0, 737},
    {775, 0, 0, 775},
    {850, 0, 0, 850},
    {852, 0, 0, 852},
    {855, 0, 0, 855},
    {857, 0, 0, 857},
    {858, 0, 0, 858},
    {860, 0, 0, 860},
    {861, 0, 0, 861},
    {862, 0, 0, 862},
    {863, 0, 0, 863},
    {864, 0, 0, 864},
    {865, 0, 0, 865},
    {866, 0, 0, 866},
    {869, 0, 0, 869},
    {870, 0, 0, 870},
    {874, 0, 0, 874},
    {875, 0, 0, 875},
    {932, 4919, 7669, 932},
    {936, 7649, 7649, 936},
    {949, 7669, 7669, 949},
    {950, 7649, 7649, 950},
    {1026, 0, 0, 1026},
    {1047, 0, 0, 1047},
    {1140, 0, 0, 1140},
    {1141, 0, 0, 1141},
    {1142, 0, 0, 1142},
    {1143, 0, 0, 1143},
    {1144, 0, 0, 1144},
    {1145, 0, 0, 1145},
    {1146, 0, 0, 1146},
    {1147, 0, 0, 1147},
    {1148, 0, 0, 1148},
    {1149, 0, 0, 1149},
    {1250, 0, 0, 1250},
    {1251, 0, 0, 1251},
    {1252, 0, 0, 1252},
    {1253, 0, 0, 1253},
    {1254, 0, 0, 1254},
    {1255, 0, 0, 1255},
    {1256, 0, 0, 1256},
    {1257, 0, 0, 1257},
    {1258, 0, 0, 1258},
    {1361, 7669, 7669, 1361},
    {10000, 0, 0, 10000},
    {10001, 4919, 4919, 932},
    {10004, 0, 0, 10004},
    {10005, 0, 0, 10005},
    {10006, 0, 0, 10006},
    {10007, 0, 0, 10007},
    {10010, 0, 0, 10010},
    {10017, 0, 0, 10017},
    {10021, 0, 0, 10021},
    {10029, 0, 0, 10029},
    {10079, 0, 0, 10079},
    {10081, 0, 0, 10081},
    {10082, 0, 0, 10082},
    {20105, 0, 0, 20105},
    {20106, 0, 0, 20106},
    {20107, 0, 0, 20107},
    {20108, 0, 0, 20108},
    {20127, 0, 0, 20127},
    {20261, 0, 0, 20261},
    {20269, 0, 0, 20261},
    {20273, 0, 0, 20273},
    {20277, 0, 0, 20277},
    {20278, 0, 0, 20278},
    {20280, 0, 0, 20280},
    {20284, 0, 0, 20284},
    {20285, 0, 0, 20285},
    {20290, 0, 0, 20290},
    {20297, 0, 0, 20297},
    {20420, 0, 0, 20420},
    {20423, 0, 0, 20423},
    {20424, 0, 0, 20424},
    {20838, 0, 0, 20838},
    {20866, 0, 0, 20866},
    {20871, 0, 0, 20871},
    {20880, 0, 0, 20880},
    {20905, 0, 0, 20905},
    {20924, 0, 0, 20924},
    {21025, 0, 0, 21025},
    {21866, 0, 0, 21866},
    {28591, 0, 0, 1252},
    {28592, 0, 0, 28592},
    {28593, 0, 0, 28593},
    {28594, 0, 0, 28594},
    {28595, 0, 0, 28595},
    {28596, 0, 0, 28596},
    {28597, 0, 0, 28597},
    {28598, 0, 0, 28598},
    {28599, 0, 0, 28599},
    {28603, 0, 0, 28603},
    {28605, 0, 0, 28605},
    {38598, 0, 0, 38598},
    {51932, 4919, 4919, 51932},
    {51936, 7649, 7649, 936},
    {51949, 7669, 7669, 51949},
};
constexpr size_t kPageCount = std::size(kPages);
static_assert(kPageCount == 103);

struct Slots {
    std::atomic<UnicodeLookup*> singleTo{nullptr};
    std::atomic<HashConvert*> multiTo{nullptr};
    std::atomic<HashConvert*> from{nullptr};
};
Slots g_slots[kPageCount];

int pageIndex(uint32_t codePage) {
    size_t lo = 0;
    size_t hi = kPageCount;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (kPages[mid].codePage < codePage)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < kPageCount && kPages[lo].codePage == codePage ? static_cast<int>(lo) : -1;
}

// Installs fresh in slot unless another thread got there first; returns what the slot holds.
template <class T>
T* install(std::atomic<T*>& slot, std::unique_ptr<T> fresh) {
    T* expected = nullptr;
    if (slot.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) {
        return fresh.release();
    }
    return expected;  // the other copy won; ours is destroyed
}

uint16_t readLe16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// A difference record: removals (code unit keys, ended by 00 00), then single-byte replacements
// (byte, key; ended by one 0 byte), then double-byte ones (value high byte first, key; ended by
// 00 00). remove(key) and replace(key, value, length) see them in order; false from replace
// stops the walk.
template <class Remove, class Replace>
bool walkDifference(const unsigned char* d, uint32_t n, Remove remove, Replace replace) {
    uint32_t i = 0;
    while (i + 2 <= n) {
        const unsigned char key[2] = {d[i], d[i + 1]};
        i += 2;
        if (key[0] == 0 && key[1] == 0) break;
        remove(key);
    }
    while (i < n) {
        const unsigned char b = d[i++];
        if (b == 0 || i + 2 > n) break;
        const unsigned char key[2] = {d[i], d[i + 1]};
        i += 2;
        remove(key);
        if (!replace(key, &b, 1u)) return false;
    }
    while (i + 2 <= n) {
        const unsigned char v[2] = {d[i], d[i + 1]};
        i += 2;
        if (v[0] == 0 && v[1] == 0) break;
        if (i + 2 > n) break;
        const unsigned char key[2] = {d[i], d[i + 1]};
        i += 2;
        remove(key);
        if (!replace(key, v, 2u)) return false;
    }
    return true;
}

void applyDifference(const unsigned char* d, uint32_t n, HashConvert& hash) {
    walkDifference(
        d, n, [&](const unsigned char* key) { hash.remove(key, 2); },
        [&](const unsigned char* key, const unsigned char* v, uint32_t vl) {
            hash.insert(key, 2, v, vl);
            return true;
        });
}

// A full table's single-byte records (byte delta, unit delta LE16; ended by 0) from i, each as
// (byte, unit bytes); i is left after them. False from f stops the walk.
template <class F>
bool walkSingles(const unsigned char* d, uint32_t n, uint32_t& i, F f) {
    unsigned char byteAcc = 0;
    uint16_t unitAcc = 0;
    while (i < n) {
        const unsigned char db = d[i++];
        if (db == 0 || i + 2 > n) break;
        byteAcc = static_cast<unsigned char>(byteAcc + db);
        unitAcc = static_cast<uint16_t>(unitAcc + readLe16(d + i));
        i += 2;
        const unsigned char unit[2] = {static_cast<unsigned char>(unitAcc),
                                       static_cast<unsigned char>(unitAcc >> 8)};
        if (!f(&byteAcc, unit)) return false;
    }
    return true;
}

// A full table's double-byte records (code delta LE16, unit delta LE16; ended by 0 0) from i, each
// as (code, unit); i is left after them. False from f stops the walk (and is returned).
template <class F>
bool walkPairs(const unsigned char* d, uint32_t n, uint32_t& i, F f) {
    uint32_t codeAcc = 0;
    uint32_t unitAcc = 0;
    // Most of a multi-byte table is this loop: one bound check a record.
    while (i + 4 <= n) {
        const uint32_t dc = readLe16(d + i);
        if (dc == 0) break;
        codeAcc = (codeAcc + dc) & 0xFFFF;
        unitAcc = (unitAcc + readLe16(d + i + 2)) & 0xFFFF;
        i += 4;
        if (!f(static_cast<uint16_t>(codeAcc), static_cast<uint16_t>(unitAcc))) return false;
    }
    return true;
}

void readFullTable(const unsigned char* d, uint32_t n, HashConvert& hash, TableDirection dir) {
    const bool fwd = dir == TableDirection::Forward;
    uint32_t i = 0;
    walkSingles(d, n, i, [&](const unsigned char* byte, const unsigned char* unit) {
        if (fwd)
            hash.insert(byte, 1, unit, 2);
        else
            hash.insert(unit, 2, byte, 1);
        return true;
    });
    walkPairs(d, n, i, [&](uint16_t code, uint16_t unit) {
        const unsigned char c[2] = {static_cast<unsigned char>(code >> 8),
                                    static_cast<unsigned char>(code)};
        const unsigned char u[2] = {static_cast<unsigned char>(unit),
                                    static_cast<unsigned char>(unit >> 8)};
        if (fwd)
            hash.insert(c, 2, u, 2);
        else
            hash.insert(u, 2, c, 2);
        return true;
    });
}

// The same walks as applyDifference and readFullTable, into the flat index only.
bool indexDifference(const unsigned char* d, uint32_t n, HashConvert& hash) {
    return walkDifference(
        d, n, [&](const unsigned char* key) { hash.indexRemove(key, 2); },
        [&](const unsigned char* key, const unsigned char* v, uint32_t vl) {
            return hash.indexEntry(key, 2, v, vl);
        });
}

bool indexFullTable(const unsigned char* d, uint32_t n, HashConvert& hash, TableDirection dir) {
    const bool fwd = dir == TableDirection::Forward;
    uint32_t i = 0;
    if (!walkSingles(d, n, i, [&](const unsigned char* byte, const unsigned char* unit) {
            return fwd ? hash.indexEntry(byte, 1, unit, 2) : hash.indexEntry(unit, 2, byte, 1);
        }))
        return false;
    // The pairs: most of a multi-byte table, so one tight loop per direction rather than
    // walkPairs (measured: a tenth of a short conversion's instructions more). A two-byte value
    // is packed first byte low, with its length 2 in bits 16..17.
    uint32_t codeAcc = 0;
    uint16_t unitAcc = 0;
    bool ok = true;
    uint32_t minLead = 0xFF;
    bool surrogate = false;
    if (fwd) {
        while (ok && i + 4 <= n) {
            const uint32_t dc = readLe16(d + i);
            if (dc == 0) break;
            codeAcc = (codeAcc + dc) & 0xFFFF;
            unitAcc = static_cast<uint16_t>(unitAcc + readLe16(d + i + 2));
            i += 4;
            minLead = std::min(minLead, codeAcc >> 8);
            surrogate |= (unitAcc & 0xF800) == 0xD800;
            ok = hash.indexPair(static_cast<unsigned char>(codeAcc >> 8),
                                static_cast<unsigned char>(codeAcc), uint32_t{unitAcc} | 2u << 16);
        }
    } else {
        while (ok && i + 4 <= n) {
            const uint32_t dc = readLe16(d + i);
            if (dc == 0) break;
            codeAcc = (codeAcc + dc) & 0xFFFF;
            unitAcc = static_cast<uint16_t>(unitAcc + readLe16(d + i + 2));
            i += 4;
            minLead = std::min(minLead, uint32_t{static_cast<unsigned char>(unitAcc)});
            surrogate |= (codeAcc & 0xF8) == 0xD8;
            const uint32_t packed = (codeAcc >> 8) | (codeAcc & 0xFF) << 8 | 2u << 16;
            ok = hash.indexPair(static_cast<unsigned char>(unitAcc),
                                static_cast<unsigned char>(unitAcc >> 8), packed);
        }
    }
    hash.noteIndexFlags(minLead < 0x80, surrogate);
    return ok;
}

// The packed texts a page's structure is filled from, in loading order: its table, and for the
// encoder Mac Japanese's difference from 932 and the page's encoder preferences.
struct PageTexts {
    const char* texts[3] = {nullptr, nullptr, nullptr};
};

PageTexts pageTexts(const PageInfo& p, TableDirection dir) {
    PageTexts t;
    t.texts[0] = packedCodePageText(p.dataFrom);
    if (dir == TableDirection::Reverse) {
        if (p.dataFrom != p.codePage && p.codePage == 10001) t.texts[1] = packedCodePageText(10001);
        t.texts[2] = packedEncoderPreference(p.codePage);
    }
    return t;
}

// Fillers for a structure built index-first: the page (a static PageInfo) is the context.
bool fillTexts(HashConvert& hash, const void* page, TableDirection dir) {
    for (const char* text : pageTexts(*static_cast<const PageInfo*>(page), dir).texts)
        if (text) unpackCodePageTable(text, hash, dir);
    return true;
}
bool fillForward(HashConvert& hash, const void* page) {
    return fillTexts(hash, page, TableDirection::Forward);
}
bool fillReverse(HashConvert& hash, const void* page) {
    return fillTexts(hash, page, TableDirection::Reverse);
}

// Builds the flat index of hash straight from the page's texts (the buckets wait until a bucket
// operation needs them); false, with hash left empty, when the index cannot hold them.
bool buildIndexFirst(HashConvert& hash, const PageInfo& p, TableDirection dir) {
    const bool fwd = dir == TableDirection::Forward;
    if (!hash.startIndex(fwd ? fillForward : fillReverse, &p, !fwd)) return false;
    bool ok = true;
    bool first = true;
    for (const char* text : pageTexts(p, dir).texts) {
        if (!text) continue;
        DataBuffer data;
        if (!decodePackedText(text, data) || data.getSize() < 2) continue;
        const unsigned char* d = data.getData();
        if (first) hash.setAsciiCompatible(d[0] == 'a');
        first = false;
        if (d[1] == 'd')
            ok = dir == TableDirection::Forward || indexDifference(d + 2, data.getSize() - 2, hash);
        else
            ok = indexFullTable(d + 2, data.getSize() - 2, hash, dir);
        if (!ok) break;
    }
    if (!ok) {
        hash.abandonIndex();
        hash.setAsciiCompatible(false);
        return false;
    }
    return true;
}

std::unique_ptr<HashConvert> newHash(uint32_t buckets) {
    std::unique_ptr<HashConvert> h(new (std::nothrow) HashConvert());
    if (!h || !h->initBuckets(buckets)) return nullptr;
    return h;
}

HashConvert* loadFromUnicode(int ix) {
    Slots& s = g_slots[ix];
    if (HashConvert* h = s.from.load(std::memory_order_acquire)) return h;
    const PageInfo& p = kPages[ix];
    const bool multi = p.fromBuckets != 0;
    auto h = newHash(multi ? p.fromBuckets : kSingleFromBuckets);
    if (!h) return nullptr;
    if (!buildIndexFirst(*h, p, TableDirection::Reverse)) {
        // Characters with several codes encode to the one Windows chooses (the last text).
        for (const char* text : pageTexts(p, TableDirection::Reverse).texts)
            if (text) unpackCodePageTable(text, *h, TableDirection::Reverse);
        h->buildDirectIndex();
    }
    return install(s.from, std::move(h));
}

}  // namespace

CodePageKind codePageKind(uint32_t codePage) {
    const int ix = pageIndex(codePage);
    if (ix < 0) return CodePageKind::None;
    return kPages[ix].toBuckets ? CodePageKind::MultiByte : CodePageKind::SingleByte;
}

bool decodePackedText(const char* text, DataBuffer& data, bool useUnpacked) {
    data.clear();
    if (!text || !*text) return false;
    uint32_t unpackedSize = 0;
    if (const unsigned char* unpacked =
            useUnpacked ? unpackedTableData(text, unpackedSize) : nullptr) {
        // Unpacked by the build: read in place.
        data.borrowData(unpacked, unpackedSize);
        return true;
    }
    uint32_t count = 0;
    unsigned char* block =
        ContentCoding::decodeBase64(text + 1, static_cast<uint32_t>(std::strlen(text + 1)), count);
    if (!block) return false;
    if (count == 0) {
        std::free(block);
        return false;
    }
    if (text[0] == 'x') {
        data.takeData(block, count);
        return true;
    }
    DataBuffer packed;
    packed.takeData(block, count);
    PackedBlock bz;
    if (!bz.decompressPacked(packed, data)) data.clear();
    return true;
}

void unpackCodePageTable(const char* text, HashConvert& hash, TableDirection dir) {
    DataBuffer data;
    if (!decodePackedText(text, data) || data.getSize() < 2) return;
    const unsigned char* d = data.getData();
    hash.setAsciiCompatible(d[0] == 'a');
    if (d[1] == 'd') {
        if (dir == TableDirection::Reverse) applyDifference(d + 2, data.getSize() - 2, hash);
        return;
    }
    readFullTable(d + 2, data.getSize() - 2, hash, dir);
}

void buildUnicodeLookup(const HashConvert& hash, UnicodeLookup& lookup) {
    lookup.m_units[0] = 0;
    for (uint32_t b = 1; b < 256; ++b) {
        if (hash.isAsciiCompatible() && b < 0x80) {
            lookup.m_units[b] = static_cast<uint16_t>(b);
            continue;
        }
        // Through the flat index when there is one: the same entry the bucket walk finds.
        const uint32_t v = hash.find1(static_cast<unsigned char>(b));
        lookup.m_units[b] = (v >> 16) == 2 ? static_cast<uint16_t>(v & 0xFFFF) : 0;
    }
}

void loadToUnicodeTable(uint32_t codePage, LogBase*) {
    const int ix = pageIndex(codePage);
    if (ix < 0) return;
    Slots& s = g_slots[ix];
    const PageInfo& p = kPages[ix];
    if (p.toBuckets == 0) {
        if (s.singleTo.load(std::memory_order_acquire)) return;
        std::unique_ptr<UnicodeLookup> lookup(new (std::nothrow) UnicodeLookup());
        auto h = newHash(kSingleToBuckets);
        if (!lookup || !h) return;
        if (!buildIndexFirst(*h, p, TableDirection::Forward))
            unpackCodePageTable(packedCodePageText(p.dataFrom), *h, TableDirection::Forward);
        buildUnicodeLookup(*h, *lookup);
        install(s.singleTo, std::move(lookup));
        return;
    }
    if (s.multiTo.load(std::memory_order_acquire)) return;
    std::unique_ptr<HashConvert> h;
    if (codePage == 10001) {
        // Mac Japanese exists only as 932 plus a difference: reverse its encoder.
        const HashConvert* from = loadFromUnicode(ix);
        if (!from) return;
        h = newHash(p.toBuckets);
        if (!h || !from->copyReversed(*h)) return;
        h->setAsciiCompatible(from->isAsciiCompatible());
        h->buildDirectIndex();
    } else {
        h = newHash(p.toBuckets);
        if (!h) return;
        if (!buildIndexFirst(*h, p, TableDirection::Forward)) {
            unpackCodePageTable(packedCodePageText(p.dataFrom), *h, TableDirection::Forward);
            h->buildDirectIndex();
        }
    }
    install(s.multiTo, std::move(h));
}

void loadFromUnicodeTable(uint32_t codePage, LogBase*) {
    const int ix = pageIndex(codePage);
    if (ix >= 0) loadFromUnicode(ix);
}

const UnicodeLookup* getSingleByteToUnicode(uint32_t codePage) {
    const int ix = pageIndex(codePage);
    return ix < 0 ? nullptr : g_slots[ix].singleTo.load(std::memory_order_acquire);
}

const HashConvert* getMultiByteToUnicode(uint32_t codePage) {
    const int ix = pageIndex(codePage);
    return ix < 0 ? nullptr : g_slots[ix].multiTo.load(std::memory_order_acquire);
}

const HashConvert* getFromUnicode(uint32_t codePage) {
    const int ix = pageIndex(codePage);
    return ix < 0 ? nullptr : g_slots[ix].from.load(std::memory_order_acquire);
}

}  // namespace quorvan
