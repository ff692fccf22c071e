/*
 * Turns a compress-style command line into a FileRequest and hands it to runFiles, whose result
 * becomes the exit status. The name the program was called by sets the starting values, and the
 * options then adjust them. Words that are not options are collected as files in their given
 * order. Help, version and usage errors return before any file is touched.
 */
#include "CompatCommand.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "FileCommand.h"
#include "component/ComponentVersion.h"

using namespace quorvan;

namespace {

// The help asked for goes to stdout, as compress prints it; after a mistake, to stderr.
void usage(const std::string& name, std::FILE* to = stderr) {
    std::fprintf(to,
                 "Usage: %s [-dfhvcVrkq] [-b maxbits] [--] [file ...]\n"
                 "       -d   uncompress instead of compress\n"
                 "       -c   write to stdout, keep the input\n"
                 "       -b   the widest code, 9 to 16 bits (16 by default)\n"
                 "       -f   overwrite an existing output, and keep a file that does not shrink\n"
                 "       -k   keep the input\n"
                 "       -h   this help\n"
                 "       -v   print the compression of each file\n"
                 "       -V   print the version\n"
                 "       -r   into directories\n"
                 "       -q   print nothing on failure\n",
                 name.c_str());
}

}  // namespace

int runCompat(const std::string& name, int argc, char** argv) {
    FileRequest req;
    req.dropIn = true;
    req.removeInput = true;
    req.refuseGrowth = true;
    // Any name but "compress" starts out decompressing, and no option switches compression back
    // on.
    req.compress = name == "compress";
    req.toStdout = name == "zcat";
    req.call.prog = name;
    // A drop-in prints no bar unless asked: scripts call it.
    req.call.progress = ProgressChoice::Off;
    bool keep = false;
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A lone "-" is kept as a file name, and the size test also catches an empty argument
        // before a[0] is looked at.
        if (endOfOptions || a == "-" || a.size() < 2 || a[0] != '-') {
            req.files.push_back(a);
            continue;
        }
        if (a == "--") {
            endOfOptions = true;
            continue;
        }
        // Letters may share one word: "-dc" sets both decompression and stdout.
        for (size_t k = 1; k < a.size(); ++k) {
            switch (a[k]) {
                case 'd':
                    req.compress = false;
                    break;
                case 'c':
                    req.toStdout = true;
                    break;
                case 'f':
                    req.force = true;
                    break;
                case 'k':
                    keep = true;
                    break;
                case 'v':
                    req.stats = true;
                    break;
                case 'q':
                    req.call.quiet = true;
                    break;
                case 'r':
                    req.recurse = true;
                    break;
                case 'V':
                    std::printf("%s (QuorvanUC) %s\n", name.c_str(), qvuc::kVersionText);
                    return 0;
                case 'h':
                    usage(name, stdout);
                    return 0;
                case 'b': {
                    // -bBITS or -b BITS.
                    std::string bits = a.substr(k + 1);
                    // In "-vb12" the bits are "12"; when b ends the word, the next argument is
                    // taken and skipped as a file.
                    if (bits.empty()) {
                        if (i + 1 >= argc) {
                            std::fprintf(stderr, "%s: -b needs the number of bits\n", name.c_str());
                            usage(name);
                            return 1;
                        }
                        bits = argv[++i];
                    }
                    char* end = nullptr;
                    const long v = std::strtol(bits.c_str(), &end, 10);
                    // Rejects text without digits as well as trailing characters, so "12x" fails.
                    if (end == bits.c_str() || *end) {
                        std::fprintf(stderr, "%s: -b needs a number, not '%s'\n", name.c_str(),
                                     bits.c_str());
                        return 1;
                    }
                    // Clamping makes the long fit an int: -5 becomes 0 and 100 becomes 64. Whether
                    // the width is within 9 to 16 is not checked here.
                    req.maxBits = static_cast<int>(v < 0 ? 0 : v > 64 ? 64 : v);
                    // The rest of the word was the number, so this ends the letter loop; the break
                    // alone only leaves the switch.
                    k = a.size();
                    break;
                }
                default:
                    std::fprintf(stderr, "%s: unknown flag: '%c'\n", name.c_str(), a[k]);
                    usage(name);
                    return 1;
            }
        }
    }
    // Decided after all options, so their order does not matter. Output to stdout, zcat included,
    // leaves no file to replace the input, which therefore stays.
    if (keep || req.toStdout) req.removeInput = false;
    return runFiles(req);
}
