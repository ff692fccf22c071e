#include "component/ClsUnixCompress.h"

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "charset/Charset.h"
#include "charset/ConvertReport.h"
#include "charset/EncodingConvert.h"
#include "charset/XString.h"
#include "codec/Lzw.h"
#include "codec/LzwParallel.h"
#include "codec/LzwSegments.h"
#include "component/ClsGzip.h"
#include "fs/DirectoryOps.h"
#include "fs/FileDataSource.h"
#include "fs/OutputFile.h"
#include "fs/WholeFile.h"
#include "log/LogNull.h"
#include "platform/CritSecExitor.h"
#include "stream/MemoryDataSource.h"
#include "stream/OutputDataBuffer.h"
#include "stream/ProgressMonitorPtr.h"
#include "tar/TarExtractor.h"
#include "text/DataBuffer.h"

namespace quorvan {

bool ClsUnixCompress::compressRun(DataSource& src, Output& out, ProgressMonitor* pm) {
    bool ok = m_segmentBytes ? lzwCompressSegments(src, out, m_log, pm, m_workspace, m_maxBits,
                                                   m_segmentBytes, m_threads)
                             : lzwCompressStream(src, out, true, m_log, pm, m_workspace, m_maxBits);
    // Output held back by the sink is part of the result.
    if (!out.flushOutput(m_log)) ok = false;
    return ok;
}

bool ClsUnixCompress::uncompressRun(const char* numberedLine, DataSource& src, Output& out,
                                    ProgressMonitor* pm) {
    m_gzipTrailingBytes = 0;
    bool ok = m_threads > 1 ? lzwUncompressParallel(src, out, m_log, pm, m_workspace, m_threads)
                            : lzwUncompressStream(src, out, true, m_log, pm, m_workspace);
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
            gzip.setEndAtHeldInput(m_gzipEndsAtHeld);
            ok = gzip.unGzipSource(src, out, m_log, pm);
            if (ok) m_log.logInfo("Successfully ungzipped data.");
            m_gzipTrailingBytes = gzip.reader().trailingBytes();
        }
    }
    // What decoded before a failure still goes out; a flush that fails fails the call.
    if (!out.hasFailed() && !out.flushOutput(m_log)) ok = false;
    return ok;
}

bool ClsUnixCompress::compressFrame(const char* method, DataSource& src, Output& out,
                                    ProgressMonitor* pm) {
    CritSecExitor lock(this);
    OperationContext op(*this, method);
    const bool ok = compressRun(src, out, pm);
    logSuccessFailure(ok);
    return ok;
}

bool ClsUnixCompress::uncompressFrame(const char* method, const char* numberedLine, DataSource& src,
                                      Output& out, ProgressMonitor* pm) {
    CritSecExitor lock(this);
    OperationContext op(*this, method);
    const bool ok = uncompressRun(numberedLine, src, out, pm);
    logSuccessFailure(ok);
    return ok;
}

bool ClsUnixCompress::runStreamUnlocked(bool compress, DataSource& src, Output& out) {
    OperationContext op(*this, compress ? "CompressStream" : "UncompressStream");
    const bool ok = compress ? compressRun(src, out, nullptr)
                             : uncompressRun("Invalid compressed data (6)", src, out, nullptr);
    logSuccessFailure(ok);
    return ok;
}

bool ClsUnixCompress::runLzwFromUnlocked(DataSource& src, Output& out, const LzwState* from,
                                         LzwCheckpointSink* sink) {
    OperationContext op(*this, "UncompressStream");
    bool ok = lzwUncompressFrom(src, out, m_log, nullptr, m_workspace, from, sink);
    if (!out.hasFailed() && !out.flushOutput(m_log)) ok = false;
    logSuccessFailure(ok);
    return ok;
}

bool ClsUnixCompress::fileFrame(const char* method, XString* inPath, XString* outPath,
                                bool compress, const char* numberedLine, DataBuffer* memIn,
                                DataBuffer* memOut, ProgressEvent* events, const char* inTag,
                                const char* outTag) {
    CritSecExitor lock(this);
    OperationContext op(*this, method);
    if (inPath && inTag) logDataX(m_log, inTag, *inPath);
    if (outPath && outTag) logDataX(m_log, outTag, *outPath);
    // Building the source or the sink fails the call at once: its lines say why, and no
    // "Failed." follows.
    int64_t total = 0;
    if (inPath && outPath) {
        // File to file: the input's size is the total of the progress reports.
        qvFileInfo info;
        if (!info.loadFileInfo(*inPath, &m_log)) {
            return false;
        }
        total = info.m_size;
    }
    FileDataSource fileSrc;
    MemoryDataSource memSrc;
    DataSource* src = &memSrc;
    if (inPath) {
        if (!fileSrc.openDataSourceFile(*inPath, m_log)) {
            return false;
        }
        src = &fileSrc;
    } else if (memIn) {
        memSrc.initializeMemSource(memIn->getData(), memIn->getSize());
    }
    std::unique_ptr<OutputFile> fileOut;
    OutputDataBuffer memSink(memOut);
    Output* out = &memSink;
    if (outPath) {
        fileOut.reset(OutputFile::createOutputFile(outPath->getUtf8(), m_log));
        if (!fileOut) {
            return false;
        }
        out = fileOut.get();
    } else {
        memSink.setLimit(m_memoryOutputLimit);
    }
    ProgressMonitorPtr pm(events, m_heartbeatMs, total);
    bool ok = compress ? compressRun(*src, *out, pm.getPm())
                       : uncompressRun(numberedLine, *src, *out, pm.getPm());
    // The file is closed before the call ends and takes its name only on success: a failed
    // call leaves what was at the path. A close the OS refuses fails the call: the file may not
    // hold what was written.
    if (ok && fileOut && !fileOut->commitOutput(m_log)) ok = false;
    fileOut.reset();
    if (ok) pm.consumeRemaining(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsUnixCompress::CompressFile(XString& inPath, XString& outPath, ProgressEvent* events) {
    return fileFrame("CompressFile", &inPath, &outPath, true, nullptr, nullptr, nullptr, events,
                     "inputFile", "outputFile");
}

// The number in the error line tells which operation failed: 1 file to string, 2 file to memory, 3
// memory to string, 4 memory to file, 5 memory to memory, 6 this one and the stream forms, 7
// UnTarZ. Keep them distinct when adding an operation.
bool ClsUnixCompress::UncompressFile(XString& inPath, XString& outPath, ProgressEvent* events) {
    return fileFrame("UncompressFile", &inPath, &outPath, false, "Invalid compressed data (6)",
                     nullptr, nullptr, events, "inPath", "outPath");
}

bool ClsUnixCompress::CompressFileToMem(XString& inPath, DataBuffer& outData) {
    return fileFrame("CompressFileToMem", &inPath, nullptr, true, nullptr, nullptr, &outData,
                     nullptr, nullptr, nullptr);
}

bool ClsUnixCompress::UncompressFileToMem(XString& inPath, DataBuffer& outData) {
    return fileFrame("UncompressFileToMem", &inPath, nullptr, false, "Invalid compressed data (2)",
                     nullptr, &outData, nullptr, nullptr, nullptr);
}

bool ClsUnixCompress::CompressMemToFile(DataBuffer& inData, XString& outPath) {
    return fileFrame("CompressMemToFile", nullptr, &outPath, true, nullptr, &inData, nullptr,
                     nullptr, nullptr, nullptr);
}

bool ClsUnixCompress::UncompressMemToFile(DataBuffer& inData, XString& outPath) {
    return fileFrame("UncompressMemToFile", nullptr, &outPath, false, "Invalid compressed data (4)",
                     &inData, nullptr, nullptr, nullptr, "outPath");
}

bool ClsUnixCompress::ReadFile(XString& path, DataBuffer& outData) {
    CritSecExitor lock(this);
    OperationContext op(*this, "ReadFile");
    const bool ok = loadFileX(outData, path.getUtf8(), &m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsUnixCompress::WriteFile(XString& path, DataBuffer& data) {
    CritSecExitor lock(this);
    OperationContext op(*this, "WriteFile");
    const bool ok = writeEntireFile(path.getUtf8(), data.getData(), data.getSize(), m_log);
    logSuccessFailure(ok);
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
    // Room for a typical ratio at once: the block is address space until it is written, and
    // one fresh block faults in as large pages where a growing one faults every 4 KiB. Past it
    // the buffer grows as it would have.
    if (outData.getSize() == 0 && inData.getSize() >= (1u << 20)) {
        // Widened to 64 bits before multiplying, since 1.5 GiB times 4 would wrap in 32. A 1 MiB
        // input reserves 4 MiB; a 600 MiB input asks for 2400 MiB and is cut to 2 GiB, which also
        // keeps the cast below in range. A limit of 0 means no cap from m_memoryOutputLimit.
        uint64_t guess = uint64_t{inData.getSize()} * 4;
        if (m_memoryOutputLimit && guess > m_memoryOutputLimit) guess = m_memoryOutputLimit;
        if (guess > (uint64_t{1} << 31)) guess = uint64_t{1} << 31;
        outData.ensureCapacity(static_cast<uint32_t>(guess));
    }
    const bool ok =
        uncompressFrame("UncompressMemory", "Invalid compressed data (5)", src, out, nullptr);
    // What was not used goes back (a shrink in place).
    if (outData.getCapacity() > outData.getSize() + (uint64_t{1} << 20)) outData.minimizeMemory();
    return ok;
}

bool ClsUnixCompress::CompressStream(DataSource& src, Output& out, ProgressMonitor* pm) {
    return compressFrame("CompressStream", src, out, pm);
}

bool ClsUnixCompress::UncompressStream(DataSource& src, Output& out, ProgressMonitor* pm) {
    // The stream form of UncompressFile, with its numbered line.
    return uncompressFrame("UncompressStream", "Invalid compressed data (6)", src, out, pm);
}

namespace {

// Bytes of text[0, n) that the code page cannot hold (0 when it holds them all).
uint64_t leftOutOf(const unsigned char* text, uint32_t n, uint32_t codePage) {
    ConvertReport report;
    report.keepNul = report.strict = true;
    EncodingConvert ec;
    ec.setReport(&report);
    DataBuffer scratch;
    ec.EncConvert(65001, codePage, text, n, scratch, nullptr);
    return report.dropped;
}

}  // namespace

void ClsUnixCompress::logUnconvertible(XString& str, uint32_t codePage) {
    // How many characters, and the first with its place, as Convert says it. The engine does
    // not place what the route through UTF-16 drops, so the first is found by halving the text
    // at character boundaries: a few conversions, on the failure's path only.
    const auto* text = reinterpret_cast<const unsigned char*>(str.getUtf8());
    const uint32_t n = str.getSizeUtf8();
    const uint64_t dropped = leftOutOf(text, n, codePage);
    if (dropped == 0) return;
    m_log.logDataInt64("leftOut", static_cast<int64_t>(dropped));
    std::vector<uint32_t> starts;
    for (uint32_t i = 0; i < n; ++i)
        if ((text[i] & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(n);
    // The fewest characters whose prefix already holds one left out.
    size_t lo = 1, hi = starts.size() - 1;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (leftOutOf(text, starts[mid], codePage))
            hi = mid;
        else
            lo = mid + 1;
    }
    const uint32_t at = starts[lo - 1];
    m_log.logDataInt64("firstOffset", at);
    uint32_t u = text[at];
    const int extra = u >= 0xF0 ? 3 : u >= 0xE0 ? 2 : u >= 0xC0 ? 1 : 0;
    u &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
    for (int k = 1; k <= extra && at + k < n; ++k) u = u << 6 | (text[at + k] & 0x3F);
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", u);
    m_log.logData("firstCharacter", name);
}

bool ClsUnixCompress::convertStringToCharset(XString& charset, XString& str, DataBuffer& out) {
    quorvan::Charset cs;
    if (!cs.setByName(charset.getUtf8())) {
        // An unknown name is no charset to write the text in: the held form would be a guess.
        m_log.logError("The charset is not one this component knows; the text cannot be encoded.");
        m_log.logData("charset", charset.getUtf8());
        logSuccessFailure(false);
        return false;
    }
    if (str.getConvertedWithPreamble(cs, out)) return true;
    m_log.logError("Character encoding conversion failed.");
    m_log.logDataLong("NumCharsIn", static_cast<int32_t>(str.getNumChars()));
    // The registry's name of the charset ("latin1" is "iso-8859-1").
    m_log.logData("Charset", cs.getName()[0] ? cs.getName() : charset.getUtf8());
    m_log.logDataLong("ConvertedToNumBytes", static_cast<int32_t>(out.getSize()));
    logUnconvertible(str, cs.getCodePage());
    logSuccessFailure(false);
    return false;
}

bool ClsUnixCompress::decodeToString(XString& charset, DataBuffer& bytes, XString& outStr) {
    quorvan::Charset cs;
    if (!cs.setByName(charset.getUtf8()) || cs.getCodePage() == 0) {
        m_log.logError("The charset is not one this component knows; the text cannot be decoded.");
        m_log.logData("charset", charset.getUtf8());
        return false;
    }
    // The name is resolved once, here. U+0000 is a character like any other, and a byte the
    // charset does not define is reported, not dropped in silence, as in Convert.
    ConvertReport report;
    report.keepNul = report.strict = true;
    EncodingConvert ec;
    ec.setReport(&report);
    DataBuffer utf8;
    ec.EncConvert(cs.getCodePage(), 65001, bytes.getData(), bytes.getSize(), utf8, nullptr);
    outStr.appendUtf8N(utf8.getData(), utf8.getSize());
    if (utf8.getSize() && utf8.getData()[utf8.getSize() - 1] == 0) {
        // The string keeps no zero bytes at its end: rather than a shorter text, a failure.
        m_log.logError("The text ends with U+0000, which the string cannot hold.");
        return false;
    }
    if (report.dropped) {
        m_log.logError("Bytes or characters that cannot be converted were left out.");
        m_log.logData("charset", charset.getUtf8());
        m_log.logDataInt64("leftOut", static_cast<int64_t>(report.dropped));
        if (report.firstOffset >= 0) m_log.logDataInt64("firstOffset", report.firstOffset);
        return false;
    }
    return true;
}

bool ClsUnixCompress::uncompressToString(const char* numberedLine, DataSource& src,
                                         XString& charset, XString& outStr) {
    DataBuffer bytes;
    OutputDataBuffer out(&bytes);
    out.setLimit(m_memoryOutputLimit);
    bool ok = uncompressRun(numberedLine, src, out, nullptr);
    if (ok) ok = decodeToString(charset, bytes, outStr);
    logSuccessFailure(ok);
    return ok;
}

bool ClsUnixCompress::CompressString(XString& inStr, XString& charset, DataBuffer& outData) {
    CritSecExitor lock(this);
    OperationContext op(*this, "CompressString");
    DataBuffer converted;
    if (!convertStringToCharset(charset, inStr, converted)) return false;
    MemoryDataSource src;
    src.initializeMemSource(converted.getData(), converted.getSize());
    OutputDataBuffer out(&outData);
    out.setLimit(m_memoryOutputLimit);
    // No "Success."/"Failed." after the codec in this operation: its own lines say what happened.
    const bool ok = compressRun(src, out, nullptr);
    return ok;
}

bool ClsUnixCompress::CompressStringToFile(XString& inStr, XString& charset, XString& outPath) {
    CritSecExitor lock(this);
    OperationContext op(*this, "CompressStringToFile");
    // Converted first: a string that cannot be converted leaves an existing file as it was.
    DataBuffer converted;
    if (!convertStringToCharset(charset, inStr, converted)) return false;
    std::unique_ptr<OutputFile> out(OutputFile::createOutputFile(outPath.getUtf8(), m_log));
    if (!out) {
        return false;
    }
    MemoryDataSource src;
    src.initializeMemSource(converted.getData(), converted.getSize());
    bool ok = compressRun(src, *out, nullptr);
    if (ok && !out->commitOutput(m_log)) ok = false;
    logSuccessFailure(ok);
    return ok;
}

bool ClsUnixCompress::UncompressString(DataBuffer& inData, XString& charset, XString& outStr) {
    CritSecExitor lock(this);
    OperationContext op(*this, "UncompressString");
    MemoryDataSource src;
    src.initializeMemSource(inData.getData(), inData.getSize());
    return uncompressToString("Invalid compressed data (3)", src, charset, outStr);
}

bool ClsUnixCompress::UncompressFileToString(XString& inPath, XString& charset, XString& outStr) {
    CritSecExitor lock(this);
    OperationContext op(*this, "UncompressFileToString");
    logDataX(m_log, "inPath", inPath);
    logDataX(m_log, "charset", charset);
    FileDataSource src;
    if (!src.openDataSourceFile(inPath, m_log)) {
        return false;
    }
    return uncompressToString("Invalid compressed data (1)", src, charset, outStr);
}

bool ClsUnixCompress::UnTarZ(XString& inPath, XString& untarRoot, bool noAbsolute,
                             ProgressEvent* events) {
    CritSecExitor lock(this);
    OperationContext op(*this, "UnTarZ");
    logDataX(m_log, "inPath", inPath);
    logDataX(m_log, "untarRoot", untarRoot);
    m_log.logDataLong("bNoAbsolute", noAbsolute ? 1 : 0);
    FileDataSource src;
    if (!src.openDataSourceFile(inPath, m_log)) {
        return false;
    }
    // The root is made only for a .Z input: one that is not (a gzip'd tar) fails below with the
    // decoder's lines, and leaves no empty directory behind.
    unsigned char magic[2] = {};
    uint32_t got = 0;
    LogNull peek;
    const bool isZ = src.readSource(magic, 2, got, nullptr, peek) && got == 2 && magic[0] == 0x1F &&
                     magic[1] == 0x9D;
    if (!src.rewindDataSource()) {
        m_log.logError("The archive cannot be read again from its start.");
        logSuccessFailure(false);
        return false;
    }
    if (isZ && !m_untarListOnly && !untarRoot.isEmpty() && !ensureDir(untarRoot.getUtf8(), m_log)) {
        return false;
    }
    LogNull quiet;
    ProgressMonitorPtr pm(events, m_heartbeatMs, src.getDataSourceFileSize(quiet));
    std::unique_ptr<TarExtractor> tar(new (std::nothrow) TarExtractor());
    if (!tar) {
        m_log.logError("Out of memory for the tar extractor.");
        logSuccessFailure(false);
        return false;
    }
    tar->beginStreamingUntar(m_log);
    tar->setNoAbsolute(noAbsolute);
    tar->setUntarRoot(untarRoot);
    tar->setListener(m_untarListener);
    tar->setListOnly(m_untarListOnly);
    tar->setSameOwner(m_untarSameOwner);
    bool ok = lzwUncompressStream(src, *tar, true, m_log, pm.getPm(), m_workspace);
    if (!ok) {
        m_log.logError("Invalid compressed data (7)");
        // What was made is closed; directories still get their times.
        tar->FinishStreamingUntar(pm.getPm(), quiet);
    } else {
        ok = tar->FinishStreamingUntar(pm.getPm(), m_log);
        if (!ok) m_log.logError("Untar failed, possible corrupt .Z file.");
    }
    if (ok) pm.consumeRemaining(m_log);
    logSuccessFailure(ok);
    return ok;
}

}  // namespace quorvan
