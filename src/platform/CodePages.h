// The process's ANSI and OEM code pages. Windows asks the system; here they are settings, 1252 and
// 437 unless changed. Safe to read and set from any thread.
#pragma once

#include <cstdint>

namespace quorvan {

uint32_t getAnsiCodePage();
uint32_t getOemCodePage();
void setAnsiCodePage(uint32_t codePage);
void setOemCodePage(uint32_t codePage);

}  // namespace quorvan
