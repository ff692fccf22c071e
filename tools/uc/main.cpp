// uc: the command-line door to the component. Exit status: 0 success, 1 the operation failed
// (its text log on stderr unless -q), 2 usage error.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "CompatCommand.h"
#include "ConvertCommand.h"
#include "FileCommand.h"
#include "HelpText.h"
#include "ManPage.h"
#include "StringCommand.h"
#include "UntarCommand.h"
#include "component/ComponentVersion.h"
#include "platform/OutputPlace.h"
#include "quorvanuc/quorvanuc.h"

using namespace quorvan;
using quorvan::qvos::OutputPlace;

namespace {

// One set of fields for all commands: parseOptions fills it without knowing the command, and
// onlyOptions then uses the given list to refuse what does not apply. A field can mean different
// things to different commands, so read it only after that check.
struct Options {
    bool verbose = false;
    bool quiet = false;
    bool force = false;
    bool drop = false;  // -c: convert leaves out what it cannot convert; compress writes stdout
    bool listCharsets = false;  // convert --list
    std::string output;
    std::string from;
    std::string to;
    std::string debugLog;
    std::string saveLog;
    LogFormat log = LogFormat::None;
    ProgressChoice progress = ProgressChoice::Auto;
    bool help = false;
    unsigned jobs = 1;
    int maxBits = 16;     // compress -b
    bool shortV = false;  // -v rather than --verbose (untarz lists its entries for it)
    bool list = false;
    bool allowAbsolute = false;
    int sameOwner = -1;       // --same-owner 1, --no-same-owner 0, else as the component decides
    bool decompress = false;  // compress -d: uncompress, as gzip -d
    bool recursive = false;   // -r: the regular files below each directory
    uint64_t segments = 0;    // compress --segments: their size (0: one stream)
    bool index = false;       // compress --index
    std::vector<std::string> args;
    // Each option as given, by its long name ("verbose", "log", ...), to refuse what a command
    // cannot honour.
    std::vector<std::string> given;
};

// Returns 2 so that a caller can report and leave in one statement. Pass null when the specific
// message has already been printed; only the hint follows then.
int usageError(const char* msg) {
    if (msg) std::fprintf(stderr, "uc: %s\n", msg);
    std::fputs("Try 'uc --help' for the commands, 'uc COMMAND --help' for one of them.\n", stderr);
    return 2;
}

// False (with a message already printed) on an unknown option.
// A size as "4194304", "4M", "4MiB", "512k" (binary multiples); false when it is none.
bool parseSize(const std::string& s, uint64_t& bytes) {
    size_t i = 0;
    uint64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        // Tested before the multiplication, while v can still be trusted: at the limit, v * 10 + 9
        // just fits in 64 bits. The last few values below 2^64 are refused too, as the test does
        // not look at the digit.
        if (v > (UINT64_MAX - 9) / 10) return false;
        v = v * 10 + static_cast<uint64_t>(s[i] - '0');
    }
    // At least one digit is required, so "M" alone or an empty string is no size.
    if (i == 0) return false;
    std::string unit = s.substr(i);
    int shift = 0;
    if (!unit.empty()) {
        // Setting bit 0x20 folds an ASCII capital to its small letter, so "4M" and "4m" are the
        // same. A bare "B", as in "4B", is not a multiplier and is refused.
        const char u = static_cast<char>(unit[0] | 0x20);
        shift = u == 'k' ? 10 : u == 'm' ? 20 : u == 'g' ? 30 : -1;
        if (shift < 0) return false;
        unit.erase(0, 1);
        // After the multiplier only nothing, "B" or "iB" may remain, in exactly that case: "4MB"
        // and "4MiB" pass, "4Mb" and "4M5" do not.
        if (unit != "" && unit != "B" && unit != "iB") return false;
    }
    // The shift must not push bits off the top. For "4M", v is 4 and shift is 20, which gives
    // 4194304.
    if (v > (UINT64_MAX >> shift)) return false;
    bytes = v << shift;
    return true;
}

// A number option as "-X N" or "--long=N" (the long form is whatever follows its '='), from lo
// to hi; false with the message said when it is missing or out of range.
bool numberOption(int argc, char** argv, int& i, const char* shortName, long lo, long hi,
                  const char* what, long& value) {
    // For the short form the value is the next word and i is moved onto it, so the caller's loop
    // does not read the value again as an option or operand.
    const std::string a = argv[i];
    std::string n;
    if (a == shortName) {
        if (i + 1 >= argc) {
            std::fprintf(stderr, "uc: %s needs %s\n", shortName, what);
            return false;
        }
        n = argv[++i];
    } else {
        n = a.substr(a.find('=') + 1);
    }
    char* end = nullptr;
    value = std::strtol(n.c_str(), &end, 10);
    // In turn: no number at all, something left after it ("12x"), or out of range. A number too
    // big for long comes back from strtol as the largest or smallest long, which the range test
    // refuses with the ranges used here.
    if (end == n.c_str() || *end || value < lo || value > hi) {
        std::fprintf(stderr, "uc: %s takes %s from %ld to %ld, not '%s'\n", shortName, what, lo, hi,
                     n.c_str());
        return false;
    }
    return true;
}

// The arguments as getopt reads them, in the one form parseOptions takes: short options
// bundled ("-cf" is "-c -f"), a short option's value attached or apart ("-b16", "-b 16"), a long
// option's value after '=' or apart ("--jobs=4", "--jobs 4"); "--" ends the options, and what
// follows it stays as it is.
std::vector<std::string> normalizeArguments(int argc, char** argv, int first) {
    // Short options that take a value, and long ones.
    const std::string withValue = "jbo";
    // --segments is left out on purpose of meaning: its value is optional and is taken only after
    // '=', so in "--segments 4M" the "4M" stays an operand.
    const char* longWithValue[] = {"--jobs",      "--bits", "--output", "--save-log",
                                   "--debug-log", "--log",  "--from",   "--to"};
    std::vector<std::string> out;
    for (int i = first; i < argc; ++i) {
        const std::string a = argv[i];
        // The "--" itself is copied along with the rest, because parseOptions needs to see it to
        // know where options end.
        if (a == "--") {
            for (; i < argc; ++i) out.emplace_back(argv[i]);
            break;
        }
        if (a.size() > 2 && a[0] == '-' && a[1] == '-') {
            bool joined = false;
            for (const char* l : longWithValue) {
                // The pair becomes one word, "--jobs 4" turning into "--jobs=4". As the last
                // argument the option has no value to join and is passed on bare, for parseOptions
                // to refuse.
                if (a == l && i + 1 < argc) {
                    out.push_back(a + "=" + argv[++i]);
                    joined = true;
                    break;
                }
            }
            if (!joined) out.push_back(a);
            continue;
        }
        // Operands, the empty string and a lone "-" (stdin or stdout) pass unchanged.
        if (a.size() < 2 || a[0] != '-') {
            out.push_back(a);
            continue;
        }
        // Each letter becomes its own word until one takes a value: "-cfb16" gives "-c", "-f",
        // "-b", "16", and "-vo out" gives "-v", "-o", "out". With no value left, the bare option
        // goes on and parseOptions reports what it needs.
        for (size_t k = 1; k < a.size(); ++k) {
            const char c = a[k];
            out.push_back(std::string("-") + c);
            if (withValue.find(c) != std::string::npos) {
                // The rest of the token is the value, else the next argument is.
                if (k + 1 < a.size())
                    out.push_back(a.substr(k + 1));
                else if (i + 1 < argc)
                    out.emplace_back(argv[++i]);
                // The value has used up the token, so its characters must not be read as more
                // option letters.
                break;
            }
        }
    }
    return out;
}

// Stores each option in opt and its name in opt.given, and collects operands in opt.args in their
// order. It stops at the first bad option with false and the message printed, leaving opt partly
// filled. Of repeated options that set one value, such as --progress and --no-progress, the last
// one wins.
bool parseOptions(int rawArgc, char** rawArgv, int first, Options& opt) {
    std::vector<std::string> words = normalizeArguments(rawArgc, rawArgv, first);
    std::vector<char*> ptrs;
    // The pointers lead into the strings of words, so words must not be changed or resized while
    // argv is in use. The closing null keeps the shape of a real argv.
    for (std::string& w : words) ptrs.push_back(w.data());
    ptrs.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    char** argv = ptrs.data();
    // The words already begin after the command name, so the caller's index no longer applies.
    first = 0;
    bool endOfOptions = false;
    for (int i = first; i < argc; ++i) {
        const std::string a = argv[i];
        // A lone "-" must be caught here, before the option tests, since it names stdin or stdout.
        // After "--" everything is an operand, even "-v".
        if (endOfOptions || a == "-" || a.empty() || a[0] != '-') {
            opt.args.push_back(a);
        } else if (a == "--") {
            endOfOptions = true;
        } else if (a == "-v" || a == "--verbose") {
            opt.verbose = true;
            // Once -v has been seen it stays noted, whichever order -v and --verbose come in.
            opt.shortV = opt.shortV || a == "-v";
            opt.given.push_back("verbose");
        } else if (a == "-j" || a.rfind("--jobs=", 0) == 0) {
            long v = 0;
            if (!numberOption(argc, argv, i, "-j", 1, 1024, "a number of inputs at once", v))
                return false;
            opt.jobs = static_cast<unsigned>(v);
            opt.given.push_back("jobs");
        } else if (a == "-b" || a.rfind("--bits=", 0) == 0) {
            long v = 0;
            if (!numberOption(argc, argv, i, "-b", 9, 16, "the widest code in bits", v))
                return false;
            opt.maxBits = static_cast<int>(v);
            opt.given.push_back("bits");
        } else if (a == "--segments" || a.rfind("--segments=", 0) == 0) {
            uint64_t v = QVUC_DEFAULT_SEGMENT;
            // "--segments" is 10 characters, so a longer word has the '=' and its value starts at
            // 11. Without '=' the default size stands; "--segments=" with nothing after it is
            // refused, because an empty string is no size. The limits are 1048576 and 1073741824
            // bytes, both allowed.
            if (a.size() > 10 &&
                (!parseSize(a.substr(11), v) || v < (1u << 20) || v > (1u << 30))) {
                std::fprintf(stderr, "uc: --segments takes a size from 1M to 1G, not '%s'\n",
                             a.substr(11).c_str());
                return false;
            }
            opt.segments = v;
            opt.given.push_back("segments");
        } else if (a == "--index") {
            opt.index = true;
            opt.given.push_back("index");
        } else if (a == "-r" || a == "--recursive") {
            opt.recursive = true;
            opt.given.push_back("recursive");
        } else if (a == "-d" || a == "--decompress" || a == "--uncompress") {
            opt.decompress = true;
            opt.given.push_back("decompress");
        } else if (a == "-t" || a == "--test") {
            opt.list = true;
            opt.given.push_back("t");
        } else if (a == "--allow-absolute") {
            opt.allowAbsolute = true;
            opt.given.push_back("allow-absolute");
        } else if (a == "--same-owner" || a == "--no-same-owner") {
            // The comparison gives 1 or 0; without either option the field keeps -1, which leaves
            // the choice to the component.
            opt.sameOwner = a == "--same-owner";
            opt.given.push_back("same-owner");
        } else if (a == "-q" || a == "--quiet") {
            opt.quiet = true;
            opt.given.push_back("quiet");
        } else if (a == "-c") {
            // The same flag serves --stdout, but the name recorded differs. That is how
            // onlyOptions lets convert take -c and still refuse --stdout.
            opt.drop = true;
            opt.given.push_back("c");
        } else if (a == "--list") {
            opt.listCharsets = true;
            opt.given.push_back("list");
        } else if (a == "-k" || a == "--keep") {
            opt.given.push_back("keep");  // accepted: the input is always kept
        } else if (a == "--stdout") {
            // compress's and uncompress's -c only: convert's -c means something else.
            opt.drop = true;
            opt.given.push_back("stdout");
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
        } else if (a == "--output") {
            // A value given apart has been joined with '=' by normalizeArguments, so the bare word
            // arrives here only as the last argument.
            std::fprintf(stderr, "uc: --output needs a file name\n");
            return false;
        } else if (a == "--from" || a == "--to") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "uc: %s needs a charset\n", a.c_str());
                return false;
            }
            (a == "--from" ? opt.from : opt.to) = argv[++i];
            opt.given.push_back(a.substr(2));
        } else if (a == "-h" || a == "--help") {
            opt.help = true;
        } else if (a == "--progress" || a == "--no-progress") {
            opt.progress = a == "--progress" ? ProgressChoice::On : ProgressChoice::Off;
            opt.given.push_back("progress");
        } else if (a.rfind("--save-log=", 0) == 0) {
            opt.saveLog = a.substr(11);
            opt.given.push_back("save-log");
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
    // Compares the recorded names, not the field values, so an option is refused even when it only
    // repeats a default, such as "-j 1" for a command without jobs. --help is not recorded and
    // needs no place in the lists.
    for (const std::string& g : opt.given) {
        bool ok = false;
        for (const char* a : allowed) ok = ok || g == a;
        if (!ok) {
            // A one-letter name is printed with one dash, the others with two: "c" as "-c", "jobs"
            // as "--jobs". An option given short is thus reported by its long name, -j as --jobs.
            std::fprintf(stderr, "uc: %s does not take %s%s\n", command, g.size() == 1 ? "-" : "--",
                         g.c_str());
            return false;
        }
    }
    return true;
}

// The settings that go to the component's calls whatever the command. convert does not use this
// and copies the few it needs itself.
CallOptions callOptions(const Options& opt) {
    CallOptions c;
    c.verbose = opt.verbose;
    c.quiet = opt.quiet;
    c.logFormat = opt.log;
    c.debugLog = opt.debugLog;
    c.saveLog = opt.saveLog;
    c.progress = opt.progress;
    return c;
}

// Fills the request, then refuses combinations that contradict each other before runFiles gets to
// see any file. Contradictions return the usage status 2; refusing to write to a terminal returns
// 1.
int runCompressOrUncompress(bool compress, const Options& opt) {
    FileRequest req;
    req.compress = compress;
    req.files = opt.args;
    req.output = opt.output;
    req.toStdout = opt.drop;
    req.force = opt.force;
    req.call = callOptions(opt);
    // -v also names each file with its ratio, as gzip -v does.
    req.stats = opt.shortV;
    req.test = opt.list;
    req.recurse = opt.recursive;
    req.jobs = opt.jobs;
    req.maxBits = opt.maxBits;
    req.segments = opt.segments;
    req.index = opt.index;
    // No operand or a single "-" means working as a filter from stdin. A "-" among several names
    // does not count as one.
    const bool filter = req.files.empty() || (req.files.size() == 1 && req.files[0] == "-");
    // Done before the checks below, which test for an empty output name. With "-o -" cleared here,
    // the rule of one input for -o does not apply to it, while the rules about stdout do.
    if (req.output == "-") {
        // "-o -" is stdout, as everywhere else.
        req.output.clear();
        req.toStdout = true;
    }
    if (req.index && (filter || req.toStdout))
        return usageError("--index writes OUT.qvi beside a file OUT: not with stdout");
    // As gzip: compressed bytes are no text for a terminal.
    if (compress && (filter || req.toStdout) && !req.force && ::isatty(STDOUT_FILENO)) {
        if (!req.call.quiet)
            std::fprintf(stderr,
                         "uc: compressed data not written to a terminal; use -f to force it\n");
        return 1;
    }
    if (req.test && (!req.output.empty() || req.toStdout))
        return usageError("-t writes nothing: it takes no -o or -c");
    if (!req.output.empty() && filter) return usageError("-o goes with a file argument");
    // The filter case has been dealt with, so what is caught here is two or more inputs that would
    // share one output name.
    if (!req.output.empty() && req.files.size() != 1)
        return usageError("-o names the output of one input");
    return runFiles(req);
}

}  // namespace

// Picks the command and hands over in a fixed order: the compat names, help and version words, the
// command name, its options, help for it, then the command's own checks. Each branch returns the
// exit status, so the code at the end is reached for convert alone.
int main(int argc, char** argv) {
    // A closed pipe ends the tool quietly by the signal, as it ends compress and gzip; that and
    // an interrupt take the temporaries of unfinished outputs with them.
    OutputPlace::installSignalCleanup();
    // Called as compress, uncompress or zcat (a link to uc), it is that tool.
    {
        // argv[0] may be null when the caller passed an empty argument list. Only the last path
        // component counts, so "/usr/bin/zcat" is "zcat". The compat command gets the arguments
        // untouched, since its options are not parsed here.
        std::string self = argv[0] ? argv[0] : "";
        const size_t slash = self.rfind('/');
        if (slash != std::string::npos) self = self.substr(slash + 1);
        if (self == "compress" || self == "uncompress" || self == "zcat")
            return runCompat(self, argc, argv);
    }
    // Help nobody asked for goes to stderr with status 2; help asked for below goes to stdout with
    // status 0.
    if (argc < 2) {
        std::fputs(kOverview, stderr);
        return 2;
    }
    std::string cmd = argv[1];
    // Must come before the general help test, which would look up "--man" as a command name.
    if (cmd == "help" && argc > 2 && std::string(argv[2]) == "--man") {
        std::fputs(manPage().c_str(), stdout);
        return 0;
    }
    if (cmd == "help" || cmd == "-h" || cmd == "--help") {
        const char* page = argc > 2 ? commandHelp(argv[2]) : kOverview;
        if (!page) return usageError("no such command");
        std::fputs(page, stdout);
        return 0;
    }
    if (cmd == "--version" || cmd == "-V") {
        // As other tools say it; the library's own version beside the component's.
        std::printf("uc (QuorvanUC) %s\nlibquorvanuc %d.%d\n", qvuc::kVersionText,
                    QVUC_API_VERSION_MAJOR, QVUC_API_VERSION_MINOR);
        return 0;
    }
    // The lookup serves twice: it gives the page for --help and decides whether the name is a
    // command at all. A command without a page cannot be run.
    const char* page = commandHelp(cmd);
    if (!page) {
        std::fprintf(stderr, "uc: unknown command '%s'\n", cmd.c_str());
        return usageError(nullptr);
    }
    Options opt;
    // Starts at 2 to skip the program and command names.
    if (!parseOptions(argc, argv, 2, opt)) return usageError(nullptr);
    // Checked before operands are counted, so "uc untarz --help" works with no archive named. An
    // unknown option beside it still fails first.
    if (opt.help) {
        std::fputs(page, stdout);
        return 0;
    }
    if (cmd == "version") {
        if (!onlyOptions(opt, "version", {}) || !opt.args.empty()) return usageError(nullptr);
        std::printf("%s\n", qvuc::kVersionText);
        return 0;
    }
    if (cmd == "compress" && opt.decompress) {
        // gzip -d: compress -d is uncompress, with uncompress's options.
        cmd = "uncompress";
        // uncompress does not list "decompress" among its options, so the name has to go before
        // the check. The check then uses uncompress's list, and "compress -d -b 12" is refused for
        // its --bits.
        opt.given.erase(std::remove(opt.given.begin(), opt.given.end(), "decompress"),
                        opt.given.end());
    }
    if (cmd == "compress" || cmd == "uncompress") {
        // What shapes the compressed output (bits, segments, index) is for compress only, and -t
        // for uncompress only.
        const bool ok =
            cmd == "compress"
                ? onlyOptions(opt, "compress",
                              {"verbose", "quiet", "log", "debug-log", "save-log", "force", "keep",
                               "c", "stdout", "output", "progress", "jobs", "bits", "recursive",
                               "segments", "index"})
                : onlyOptions(opt, "uncompress",
                              {"verbose", "quiet", "log", "debug-log", "save-log", "force", "keep",
                               "c", "stdout", "output", "progress", "jobs", "t", "recursive"});
        if (!ok) return usageError(nullptr);
        return runCompressOrUncompress(cmd == "compress", opt);
    }
    if (cmd == "compress-string" || cmd == "uncompress-string") {
        const bool compress = cmd == "compress-string";
        // force belongs to compress-string alone, the one of the two that writes a file.
        if (!onlyOptions(opt, cmd.c_str(),
                         compress
                             ? std::initializer_list<const char*>{"verbose", "quiet", "log",
                                                                  "debug-log", "save-log", "force"}
                             : std::initializer_list<const char*>{"verbose", "quiet", "log",
                                                                  "debug-log", "save-log"}))
            return usageError(nullptr);
        // The counts are exact, and OUT is never optional: stdout has to be asked for with "-".
        if (opt.args.size() != (compress ? 3u : 2u))
            return usageError(compress ? "compress-string takes TEXT CHARSET OUT"
                                       : "uncompress-string takes IN CHARSET");
        StringRequest req;
        req.call = callOptions(opt);
        req.force = opt.force;
        if (compress) {
            req.text = opt.args[0];
            req.charset = opt.args[1];
            req.path = opt.args[2];
            return runCompressString(req);
        }
        // The operands come in another order here: the path is first, where compress-string has
        // the text.
        req.path = opt.args[0];
        req.charset = opt.args[1];
        return runUncompressString(req);
    }
    if (cmd == "untarz") {
        if (!onlyOptions(opt, "untarz",
                         {"verbose", "quiet", "log", "debug-log", "save-log", "progress", "t",
                          "allow-absolute", "same-owner"}))
            return usageError(nullptr);
        if (opt.args.empty() || opt.args.size() > 2)
            return usageError("untarz takes ARCHIVE [DIR]");
        // With absolute entries allowed there is no root to extract under, so a DIR would be
        // silently ignored; it is refused instead.
        if (opt.allowAbsolute && opt.args.size() == 2)
            return usageError("--allow-absolute takes no DIR: entries go where they point");
        UntarRequest req;
        req.archive = opt.args[0];
        // Without DIR the request keeps its default, ".", the current directory.
        if (opt.args.size() == 2) req.dir = opt.args[1];
        req.allowAbsolute = opt.allowAbsolute;
        req.sameOwner = opt.sameOwner;
        req.list = opt.list;
        req.showEntries = opt.shortV;
        // Copied whole first and adjusted after, as the copy would overwrite the verbose setting.
        // With -v the entries are named and the verbose log is off, even if --verbose is given
        // too; with --verbose alone it is the other way round.
        req.call = callOptions(opt);
        // -v names the entries; --verbose is the component's verbose log.
        req.call.verbose = opt.verbose && !opt.shortV;
        return runUntar(req);
    }
    // convert
    if (!onlyOptions(opt, "convert", {"quiet", "force", "from", "to", "c", "list"}))
        return usageError(nullptr);
    // Answered before --from and --to are asked for, since a listing needs neither. Any operands
    // are ignored.
    if (opt.listCharsets) {
        ConvertRequest list;
        list.list = true;
        return runConvert(list);
    }
    // An empty value, as in "--from=", counts as not given.
    if (opt.from.empty() || opt.to.empty()) return usageError("convert needs --from and --to");
    if (opt.args.size() > 2) return usageError("convert takes at most IN and OUT");
    ConvertRequest req;
    req.from = opt.from;
    req.to = opt.to;
    // IN and OUT are both optional; one left out keeps the default of the request.
    if (!opt.args.empty()) req.in = opt.args[0];
    if (opt.args.size() > 1) req.out = opt.args[1];
    req.force = opt.force;
    req.quiet = opt.quiet;
    // For convert the flag means leaving out what cannot be converted, not writing to stdout.
    req.drop = opt.drop;
    return runConvert(req);
}
