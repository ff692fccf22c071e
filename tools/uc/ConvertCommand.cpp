#include "ConvertCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ConvertCutter.h"
#include "OutputPlace.h"
#include "charset/CharsetRegistry.h"
#include "charset/ConvertReport.h"
#include "charset/EncodingConvert.h"
#include "fs/FdDataSource.h"
#include "fs/FdOutput.h"
#include "stream/LogNull.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

namespace {

constexpr uint32_t kDefaultPiece = 1u << 20;

// The piece size; the tests make it small (UC_CONVERT_PIECE_BYTES) so every split falls
// somewhere.
uint32_t pieceSize() {
    const char* env = std::getenv("UC_CONVERT_PIECE_BYTES");
    const long v = env ? std::strtol(env, nullptr, 10) : 0;
    return v > 0 && v <= static_cast<long>(kDefaultPiece) ? static_cast<uint32_t>(v)
                                                          : kDefaultPiece;
}
// A stretch this long with no place the target accepts is cut at a character boundary anyway.
constexpr uint32_t kMaxHeld = 4u << 20;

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

// One piece through the engine. The input of the conversion is prefix + bytes; offsets in the
// report are turned into offsets of the bytes (the prefix is ours).
struct Piece {
    const unsigned char* data = nullptr;  // the prefix, then the bytes
    uint32_t size = 0;
    uint32_t prefixLen = 0;
};

bool convertPiece(uint32_t from, uint32_t to, const Piece& piece, DataBuffer& out,
                  ConvertReport& report) {
    EncodingConvert ec;
    ec.setReport(&report);
    return ec.EncConvert(from, to, piece.data, piece.size, out, nullptr);
}

// The first len bytes of the piece decoded to UTF-16LE, as the tool converts (strict, keeping
// U+0000), with what was left out in report.
void decodeToPivot(uint32_t from, const Piece& piece, uint32_t len, DataBuffer& u16,
                   ConvertReport& report) {
    report.keepNul = report.strict = true;
    EncodingConvert ec;
    ec.setReport(&report);
    ec.EncConvert(from, 1200, piece.data, len, u16, nullptr);
}

uint32_t pivotSize(uint32_t from, const Piece& piece, uint32_t len) {
    ConvertReport quiet;
    DataBuffer u16;
    decodeToPivot(from, piece, len, u16, quiet);
    return u16.getSize();
}

// Where in the piece (counting its prefix) the first thing left out stands, when the engine
// found some of what it left out in an intermediate form: the first of those found decoding to
// UTF-16 and those found encoding that, the latter placed by the shortest prefix of the piece
// whose decoding reaches them.
int64_t locateFirst(uint32_t from, uint32_t to, const Piece& piece) {
    const uint32_t n = piece.size;
    ConvertReport a;
    DataBuffer u16;
    decodeToPivot(from, piece, n, u16, a);
    int64_t first = a.dropped ? (a.firstOffset >= 0 ? a.firstOffset : piece.prefixLen) : -1;
    ConvertReport b;
    b.keepNul = b.strict = true;
    EncodingConvert enc;
    enc.setReport(&b);
    // Behind a mark of our own, so a U+FEFF that starts the text is not taken for one.
    DataBuffer marked, sink;
    marked.append("\xFF\xFE", 2);
    marked.appendDb(u16);
    enc.EncConvert(1200, to, marked.getData(), marked.getSize(), sink, nullptr);
    if (b.dropped) {
        int64_t at = piece.prefixLen;
        if (b.firstOffset >= 2) {
            const uint32_t target = static_cast<uint32_t>(b.firstOffset - 2) & ~1u;
            uint32_t lo = piece.prefixLen, hi = n;
            while (lo < hi) {
                const uint32_t mid = lo + (hi - lo) / 2;
                if (pivotSize(from, piece, mid) >= target)
                    hi = mid;
                else
                    lo = mid + 1;
            }
            at = lo;
        }
        if (first < 0 || at < first) first = at;
    }
    return first < 0 ? piece.prefixLen : first;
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
        if (place.prepare(req.out, err)) {
            outFd = place.inPlace() ? ::open(req.out.c_str(), O_WRONLY | O_CLOEXEC)
                                    : place.takeDescriptor();
            if (outFd < 0) err = errno;
        }
        if (outFd < 0) {
            closeIn();
            return fail("uc: cannot create '%s'", req.out.c_str(), err);
        }
        if (!place.inPlace()) {
            // A new file as open() would make it: what the umask leaves of 0666.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(outFd, 0666 & ~mask);
        }
    }

    const uint32_t kPiece = pieceSize();
    ConvertCutter cutter(from, to);
    FdDataSource src(inFd);
    FdOutput sink(outFd);
    LogNull quiet;
    DataBuffer held;
    DataBuffer output;
    Piece piece;
    ConvertReport total;
    uint64_t consumed = 0;  // input bytes converted so far
    bool firstPiece = true;
    bool ioOk = true;
    bool eof = false;
    bool noMemory = false;
    // The held bytes start kHead bytes into the buffer: the prefix of a piece is written just
    // before them, so a piece is converted where it lies.
    constexpr uint32_t kHead = 4;
    if (!held.appendCharN(0, kHead)) noMemory = true;
    while (!noMemory && ioOk && !(eof && held.getSize() == kHead)) {
        if (!eof) {
            if (held.getCapacity() - held.getSize() < kPiece &&
                !held.ensureCapacity(held.getSize() + kPiece)) {
                noMemory = true;
                break;
            }
            uint32_t got = 0;
            if (!src.readSource(held.getData() + held.getSize(), kPiece, got, eof, nullptr,
                                quiet)) {
                ioOk = false;
                break;
            }
            held.setSize(held.getSize() + got);
            if (got == 0) eof = true;
        }
        unsigned char* const bytes = held.getData() + kHead;
        const uint32_t heldLen = held.getSize() - kHead;
        const uint32_t k = cutter.next(bytes, heldLen, eof, heldLen >= kMaxHeld);
        if (k == 0 && !eof) continue;

        piece.prefixLen = cutter.prefixLength();
        std::memcpy(bytes - piece.prefixLen, cutter.prefix(), piece.prefixLen);
        piece.data = bytes - piece.prefixLen;
        piece.size = piece.prefixLen + k;
        output.clear();
        ConvertReport report;
        report.keepNul = true;
        report.strict = true;
        convertPiece(from, to, piece, output, report);
        if (report.dropped) {
            if (total.dropped == 0) {
                const int64_t at = report.unplaced == 0 && report.firstOffset >= 0
                                       ? report.firstOffset
                                       : locateFirst(from, to, piece);
                total.firstOffset = static_cast<int64_t>(consumed) +
                                    (at > piece.prefixLen ? at - piece.prefixLen : 0);
            }
            total.dropped += report.dropped;
        }
        // Every ISO-2022-KR piece opens with the designator; the whole has it once.
        const unsigned char* outBytes = output.getData();
        uint32_t outLen = output.getSize();
        if (to == 50225 && !firstPiece && outLen >= 4 && outBytes[0] == 0x1B) {
            outBytes += 4;
            outLen -= 4;
        }
        if (outLen && !sink.writeBytes(outBytes, outLen, nullptr, quiet)) ioOk = false;
        cutter.consumed(bytes, k);
        held.removeChunk(static_cast<int>(kHead), static_cast<int>(k));
        consumed += k;
        firstPiece = false;
    }
    if (ioOk && !noMemory && !sink.flushOutput(quiet)) ioOk = false;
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
