// An Output over a file made afresh (createOutputFile): writes through a QuorvanHandle, tracking
// the position, the size reached and the bytes written. Small writes collect in a block that goes
// out in one system call; flushOutput() pushes it out (the component calls it before it reports
// success) and so do a seek, a reset and the destructor. resetOutput empties the same open file
// for the gzip retry. A created output is written aside and takes its path only at
// commitOutput(): an output given up without it leaves what was at the path as it was. One
// operation on one thread.
#pragma once

#include <cstdint>
#include <memory>

#include "charset/XString.h"
#include "fs/QuorvanHandle.h"
#include "platform/OutputPlace.h"
#include "stream/Output.h"

namespace quorvan {

class OutputFile : public Output {
  public:
    // A new empty file that replaces the one at the path when committed (qvos::OutputPlace: a
    // temporary beside it, locked for this writer, the existing file locked meanwhile; a
    // device or FIFO written in place); null when it cannot be made, with the creation lines
    // of a failed open in the log. The caller deletes the object.
    // openContext names the open whose lines a failure writes.
    static OutputFile* createOutputFile(const char* utf8Path, LogBase& log,
                                        const char* openContext = "openForReadWriteWin32");
    // An output over a new file the caller made (the object owns the descriptor from here; it
    // is closed on failure too); the path is what the log names.
    static OutputFile* adoptDescriptor(int fd, const char* utf8Path, LogBase& log);
    static constexpr uint32_t kBlock = 256 * 1024;

    // A created output not committed is removed (the path keeps what it held); an adopted one
    // gets what is still held (a failed call keeps what it wrote).
    ~OutputFile() override;

    bool writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor* pm,
                        LogBase& log) override;
    bool seekToEnd(LogBase& log) override;
    bool setOutputPosition64(int64_t pos, LogBase& log) override;
    int64_t getOutputPosition64() override { return m_position; }
    // Empties the open file (nothing written stays); true at once when nothing was written.
    bool resetOutput(LogBase& log) override;
    bool flushOutput(LogBase& log) override;
    // What is held goes out and the file is closed; false (logged, the sink failed) when either
    // was refused, so nobody takes a file the OS did not accept for complete.
    bool closeOutput(LogBase& log);
    // closeOutput(), then the written file takes its path; false (logged) when either failed,
    // and then the path holds what it held before.
    bool commitOutput(LogBase& log);
    // The file's last-access and last-modified times; on an open file true whatever the OS
    // said (its refusal is logged), as the extractor expects.
    bool setFileTime(const TimeValue& t, LogBase& log);
    // Owner and group of the open file, set through its descriptor (no path to look up again);
    // false when refused or closed.
    bool setOwner(uint64_t uid, uint64_t gid) { return m_file.setOwner(uid, gid); }
    uint64_t getBytesWritten() const { return m_bytesWritten; }
    // What is held goes out and the file is cut or extended (a hole) to size bytes.
    bool setFileLength(int64_t size, LogBase& log);

  private:
    OutputFile() { m_kind = 2; }
    bool flushHeld(LogBase& log);

    int64_t m_size = 0;
    int64_t m_position = 0;
    QuorvanHandle m_file;
    qvos::OutputPlace m_place;
    XString m_path;
    uint64_t m_bytesWritten = 0;
    std::unique_ptr<unsigned char[]> m_buf;
    uint32_t m_used = 0;
};

}  // namespace quorvan
