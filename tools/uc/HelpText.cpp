/*
 * Holds uc's help as string literals and hands out one page by command name. Each page is a
 * constant in the unnamed namespace, reached from outside only through commandHelp, while
 * kOverview, the summary of all commands, stands outside it. Text that several pages share is kept
 * in macros, because adjacent literals are joined at compile time and a const char* could not be
 * spliced in that way. Nothing is built or allocated at run time, so the pointers stay valid for
 * the whole run and must not be freed. A new command takes a page, a row in kOverview and a test
 * in commandHelp.
 */
#include "HelpText.h"

namespace {

// Used by the pages of compress, uncompress, compress-string and uncompress-string; untarz and
// convert spell out their own lists, so an option changed here may need the same change there.
// Descriptions start after 23 characters: "  --log=text|xml|html" takes 21 and two spaces follow,
// and continuation lines are indented by 23 spaces. Every line but the last needs its backslash,
// and the text ends in a newline so that a page can go straight on. Where a page uses the macro,
// keep a space after the closing quote: since C++11 a name that touches it is read as a literal
// suffix.
#define UC_COMMON_OPTIONS                                                                    \
    "  -v, --verbose        log more detail in the call's log (-v also names each file\n"    \
    "                       with its ratio, as gzip -v)\n"                                   \
    "  -q, --quiet          print nothing on failure\n"                                      \
    "  --log=text|xml|html  print the call's log on stderr (by default a failed call\n"      \
    "                       prints one line that says why)\n"                                \
    "  --save-log=FILE      write the call's log to FILE as XML (with several inputs, the\n" \
    "                       last call's)\n"                                                  \
    "  --debug-log=FILE     append every log line to FILE as it is written\n"                \
    "  -h, --help           print this page\n"

// The options of compress and uncompress.
#define UC_FILE_OPTIONS                                                                 \
    "  -c, --stdout         write to stdout, keep no file\n"                            \
    "  -o, --output=OUT     name the output of the single FILE\n"                       \
    "  -f, --force          overwrite an existing output\n"                             \
    "  -k, --keep           accepted; the input is always kept\n"                       \
    "  -r, --recursive      the regular files below each directory FILE\n"              \
    "  -j, --jobs=N         work on N files at once, with one bar; threads left over\n" \
    "                       decode inside each .Z (one file: N threads on it)\n"        \
    "  --progress           show a progress bar on stderr for large inputs\n"           \
    "  --no-progress        never show it (by default it shows when stderr is a terminal)\n"

// Starts with its heading and no blank line, so each page puts a "\n" before it, and another after
// it when a section follows. Every page but kVersion includes it. kOverview says the same in one
// line of its own, so a change of status has to be made in both places. The drop-in's other use of
// status 2, a file left as it was, is told in kCompress and kept out of this shared text.
#define UC_EXIT_STATUS                            \
    "EXIT STATUS\n"                               \
    "  0  success\n"                              \
    "  1  the operation failed (for any input)\n" \
    "  2  usage error\n"

// The page also describes the drop-in names, because commandHelp has no page for zcat and the one
// for uncompress does not mention them. "The input is always kept" is meant for uc's own name; the
// removal told further down is FileRequest's removeInput. The default of 16 bits repeats
// FileRequest::maxBits, so change the two together. An example for --segments: 10M of input at the
// default 4M is cut into pieces of 4M, 4M and 2M, whatever -j says, which is why the output bytes
// do not depend on the number of threads.
const char* const kCompress =
    "NAME\n"
    "  uc compress - compress files to the .Z format\n"
    "\n"
    "SYNOPSIS\n"
    "  uc compress [options] [FILE...]\n"
    "\n"
    "DESCRIPTION\n"
    "  Each FILE is compressed to FILE.Z (adaptive LZW, up to 16-bit codes, block mode), which\n"
    "  reads with compress -d, gzip -d and uc uncompress. The input is always kept. A new output\n"
    "  takes the input's permission bits and modification time. With no FILE, or FILE \"-\",\n"
    "  stdin is compressed to stdout.\n"
    "\n"
    "OPTIONS\n"
    "  -b, --bits=BITS      the widest code, 9 to 16 bits (16): compress -b's "
    "bytes\n"
    "  -d, --decompress     uncompress instead, as gzip -d (uc uncompress's "
    "options)\n"
    "  --segments[=SIZE]    cut the input every SIZE bytes (4M; 1M to 1G; K, M, G) and\n"
    "                       compress the pieces on the -j threads at once, each with a fresh\n"
    "                       dictionary: one stream that compress -d and gzip -d read, a little\n"
    "                       larger, whose bytes depend on SIZE and never on -j; uncompress -j\n"
    "                       and the seekable reader split it at every piece\n"
    "  --index              write OUT.qvi beside each output OUT too: the seekable reader's\n"
    "                       index of it (every checkpoint, found by one decode), for readers\n"
    "                       that seek at once (Python's qvz:// file system)\n" UC_FILE_OPTIONS
        UC_COMMON_OPTIONS "\n" UC_EXIT_STATUS
    "\n"
    "AS COMPRESS, UNCOMPRESS AND ZCAT\n"
    "  Called through a link of one of those names, uc takes their command lines instead:\n"
    "  -d -c -f -v -r -b BITS -k -V -q, several files and \"-\" for stdin. The input is then\n"
    "  removed once its output is written and closed without an error (-k keeps it), a file\n"
    "  that would not shrink is left as it was with status 2 (unless -f), and the status is\n"
    "  that of the last file that did not go well, as compress has it.\n"
    "\n"
    "EXAMPLES\n"
    "  uc compress notes.txt            writes notes.txt.Z\n"
    "  uc compress -j 8 logs/*.txt\n"
    "  uc compress -o /tmp/n.Z notes.txt\n"
    "  uc compress -j 8 --segments --index big.csv   one .Z on 8 cores, and its index\n"
    "  tar cf - dir | uc compress > dir.tar.Z\n";

const char* const kUncompress =
    "NAME\n"
    "  uc uncompress - uncompress .Z and gzip files\n"
    "\n"
    "SYNOPSIS\n"
    "  uc uncompress [options] [FILE...]\n"
    "\n"
    "DESCRIPTION\n"
    "  Each FILE is uncompressed next to itself, its suffix taken away: .Z, .z and .gz go,\n"
    "  .tgz and .taz become .tar; a FILE with another suffix needs -o. Input that is not .Z is\n"
    "  read as gzip (several members, as gzip -d does). The input is always kept. When an\n"
    "  uncompress fails, the output file it made is removed. With no FILE, or FILE \"-\", stdin\n"
    "  is uncompressed to stdout.\n"
    "\n"
    "OPTIONS\n"
    "  -t, --test           test each input: decode it to nothing (gzip members' CRC-32\n"
    "                       and size checked), write no file; -v says OK\n" UC_FILE_OPTIONS
        UC_COMMON_OPTIONS "\n" UC_EXIT_STATUS
    "\n"
    "EXAMPLES\n"
    "  uc uncompress notes.txt.Z        writes notes.txt\n"
    "  uc uncompress -c src.tgz | tar tf -\n";

// Takes only the common options, so -f is written out here; UC_FILE_OPTIONS would also promise -c,
// -o, -r and -j. The example holds letters outside ASCII, so the bytes printed depend on the
// encoding this source is saved and compiled in. It also shows why CHARSET matters: the five
// letters of the word are five bytes in iso-8859-1 and seven in UTF-8.
const char* const kCompressString =
    "NAME\n"
    "  uc compress-string - compress a text in a charset\n"
    "\n"
    "SYNOPSIS\n"
    "  uc compress-string [options] TEXT CHARSET OUT\n"
    "\n"
    "DESCRIPTION\n"
    "  TEXT is converted to CHARSET (a code page name or number: utf-8, windows-1252, 932,\n"
    "  ...; utf-16 and the other Unicode forms begin with their byte-order mark) and the bytes\n"
    "  are compressed to the .Z file OUT, which is made only when the conversion worked. OUT\n"
    "  \"-\" writes to stdout.\n"
    "\n"
    "OPTIONS\n"
    "  -f, --force          overwrite an existing OUT\n" UC_COMMON_OPTIONS "\n" UC_EXIT_STATUS
    "\n"
    "EXAMPLES\n"
    "  uc compress-string 'Grüße' iso-8859-1 greeting.Z\n";

// Has no option of its own, so the heading is followed directly by the shared list. The example
// reads greeting.Z, the file made by the example of kCompressString, with the same charset; keep
// the two pages in step, since another charset would read the same bytes as other letters.
const char* const kUncompressString =
    "NAME\n"
    "  uc uncompress-string - print the text inside a compressed file\n"
    "\n"
    "SYNOPSIS\n"
    "  uc uncompress-string [options] IN CHARSET\n"
    "\n"
    "DESCRIPTION\n"
    "  IN (.Z or gzip; \"-\" is stdin) is uncompressed and its bytes read as text in CHARSET;\n"
    "  the text is printed on stdout in UTF-8. An unknown CHARSET is a failure.\n"
    "\n"
    "OPTIONS\n" UC_COMMON_OPTIONS "\n" UC_EXIT_STATUS
    "\n"
    "EXAMPLES\n"
    "  uc uncompress-string greeting.Z iso-8859-1\n";

// Writes out all its options instead of using UC_COMMON_OPTIONS, because -v means something else
// here: it names each entry as tar does, and only the long --verbose adds detail to the log. The
// shared text gives both spellings one meaning. The log and progress options are therefore copies
// that must be kept in line with the macros by hand. The synopsis has two forms because
// --allow-absolute takes no DIR.
const char* const kUntarz =
    "NAME\n"
    "  uc untarz - extract a .tar.Z archive\n"
    "\n"
    "SYNOPSIS\n"
    "  uc untarz [options] ARCHIVE [DIR]\n"
    "  uc untarz --allow-absolute [options] ARCHIVE\n"
    "\n"
    "DESCRIPTION\n"
    "  The tar archive inside the .Z file ARCHIVE is extracted under DIR (\".\" by default;\n"
    "  made with its parents when missing) in one pass, without a temporary .tar. Every entry\n"
    "  lands under DIR: a leading '/' is dropped, an entry with a \"..\" component is skipped,\n"
    "  and a symbolic link already in DIR is never written through. Regular and sparse files,\n"
    "  directories, hard and symbolic links are made, with their modes and modification times;\n"
    "  devices and FIFOs are skipped. v7, GNU, ustar and PAX archives are read, long names and\n"
    "  sizes of 8 GiB and more included. There is no gzip fallback. As in tar, an entry that\n"
    "  cannot be made is named with the reason and the rest is still extracted; the status is\n"
    "  then 1. Only a damaged or cut archive, or a full disk, stops the extraction.\n"
    "\n"
    "OPTIONS\n"
    "  -t, --test           list the entries, write nothing (every entry is read: a test)\n"
    "  -v                   print each entry's name as it is extracted (as tar -xv)\n"
    "  --allow-absolute     no DIR: entries go where their paths point, absolute ones too\n"
    "                       (as tar -P)\n"
    "  --same-owner         give entries their archived owner and group (the default as root)\n"
    "  --no-same-owner      leave entries owned by the user who extracts (the default otherwise)\n"
    "  --verbose            log more detail in the call's log\n"
    "  --progress           show a progress bar on stderr for a large archive\n"
    "  --no-progress        never show it (by default it shows when stderr is a terminal)\n"
    "  -q, --quiet          print nothing on failure\n"
    "  --log=text|xml|html  print the call's log on stderr\n"
    "  --save-log=FILE      write the call's log to FILE as XML\n"
    "  --debug-log=FILE     append every log line to FILE as it is written\n"
    "  -h, --help           print this page\n"
    "\n" UC_EXIT_STATUS
    "\n"
    "EXAMPLES\n"
    "  uc untarz src.tar.Z /tmp/src\n"
    "  uc untarz -t src.tar.Z\n";

// Here -c means leaving out what cannot be converted (ConvertRequest::drop), not writing to stdout
// as in UC_FILE_OPTIONS, so that macro must not be used on this page. The log options are not
// listed either, which rules out UC_COMMON_OPTIONS. A failing status does not mean an empty OUT:
// as ConvertCommand.h has it, the output still holds everything that could be converted.
const char* const kConvert =
    "NAME\n"
    "  uc convert - convert bytes between charsets\n"
    "\n"
    "SYNOPSIS\n"
    "  uc convert --from CHARSET --to CHARSET [-c] [IN [OUT]]\n"
    "  uc convert --list\n"
    "\n"
    "DESCRIPTION\n"
    "  The bytes of IN (stdin by default) are read as text in the --from charset and written in\n"
    "  the --to charset to OUT (stdout by default). A character the target cannot hold, or input\n"
    "  that is not valid in the source, fails the command with its offset, unless -c is given.\n"
    "  A CHARSET is a name the component knows (utf-8, shift_jis, latin1, ibm037, ...) or a code\n"
    "  page number: 1252, cp1252 and windows1252 name the same one. --list prints the code pages\n"
    "  with their names. As in the component, \"iso-8859-1\" and \"latin1\" are windows-1252.\n"
    "\n"
    "OPTIONS\n"
    "  --from CHARSET       the charset of the input\n"
    "  --to CHARSET         the charset of the output\n"
    "  -c                   leave out what cannot be converted, silently\n"
    "  --list               print the code pages converted, their names and aliases\n"
    "  -f, --force          overwrite an existing OUT\n"
    "  -q, --quiet          print nothing on failure\n"
    "  -h, --help           print this page\n"
    "\n" UC_EXIT_STATUS
    "\n"
    "EXAMPLES\n"
    "  uc convert --from cp437 --to utf-8 old.txt new.txt\n";

// The command takes no options or arguments, so the page stops after the synopsis and uses none of
// the shared macros.
const char* const kVersion =
    "NAME\n"
    "  uc version - print the component's version\n"
    "\n"
    "SYNOPSIS\n"
    "  uc version\n";

}  // namespace

// In C++ a const at namespace scope has internal linkage unless a declaration with extern comes
// before it, so other sources can reach this text only through such a declaration. The summary
// repeats in short form what the pages say and shares no macro with them: an option, a suffix or
// an exit status that changes there has to be changed here by hand.
const char* const kOverview =
    "usage: uc COMMAND [options] [ARGS]\n"
    "\n"
    "commands:\n"
    "  compress   [options] [FILE...]   each FILE to FILE.Z; none or \"-\": stdin to stdout\n"
    "  uncompress [options] [FILE...]   each FILE back (.Z .z .gz taken away, .tgz/.taz to .tar);\n"
    "                                   .Z or gzip; none or \"-\": stdin to stdout\n"
    "             -c, --stdout   write to stdout   -o, --output=OUT  the output of one FILE\n"
    "             -k, --keep     (the input is always kept)\n"
    "             -j N           N files at once (compress and uncompress)\n"
    "             --progress / --no-progress  a bar on stderr (default: when it is a terminal)\n"
    "  untarz [options] ARCHIVE [DIR]  extract a .tar.Z under DIR (default \".\"); -t lists,\n"
    "                                   -v names each entry, --allow-absolute (no DIR) as tar -P\n"
    "  compress-string   [options] TEXT CHARSET OUT   TEXT in CHARSET, compressed to OUT\n"
    "  uncompress-string [options] IN CHARSET        the text of IN, printed in UTF-8\n"
    "  convert --from CHARSET --to CHARSET [-c] [IN [OUT]]\n"
    "                            convert bytes between charsets (stdin/stdout by default);\n"
    "                            -c leaves out what cannot be converted, silently\n"
    "  version                   print the component's version\n"
    "  help [COMMAND]            print this text, or a command's page (also: uc COMMAND --help)\n"
    "\n"
    "options:\n"
    "  -v, --verbose             more detail in the call's log (untarz: -v names each entry\n"
    "                            as tar -xv does, --verbose is the log)\n"
    "  -q, --quiet               print nothing on failure\n"
    "  -V, --version             print uc's and the library's versions\n"
    "  --log=text|xml|html       print the call's log to stderr\n"
    "  --save-log=FILE           write the call's log to FILE as XML\n"
    "  --debug-log=FILE          append every log line to FILE as it is written\n"
    "  -f, --force               overwrite OUT\n"
    "\n"
    "exit status: 0 success, 1 the operation failed, 2 usage error\n";

// Compares the whole name, case included, so "compress" does not catch "compress-string" and the
// order of the tests does not matter. The page returned ends in its own newline.
const char* commandHelp(const std::string& command) {
    if (command == "compress") return kCompress;
    if (command == "uncompress") return kUncompress;
    if (command == "compress-string") return kCompressString;
    if (command == "uncompress-string") return kUncompressString;
    if (command == "untarz") return kUntarz;
    if (command == "convert") return kConvert;
    if (command == "version") return kVersion;
    // Reached for every other name, among them an empty one, "Compress" with a capital, and
    // "help", which kOverview lists but which has no page. Callers must test for null before they
    // print, since passing it to a C output function is undefined.
    return nullptr;
}
