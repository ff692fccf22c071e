/*
 * Turns text into compressed data and back through one ClsUnixCompress object per run, with "-" as
 * the path standing for stdout or stdin. Each run sets up the component from the call options
 * first, makes a single compress or uncompress call, reports it, and only then prints any result.
 * The exit status is 0 only when both the component call and any write to stdout succeeded.
 */
#include "StringCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "charset/XString.h"
#include "component/ClsUnixCompress.h"
#include "fs/FdOutput.h"
#include "log/LogNull.h"
#include "text/DataBuffer.h"

using namespace quorvan;

namespace {

// The flush is part of the result, so bytes still buffered when the disk fills count as a failure.
// Quiet drops the message, not the false return.
bool writeStdout(const unsigned char* p, uint32_t n, bool quiet) {
    FdOutput out(STDOUT_FILENO);
    LogNull log;
    if (out.writeBytes(p, n, nullptr, log) && out.flushOutput(log)) return true;
    if (!quiet)
        std::fprintf(stderr, "uc: cannot write the output: %s\n", std::strerror(out.writeErrno()));
    return false;
}

bool readStdin(DataBuffer& db, bool quiet) {
    unsigned char buf[65536];
    for (;;) {
        const ssize_t r = ::read(STDIN_FILENO, buf, sizeof buf);
        // A signal that interrupts the read is no end of input, so the read is tried again.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            if (!quiet)
                std::fprintf(stderr, "uc: cannot read the input: %s\n", std::strerror(errno));
            return false;
        }
        // Zero bytes is end of file; empty input therefore succeeds and leaves the buffer empty.
        if (r == 0) return true;
        if (!db.append(buf, static_cast<uint32_t>(r))) {
            if (!quiet) std::fprintf(stderr, "uc: the input is too large to hold in memory\n");
            return false;
        }
    }
}

}  // namespace

int runCompressString(const StringRequest& req) {
    ClsUnixCompress uc;
    setUpComponent(uc, req.call);
    XString text, charset;
    text.setFromUtf8N(req.text.data(), static_cast<uint32_t>(req.text.size()));
    charset.setFromUtf8(req.charset.c_str());
    bool ok;
    if (req.path == "-") {
        DataBuffer out;
        ok = uc.CompressString(text, charset, out);
        reportCall(uc, req.call, ok, "stdout");
        ok = ok && writeStdout(out.getData(), out.getSize(), req.call.quiet);
    } else {
        struct stat st {};
        // This runs before the component is called, so a refusal leaves no call log to report.
        if (!req.force && ::stat(req.path.c_str(), &st) == 0) {
            if (!req.call.quiet)
                std::fprintf(stderr, "uc: %s: already exists; use -f to overwrite\n",
                             req.path.c_str());
            return 1;
        }
        // The component writes aside and renames over the path only when the call succeeded.
        XString out;
        out.setFromUtf8(req.path.c_str());
        ok = uc.CompressStringToFile(text, charset, out);
        reportCall(uc, req.call, ok, req.path);
    }
    warnDebugLog(uc, req.call);
    return ok ? 0 : 1;
}

int runUncompressString(const StringRequest& req) {
    ClsUnixCompress uc;
    setUpComponent(uc, req.call);
    XString charset, text;
    charset.setFromUtf8(req.charset.c_str());
    bool ok;
    if (req.path == "-") {
        DataBuffer in;
        if (!readStdin(in, req.call.quiet)) return 1;
        ok = uc.UncompressString(in, charset, text);
    } else {
        XString in;
        in.setFromUtf8(req.path.c_str());
        ok = uc.UncompressFileToString(in, charset, text);
    }
    reportCall(uc, req.call, ok, req.path == "-" ? std::string("stdin") : req.path);
    if (ok) {
        const char* s = text.getUtf8();
        ok = writeStdout(reinterpret_cast<const unsigned char*>(s), text.getSizeUtf8(),
                         req.call.quiet);
    }
    warnDebugLog(uc, req.call);
    return ok ? 0 : 1;
}
