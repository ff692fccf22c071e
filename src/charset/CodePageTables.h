// The process-wide cache of code page tables. Each table-driven code page has a to-Unicode slot
// (an array for single-byte pages, a HashConvert for multi-byte ones) and a from-Unicode slot (a
// HashConvert). Slots fill on first use, without a lock: a loader that finds the slot taken when
// it is done discards its own copy. Installed structures never change and are never freed, so the
// pointers the accessors return stay valid for the life of the process and may be read from any
// thread.
#pragma once

#include <cstdint>

namespace quorvan {

class DataBuffer;
class HashConvert;
class LogBase;
class UnicodeLookup;

enum class CodePageKind { None, SingleByte, MultiByte };

CodePageKind codePageKind(uint32_t codePage);

// Fill the slot when it is empty; code pages without a table are ignored. The log is not written.
void loadToUnicodeTable(uint32_t codePage, LogBase* log);
void loadFromUnicodeTable(uint32_t codePage, LogBase* log);

// The installed structures, or null.
const UnicodeLookup* getSingleByteToUnicode(uint32_t codePage);
const HashConvert* getMultiByteToUnicode(uint32_t codePage);
const HashConvert* getFromUnicode(uint32_t codePage);

enum class TableDirection { Forward, Reverse };

// Fills hash (whose buckets are set up) from a packed text: forward maps bytes to code units,
// reverse code units to bytes. A text that does not decode leaves it empty.
void unpackCodePageTable(const char* packedText, HashConvert& hash, TableDirection direction);
// Decodes a packed text to its table data (flag byte, kind byte, body); false when it does not.
// useUnpacked=false always unpacks at run time (the tests compare the two).
bool decodePackedText(const char* packedText, DataBuffer& data, bool useUnpacked = true);
// Fills lookup from a forward single-byte structure.
class UnicodeLookup;
void buildUnicodeLookup(const HashConvert& hash, UnicodeLookup& lookup);

}  // namespace quorvan
