#include "codec/LzwWorkspace.h"

#include <new>

#include "platform/HugePages.h"

namespace quorvan {

namespace {

constexpr size_t kLargePage = size_t{2} << 20;
constexpr std::align_val_t kAlign{kLargePage};
constexpr size_t kLargeFrom = size_t{1} << 20;

}  // namespace

void LzwWorkspace::AlignedFree::operator()(unsigned char* p) const {
    ::operator delete[](p, kAlign);
}

void* LzwWorkspace::takeBytes(int slot, size_t bytes) {
    if (slot < 0 || slot >= kSlots) return nullptr;
    Block& b = m_blocks[slot];
    if (b.size < bytes) {
        // A large block starts on a large page; one that ends past the middle of its last
        // large page fills it (the dictionary's 1.8 MiB take one), one that ends just past a
        // large page leaves its tail on small pages (the output window's 64 KiB of room).
        const bool large = bytes >= kLargeFrom;
        const size_t tail = bytes % kLargePage;
        const size_t size = large && tail > kLargePage / 2 ? bytes - tail + kLargePage : bytes;
        b.data.reset(static_cast<unsigned char*>(::operator new[](size, kAlign, std::nothrow)));
        b.size = b.data ? size : 0;
        b.advised = false;
    }
    // A block made for a short stream gets large pages once a long one borrows it (for the
    // bytes not touched yet).
    if (b.data && m_largePages && !b.advised && b.size >= kLargeFrom) {
        qvos::adviseHugePages(b.data.get(), b.size, kLargeFrom);
        b.advised = true;
    }
    return b.data.get();
}

}  // namespace quorvan
