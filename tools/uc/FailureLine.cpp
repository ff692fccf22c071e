#include "FailureLine.h"

#include <cstdio>
#include <string>
#include <vector>

#include "OutputPlace.h"
#include "component/ClsUnixCompress.h"
#include "log/Logger.h"

namespace {

bool has(const std::string& s, const char* part) {
    return s.find(part) != std::string::npos;
}

// Lines that only say a step failed, or that report what is not a failure: never the reason.
bool isFrameLine(const std::string& s) {
    static const char* const kFrame[] = {"Failed.",
                                         "Invalid compressed data (",
                                         "StreamingUntarNext failed.",
                                         "Untar failed, possible corrupt .Z file.",
                                         "PAX header in streaming untar!",
                                         "Invalid PAX size record ignored.",
                                         "Warning: ",
                                         "The output already written cannot be discarded",
                                         "The input cannot be read again",
                                         "Failed to open file data source.",
                                         "Failed to write final amount to LZW output."};
    for (const char* f : kFrame)
        if (s.rfind(f, 0) == 0) return true;
    return false;
}

std::string withThousands(int64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::string plain(std::string s) {
    while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
    if (s.size() > 1 && s[0] >= 'A' && s[0] <= 'Z' && !(s[1] >= 'A' && s[1] <= 'Z'))
        s[0] = static_cast<char>(s[0] - 'A' + 'a');
    return s;
}

std::string valueAfter(const std::vector<Logger::Line>& lines, size_t from, const char* tag) {
    for (size_t i = from + 1; i < lines.size() && lines[i].kind == 'T'; ++i)
        if (lines[i].tag == tag) return lines[i].text;
    return std::string();
}

}  // namespace

static std::string reasonFromErrors(const std::vector<Logger::Line>& lines, int64_t produced);

Failure describeFailure(ClsUnixCompress& uc, int64_t produced) {
    const std::vector<Logger::Line> lines = uc.log().getLines();
    Failure f;
    // The OS's own reason (a missing file, a full disk, a refused permission) says it best; a
    // path logged with it names the file it is about.
    for (size_t i = 0; i < lines.size(); ++i) {
        const Logger::Line& l = lines[i];
        if (l.kind != 'T' || (l.tag != "WindowsError" && l.tag != "osErrorInfo") || l.text.empty())
            continue;
        f.reason = l.text;
        for (size_t j = i; j-- > 0 && lines[j].kind == 'T';)
            if (lines[j].tag == "path" || lines[j].tag == "localFilePath" ||
                lines[j].tag == "utf8Filename")
                f.subject = lines[j].text;
        return f;
    }
    f.reason = reasonFromErrors(lines, produced);
    return f;
}

static std::string reasonFromErrors(const std::vector<Logger::Line>& lines, int64_t produced) {
    bool triedGzip = false, notZ = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Logger::Line& l = lines[i];
        if (l.kind == 'I' && has(l.text, "really GZip data")) triedGzip = true;
        if (l.kind != 'E') continue;
        const std::string& e = l.text;
        if (e == "Invalid header.") {
            notZ = true;
            continue;
        }
        if (isFrameLine(e)) continue;
        if (has(e, "gzip signature") && !has(e, "1st")) return "unexpected end of file";
        if (has(e, "charset is not one")) {
            std::string r = "unknown charset";
            if (const std::string cs = valueAfter(lines, i, "charset"); !cs.empty()) {
                r.append(": ");
                r.append(cs);
            }
            return r;
        }
        if (has(e, "gzip signature") || (triedGzip && notZ && has(e, "Invalid GZip")) ||
            (notZ && has(e, "Failed to read header.")))
            return has(e, "compression method") ? "unknown gzip compression method"
                                                : "not in .Z or gzip format";
        if (has(e, "Failed to read header.")) return "unexpected end of file";
        if (has(e, "Internal LZW failure.") || has(e, "Invalid code"))
            return produced >= 0 ? "corrupt input after " + withThousands(produced) + " bytes"
                                 : "corrupt input";
        if (has(e, "maxbits too large"))
            return "compressed with more than 16 bits per code; cannot be read";
        if (has(e, "ends before") || has(e, "CRC32 and ISIZE") || has(e, "unexpected end"))
            return "unexpected end of file";
        if (has(e, "CRC-32")) return "corrupt input: CRC-32 mismatch";
        if (has(e, "inflate")) return "corrupt gzip data";
        if ((has(e, "Failed to parse") || has(e, "checksum")) &&
            (has(e, "tar header") || has(e, "TAR header")))
            return "not a tar archive, or a damaged tar header";
        if (has(e, "nothing is written through it")) {
            const std::string entry = valueAfter(lines, i, "entryPath");
            std::string r = "a symbolic link or a file is in the way of ";
            if (entry.empty()) {
                r.append("an entry");
            } else {
                r.push_back('\'');
                r.append(entry);
                r.push_back('\'');
            }
            r.append("; nothing was written through it");
            return r;
        }
        if (has(e, "ends inside the data of an entry")) return "the archive ends inside an entry";
        std::string reason = plain(e);
        if (const std::string charset = valueAfter(lines, i, "charset"); !charset.empty()) {
            reason.append(": ");
            reason.append(charset);
        }
        return reason;
    }
    return notZ ? "not in .Z format" : "failed";
}

void printFailureLine(ClsUnixCompress& uc, const std::string& prog, const std::string& name,
                      int64_t produced) {
    const Failure f = describeFailure(uc, produced);
    std::string line = prog;
    line.append(": ");
    line.append(f.subject.empty() ? name : OutputPlace::shownName(f.subject));
    line.append(": ");
    line.append(f.reason);
    line.push_back('\n');
    // Names and log text may hold anything; no control character reaches the terminal.
    for (char& c : line)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) c = '?';
    std::fputs(line.c_str(), stderr);
}

bool isNotCompressed(ClsUnixCompress& uc) {
    return describeFailure(uc, -1).reason == "not in .Z or gzip format";
}
