#include "ConvertCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "charset/CharsetRegistry.h"
#include "charset/EncodingConvert.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

namespace {

bool readAll(int fd, DataBuffer& db) {
    constexpr uint32_t kChunk = 1u << 20;
    for (;;) {
        if (db.getCapacity() - db.getSize() < kChunk) {
            const uint64_t want = uint64_t{db.getCapacity()} * 2 + kChunk;
            if (want > 0xFFFFFFFFu || !db.ensureCapacity(static_cast<uint32_t>(want))) return false;
        }
        const ssize_t n = ::read(fd, db.getData() + db.getSize(), kChunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        db.setSize(db.getSize() + static_cast<uint32_t>(n));
    }
}

bool writeAll(int fd, const unsigned char* p, size_t n) {
    while (n) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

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
                std::fprintf(stderr, "uc: cannot open '%s': %s\n", req.in.c_str(), std::strerror(errno));
            return 1;
        }
    }
    DataBuffer input;
    const bool read = readAll(inFd, input);
    if (inFd != STDIN_FILENO) ::close(inFd);
    if (!read) {
        if (!req.quiet) std::fprintf(stderr, "uc: cannot read the input: %s\n", std::strerror(errno));
        return 1;
    }

    DataBuffer output;
    EncodingConvert ec;
    quorvan::StringBuffer fromName(req.from.c_str());
    const bool converted =
        ec.EncConvertFromName(fromName, to, input.getData(), input.getSize(), output, nullptr);

    int outFd = STDOUT_FILENO;
    if (!req.out.empty() && req.out != "-") {
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (req.force ? O_TRUNC : O_EXCL);
        outFd = ::open(req.out.c_str(), flags, 0666);
        if (outFd < 0) {
            if (!req.quiet) {
                if (errno == EEXIST)
                    std::fprintf(stderr, "uc: '%s' exists; use -f to overwrite it\n", req.out.c_str());
                else
                    std::fprintf(stderr, "uc: cannot create '%s': %s\n", req.out.c_str(),
                                 std::strerror(errno));
            }
            return 1;
        }
    }
    const bool wrote = writeAll(outFd, output.getData(), output.getSize());
    const bool closed = outFd == STDOUT_FILENO || ::close(outFd) == 0;
    if (!wrote || !closed) {
        if (!req.quiet) std::fprintf(stderr, "uc: cannot write the output: %s\n", std::strerror(errno));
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
