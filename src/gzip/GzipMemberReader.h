// Reads one or more consecutive gzip members (RFC 1952) from a source into an output: the header
// fields, the raw deflate data, and the CRC-32 and size of the trailer, which are checked against
// what was decoded. Bytes before the first member are skipped; a member whose second signature
// byte is 0x9D is a .Z stream and goes to the .Z decoder. Bytes after the last member that are
// not a member end the reading without failing it, as gzip's "trailing garbage ignored": the log
// says how many, and trailingBytes() tells the caller. A member cut anywhere, its 8-byte trailer
// included, fails. Logs to the log it is given. One call at a time; the object keeps the header
// fields of the last member read.
#pragma once

#include <cstdint>

#include "charset/XString.h"
#include "text/DataBuffer.h"

namespace quorvan {

class DataSource;
class LzwWorkspace;
class LogBase;
class Output;
class ProgressMonitor;

class GzipMemberReader {
  public:
    // True when at least one member was decoded completely and nothing that began with a member's
    // magic (1F 8B, or 1F 9D) failed afterwards: a damaged or incomplete member fails the whole
    // reading. Output decoded before a failure stays in the sink.
    bool unGzipSource(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm);
    // One member; more tells whether the source continues after it.
    bool readGzipMember(DataSource& src, Output& out, bool& more, int index, LogBase& log,
                        ProgressMonitor* pm);
    // The bytes after the last member that unGzipSource left (0 when the input ended there).
    uint64_t trailingBytes() const { return m_trailing; }
    // For a caller that hands the input over in pieces: a member whose trailer ends what the
    // source holds now ends the reading, as zlib ends at a member's end, and bytes after a
    // member that do not begin one are left unread in the source (not counted, not skipped).
    void setEndAtHeldInput(bool on) { m_endAtHeld = on; }

    // Lent to the .Z decoder for members that are .Z streams; null: it allocates its own.
    LzwWorkspace* m_lzwWorkspace = nullptr;

    DataBuffer m_extra;
    XString m_fileName;
    XString m_comment;

  private:
    // Set once the member being read showed a member's magic: from then on its failure fails the
    // whole reading.
    bool m_begun = false;
    uint64_t m_trailing = 0;
    bool m_endAtHeld = false;
    // Whether another member follows, asked of the source without waiting for more input.
    bool memberFollows(DataSource& src, LogBase& log, ProgressMonitor* pm);
    // A byte other than zero was passed over after a member.
    bool m_skippedNonZero = false;
};

}  // namespace quorvan
