// The working memory of the .Z codec (dictionary tables, input and output windows, about 4 MiB
// for the decoder and 3.2 MiB for the encoder), kept from one call to the next. A caller that runs
// many short streams on one thread (a fuzzer, a server) passes the same workspace to every call
// and pays for the allocation once; a call given none allocates its own. Not thread-safe: one
// call at a time per workspace. The contents left by one call mean nothing to the next.
#pragma once

#include <cstddef>
#include <memory>

namespace quorvan {

class LzwWorkspace {
  public:
    LzwWorkspace() = default;
    LzwWorkspace(const LzwWorkspace&) = delete;
    LzwWorkspace& operator=(const LzwWorkspace&) = delete;

    // Slots 0..2 are the decoder's, 3 the encoder's.
    static constexpr int kSlots = 4;

    // The compressed input of the decode about to run, in bytes, where known (-1: unknown).
    // Below kLargePagesFrom its blocks stay on small pages: so short a stream touches a few of
    // them, where a large page is 2 MiB to fault in and zero (a 2 KB .Z: 0.43 against 0.50 ms,
    // and 2 MB of RSS against 5.8). From about 8 KB on the large pages pay (a 54 KB .Z: 0.66
    // against 0.89 ms). The encoder scatters its strings over its whole table even on a few
    // kilobytes, and takes large pages (3 KB: 0.50 against 1.50 ms) unless the input is known to
    // fit its small table (see LzwCompress.cpp), which it faults in by hand.
    static constexpr int64_t kLargePagesFrom = int64_t{8} << 10;
    void expectInput(int64_t bytes) { m_largePages = bytes < 0 || bytes >= kLargePagesFrom; }

    // At least count elements of T in the given slot, reusing what an earlier call allocated
    // there; null when memory runs out.
    template <class T>
    T* take(int slot, size_t count) {
        return static_cast<T*>(takeBytes(slot, count * sizeof(T)));
    }

  private:
    void* takeBytes(int slot, size_t bytes);

    // A block of a megabyte or more sits on large pages where the system gives them: the
    // dictionary is read at random (a large page keeps it in a few TLB entries) and a short
    // stream would otherwise fault in every 4 KiB of it.
    struct AlignedFree {
        void operator()(unsigned char* p) const;
    };
    struct Block {
        std::unique_ptr<unsigned char, AlignedFree> data;
        size_t size = 0;
        bool advised = false;  // large pages asked for
    };
    Block m_blocks[kSlots];
    bool m_largePages = true;
};

}  // namespace quorvan
