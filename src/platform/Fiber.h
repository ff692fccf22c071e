// A second stack on the calling thread: a body that runs until it yields, then goes on where it
// stopped when the owner resumes it. It lets code written to pull its input and push its output
// (the codecs) be driven by a caller that hands over one piece at a time, with no thread and no
// queue. The stack is mapped with a guard page below it. One owner drives a fiber, from any
// thread but one at a time; nothing may hold a lock across a yield.
#pragma once

#include <cstddef>

namespace quorvan {

namespace qvos {

class Fiber {
  public:
    using Body = void (*)(void* arg);

    Fiber(Body body, void* arg, size_t stackBytes);
    // The body must have ended (or never started): a suspended body's stack holds objects that
    // would never be destroyed.
    ~Fiber();
    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    // False when the stack could not be had.
    bool valid() const { return m_stack != nullptr; }
    // Runs the body until it yields or ends; false once it has ended.
    bool resume();
    // From inside the body: back to the owner's resume().
    void yield();
    bool finished() const { return m_finished; }
    bool started() const { return m_started; }
    // The body runs again from its start at the next resume(); only once it has ended (or
    // before it ever started). The stack is kept.
    void restart() {
        if (m_started && !m_finished) return;
        m_started = m_finished = false;
        m_selfFake = nullptr;
    }

  private:
    static void entry();
    void switchIn();
    void switchOut(bool ending);

    Body m_body;
    void* m_arg;
    void* m_stack = nullptr;  // the mapping, guard page first
    size_t m_mapped = 0;
    size_t m_stackBytes = 0;
    bool m_started = false;
    bool m_finished = false;
    // ucontext_t of the owner and of the body, kept opaque here.
    alignas(16) unsigned char m_owner[1024];
    alignas(16) unsigned char m_self[1024];
    // For AddressSanitizer: where the owner's stack is, and its fake stacks.
    const void* m_ownerBottom = nullptr;
    size_t m_ownerSize = 0;
    void* m_ownerFake = nullptr;
    void* m_selfFake = nullptr;
};

}  // namespace qvos

}  // namespace quorvan
