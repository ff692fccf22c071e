// A DataSource over a file: reads through a QuorvanHandle, with the end-of-stream flag and
// positioning the codecs need. A backward skip moves the same descriptor back (it never opens
// the path again, which could name another file by then). One operation on one thread.
#pragma once

#include <memory>

#include "stream/DataSource.h"
#include "text/StringBuffer.h"

class QuorvanHandle;
class XString;

class FileDataSource : public DataSource {
  public:
    FileDataSource();
    ~FileDataSource() override;

    // Closes what was open, then opens the path for reading (others may read and write it).
    bool openDataSourceFile(XString& path, LogBase& log);
    void closeDataSourceFile();
    int64_t getDataSourceFileSize(LogBase& log);

    bool readSourcePM(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead, bool& endOfData,
                      ProgressMonitor* pm, LogBase& log) override;
    bool endOfStream() override;
    bool seekSource64(int64_t pos, LogBase& log) override;
    bool skipSource64(int64_t distance, LogBase& log) override;
    int64_t getSourcePosition64() override;
    bool rewindDataSource() override;
    bool scanForSignature32(uint32_t signature, LogBase& log) override;
    bool discardBytes64(int64_t count, ProgressMonitor* pm, LogBase& log) override;

  private:
    bool m_eos = false;
    std::unique_ptr<QuorvanHandle> m_file;
    quorvan::StringBuffer m_path;
};
