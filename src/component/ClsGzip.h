// The gzip side of the component: here only the member reader that the uncompress operations
// fall back to. It logs to the log of the operation that calls it, not to its own. Built on the
// stack by that operation, used once.
#pragma once

#include "component/ClsBase.h"
#include "component/ClsEncode.h"
#include "gzip/GzipMemberReader.h"
#include "platform/QuorvanCritSec.h"

namespace quorvan {

class ClsGzip : public ClsEncode, public ClsBase, public QuorvanCritSec {
  public:
    ClsGzip() = default;
    ~ClsGzip() override = default;

    bool unGzipSource(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm) {
        return m_reader.unGzipSource(src, out, log, pm);
    }
    bool readGzipMember(DataSource& src, Output& out, bool& more, int index, LogBase& log,
                        ProgressMonitor* pm) {
        return m_reader.readGzipMember(src, out, more, index, log, pm);
    }
    const GzipMemberReader& reader() const { return m_reader; }
    void setLzwWorkspace(LzwWorkspace* ws) { m_reader.m_lzwWorkspace = ws; }

  private:
    GzipMemberReader m_reader;
};

}  // namespace quorvan
