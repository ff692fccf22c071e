#include "support/CodecHelpers.h"

#include "codec/Lzw.h"
#include "log/Logger.h"
#include "stream/MemoryDataSource.h"
#include "stream/OutputDataBuffer.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quorvan;

namespace qvtest {

namespace {
CodecResult run(const Bytes& in, bool compress, bool withMagic, ProgressMonitor* pm,
                int maxBits = 16) {
    MemoryDataSource src(in.data(), in.size());
    DataBuffer db;
    OutputDataBuffer out(&db);
    Logger log;
    CodecResult r;
    r.ok = compress ? lzwCompressStream(src, out, withMagic, log, pm, nullptr, maxBits)
                    : lzwUncompressStream(src, out, withMagic, log, pm);
    r.out.assign(db.getData(), db.getData() + db.getSize());
    quorvan::StringBuffer sb;
    log.getText(sb);
    r.log = sb.getString();
    return r;
}
}  // namespace

CodecResult zCompress(const Bytes& in, bool withMagic, ProgressMonitor* pm, int maxBits) {
    return run(in, true, withMagic, pm, maxBits);
}

CodecResult zUncompress(const Bytes& in, bool withMagic, ProgressMonitor* pm) {
    return run(in, false, withMagic, pm);
}

}  // namespace qvtest
