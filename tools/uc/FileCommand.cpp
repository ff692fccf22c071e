#include "FileCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "charset/XString.h"
#include "component/ClsUnixCompress.h"
#include "fs/FdDataSource.h"
#include "fs/FdOutput.h"
#include "stream/ProgressMonitor.h"

namespace {

bool endsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() > n && s.compare(s.size() - n, n, suffix) == 0;
}

// The output name gzip would give; empty when the input has no suffix it knows.
std::string uncompressedName(const std::string& in) {
    for (const char* suffix : {".Z", ".z", ".gz"})
        if (endsWith(in, suffix)) return in.substr(0, in.size() - std::strlen(suffix));
    for (const char* suffix : {".tgz", ".taz"})
        if (endsWith(in, suffix)) return in.substr(0, in.size() - 4) + ".tar";
    return std::string();
}

// A descriptor to stdout, the progress fed from the bytes read.
bool streamCall(ClsUnixCompress& uc, const FileRequest& req, int inFd, int64_t size,
                const std::string& label) {
    FdDataSource src(inFd);
    FdOutput out(STDOUT_FILENO);
    ProgressBar bar(req.call.progress, size, label);
    std::unique_ptr<ProgressMonitor> pm;
    if (bar.active()) pm.reset(new ProgressMonitor(&bar, 0, size));
    // The call flushes the sink itself, so its "Success." covers every byte written.
    const bool ok = req.compress ? uc.CompressStream(src, out, pm.get())
                                 : uc.UncompressStream(src, out, pm.get());
    bar.finish();
    // A refused write is the reason, said in the tool's own words.
    const bool writeFailed = out.writeErrno() != 0;
    reportCall(uc, req.call, ok, label, out.getOutputPosition64(), !writeFailed);
    if (writeFailed && !req.call.quiet)
        std::fprintf(stderr, "uc: cannot write the output: %s\n", std::strerror(out.writeErrno()));
    return ok;
}

bool fromStdin(ClsUnixCompress& uc, const FileRequest& req) {
    struct stat st {};
    int64_t size = 0;
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
        size = st.st_size - (at > 0 ? at : 0);
    }
    return streamCall(uc, req, STDIN_FILENO, size, "stdin");
}

// One input; true when it went well.
bool oneFile(ClsUnixCompress& uc, const FileRequest& req, const std::string& in) {
    const bool quiet = req.call.quiet;
    struct stat inSt {};
    if (::stat(in.c_str(), &inSt) != 0) {
        if (!quiet) std::fprintf(stderr, "uc: %s: %s\n", in.c_str(), std::strerror(errno));
        return false;
    }
    if (!S_ISREG(inSt.st_mode)) {
        if (!quiet) std::fprintf(stderr, "uc: %s: not a regular file\n", in.c_str());
        return false;
    }
    if (req.toStdout) {
        const int fd = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (!quiet) std::fprintf(stderr, "uc: %s: %s\n", in.c_str(), std::strerror(errno));
            return false;
        }
        const bool ok = streamCall(uc, req, fd, inSt.st_size, in);
        ::close(fd);
        return ok;
    }
    std::string out = req.output;
    if (out.empty()) out = req.compress ? in + ".Z" : uncompressedName(in);
    if (out.empty()) {
        if (!quiet)
            std::fprintf(stderr, "uc: %s: unknown suffix; name the output with -o\n", in.c_str());
        return false;
    }
    struct stat outSt {};
    const bool existed = ::stat(out.c_str(), &outSt) == 0;
    if (existed && outSt.st_dev == inSt.st_dev && outSt.st_ino == inSt.st_ino) {
        if (!quiet)
            std::fprintf(stderr, "uc: %s: is also the output; choose another with -o\n",
                         in.c_str());
        return false;
    }
    if (existed && !req.force) {
        if (!quiet)
            std::fprintf(stderr, "uc: %s: already exists; use -f to overwrite\n", out.c_str());
        return false;
    }
    XString inPath, outPath;
    inPath.setFromUtf8(in.c_str());
    outPath.setFromUtf8(out.c_str());
    ProgressBar bar(req.call.progress, inSt.st_size, in);
    ProgressEvent* events = bar.active() ? &bar : nullptr;
    // Made private while it is written, so a private input is never readable by others through
    // its output, even for a moment; it takes the input's bits when done.
    const mode_t umaskBefore = ::umask(077);
    const bool ok = req.compress ? uc.CompressFile(inPath, outPath, events)
                                 : uc.UncompressFile(inPath, outPath, events);
    ::umask(umaskBefore);
    bar.finish();
    struct stat made {};
    const bool regular = ::stat(out.c_str(), &made) == 0 && S_ISREG(made.st_mode);
    reportCall(uc, req.call, ok, in, regular ? static_cast<int64_t>(made.st_size) : -1);
    if (!ok) {
        // A partial output the call made goes; one that was there before (forced) is left.
        if (!req.compress && !existed && regular) ::unlink(out.c_str());
        return false;
    }
    if (regular) {
        // As gzip: the input's permission bits and modification time (a private file does not
        // become world-readable as its .Z).
        ::chmod(out.c_str(), inSt.st_mode & 07777);
        const struct timespec times[2] = {inSt.st_atim, inSt.st_mtim};
        ::utimensat(AT_FDCWD, out.c_str(), times, 0);
    }
    return true;
}

}  // namespace

int runFiles(const FileRequest& req) {
    ClsUnixCompress uc;
    setUpComponent(uc, req.call);
    bool all = true;
    if (req.files.empty()) all = fromStdin(uc, req);
    for (const std::string& f : req.files)
        all = (f == "-" ? fromStdin(uc, req) : oneFile(uc, req, f)) && all;
    warnDebugLog(uc, req.call);
    return all ? 0 : 1;
}
