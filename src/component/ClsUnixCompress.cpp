#include "component/ClsUnixCompress.h"

#include "codec/Lzw.h"
#include "component/ClsGzip.h"
#include "platform/CritSecExitor.h"
#include "stream/MemoryDataSource.h"
#include "stream/OutputDataBuffer.h"
#include "text/DataBuffer.h"

bool ClsUnixCompress::compressFrame(const char* method, DataSource& src, Output& out,
                                    ProgressMonitor* pm) {
    CritSecExitor lock(this);
    enterContextBase(method);
    bool ok = lzwCompressStream(src, out, true, m_log, pm, m_workspace);
    // Output held back by the sink is part of the result.
    if (!out.flushOutput(m_log)) ok = false;
    logSuccessFailure(ok);
    m_log.leaveContext();
    return ok;
}

bool ClsUnixCompress::uncompressFrame(const char* method, const char* numberedLine, DataSource& src,
                                      Output& out, ProgressMonitor* pm) {
    CritSecExitor lock(this);
    enterContextBase(method);
    bool ok = lzwUncompressStream(src, out, true, m_log, pm, m_workspace);
    // A sink that refused a write (a closed pipe, a full disk, the memory cap, an abort) says
    // nothing about the data: the write's own lines stand and there is nothing to retry.
    if (!ok && !out.hasFailed()) {
        m_log.logError(numberedLine);
        if (!src.rewindDataSource()) {
            m_log.logError("The input cannot be read again from its start to try gzip.");
        } else if (!out.resetOutput(m_log)) {
            m_log.logError("The output already written cannot be discarded to try gzip.");
        } else {
            m_log.logInfo("Checking to see if this is really GZip data..");
            ClsGzip gzip;
            gzip.setLzwWorkspace(m_workspace);
            ok = gzip.unGzipSource(src, out, m_log, nullptr);
            if (ok) m_log.logInfo("Successfully ungzipped data.");
        }
    }
    // What decoded before a failure still goes out; a flush that fails fails the call.
    if (!out.hasFailed() && !out.flushOutput(m_log)) ok = false;
    logSuccessFailure(ok);
    m_log.leaveContext();
    return ok;
}

bool ClsUnixCompress::CompressMemory(DataBuffer& inData, DataBuffer& outData) {
    MemoryDataSource src;
    src.initializeMemSource(inData.getData(), inData.getSize());
    OutputDataBuffer out(&outData);
    out.setLimit(m_memoryOutputLimit);
    return compressFrame("CompressMemory", src, out, nullptr);
}

bool ClsUnixCompress::UncompressMemory(DataBuffer& inData, DataBuffer& outData) {
    MemoryDataSource src;
    src.initializeMemSource(inData.getData(), inData.getSize());
    OutputDataBuffer out(&outData);
    out.setLimit(m_memoryOutputLimit);
    return uncompressFrame("UncompressMemory", "Invalid compressed data (5)", src, out, nullptr);
}

bool ClsUnixCompress::CompressStream(DataSource& src, Output& out, ProgressMonitor* pm) {
    return compressFrame("CompressStream", src, out, pm);
}

bool ClsUnixCompress::UncompressStream(DataSource& src, Output& out, ProgressMonitor* pm) {
    // The stream form of UncompressFile, with its numbered line.
    return uncompressFrame("UncompressStream", "Invalid compressed data (6)", src, out, pm);
}
