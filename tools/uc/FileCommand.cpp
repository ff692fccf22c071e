#include "FileCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "charset/XString.h"
#include "component/ClsUnixCompress.h"
#include "fs/FdDataSource.h"
#include "fs/FdOutput.h"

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

// One input; true when it went well.
bool oneFile(ClsUnixCompress& uc, const FileRequest& req, const std::string& in) {
    struct stat inSt {};
    if (::stat(in.c_str(), &inSt) != 0) {
        if (!req.quiet) std::fprintf(stderr, "uc: %s: %s\n", in.c_str(), std::strerror(errno));
        return false;
    }
    if (!S_ISREG(inSt.st_mode)) {
        if (!req.quiet) std::fprintf(stderr, "uc: %s: not a regular file\n", in.c_str());
        return false;
    }
    XString inPath;
    inPath.setFromUtf8(in.c_str());
    if (req.toStdout) {
        const int fd = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (!req.quiet) std::fprintf(stderr, "uc: %s: %s\n", in.c_str(), std::strerror(errno));
            return false;
        }
        FdDataSource src(fd);
        FdOutput out(STDOUT_FILENO);
        const bool ok = req.compress ? uc.CompressStream(src, out, nullptr)
                                     : uc.UncompressStream(src, out, nullptr);
        ::close(fd);
        printCallLog(uc, req.logFormat, ok, req.quiet);
        return ok;
    }
    std::string out = req.output;
    if (out.empty()) out = req.compress ? in + ".Z" : uncompressedName(in);
    if (out.empty()) {
        if (!req.quiet)
            std::fprintf(stderr, "uc: %s: unknown suffix; name the output with -o\n", in.c_str());
        return false;
    }
    struct stat outSt {};
    const bool existed = ::stat(out.c_str(), &outSt) == 0;
    if (existed && outSt.st_dev == inSt.st_dev && outSt.st_ino == inSt.st_ino) {
        if (!req.quiet)
            std::fprintf(stderr, "uc: %s: is also the output; choose another with -o\n",
                         in.c_str());
        return false;
    }
    if (existed && !req.force) {
        if (!req.quiet)
            std::fprintf(stderr, "uc: %s: already exists; use -f to overwrite\n", out.c_str());
        return false;
    }
    XString outPath;
    outPath.setFromUtf8(out.c_str());
    const bool ok = req.compress ? uc.CompressFile(inPath, outPath, nullptr)
                                 : uc.UncompressFile(inPath, outPath, nullptr);
    printCallLog(uc, req.logFormat, ok, req.quiet);
    struct stat made {};
    const bool regular = ::stat(out.c_str(), &made) == 0 && S_ISREG(made.st_mode);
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
    uc.put_VerboseLogging(req.verbose);
    if (!req.debugLog.empty()) {
        XString path;
        path.setFromUtf8(req.debugLog.c_str());
        uc.put_DebugLogFilePath(path);
    }
    bool all = true;
    for (const std::string& f : req.files) all = oneFile(uc, req, f) && all;
    return all ? 0 : 1;
}
