/*
 * Runs a body on its own mapped stack by swapping ucontexts. The first resume() builds the body's
 * context and passes the Fiber to entry() through t_starting; later calls only swap. switchIn()
 * saves the owner in m_owner and loads m_self, and switchOut() does the reverse, from yield() or
 * when the body ends. Under AddressSanitizer each swap sits between a start and a finish call,
 * which tell the tool which stack is in use.
 */
#include "platform/Fiber.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>

namespace quorvan {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_FIBER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QV_FIBER_ASAN 1
#endif

#if defined(QV_FIBER_ASAN)
extern "C" void __sanitizer_start_switch_fiber(void** fakeStackSave, const void* bottom,
                                               size_t size);
extern "C" void __sanitizer_finish_switch_fiber(void* fakeStackSave, const void** bottomOld,
                                                size_t* sizeOld);
#endif

namespace qvos {

namespace {

static_assert(sizeof(ucontext_t) <= 1024, "the context does not fit its room");

// makecontext passes only ints: the fiber starting is handed over here, on this thread.
thread_local Fiber* t_starting = nullptr;

ucontext_t* ctx(unsigned char* room) {
    return reinterpret_cast<ucontext_t*>(room);
}

}  // namespace

Fiber::Fiber(Body body, void* arg, size_t stackBytes) : m_body(body), m_arg(arg) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Rounded up to whole pages: with 4096-byte pages, 10000 becomes 12288, and the guard page
    // makes the mapping 16384.
    m_stackBytes = (stackBytes + page - 1) / page * page;
    m_mapped = m_stackBytes + page;
    void* p = ::mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    // The lowest page stays unmapped for writing: an overflow faults instead of writing on.
    ::mprotect(p, page, PROT_NONE);
    m_stack = p;
}

Fiber::~Fiber() {
    if (m_stack) ::munmap(m_stack, m_mapped);
}

void Fiber::entry() {
    Fiber* self = t_starting;
    t_starting = nullptr;
#if defined(QV_FIBER_ASAN)
    __sanitizer_finish_switch_fiber(nullptr, &self->m_ownerBottom, &self->m_ownerSize);
#endif
    self->m_body(self->m_arg);
    self->m_finished = true;
    // The context has no uc_link, so returning from here would end the thread. This switch never
    // comes back, as resume() refuses a finished fiber.
    self->switchOut(true);
}

void Fiber::switchIn() {
#if defined(QV_FIBER_ASAN)
    const size_t page = m_mapped - m_stackBytes;
    __sanitizer_start_switch_fiber(&m_ownerFake, static_cast<unsigned char*>(m_stack) + page,
                                   m_stackBytes);
#endif
    ::swapcontext(ctx(m_owner), ctx(m_self));
#if defined(QV_FIBER_ASAN)
    __sanitizer_finish_switch_fiber(m_ownerFake, nullptr, nullptr);
#endif
}

void Fiber::switchOut(bool ending) {
#if defined(QV_FIBER_ASAN)
    // A null save slot tells AddressSanitizer that this stack is finished, so its fake stack can
    // be freed.
    __sanitizer_start_switch_fiber(ending ? nullptr : &m_selfFake, m_ownerBottom, m_ownerSize);
#else
    (void)ending;
#endif
    ::swapcontext(ctx(m_self), ctx(m_owner));
#if defined(QV_FIBER_ASAN)
    // The owner's stack bounds are taken afresh on every return, since the next resume() may come
    // from another thread.
    __sanitizer_finish_switch_fiber(m_selfFake, &m_ownerBottom, &m_ownerSize);
#endif
}

bool Fiber::resume() {
    if (!m_stack || m_finished) return false;
    if (!m_started) {
        m_started = true;
        ucontext_t* self = ctx(m_self);
        ::getcontext(self);
        const size_t page = m_mapped - m_stackBytes;
        self->uc_stack.ss_sp = static_cast<unsigned char*>(m_stack) + page;
        self->uc_stack.ss_size = m_stackBytes;
        self->uc_link = nullptr;
        ::makecontext(self, &Fiber::entry, 0);
        t_starting = this;
    }
    switchIn();
    return !m_finished;
}

void Fiber::yield() {
    switchOut(false);
}

}  // namespace qvos

}  // namespace quorvan
