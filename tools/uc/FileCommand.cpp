#include "FileCommand.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "FailureLine.h"
#include "SharedProgress.h"
#include "charset/XString.h"
#include "component/ClsUnixCompress.h"
#include "fs/FdDataSource.h"
#include "fs/FdOutput.h"
#include "platform/OutputPlace.h"
#include "quorvanuc/quorvanuc.h"
#include "stream/Output.h"
#include "stream/ProgressMonitor.h"

using namespace quorvan;
using quorvan::qvos::OutputPlace;

namespace {

// Unchanged: left as it was because it would not shrink, or (drop-in, to a file) not
// compressed data at all; compress says both with status 2.
// Warned: done, with a warning that sets status 2 (gzip's trailing garbage).
enum class Outcome { Ok, Failed, Unchanged, Warned };

// Messages of parallel inputs do not interleave.
std::mutex g_printLock;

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

void say(const FileRequest& req, const std::string& name, const std::string& what) {
    if (req.call.quiet) return;
    std::lock_guard<std::mutex> lock(g_printLock);
    std::fprintf(stderr, "%s: %s: %s\n", req.call.prog.c_str(), name.c_str(), what.c_str());
}

// Hundredths cut off, not rounded, as compress prints them (55.14%, not 55.15%).
std::string percentSaved(int64_t in, int64_t out) {
    const long long hundredths = in > 0 ? static_cast<long long>((in - out) * 10000 / in) : 0;
    const long long whole = hundredths < 0 ? -hundredths : hundredths;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld%%", hundredths < 0 ? "-" : "", whole / 100,
                  whole % 100);
    return buf;
}

// As gzip: bytes after the last gzip member are named, the output kept, and the status is 2.
Outcome trailingWarning(const ClsUnixCompress& uc, const FileRequest& req,
                        const std::string& name) {
    if (req.compress || uc.gzipTrailingBytes() == 0) return Outcome::Ok;
    say(req, name, "decompression OK, trailing garbage ignored");
    return Outcome::Warned;
}

// A descriptor to stdout, the progress fed from the bytes read.
Outcome streamCall(ClsUnixCompress& uc, const FileRequest& req, int inFd, int64_t size,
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
    {
        std::lock_guard<std::mutex> lock(g_printLock);
        reportCall(uc, req.call, ok, label, out.getOutputPosition64(), !writeFailed);
        if (writeFailed && !req.call.quiet)
            std::fprintf(stderr, "%s: cannot write the output: %s\n", req.call.prog.c_str(),
                         std::strerror(out.writeErrno()));
    }
    if (!ok) return Outcome::Failed;
    const int64_t in = static_cast<int64_t>(src.getTotalRead());
    if (req.stats && req.compress && in > 0)
        say(req, label, "Compression: " + percentSaved(in, out.getOutputPosition64()));
    // What went to stdout cannot be taken back, but compress still says it did not shrink.
    if (req.compress && req.refuseGrowth && !req.force && out.getOutputPosition64() >= in)
        return Outcome::Unchanged;
    return trailingWarning(uc, req, label);
}

// -t: the input decoded to nothing, every check made (the .Z codes, gzip's CRC-32 and size);
// nothing is written, and -v says OK as gzip -tv does.
Outcome testCall(ClsUnixCompress& uc, const FileRequest& req, int inFd, const std::string& label) {
    FdDataSource src(inFd);
    Output nothing;
    const bool ok = uc.UncompressStream(src, nothing, nullptr);
    {
        std::lock_guard<std::mutex> lock(g_printLock);
        reportCall(uc, req.call, ok, label);
        if (ok && req.stats && !req.call.quiet) std::fprintf(stderr, "%s:\t OK\n", label.c_str());
    }
    if (!ok) return Outcome::Failed;
    return trailingWarning(uc, req, label);
}

Outcome fromStdin(ClsUnixCompress& uc, const FileRequest& req) {
    struct stat st {};
    int64_t size = 0;
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
        size = st.st_size - (at > 0 ? at : 0);
    }
    if (req.test) return testCall(uc, req, STDIN_FILENO, "stdin");
    return streamCall(uc, req, STDIN_FILENO, size, "stdin");
}

// OUT.qvi beside OUT: every checkpoint, found by one decode, saved for readers that seek.
bool writeIndex(const FileRequest& req, const std::string& z) {
    const std::string path = z + ".qvi";
    int err = 0;
    qvuc_reader* r = qvuc_reader_open(z.c_str(), &err);
    const bool ok = r && qvuc_reader_build_index(r) && qvuc_reader_save_index(r, path.c_str());
    if (!ok) {
        char* line = r ? qvuc_reader_last_error_line(r) : nullptr;
        say(req, path, line && *line ? line : "cannot read " + z);
        qvuc_free_bytes(line);
    }
    qvuc_reader_close(r);
    // Readable by whoever may read OUT (it was written under the run's private umask).
    struct stat st {};
    if (ok && ::stat(z.c_str(), &st) == 0) ::chmod(path.c_str(), st.st_mode & 0666);
    return ok;
}

// The output of one input; empty (with the reason said) when there is none.
std::string outputName(const FileRequest& req, const std::string& in) {
    if (!req.output.empty()) return req.output;
    if (req.compress) return in + ".Z";
    std::string out = uncompressedName(in);
    if (out.empty() && !req.dropIn) say(req, in, "unknown suffix; name the output with -o");
    return out;
}

// One input; what became of it. shared, when given, is the bar of all inputs together.
Outcome oneFile(ClsUnixCompress& uc, const FileRequest& req, std::string in,
                SharedProgress* shared) {
    struct stat inSt {};
    // A .Z is not compressed again, as gzip and compress leave one (status 2).
    if (req.compress && req.output.empty() && endsWith(in, ".Z")) {
        // compress counts it a failure (1), gzip a warning (2).
        say(req, in,
            req.dropIn ? "already has .Z suffix -- no change"
                       : "already has .Z suffix -- unchanged");
        return req.dropIn ? Outcome::Failed : Outcome::Unchanged;
    }
    // NAME.Z for a NAME given without it, as compress -d and gzip -d read it; the drop-in
    // takes it even when NAME exists, as compress does.
    if (!req.compress && !endsWith(in, ".Z") && uncompressedName(in).empty()) {
        struct stat st {};
        const bool missing = ::stat(in.c_str(), &st) != 0;
        if (missing || (req.dropIn && !req.toStdout)) in += ".Z";
    }
    if (::stat(in.c_str(), &inSt) != 0) {
        say(req, in, std::strerror(errno));
        return Outcome::Failed;
    }
    if (!S_ISREG(inSt.st_mode)) {
        say(req, in, S_ISDIR(inSt.st_mode) ? "is a directory -- ignored" : "not a regular file");
        return Outcome::Failed;
    }
    // An input that cannot be read is refused before any output is touched.
    const int fd = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        say(req, in, std::strerror(errno));
        return Outcome::Failed;
    }
    if (req.test) {
        const Outcome o = testCall(uc, req, fd, in);
        ::close(fd);
        return o;
    }
    if (req.toStdout) {
        const Outcome o = streamCall(uc, req, fd, inSt.st_size, in);
        ::close(fd);
        return o;
    }
    ::close(fd);
    const std::string out = outputName(req, in);
    if (out.empty()) return Outcome::Failed;
    struct stat outSt {};
    const bool existed = ::stat(out.c_str(), &outSt) == 0;
    if (existed && outSt.st_dev == inSt.st_dev && outSt.st_ino == inSt.st_ino) {
        say(req, in, "is also the output; choose another with -o");
        return Outcome::Failed;
    }
    if (existed && !req.force) {
        say(req, out, "already exists; use -f to overwrite");
        return Outcome::Failed;
    }
    // Written aside and renamed over OUT only when all went well.
    OutputPlace place;
    int placeErr = 0;
    if (!place.prepare(out, placeErr)) {
        say(req, out, std::strerror(placeErr));
        return Outcome::Failed;
    }
    const std::string& written = place.writePath();
    XString inPath, outPath;
    inPath.setFromUtf8(in.c_str());
    outPath.setFromUtf8(written.c_str());
    ProgressBar bar(shared ? ProgressChoice::Off : req.call.progress, inSt.st_size, in);
    std::unique_ptr<SharedProgress::Share> share;
    if (shared && shared->active()) share.reset(new SharedProgress::Share(*shared, inSt.st_size));
    ProgressEvent* events = share          ? static_cast<ProgressEvent*>(share.get())
                            : bar.active() ? &bar
                                           : nullptr;
    const bool ok = req.compress ? uc.CompressFile(inPath, outPath, events)
                                 : uc.UncompressFile(inPath, outPath, events);
    bar.finish();
    struct stat made {};
    const bool regular = ::stat(written.c_str(), &made) == 0 && S_ISREG(made.st_mode);
    {
        std::lock_guard<std::mutex> lock(g_printLock);
        reportCall(uc, req.call, ok, in, regular ? static_cast<int64_t>(made.st_size) : -1);
    }
    if (!ok) {
        place.abandon();
        if (req.dropIn && !req.compress && isNotCompressed(uc)) return Outcome::Unchanged;
        return Outcome::Failed;
    }
    if (req.compress && req.refuseGrowth && !req.force && regular && made.st_size >= inSt.st_size) {
        // As compress: a file that would not shrink stays as it was.
        place.abandon();
        if (req.stats) say(req, in, "No compression -- " + in + " unchanged");
        return Outcome::Unchanged;
    }
    if (regular && !place.inPlace()) {
        // As gzip: the input's permission bits and modification time (a private file does not
        // become world-readable as its .Z: the output was private until now).
        ::chmod(written.c_str(), inSt.st_mode & 07777);
        const struct timespec times[2] = {inSt.st_atim, inSt.st_mtim};
        ::utimensat(AT_FDCWD, written.c_str(), times, 0);
    }
    int commitErr = 0;
    if (!place.commit(commitErr)) {
        say(req, out, std::strerror(commitErr));
        return Outcome::Failed;
    }
    if (req.index && req.compress && !writeIndex(req, out)) return Outcome::Failed;
    if (req.stats && !req.call.quiet && !req.dropIn) {
        // uc's own -v, as gzip -v -k names what it made: the input is kept.
        std::lock_guard<std::mutex> lock(g_printLock);
        const std::string pct = req.compress ? percentSaved(inSt.st_size, made.st_size)
                                             : percentSaved(made.st_size, inSt.st_size);
        std::fprintf(stderr, "%s:\t %s -- created %s\n", in.c_str(), pct.c_str(), out.c_str());
    } else if (req.stats && !req.call.quiet) {
        // The statistics line as compress prints it (scripts read it).
        std::lock_guard<std::mutex> lock(g_printLock);
        if (req.compress)
            std::fprintf(stderr, "%s:  -- replaced with %s Compression: %s\n", in.c_str(),
                         out.c_str(), percentSaved(inSt.st_size, made.st_size).c_str());
        else
            std::fprintf(stderr, "%s:  -- replaced with %s\n", in.c_str(), out.c_str());
    }
    // Only now, with the output written and closed without an error, may the input go.
    if (req.removeInput && ::unlink(in.c_str()) != 0) say(req, in, std::strerror(errno));
    return trailingWarning(uc, req, in);
}

// The inputs a directory holds, for -r: every regular file below it (to uncompress, those with
// a .Z suffix). A file left out because of its suffix, or a directory that cannot be read, sets
// failed, as compress counts them.
void collect(const FileRequest& req, const std::string& dir, std::vector<std::string>& out,
             bool& failed) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        say(req, dir, std::strerror(errno));
        failed = true;
        return;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        const std::string path = dir + "/" + n;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            collect(req, path, out, failed);
        } else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            // A FIFO, a device or a socket: never opened (it could block), said, and counted,
            // as compress counts it.
            if (req.dropIn && !req.call.quiet) {
                std::lock_guard<std::mutex> lock(g_printLock);
                std::fprintf(stderr, "%s is not a directory or a regular file - ignored\n",
                             path.c_str());
            } else {
                say(req, path, "is not a directory or a regular file - ignored");
            }
            failed = true;
        } else if (S_ISREG(st.st_mode)) {
            if (req.compress ? !endsWith(n, ".Z") : endsWith(n, ".Z")) {
                out.push_back(path);
            } else if (req.compress && req.dropIn) {
                say(req, path, "already has .Z suffix -- no change");
            } else if (req.dropIn) {
                failed = true;
                if (req.stats) say(req, path, "no .Z suffix -- ignored");
            }
        }
    }
}

}  // namespace

int runFiles(const FileRequest& req) {
    std::vector<std::string> inputs;
    // A directory with nothing to do in it is a failure, as compress -r has it.
    bool collectFailed = false;
    for (const std::string& f : req.files) {
        struct stat st {};
        if (req.recurse && f != "-" && ::stat(f.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            const size_t before = inputs.size();
            collect(req, f, inputs, collectFailed);
            if (inputs.size() == before) collectFailed = true;
        } else {
            inputs.push_back(f);
        }
    }
    // Outputs stay private to their owner while they are written, so a private input is never
    // readable by others through its output, even for a moment; each takes its input's bits
    // when done.
    const mode_t umaskBefore = ::umask(077);
    // The status of the last input that did not go well (1 failed, 2 left as it was), as
    // compress has it; under uc's own name no input is ever left as it was, so any failure is 1.
    std::atomic<int> last{collectFailed ? 1 : 0};
    // No file argument at all is stdin (a directory that holds no file is nothing to do).
    if (req.files.empty()) inputs.push_back("-");
    // Each worker has its own component object and takes the next input until none is left;
    // stdin ("-") goes to the first worker to reach it.
    std::atomic<size_t> next{0};
    const unsigned workers =
        std::min<unsigned>(req.jobs ? req.jobs : 1, static_cast<unsigned>(inputs.size()));
    const auto work = [&](SharedProgress* shared) {
        ClsUnixCompress uc;
        setUpComponent(uc, req.call);
        uc.setMaxBits(req.maxBits);
        uc.setSegmentBytes(req.segments);
        // Threads left over when there are fewer inputs than jobs decode inside each stream.
        uc.setThreads(std::max(1u, (req.jobs ? req.jobs : 1) / std::max(1u, workers)));
        for (size_t i = next++; i < inputs.size(); i = next++) {
            const Outcome o =
                inputs[i] == "-" ? fromStdin(uc, req) : oneFile(uc, req, inputs[i], shared);
            if (o != Outcome::Ok) last = o == Outcome::Failed ? 1 : 2;
        }
        warnDebugLog(uc, req.call);
    };
    if (workers <= 1) {
        work(nullptr);
    } else {
        // One stream per input.
        int64_t total = 0;
        for (const std::string& f : inputs) {
            struct stat st {};
            if (f != "-" && ::stat(f.c_str(), &st) == 0) total += st.st_size;
        }
        SharedProgress shared(req.toStdout ? ProgressChoice::Off : req.call.progress, total,
                              std::to_string(inputs.size()) + " files");
        std::vector<std::thread> pool;
        for (unsigned w = 0; w < workers; ++w) pool.emplace_back(work, &shared);
        for (std::thread& t : pool) t.join();
        shared.finish();
    }
    ::umask(umaskBefore);
    return last;
}
