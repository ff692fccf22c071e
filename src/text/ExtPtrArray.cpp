/*
 * Keeps raw object pointers in one realloc'd block, with m_count slots in use out of m_capacity.
 * Appends call grow when the block is full, and removals close the gap but keep the block.
 * Elements are deleted only by removeAllObjects.
 */
#include "text/ExtPtrArray.h"

#include <cstdlib>
#include <cstring>

namespace quorvan {

ExtPtrArray::~ExtPtrArray() {
    std::free(m_items);
}

QuorvanObject* ExtPtrArray::elementAt(int index) const {
    if (index < 0 || index >= m_count) return nullptr;
    return m_items[index];
}

QuorvanObject* ExtPtrArray::lastElement() const {
    return m_count > 0 ? m_items[m_count - 1] : nullptr;
}

// The growth step becomes the new capacity after each growth, so the array doubles (capped so a
// huge array grows by at most 100,000 slots at a time).
bool ExtPtrArray::grow() {
    // The capacity runs 5, 10, 20, 40 and so on. m_items is replaced only after realloc succeeds,
    // since a failed realloc leaves the old block valid.
    int newCap;
    if (!m_items) {
        newCap = 5;
    } else {
        newCap = m_capacity + m_growBy;
        if (newCap < m_count + 1) newCap = m_count + 1;
    }
    auto* p = static_cast<QuorvanObject**>(
        std::realloc(m_items, static_cast<size_t>(newCap) * sizeof(QuorvanObject*)));
    if (!p) return false;
    m_items = p;
    m_capacity = newCap;
    m_growBy = newCap > 100000 ? 100000 : newCap;
    return true;
}

bool ExtPtrArray::appendPtr(QuorvanObject* obj) {
    if (m_count >= m_capacity && !grow()) return false;
    m_items[m_count++] = obj;
    return true;
}

QuorvanObject* ExtPtrArray::removeAt(int index) {
    if (index < 0 || index >= m_count) return nullptr;
    QuorvanObject* obj = m_items[index];
    // Removing index 1 of 4 moves two pointers down; for the last element the count is zero.
    std::memmove(m_items + index, m_items + index + 1,
                 static_cast<size_t>(m_count - index - 1) * sizeof(QuorvanObject*));
    --m_count;
    return obj;
}

QuorvanObject* ExtPtrArray::pop() {
    if (m_count == 0) return nullptr;
    return m_items[--m_count];
}

void ExtPtrArray::removeAllObjects() {
    // Each pointer must be held once, or it would be deleted twice.
    for (int i = 0; i < m_count; ++i) delete m_items[i];
    m_count = 0;
}

void ExtPtrArray::forgetAll() {
    m_count = 0;
}

}  // namespace quorvan
