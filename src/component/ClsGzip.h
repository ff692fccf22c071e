// The gzip side of the component: here only the member reader that the uncompress operations
// fall back to. It logs to the log of the operation that calls it, not to its own. Built on the
// stack by that operation, used once.
//
// Why a shell over GzipMemberReader: this is the component's designed class for the gzip
// fallback (derived from ClsEncode, ClsBase and QuorvanCritSec, in that order), which the
// uncompress frame builds and calls by that name; the bases are kept for that class surface,
// though the member reader uses none of them. Code outside the component uses the reader.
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
    void setEndAtHeldInput(bool on) { m_reader.setEndAtHeldInput(on); }

  private:
    GzipMemberReader m_reader;
};

}  // namespace quorvan
