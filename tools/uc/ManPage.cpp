#include "ManPage.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <sstream>

#include "HelpText.h"
#include "component/ComponentVersion.h"

using namespace quorvan;

namespace {

// The order here is the order of the sections. Each name must be one commandHelp knows, because
// manPage builds a string stream from the result without testing for null.
const char* const kCommands[] = {"compress",          "uncompress", "untarz", "compress-string",
                                 "uncompress-string", "convert",    "version"};

// A line of text as roff reads it literally: backslashes doubled as \e, and a line that would
// start with a control character made ordinary.
std::string literal(const std::string& line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else if (c >= 0x80) {
            // A UTF-8 character as roff's own escape, so no preprocessor is needed.
            const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
            // The mask keeps the payload bits of the lead byte: C3 A9 has extra 1, so C3 & 1F
            // gives 3, and 3 << 6 | 29 gives E9, written \[u00E9]. The loop below also stops at
            // the end of the line, so a cut-off sequence is not read past.
            uint32_t cp = c & (0x3F >> extra);
            for (int k = 0; k < extra && i + 1 < line.size(); ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(line[++i]) & 0x3F);
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\[u%04X]", cp);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    // The escape \& has no width: it moves the dot or quote out of the first column, where roff
    // looks for requests.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// A heading starts in the first column and has no lower-case letter, so "EXIT STATUS" is one and
// an indented or mixed-case line is body text.
bool isHeading(const std::string& line) {
    if (line.empty() || line[0] == ' ') return false;
    for (char c : line)
        if (std::islower(static_cast<unsigned char>(c))) return false;
    return true;
}

// One help page: its headings become subsections, the rest keeps its layout (no filling), with
// the two-space indent of the help taken away.
void page(std::ostringstream& out, const std::string& text, bool skipName) {
    std::istringstream in(text);
    std::string line;
    bool inBlock = false;
    bool skipping = false;
    while (std::getline(in, line)) {
        if (isHeading(line)) {
            // The no-fill block is closed before the heading, and the next body line opens a new
            // one.
            if (inBlock) out << ".fi\n";
            inBlock = false;
            skipping = skipName && line == "NAME";
            if (!skipping) out << ".SS " << literal(line) << "\n";
            continue;
        }
        if (skipping) continue;
        if (!inBlock) {
            out << ".nf\n";
            inBlock = true;
        }
        if (line.rfind("  ", 0) == 0) line.erase(0, 2);
        out << (line.empty() ? std::string() : literal(line)) << "\n";
    }
    if (inBlock) out << ".fi\n";
}

}  // namespace

std::string manPage() {
    std::ostringstream out;
    out << ".TH UC 1 \"\" \"QuorvanUC " << qvuc::kVersionText << "\" \"User Commands\"\n";
    out << ".SH NAME\nuc \\- Unix compress (.Z) files, gzip reading, .tar.Z extraction and "
           "charset conversion\n";
    out << ".SH SYNOPSIS\n.nf\n";
    std::istringstream overview(kOverview);
    std::string line;
    std::ostringstream rest;
    bool synopsis = true;
    while (std::getline(overview, line)) {
        if (synopsis && line.empty()) {
            synopsis = false;
            continue;
        }
        // A manual's synopsis is the command line itself, without the help's "usage: ".
        if (synopsis && line.rfind("usage: ", 0) == 0) line.erase(0, 7);
        (synopsis ? out : rest) << (line.empty() ? std::string() : literal(line)) << "\n";
    }
    out << ".fi\n.SH COMMANDS AND OPTIONS\n.nf\n" << rest.str() << ".fi\n";
    for (const char* cmd : kCommands) {
        std::string title = cmd;
        for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out << ".SH \"UC " << literal(title) << "\"\n";
        // Its one-line summary: the NAME line of its page.
        std::istringstream p(commandHelp(cmd));
        std::string first, summary;
        std::getline(p, first);
        std::getline(p, summary);
        if (summary.rfind("  ", 0) == 0) summary.erase(0, 2);
        out << literal(summary) << "\n";
        page(out, commandHelp(cmd), true);
    }
    out << ".SH SEE ALSO\ncompress(1), gzip(1), tar(1), iconv(1), quorvanuc(3)\n";
    return out.str();
}
