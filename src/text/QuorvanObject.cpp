#include "text/QuorvanObject.h"

#include <atomic>

namespace quorvan {

namespace {
std::atomic<int64_t> g_nextSerial{100};
}

QuorvanObject::QuorvanObject() : m_objectSerial(g_nextSerial.fetch_add(1) + 1) {}

// A copy is a new object and gets a serial of its own.
QuorvanObject::QuorvanObject(const QuorvanObject&) : QuorvanObject() {}

}  // namespace quorvan
