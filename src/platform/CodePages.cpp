/*
 * Keeps two process-wide code page numbers in atomics; relaxed order is enough because each is a
 * number on its own and publishes no other data.
 */
#include "platform/CodePages.h"

#include <atomic>

namespace quorvan {

namespace {
std::atomic<uint32_t> g_ansi{1252};
std::atomic<uint32_t> g_oem{437};
}  // namespace

uint32_t getAnsiCodePage() {
    return g_ansi.load(std::memory_order_relaxed);
}
uint32_t getOemCodePage() {
    return g_oem.load(std::memory_order_relaxed);
}
void setAnsiCodePage(uint32_t codePage) {
    g_ansi.store(codePage, std::memory_order_relaxed);
}
void setOemCodePage(uint32_t codePage) {
    g_oem.store(codePage, std::memory_order_relaxed);
}

}  // namespace quorvan
