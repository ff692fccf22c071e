// Text of any length converted between code pages as it streams: the input is read in pieces,
// cut where the result cannot change (ConvertCutter: byte order, UTF-7 runs and ISO-2022 shift
// states carry over), and each piece converted and written at once, so memory stays a few MiB
// whatever the size. What cannot be converted (bytes the source does not define, characters
// the target has no bytes for, lone surrogates, values above U+10FFFF) is left out and counted
// in the report, with the input offset of the first; U+0000 is a character like any other.
// The output is the whole conversion's bytes. One conversion per object; one thread.
#pragma once

#include <cstdint>

namespace quorvan {

struct ConvertReport;
class DataSource;
class LogBase;
class Output;

class StreamConvert {
  public:
    static constexpr uint32_t kDefaultPiece = 1u << 20;
    // A stretch this long with no place the target accepts is cut at a character boundary.
    static constexpr uint32_t kMaxHeld = 4u << 20;

    enum class Result { Ok, ReadFailed, WriteFailed, NoMemory };

    StreamConvert(uint32_t fromCodePage, uint32_t toCodePage)
        : m_from(fromCodePage), m_to(toCodePage) {}
    // The size of the reads (1 byte to kDefaultPiece); small pieces put a cut everywhere.
    void setPieceSize(uint32_t n) { m_piece = n && n <= kDefaultPiece ? n : kDefaultPiece; }
    // All of src to out; total gets what was left out (dropped, firstOffset). The output is
    // not flushed.
    Result run(DataSource& src, Output& out, ConvertReport& total, LogBase& log);

  private:
    uint32_t m_from;
    uint32_t m_to;
    uint32_t m_piece = kDefaultPiece;
};

}  // namespace quorvan
