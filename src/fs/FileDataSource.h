// A DataSource over a file: reads through a QuorvanHandle, with the end-of-stream flag and
// positioning the codecs need. The file is read ahead in large blocks whatever size the codec
// asks for, so its small requests cost no system call; the read-ahead never shows: the position,
// a step back, a rewind and the byte counts are those of what the codec consumed. A backward
// skip beyond the block moves the same descriptor back (it never opens the path again, which
// could name another file by then). One operation on one thread.
#pragma once

#include <memory>

#include "stream/DataSource.h"
#include "text/StringBuffer.h"

namespace quorvan {

class QuorvanHandle;
class XString;

class FileDataSource : public DataSource {
  public:
    static constexpr uint32_t kBlock = 256 * 1024;

    FileDataSource();
    ~FileDataSource() override;

    // Closes what was open, then opens the path for reading (others may read and write it).
    bool openDataSourceFile(XString& path, LogBase& log);
    void closeDataSourceFile();
    int64_t getDataSourceFileSize(LogBase& log);
    // The open file's last-modified time in Unix seconds; 0 when none is open or it is unknown.
    int64_t modifiedTime();

    bool readSourceImpl(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead, bool& endOfData,
                        ProgressMonitor* pm, LogBase& log) override;
    bool endOfStream() override;
    bool seekSource64(int64_t pos, LogBase& log) override;
    bool skipSource64(int64_t distance, LogBase& log) override;
    int64_t getSourcePosition64() override;
    int64_t bytesLeftHint() override;
    bool rewindDataSource() override;
    bool scanForSignature32(uint32_t signature, LogBase& log) override;
    bool discardBytes64(int64_t count, ProgressMonitor* pm, LogBase& log) override;
    // On a regular file: its bytes by file offset.
    bool nextSourcePosition(uint64_t& pos) override;
    bool readSourceAt(uint64_t pos, unsigned char* buf, uint32_t n, uint32_t& got) const override;

  private:
    // Keeps the unconsumed bytes and reads more behind them; false on a read error (logged when
    // a log is given).
    bool fill(LogBase* log);
    void dropBlock(int64_t filePos);

    std::unique_ptr<QuorvanHandle> m_file;
    quorvan::StringBuffer m_path;
    std::unique_ptr<unsigned char[]> m_buf;
    // m_buf[0] is the file's byte at m_bufStart; [m_pos, m_have) is read but not yet consumed.
    int64_t m_bufStart = 0;
    uint32_t m_have = 0;
    uint32_t m_pos = 0;
    // The file ended behind the block (or a read failed: nothing more will come).
    bool m_fileEnd = false;
};

}  // namespace quorvan
