#include "ConvertCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "FdDataSource.h"
#include "FdOutput.h"
#include "charset/CharsetRegistry.h"
#include "charset/CodePageTables.h"
#include "charset/EncodingConvert.h"
#include "charset/HashConvert.h"
#include "stream/LogNull.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

namespace {

// The code page of a name, with a message when it has none or cannot be converted.
uint32_t resolve(const std::string& name, const ConvertRequest& req) {
    quorvan::StringBuffer sb(name.c_str());
    const uint32_t cp = charsetNameToCodePage(sb);
    if (cp == 0) {
        if (!req.quiet) std::fprintf(stderr, "uc: unknown charset '%s'\n", name.c_str());
    } else if (!EncodingConvert::isSupportedCodePage(cp)) {
        if (!req.quiet)
            std::fprintf(stderr, "uc: charset '%s' (code page %u) cannot be converted\n",
                         name.c_str(), cp);
        return 0;
    }
    return cp;
}

// How a stream may be cut into pieces that convert, one by one, to exactly the bytes the whole
// would: None when it may not (stateful forms, byte-order marks inside UTF-16 and UTF-32 data).
enum class Cut { None, Anywhere, AfterAscii, BetweenAscii };

Cut cutRule(uint32_t from, uint32_t to) {
    if (from == to) return Cut::Anywhere;
    const bool target = to == 1200 || to == 1201 || to == 65001 || to == 65005 || to == 65006 ||
                        codePageKind(to) != CodePageKind::None;
    if (!target) return Cut::None;
    if (from == 65001) return Cut::BetweenAscii;  // and so never before a byte-order mark
    switch (codePageKind(from)) {
        case CodePageKind::SingleByte:
            // Mac Arabic reorders runs of its digit bytes, which never include ASCII.
            return from == 10004 ? Cut::AfterAscii : Cut::Anywhere;
        case CodePageKind::MultiByte: {
            loadToUnicodeTable(from, nullptr);
            const HashConvert* h = getMultiByteToUnicode(from);
            // After an ASCII byte that cannot lead a pair, the next character starts afresh.
            return h && h->isAsciiCompatible() && h->asciiBytesAreSingle() ? Cut::AfterAscii
                                                                           : Cut::None;
        }
        default:
            return Cut::None;
    }
}

// How many of the n held bytes may be converted now; 0 to wait for more.
uint32_t cutPoint(Cut rule, const unsigned char* p, uint32_t n) {
    switch (rule) {
        case Cut::Anywhere:
            return n;
        case Cut::AfterAscii:
            for (uint32_t k = n; k > 0; --k)
                if (p[k - 1] < 0x80) return k;
            return 0;
        case Cut::BetweenAscii:
            for (uint32_t k = n - 1; k > 0; --k)
                if (p[k - 1] < 0x80 && p[k] < 0x80) return k;
            return 0;
        default:
            return 0;
    }
}

}  // namespace

int runConvert(const ConvertRequest& req) {
    const uint32_t from = resolve(req.from, req);
    const uint32_t to = resolve(req.to, req);
    if (!from || !to) return 1;

    int inFd = STDIN_FILENO;
    if (!req.in.empty() && req.in != "-") {
        inFd = ::open(req.in.c_str(), O_RDONLY | O_CLOEXEC);
        if (inFd < 0) {
            if (!req.quiet)
                std::fprintf(stderr, "uc: cannot open '%s': %s\n", req.in.c_str(),
                             std::strerror(errno));
            return 1;
        }
    }
    int outFd = STDOUT_FILENO;
    if (!req.out.empty() && req.out != "-") {
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (req.force ? O_TRUNC : O_EXCL);
        outFd = ::open(req.out.c_str(), flags, 0666);
        if (outFd < 0) {
            if (!req.quiet) {
                if (errno == EEXIST)
                    std::fprintf(stderr, "uc: '%s' exists; use -f to overwrite it\n",
                                 req.out.c_str());
                else
                    std::fprintf(stderr, "uc: cannot create '%s': %s\n", req.out.c_str(),
                                 std::strerror(errno));
            }
            if (inFd != STDIN_FILENO) ::close(inFd);
            return 1;
        }
    }

    // Streams that can be cut convert piece by piece, in bounded memory; the others whole.
    const Cut rule = cutRule(from, to);
    constexpr uint32_t kPiece = 1u << 20;
    FdDataSource src(inFd);
    FdOutput sink(outFd);
    LogNull quiet;
    DataBuffer held;
    DataBuffer output;
    EncodingConvert ec;
    bool converted = true;
    bool stopped = false;
    bool ioOk = true;
    bool eof = false;
    while (!eof && ioOk) {
        // Room for the next piece, growing geometrically when a stream cannot be cut.
        if (held.getCapacity() - held.getSize() < kPiece) {
            const uint64_t want = std::max<uint64_t>(uint64_t{held.getSize()} + kPiece,
                                                     uint64_t{held.getCapacity()} * 2);
            if (want > 0xFFFFFFFFu || !held.ensureCapacity(static_cast<uint32_t>(want))) {
                ioOk = false;
                break;
            }
        }
        uint32_t got = 0;
        if (!src.readSource(held.getData() + held.getSize(), kPiece, got, eof, nullptr, quiet)) {
            ioOk = false;
            break;
        }
        held.setSize(held.getSize() + got);
        if (got == 0) eof = true;
        if (rule == Cut::None && !eof) continue;
        const uint32_t take = eof ? held.getSize() : cutPoint(rule, held.getData(), held.getSize());
        if (take == 0 || stopped) {
            if (stopped) held.clear();
            continue;
        }
        output.clear();
        if (!ec.EncConvert(from, to, held.getData(), take, output, nullptr)) {
            converted = false;
            // UTF-32 output ends at the first illegal sequence, as it would for the whole.
            if (to == 65005 || to == 65006) stopped = true;
        }
        held.removeChunk(0, static_cast<int>(take));
        ioOk = sink.writeDb(output, nullptr, quiet);
    }
    if (ioOk) ioOk = sink.flushOutput(quiet);
    if (inFd != STDIN_FILENO) ::close(inFd);
    const bool closed = outFd == STDOUT_FILENO || ::close(outFd) == 0;
    if (!ioOk || !closed) {
        if (!req.quiet)
            std::fprintf(stderr, "uc: cannot read or write: %s\n", std::strerror(errno));
        return 1;
    }
    if (!converted) {
        if (!req.quiet)
            std::fprintf(stderr, "uc: some characters could not be converted from '%s' to '%s'\n",
                         req.from.c_str(), req.to.c_str());
        return 1;
    }
    return 0;
}
