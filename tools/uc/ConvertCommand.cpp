#include "ConvertCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "charset/CharsetRegistry.h"
#include "charset/ConvertReport.h"
#include "charset/EncodingConvert.h"
#include "charset/StreamConvert.h"
#include "fs/FdDataSource.h"
#include "fs/FdOutput.h"
#include "log/LogNull.h"
#include "platform/OutputPlace.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quorvan;
using quorvan::qvos::OutputPlace;

namespace {

constexpr uint32_t kDefaultPiece = StreamConvert::kDefaultPiece;

// The piece size; the tests make it small (UC_CONVERT_PIECE_BYTES) so every split falls
// somewhere.
uint32_t pieceSize() {
    const char* env = std::getenv("UC_CONVERT_PIECE_BYTES");
    const long v = env ? std::strtol(env, nullptr, 10) : 0;
    return v > 0 && v <= static_cast<long>(kDefaultPiece) ? static_cast<uint32_t>(v)
                                                          : kDefaultPiece;
}

// The code page of a name, with a message when it has none or cannot be converted.
// A code page by number, as people write it: "1252", "cp1252", "windows1252", "windows-1252";
// 0 for anything else.
uint32_t codePageNumber(const std::string& name) {
    std::string n;
    for (char c : name)
        if (c != ' ' && c != '\t') n += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (const char* prefix : {"windows-", "windows", "cp"}) {
        if (n.rfind(prefix, 0) == 0) {
            n.erase(0, std::strlen(prefix));
            break;
        }
    }
    if (n.empty() || n.size() > 5 || n.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return static_cast<uint32_t>(std::stoul(n));
}

uint32_t resolve(const std::string& name, const ConvertRequest& req) {
    // A bare number is a code page (the registry names none, and would take a short one for
    // the ANSI code page); then the registry's names; then "cpNNNN" and "windowsNNNN".
    const bool digits = !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
    quorvan::StringBuffer sb(name.c_str());
    uint32_t cp = digits ? codePageNumber(name) : charsetNameToCodePage(sb);
    if (cp == 0) cp = codePageNumber(name);
    if (cp == 0) {
        if (!req.quiet)
            std::fprintf(stderr, "uc: unknown charset '%s' (uc convert --list names them)\n",
                         name.c_str());
    } else if (!EncodingConvert::isSupportedCodePage(cp)) {
        if (!req.quiet)
            std::fprintf(stderr, "uc: charset '%s' (code page %u) cannot be converted\n",
                         name.c_str(), cp);
        return 0;
    }
    return cp;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int listCharsets() {
    // One line a code page: its number, the registry's name, the other names it answers to.
    for (uint32_t i = 0;; ++i) {
        uint32_t cp = 0;
        const char* name = nullptr;
        const char* aliases = nullptr;
        if (!charsetRow(i, cp, name, aliases)) break;
        if (!EncodingConvert::isSupportedCodePage(cp)) continue;
        std::string others = aliases ? aliases : "";
        for (char& c : others)
            if (c == '|') c = ' ';
        if (others.empty())
            std::printf("%5u  %s\n", cp, name ? name : "-");
        else
            std::printf("%5u  %-24s %s\n", cp, name ? name : "-", others.c_str());
    }
    return 0;
}

int runConvert(const ConvertRequest& req) {
    if (req.list) return listCharsets();
    const uint32_t from = resolve(req.from, req);
    const uint32_t to = resolve(req.to, req);
    if (!from || !to) return 1;
    auto fail = [&](const char* fmt, const char* name, int err) {
        if (!req.quiet) {
            std::fprintf(stderr, fmt, name);
            std::fprintf(stderr, ": %s\n", std::strerror(err));
        }
        return 1;
    };

    // IN is opened before OUT is created or cut, and the two must not be one file (through a
    // link or not): converting a file onto itself would empty it.
    int inFd = STDIN_FILENO;
    const char* inName = req.in.empty() || req.in == "-" ? "standard input" : req.in.c_str();
    if (!req.in.empty() && req.in != "-") {
        inFd = ::open(req.in.c_str(), O_RDONLY | O_CLOEXEC);
        if (inFd < 0) return fail("uc: cannot open '%s'", req.in.c_str(), errno);
    }
    struct stat inSt {};
    const bool inStat = ::fstat(inFd, &inSt) == 0 && S_ISREG(inSt.st_mode);
    auto closeIn = [&]() {
        if (inFd != STDIN_FILENO) ::close(inFd);
    };
    if (S_ISDIR(inSt.st_mode)) {
        closeIn();
        return fail("uc: cannot read '%s'", inName, EISDIR);
    }
    int outFd = STDOUT_FILENO;
    const bool toFile = !req.out.empty() && req.out != "-";
    struct stat outSt {};
    if (inStat && (toFile ? ::stat(req.out.c_str(), &outSt) == 0 : ::fstat(outFd, &outSt) == 0) &&
        sameFile(inSt, outSt)) {
        if (!req.quiet)
            std::fprintf(stderr, "uc: '%s' is also the output; convert into another file\n",
                         inName);
        closeIn();
        return 1;
    }
    // A file OUT is written aside and renamed over OUT only when the conversion went through.
    OutputPlace place;
    if (toFile) {
        struct stat existing {};
        if (!req.force && ::lstat(req.out.c_str(), &existing) == 0) {
            closeIn();
            if (!req.quiet)
                std::fprintf(stderr, "uc: '%s' exists; use -f to overwrite it\n", req.out.c_str());
            return 1;
        }
        int err = 0;
        if (place.prepare(req.out, err, OutputPlace::Mode::AsNew)) {
            outFd = place.inPlace() ? ::open(req.out.c_str(), O_WRONLY | O_CLOEXEC)
                                    : place.takeDescriptor();
            if (outFd < 0) err = errno;
        }
        if (outFd < 0) {
            closeIn();
            return fail("uc: cannot create '%s'", req.out.c_str(), err);
        }
    }

    FdDataSource src(inFd);
    FdOutput sink(outFd);
    LogNull quiet;
    StreamConvert conv(from, to);
    conv.setPieceSize(pieceSize());
    ConvertReport total;
    const StreamConvert::Result res = conv.run(src, sink, total, quiet);
    const bool noMemory = res == StreamConvert::Result::NoMemory;
    bool ioOk = res == StreamConvert::Result::Ok;
    if (ioOk && !sink.flushOutput(quiet)) ioOk = false;
    closeIn();
    const bool closed = outFd == STDOUT_FILENO || ::close(outFd) == 0;
    const int closeErr = closed ? 0 : errno;
    if (noMemory) {
        if (!req.quiet) std::fprintf(stderr, "uc: out of memory\n");
        return 1;
    }
    if (!ioOk || !closed) {
        place.abandon();
        if (src.readErrno()) return fail("uc: cannot read %s", inName, src.readErrno());
        const char* outName = toFile ? req.out.c_str() : "standard output";
        return fail("uc: cannot write %s", outName,
                    sink.writeErrno() ? sink.writeErrno() : closeErr);
    }
    // What could not be converted is left out and said below; the rest is the output.
    if (int err = 0; !place.commit(err)) return fail("uc: cannot write %s", req.out.c_str(), err);
    if (total.dropped && !req.drop) {
        if (!req.quiet)
            std::fprintf(stderr,
                         "uc: %" PRIu64
                         " %s could not be converted from '%s' to '%s' (left out); "
                         "the first at byte offset %" PRId64 " of the input\n",
                         total.dropped,
                         total.dropped == 1 ? "byte or character" : "bytes or characters",
                         req.from.c_str(), req.to.c_str(), total.firstOffset);
        return 1;
    }
    return 0;
}
