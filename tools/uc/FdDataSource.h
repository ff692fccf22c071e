// A DataSource over a file descriptor (stdin, a pipe, a file). It reads the descriptor in large
// blocks and serves the codec's small requests from its buffer, so the system-call count stays
// low whatever block size the codec asks for. Does not own the descriptor.
#pragma once

#include <memory>

#include "stream/DataSource.h"

class FdDataSource : public DataSource {
public:
    static constexpr uint32_t kBlock = 256 * 1024;

    explicit FdDataSource(int fd);

    bool readSourcePM(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead, bool& endOfData,
                      ProgressMonitor* pm, LogBase& log) override;
    bool endOfStream() override { return m_eof && m_pos >= m_have; }

private:
    int m_fd;
    std::unique_ptr<unsigned char[]> m_buf;
    uint32_t m_have = 0;
    uint32_t m_pos = 0;
    bool m_eof = false;
};
