// Root of the library's value objects: a virtual destructor and a process-wide creation serial
// (starting at 100), which makes object lifetimes traceable in a debugger or a leak report.
#pragma once

#include <cstdint>

namespace quorvan {

class QuorvanObject {
  public:
    QuorvanObject();
    QuorvanObject(const QuorvanObject&);
    QuorvanObject& operator=(const QuorvanObject&) { return *this; }
    virtual ~QuorvanObject() = default;

    int64_t getObjectSerial() const { return m_objectSerial; }

  private:
    int64_t m_objectSerial;
};

}  // namespace quorvan
