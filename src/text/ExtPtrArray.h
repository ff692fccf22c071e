// Growable array of object pointers. The array never owns its elements by itself: the owner calls
// removeAllObjects() (deletes them) or forgetAll() (keeps them) before the array goes away.
#pragma once

#include <cstdint>

#include "text/QuorvanObject.h"

namespace quorvan {

class ExtPtrArray {
  public:
    ExtPtrArray() = default;
    ~ExtPtrArray();
    ExtPtrArray(const ExtPtrArray&) = delete;
    ExtPtrArray& operator=(const ExtPtrArray&) = delete;

    int getSize() const { return m_count; }
    // Null outside 0 .. size-1.
    QuorvanObject* elementAt(int index) const;
    QuorvanObject* lastElement() const;
    // False when memory runs out; the array is then unchanged.
    bool appendPtr(QuorvanObject* obj);
    // Returned, not deleted; later elements move down. Null outside the range.
    QuorvanObject* removeAt(int index);
    QuorvanObject* pop();
    // Deletes every element and empties the array.
    void removeAllObjects();
    // Empties the array without deleting the elements.
    void forgetAll();

  private:
    bool grow();

    int m_growBy = 5;
    int m_capacity = 0;
    int m_count = 0;
    QuorvanObject** m_items = nullptr;
};

}  // namespace quorvan
