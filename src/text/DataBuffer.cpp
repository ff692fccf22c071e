/*
 * A growable byte buffer that either owns a malloc block or borrows the caller's memory, told
 * apart by m_borrowed. The append methods make room through growBy or reallocate and return false,
 * or 0 for appendUtf8Char, with the contents intact when that fails. reallocate is also where
 * borrowed bytes are copied into a block of the buffer's own. Sizes are 32-bit, so sums are formed
 * in 64 bits or tested against UINT32_MAX before they are narrowed. Most public methods first
 * check a marker byte that the destructor clears.
 */
#include "text/DataBuffer.h"

#include <cstdlib>
#include <cstring>

#include "platform/Fatal.h"
#include "platform/HugePages.h"
#include "text/StringBuffer.h"

namespace quorvan {

DataBuffer::~DataBuffer() {
    // Comes before the release, so destroying the same object twice is noticed before its block
    // would be freed again.
    checkValid();
    releaseStorage();
    // A volatile store: the compiler would otherwise drop a write to a dying object, and the
    // marker exists precisely to catch use after destruction.
    *static_cast<volatile unsigned char*>(&m_magic) = 0;
}

void DataBuffer::checkValid() const {
    if (m_magic != 0xDB) qvFatal("DataBuffer used after destruction or overwritten");
}

void DataBuffer::releaseStorage() {
    // Only an owned block is freed; borrowed memory is merely forgotten.
    if (m_data && !m_borrowed) std::free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_borrowed = false;
}

// The pointer is good only until the buffer next reallocates or releases its block. Null stands
// for an empty buffer and for an index outside 0 to m_size - 1.
unsigned char* DataBuffer::getDataAt(int index) const {
    if (!m_data || index < 0 || static_cast<uint32_t>(index) >= m_size) return nullptr;
    return m_data + index;
}

bool DataBuffer::reallocate(uint32_t newCapacity) {
    // A request below the current size is raised to it, so no content is ever cut off. Zero is
    // passed to the allocator as 1 byte, because a null result for size 0 would look like a
    // failure.
    if (newCapacity < m_size) newCapacity = m_size;
    if (m_data && !m_borrowed) {
        // Our own block grows in place where the allocator can (large blocks are remapped, not
        // copied), so a buffer that grows to gigabytes does not fault in fresh pages at every
        // step. On failure the block and its contents stay as they were.
        auto* p = static_cast<unsigned char*>(std::realloc(m_data, newCapacity ? newCapacity : 1));
        if (!p) return false;
        m_data = p;
        m_capacity = newCapacity;
        return true;
    }
    auto* p = static_cast<unsigned char*>(std::malloc(newCapacity ? newCapacity : 1));
    if (!p) return false;
    // The advice is given before the copy below first touches the new pages.
    if (newCapacity >= qvos::kHugePageWorthy) qvos::adviseHugePages(p, newCapacity);
    if (m_size) std::memcpy(p, m_data, m_size);
    if (m_data && !m_borrowed) std::free(m_data);
    m_data = p;
    m_capacity = newCapacity;
    m_borrowed = false;
    return true;
}

// Fixed steps: big buffers grow by big amounts so building a large output reallocates rarely,
// small ones by 20,000 so a short log or string costs one block.
bool DataBuffer::growBy(uint32_t n) {
    // Each step applies only when n is smaller than the step, so the growth always covers the
    // request. With 150,000 bytes held and n = 10 it is 100,000; with 100 held and n = 30,000 it
    // is exactly n.
    const uint64_t s = m_size;
    uint64_t extra;
    if (n < 12000000 && s >= 12000000)
        extra = 12000000;
    else if (n < 8000000 && s >= 8000000)
        extra = 8000000;
    else if (n < 4000000 && s >= 4000000)
        extra = 4000000;
    else if (n < 3000000 && s >= 3000000)
        extra = 3000000;
    else if (n < 2000000 && s >= 2000000)
        extra = 2000000;
    else if (n < 1000000 && s >= 1000000)
        extra = 1000000;
    else if (n < 100000 && s >= 100000)
        extra = 100000;
    else if (n < 50000 && s >= 50000)
        extra = 50000;
    else if (n < 20000)
        extra = 20000;
    else
        extra = n;
    if (s + extra <= UINT32_MAX && reallocate(static_cast<uint32_t>(s + extra))) return true;
    // A smaller second try, when the big step passes 32 bits or memory is short: just the request
    // and 400 bytes to spare.
    const uint64_t fallback = s + n + 400;
    if (fallback > UINT32_MAX) return false;
    return reallocate(static_cast<uint32_t>(fallback));
}

bool DataBuffer::append(const void* src, uint32_t n) {
    checkValid();
    // Nothing to append counts as success, and so does a null source, whatever n says.
    if (!src || n == 0) return true;
    if (static_cast<uint64_t>(m_size) + n > UINT32_MAX) return false;
    if (m_size + n > m_capacity) {
        // src may point into our own storage; keep it readable across the reallocation.
        const auto* s = static_cast<const unsigned char*>(src);
        if (m_data && s >= m_data && s < m_data + m_capacity) {
            // The offset is taken before growBy, because the old block may be gone afterwards; src
            // is then rebuilt from the new one.
            const size_t off = static_cast<size_t>(s - m_data);
            if (!growBy(n)) return false;
            src = m_data + off;
        } else if (!growBy(n)) {
            return false;
        }
    }
    // memmove, not memcpy, as a source inside this buffer may overlap the target.
    std::memmove(m_data + m_size, src, n);
    m_size += n;
    return true;
}

bool DataBuffer::appendByte(unsigned char b) {
    checkValid();
    if (m_size == UINT32_MAX) return false;
    if (m_size + 1 > m_capacity) {
        if (static_cast<uint64_t>(m_size) + 10000 > UINT32_MAX) return false;
        // Leaves room for about 10,000 more single bytes, so a loop of these calls rarely
        // reallocates.
        if (!reallocate(m_size + 10000)) return false;
    }
    m_data[m_size++] = b;
    return true;
}

bool DataBuffer::appendCharN(unsigned char b, uint32_t n) {
    checkValid();
    if (n == 0) return true;
    const uint64_t need = static_cast<uint64_t>(m_size) + n;
    if (need > UINT32_MAX) return false;
    if (need > m_capacity) {
        if (need + 10000 > UINT32_MAX) return false;
        if (!reallocate(static_cast<uint32_t>(need + 10000))) return false;
    }
    std::memset(m_data + m_size, b, n);
    m_size += n;
    return true;
}

bool DataBuffer::appendSb(const quorvan::StringBuffer& sb) {
    if (sb.getSize() == 0) return true;
    return append(sb.getString(), sb.getSize());
}

bool DataBuffer::appendDb(const DataBuffer& db) {
    if (db.getSize() == 0) return true;
    return append(db.getData(), db.getSize());
}

// The terminator is stored too, and a null pointer is treated as an empty string: both add a final
// 16-bit zero.
bool DataBuffer::appendUtf16Z(const uint16_t* s) {
    checkValid();
    if (!s) {
        static const unsigned char zero[2] = {0, 0};
        return append(zero, 2);
    }
    uint32_t count = 0;
    while (s[count] != 0) ++count;
    return append(s, (count + 1) * 2);
}

bool DataBuffer::appendUtf32Z(const uint32_t* s) {
    checkValid();
    if (!s) {
        static const unsigned char zero[4] = {0, 0, 0, 0};
        return append(zero, 4);
    }
    uint32_t count = 0;
    while (s[count] != 0) ++count;
    return append(s, (count + 1) * 4);
}

uint32_t DataBuffer::appendUtf8Char(uint16_t c) {
    checkValid();
    unsigned char b[3];
    uint32_t len;
    if (c <= 0x7F) {
        b[0] = static_cast<unsigned char>(c);
        len = 1;
    } else if (c < 0x800) {
        b[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        b[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        len = 2;
    } else {
        // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
        b[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        b[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        b[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        len = 3;
    }
    if (static_cast<uint64_t>(m_size) + len > m_capacity) {
        if (static_cast<uint64_t>(m_size) + 20000 > UINT32_MAX) return 0;
        if (!reallocate(m_size + 20000)) return 0;
    }
    std::memcpy(m_data + m_size, b, len);
    m_size += len;
    return len;
}

void DataBuffer::clear() {
    checkValid();
    // Borrowed memory is let go entirely; keeping its capacity would send the next append into the
    // lender's bytes. An owned block is kept for reuse.
    if (m_borrowed) {
        releaseStorage();
        return;
    }
    m_size = 0;
}

void DataBuffer::clearWithDeallocate() {
    checkValid();
    releaseStorage();
}

// The buffer becomes the owner and will use free or realloc on block, so it must come from malloc.
// It must not be the block already held, which is released first.
void DataBuffer::takeData(void* block, uint32_t n) {
    checkValid();
    releaseStorage();
    m_data = static_cast<unsigned char*>(block);
    m_size = m_capacity = block ? n : 0;
}

// The memory must outlive its use here. Size equals capacity, so an append right after this has to
// reallocate and so copies the bytes first.
void DataBuffer::borrowData(const void* mem, uint32_t n) {
    checkValid();
    releaseStorage();
    if (!mem) return;
    m_data = static_cast<unsigned char*>(const_cast<void*>(mem));
    m_size = m_capacity = n;
    m_borrowed = true;
}

void DataBuffer::takeFrom(DataBuffer& other) {
    checkValid();
    // Without this test, releasing the storage would destroy the data about to be taken.
    if (&other == this) return;
    releaseStorage();
    m_data = other.m_data;
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    // A borrowed block stays borrowed in its new holder, so its lifetime rule moves along with it.
    m_borrowed = other.m_borrowed;
    other.m_data = nullptr;
    other.m_size = other.m_capacity = 0;
    other.m_borrowed = false;
}

// The caller now owns the block and must pass it to free. Borrowed memory gives null and stays in
// place, since it is not this buffer's to hand out.
unsigned char* DataBuffer::releaseData() {
    checkValid();
    if (m_borrowed || !m_data) return nullptr;
    unsigned char* p = m_data;
    m_data = nullptr;
    m_size = m_capacity = 0;
    return p;
}

// n is the total capacity wanted, not an amount to add.
bool DataBuffer::ensureCapacity(uint32_t n) {
    checkValid();
    if (n == 0 || m_capacity >= n) return true;
    return reallocate(n);
}

bool DataBuffer::minimizeMemory() {
    checkValid();
    // Keeps 4 spare bytes: 100 bytes in a block of 20,000 shrink to 104, and a block of 104 is
    // left alone.
    if (static_cast<uint64_t>(m_capacity) > static_cast<uint64_t>(m_size) + 4)
        return reallocate(m_size + 4);
    return true;
}

void DataBuffer::setSize(uint32_t n) {
    checkValid();
    // Never grows the block, so call ensureCapacity first to enlarge. Bytes that become visible
    // this way hold whatever was in memory.
    m_size = n > m_capacity ? m_capacity : n;
}

void DataBuffer::shorten(uint32_t n) {
    checkValid();
    m_size = n >= m_size ? 0 : m_size - n;
}

void DataBuffer::removeChunk(int index, int n) {
    checkValid();
    if (index < 0 || n <= 0 || !m_data) return;
    const uint64_t idx = static_cast<uint32_t>(index);
    const uint64_t cnt = static_cast<uint32_t>(n);
    if (idx + cnt > m_size) {
        // A chunk that runs past the end cuts the buffer off at index: with 10 bytes, index 8 and
        // n 5 leave 8. An index at or past the end changes nothing.
        if (idx < m_size) m_size = static_cast<uint32_t>(idx);
        return;
    }
    std::memmove(m_data + idx, m_data + idx + cnt, m_size - idx - cnt);
    m_size -= static_cast<uint32_t>(cnt);
}

void DataBuffer::removeChar16(uint16_t c) {
    checkValid();
    if (c == 0 || !m_data) return;
    const uint32_t units = m_size / 2;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < units; ++i) {
        uint16_t u;
        // memcpy reads the unit without needing m_data to be aligned for 16-bit access.
        std::memcpy(&u, m_data + 2 * i, 2);
        if (u == c) continue;
        // Compacts in place; kept never exceeds i, so no unit is overwritten before it has been
        // read.
        std::memcpy(m_data + 2 * kept, &u, 2);
        ++kept;
    }
    m_size = kept * 2;
}

void DataBuffer::replaceChar16(uint16_t from, uint16_t to) {
    checkValid();
    if (from == 0 || to == 0 || !m_data) return;
    const uint32_t units = m_size / 2;
    for (uint32_t i = 0; i < units; ++i) {
        uint16_t u;
        std::memcpy(&u, m_data + 2 * i, 2);
        if (u == from) std::memcpy(m_data + 2 * i, &to, 2);
    }
}

bool DataBuffer::equals(const DataBuffer& other) const {
    if (m_size != other.m_size) return false;
    // Two empty buffers are equal without calling memcmp, whose pointers could be null here.
    return m_size == 0 || std::memcmp(m_data, other.m_data, m_size) == 0;
}

}  // namespace quorvan
