// An Output over a file made afresh (createOutputFile): writes through a QuorvanHandle, tracking
// the position, the size reached and the bytes written. Small writes collect in a block that goes
// out in one system call; flushOutput() pushes it out (the component calls it before it reports
// success) and so do a seek, a reset and the destructor. resetOutput empties the same open file
// for the gzip retry. One operation on one thread.
#pragma once

#include <cstdint>
#include <memory>

#include "charset/XString.h"
#include "fs/QuorvanHandle.h"
#include "stream/Output.h"

namespace quorvan {

class OutputFile : public Output {
  public:
    // The file at the path replaced by a new empty one, locked for this writer (see
    // qvos::createReplacing: an existing regular file or link is removed, a device or FIFO
    // written in place); null when it cannot be made. The caller deletes the object.
    static OutputFile* createOutputFile(const char* utf8Path, LogBase& log);
    // An output over a new file the caller made (the object owns the descriptor from here; it
    // is closed on failure too); the path is what the log names.
    static OutputFile* adoptDescriptor(int fd, const char* utf8Path, LogBase& log);
    static constexpr uint32_t kBlock = 256 * 1024;

    // What is still held goes to the file (a failed call keeps what it wrote).
    ~OutputFile() override;

    bool writeBytesPM(const unsigned char* data, uint32_t n, ProgressMonitor* pm,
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
    // The file's last-access and last-modified times; on an open file true whatever the OS
    // said (its refusal is logged), as the extractor expects.
    bool setFileTime(const TimeValue& t, LogBase& log);
    uint64_t getBytesWritten() const { return m_bytesWritten; }
    // What is held goes out and the file is cut or extended (a hole) to size bytes.
    bool setFileLength(int64_t size, LogBase& log);

  private:
    OutputFile() { m_kind = 2; }
    bool flushHeld(LogBase& log);

    int64_t m_size = 0;
    int64_t m_position = 0;
    QuorvanHandle m_file;
    XString m_path;
    uint64_t m_bytesWritten = 0;
    std::unique_ptr<unsigned char[]> m_buf;
    uint32_t m_used = 0;
};

}  // namespace quorvan
