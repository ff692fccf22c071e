/*
 * Each wrapper puts a codec entry point through the same harness: a memory source over the input,
 * a DataBuffer behind the sink and a fresh log. The wrappers differ only in the lambda they hand
 * to run, which adds the codec's own arguments and returns its verdict. run then gathers verdict,
 * bytes and log text into one CodecResult.
 */
#include "support/CodecHelpers.h"

#include "codec/Lzw.h"
#include "codec/LzwParallel.h"
#include "codec/LzwSegments.h"
#include "log/Logger.h"
#include "stream/MemoryDataSource.h"
#include "stream/OutputDataBuffer.h"
#include "support/LogText.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"  // the logger holds one

using namespace quorvan;

namespace qvtest {

namespace {
// Runs codec(source, sink, log) over `in`, collecting the output, the verdict and the log.
template <class Codec>
CodecResult run(const Bytes& in, Codec codec) {
    MemoryDataSource src(in.data(), in.size());
    DataBuffer db;
    OutputDataBuffer out(&db);
    Logger log;
    CodecResult r;
    r.ok = codec(src, out, log);
    // The output is copied whatever the verdict, so a test can look at what a failed call had
    // written before it stopped.
    r.out.assign(db.getData(), db.getData() + db.getSize());
    r.log = logText(log);
    return r;
}
}  // namespace

CodecResult zCompress(const Bytes& in, bool withMagic, ProgressMonitor* pm, int maxBits) {
    // Capturing by reference is enough here, because run calls the lambda before it returns and
    // keeps no copy.
    return run(in, [&](DataSource& src, Output& out, LogBase& log) {
        return lzwCompressStream(src, out, withMagic, log, pm, nullptr, maxBits);
    });
}

CodecResult zCompressSegments(const Bytes& in, uint64_t segmentBytes, unsigned threads,
                              int maxBits) {
    return run(in, [&](DataSource& src, Output& out, LogBase& log) {
        return lzwCompressSegments(src, out, log, nullptr, nullptr, maxBits, segmentBytes, threads);
    });
}

CodecResult zUncompress(const Bytes& in, bool withMagic, ProgressMonitor* pm) {
    return run(in, [&](DataSource& src, Output& out, LogBase& log) {
        return lzwUncompressStream(src, out, withMagic, log, pm);
    });
}

CodecResult zUncompressParallel(const Bytes& in, unsigned threads, const LzwSplit& split) {
    return run(in, [&](DataSource& src, Output& out, LogBase& log) {
        return lzwUncompressParallel(src, out, log, nullptr, nullptr, threads, split);
    });
}

}  // namespace qvtest
