// uc: the command-line door to the component. Exit status: 0 success, 1 the operation failed
// (its text log on stderr unless -q), 2 usage error.

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "ConvertCommand.h"
#include "FileCommand.h"
#include "LogPrint.h"
#include "charset/XString.h"
#include "component/ClsUnixCompress.h"
#include "component/ComponentVersion.h"
#include "fs/FdDataSource.h"
#include "fs/FdOutput.h"
#include "stream/LogNull.h"
#include "text/StringBuffer.h"

namespace {

constexpr const char* kUsage =
    "usage: uc COMMAND [options] [ARGS]\n"
    "\n"
    "commands:\n"
    "  compress   [options] [FILE...]   each FILE to FILE.Z; none or \"-\": stdin to stdout\n"
    "  uncompress [options] [FILE...]   each FILE back (.Z .z .gz taken away, .tgz/.taz to .tar);\n"
    "                                   .Z or gzip; none or \"-\": stdin to stdout\n"
    "             -c, --stdout   write to stdout   -o, --output=OUT  the output of one FILE\n"
    "             -k, --keep     (the input is always kept)\n"
    "  convert --from CHARSET --to CHARSET [-c] [IN [OUT]]\n"
    "                            convert bytes between charsets (stdin/stdout by default);\n"
    "                            -c leaves out what cannot be converted, silently\n"
    "  version                   print the component's version\n"
    "  help                      print this text\n"
    "\n"
    "options:\n"
    "  -v, --verbose             verbose logging\n"
    "  -q, --quiet               print nothing on failure\n"
    "  --log=text|xml|html       print the call's log to stderr\n"
    "  --debug-log=FILE          append every log line to FILE as it is written\n"
    "  -f, --force               overwrite OUT\n"
    "\n"
    "exit status: 0 success, 1 the operation failed, 2 usage error\n";

struct Options {
    bool verbose = false;
    bool quiet = false;
    bool force = false;
    bool drop = false;  // -c: convert leaves out what it cannot convert; compress writes stdout
    bool keep = false;
    std::string output;
    std::string from;
    std::string to;
    std::string debugLog;
    LogFormat log = LogFormat::None;
    std::vector<std::string> args;
    // Each option as given, by its long name ("verbose", "log", ...), to refuse what a command
    // cannot honour.
    std::vector<std::string> given;
};

int usageError(const char* msg) {
    if (msg) std::fprintf(stderr, "uc: %s\n", msg);
    std::fputs(kUsage, stderr);
    return 2;
}

// False (with a message already printed) on an unknown option.
bool parseOptions(int argc, char** argv, int first, Options& opt) {
    bool endOfOptions = false;
    for (int i = first; i < argc; ++i) {
        const std::string a = argv[i];
        if (endOfOptions || a == "-" || a.empty() || a[0] != '-') {
            opt.args.push_back(a);
        } else if (a == "--") {
            endOfOptions = true;
        } else if (a == "-v" || a == "--verbose") {
            opt.verbose = true;
            opt.given.push_back("verbose");
        } else if (a == "-q" || a == "--quiet") {
            opt.quiet = true;
            opt.given.push_back("quiet");
        } else if (a == "-c") {
            opt.drop = true;
            opt.given.push_back("c");
        } else if (a == "-k" || a == "--keep") {
            opt.keep = true;
            opt.given.push_back("keep");
        } else if (a == "--stdout") {
            opt.drop = true;
            opt.given.push_back("c");
        } else if (a == "-o") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "uc: -o needs a file name\n");
                return false;
            }
            opt.output = argv[++i];
            opt.given.push_back("output");
        } else if (a.rfind("--output=", 0) == 0) {
            opt.output = a.substr(9);
            opt.given.push_back("output");
        } else if (a == "-f" || a == "--force") {
            opt.force = true;
            opt.given.push_back("force");
        } else if (a == "--from" || a == "--to") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "uc: %s needs a charset\n", a.c_str());
                return false;
            }
            (a == "--from" ? opt.from : opt.to) = argv[++i];
            opt.given.push_back(a.substr(2));
        } else if (a.rfind("--debug-log=", 0) == 0) {
            opt.debugLog = a.substr(12);
            opt.given.push_back("debug-log");
        } else if (a.rfind("--from=", 0) == 0) {
            opt.from = a.substr(7);
            opt.given.push_back("from");
        } else if (a.rfind("--to=", 0) == 0) {
            opt.to = a.substr(5);
            opt.given.push_back("to");
        } else if (a.rfind("--log=", 0) == 0) {
            const std::string f = a.substr(6);
            opt.given.push_back("log");
            if (f == "text")
                opt.log = LogFormat::Text;
            else if (f == "xml")
                opt.log = LogFormat::Xml;
            else if (f == "html")
                opt.log = LogFormat::Html;
            else {
                std::fprintf(stderr, "uc: unknown log format '%s'\n", f.c_str());
                return false;
            }
        } else {
            std::fprintf(stderr, "uc: unknown option '%s'\n", a.c_str());
            return false;
        }
    }
    return true;
}

// False (with the message printed) when an option was given that the command cannot honour.
bool onlyOptions(const Options& opt, const char* command,
                 std::initializer_list<const char*> allowed) {
    for (const std::string& g : opt.given) {
        bool ok = false;
        for (const char* a : allowed) ok = ok || g == a;
        if (!ok) {
            std::fprintf(stderr, "uc: %s does not take %s%s\n", command, g.size() == 1 ? "-" : "--",
                         g.c_str());
            return false;
        }
    }
    return true;
}

int runFilter(bool compress, const Options& opt) {
    if (!opt.args.empty() && !(opt.args.size() == 1 && opt.args[0] == "-")) {
        FileRequest req;
        req.compress = compress;
        req.files = opt.args;
        req.output = opt.output;
        req.toStdout = opt.drop;
        req.force = opt.force;
        req.quiet = opt.quiet;
        req.verbose = opt.verbose;
        req.debugLog = opt.debugLog;
        req.logFormat = opt.log;
        if (!req.output.empty() && req.files.size() != 1)
            return usageError("-o names the output of one input");
        return runFiles(req);
    }
    if (!opt.output.empty()) return usageError("-o goes with a file argument");
    // Through the component, so the log is its own and uncompress falls back to gzip as it does.
    ClsUnixCompress uc;
    uc.put_VerboseLogging(opt.verbose);
    if (!opt.debugLog.empty()) {
        XString path;
        path.setFromUtf8(opt.debugLog.c_str());
        uc.put_DebugLogFilePath(path);
    }
    FdDataSource src(STDIN_FILENO);
    FdOutput out(STDOUT_FILENO);
    // The call flushes the sink itself, so its "Success." covers every byte written.
    const bool ok =
        compress ? uc.CompressStream(src, out, nullptr) : uc.UncompressStream(src, out, nullptr);
    printCallLog(uc, opt.log, ok, opt.quiet);
    if (const int err = uc.log().getDebugLogError(); err != 0 && !opt.quiet)
        std::fprintf(stderr, "uc: warning: cannot write the debug log '%s': %s\n",
                     opt.debugLog.c_str(), std::strerror(err));
    if (out.writeErrno() != 0 && !opt.quiet)
        std::fprintf(stderr, "uc: cannot write the output: %s\n", std::strerror(out.writeErrno()));
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe is reported as a failed write, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) return usageError(nullptr);
    const std::string cmd = argv[1];
    if (cmd == "help" || cmd == "-h" || cmd == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (cmd == "version" || cmd == "--version") {
        std::printf("%s\n", qvuc::kVersionText);
        return 0;
    }
    Options opt;
    if (cmd == "compress" || cmd == "uncompress") {
        if (!parseOptions(argc, argv, 2, opt) ||
            !onlyOptions(opt, cmd.c_str(),
                         {"verbose", "quiet", "log", "debug-log", "force", "keep", "c", "output"}))
            return usageError(nullptr);
        return runFilter(cmd == "compress", opt);
    }
    if (cmd == "convert") {
        if (!parseOptions(argc, argv, 2, opt) ||
            !onlyOptions(opt, "convert", {"quiet", "force", "from", "to", "c"}))
            return usageError(nullptr);
        if (opt.from.empty() || opt.to.empty()) return usageError("convert needs --from and --to");
        if (opt.args.size() > 2) return usageError("convert takes at most IN and OUT");
        ConvertRequest req;
        req.from = opt.from;
        req.to = opt.to;
        if (!opt.args.empty()) req.in = opt.args[0];
        if (opt.args.size() > 1) req.out = opt.args[1];
        req.force = opt.force;
        req.quiet = opt.quiet;
        req.drop = opt.drop;
        return runConvert(req);
    }
    std::fprintf(stderr, "uc: unknown command '%s'\n", cmd.c_str());
    return usageError(nullptr);
}
