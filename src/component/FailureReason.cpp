/*
 * Turns the lines of a call's log into one failure reason with its code. describeFailure looks
 * first for the summary error about archive entries, then for a text from the OS, and leaves
 * everything else to reasonFromErrors, which takes the first error line that one of its rules
 * names. A line without a rule of its own is reworded by plain and classed by codeOfLine. All of
 * this matches message wording, so a log message changed elsewhere must be changed here too.
 */
#include "component/FailureReason.h"

#include <string>
#include <vector>

#include "component/ClsUnixCompress.h"
#include "log/Logger.h"
#include "platform/OsError.h"

namespace quorvan {

namespace {

bool has(const std::string& s, const char* part) {
    return s.find(part) != std::string::npos;
}

// Lines that only say a step failed, or that report what is not a failure: never the reason.
bool isFrameLine(const std::string& s) {
    // These are compared as prefixes, so an entry such as "Warning: " covers whatever text follows
    // it.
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

// The kind of an error line no rule above names.
FailureCode codeOfLine(const std::string& e) {
    if (has(e, "aborted by application")) return FailureCode::Aborted;
    // This test must stay ahead of the next one, which would also match "memory output limit" and
    // give NoMemory. The next one leaves out the first letter to accept both "Memory" and
    // "memory".
    if (has(e, "memory output limit")) return FailureCode::Limit;
    if (has(e, "emory")) return FailureCode::NoMemory;
    if (has(e, "cannot be converted were left out")) return FailureCode::Unconvertible;
    if (has(e, "The data pointer is null") || has(e, "larger than a byte buffer") ||
        has(e, "code width must be") || has(e, "write function are needed") ||
        has(e, "thread count must be") || has(e, "segment must be at least") ||
        has(e, "charset name is null") || has(e, "result pointer is null"))
        return FailureCode::BadArgument;
    if (has(e, "sparse map") || has(e, "extended header is too large"))
        return FailureCode::BadArchive;
    if (has(e, "is not one this component can convert")) return FailureCode::UnknownCharset;
    return FailureCode::Failed;
}

// The text is fetched once, on the first call. describeFailure compares whole strings with it, so
// NoSpace is found only when the logged text has exactly this wording.
const std::string& noSpaceText() {
    static const std::string text = [] {
        std::string t;
        qvos::messageText(112, t);  // the disk is full
        return t;
    }();
    return text;
}

// n must not be negative, as a minus sign would be counted as a digit; the caller tests produced
// >= 0 first.
std::string withThousands(int64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits left, itself included, are a multiple of
        // three. In 2097152 that is at i = 1 (six left) and i = 4 (three left), giving 2,097,152.
        // The test on i keeps 123456 from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// Makes a log sentence fit after "SUBJECT: " by dropping final periods and blanks and lowering the
// first letter. A second capital marks an abbreviation, so "TAR header" keeps its case while
// "Failed" becomes "failed".
std::string plain(std::string s) {
    while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
    if (s.size() > 1 && s[0] >= 'A' && s[0] <= 'Z' && !(s[1] >= 'A' && s[1] <= 'Z'))
        s[0] = static_cast<char>(s[0] - 'A' + 'a');
    return s;
}

// Searches only the unbroken run of 'T' lines right after the line at from, so a value logged with
// a later message is not taken for this one's. A missing tag and an empty value both give an empty
// string.
std::string valueAfter(const std::vector<Logger::Line>& lines, size_t from, const char* tag) {
    for (size_t i = from + 1; i < lines.size() && lines[i].kind == 'T'; ++i)
        if (lines[i].tag == tag) return lines[i].text;
    return std::string();
}

// A reason and the code a program branches on.
struct Reason {
    std::string text;
    FailureCode code;
};

}  // namespace

static Reason reasonFromErrors(const std::vector<Logger::Line>& lines, int64_t produced);

Failure describeFailure(ClsUnixCompress& uc, int64_t produced) {
    // The passes below each start again at the first line, because the summary error outranks an
    // OS text wherever either stands in the log.
    const std::vector<Logger::Line> lines = uc.log().getLines();
    Failure f;
    // Entries of an archive that could not be made were each named as they failed; the call's
    // own reason is that they were, not the first one's.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != 'E' ||
            lines[i].text != "Some entries of the archive could not be made.")
            continue;
        const std::string n = valueAfter(lines, i, "entriesNotMade");
        f.reason = n == "1" ? "1 entry could not be made" : n + " entries could not be made";
        f.code = FailureCode::Io;
        // One entry blocked by a link or file is enough to change the code for the whole call,
        // wherever its line stands; the reason keeps the count.
        for (const Logger::Line& l : lines)
            if (l.kind == 'E' && has(l.text, "nothing is written through it"))
                f.code = FailureCode::UnsafeEntry;
        // A stream that stopped as well says so instead.
        for (size_t j = 0; j < lines.size(); ++j) {
            const std::string& e = lines[j].text;
            if (lines[j].kind != 'E' ||
                !(has(e, "ends inside") || has(e, "Improperly terminated") ||
                  has(e, "Failed to parse") || has(e, "checksum")))
                continue;
            // The copy starts at the line that told of the stop, so errors of single entries
            // logged before it cannot be matched first. The values after that line are still there
            // for valueAfter.
            const Reason stop = reasonFromErrors(
                std::vector<Logger::Line>(lines.begin() + static_cast<long>(j), lines.end()),
                produced);
            f.reason = stop.text;
            f.code = stop.code;
            break;
        }
        return f;
    }
    // The OS's own reason (a missing file, a full disk, a refused permission) says it best; a
    // path logged with it names the file it is about.
    for (size_t i = 0; i < lines.size(); ++i) {
        const Logger::Line& l = lines[i];
        if (l.kind != 'T' || (l.tag != "WindowsError" && l.tag != "osErrorInfo") || l.text.empty())
            continue;
        f.reason = l.text;
        f.code = l.text == noSpaceText() ? FailureCode::NoSpace : FailureCode::Io;
        // Goes backward through the 'T' lines directly before the OS text. There is no break, so
        // with several paths the one logged first wins. The index is tested before it is lowered,
        // which ends the loop at 0 without wrapping.
        for (size_t j = i; j-- > 0 && lines[j].kind == 'T';)
            if (lines[j].tag == "path" || lines[j].tag == "localFilePath" ||
                lines[j].tag == "utf8Filename")
                f.subject = lines[j].text;
        return f;
    }
    const Reason r = reasonFromErrors(lines, produced);
    f.reason = r.text;
    f.code = r.code;
    return f;
}

static Reason reasonFromErrors(const std::vector<Logger::Line>& lines, int64_t produced) {
    // Both flags describe lines already passed, so the same message can mean different things
    // depending on what was logged before it.
    bool triedGzip = false, notZ = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Logger::Line& l = lines[i];
        if (l.kind == 'I' && has(l.text, "really GZip data")) triedGzip = true;
        if (l.kind != 'E') continue;
        const std::string& e = l.text;
        // This is remembered and not returned, because a gzip attempt may follow whose errors say
        // more. If nothing better comes, the end of the function reports "not in .Z format".
        if (e == "Invalid header.") {
            notZ = true;
            continue;
        }
        if (isFrameLine(e)) continue;
        // This has to come before the NotCompressed rule, which matches the same words. Only a
        // message with "1st" in it gets through to that rule.
        if (has(e, "gzip signature") && !has(e, "1st"))
            return {"unexpected end of file", FailureCode::Truncated};
        if (e == "Character encoding conversion failed.") {
            // Which character, where, and into what, as convert says it.
            const std::string ch = valueAfter(lines, i, "firstCharacter");
            const std::string cs = valueAfter(lines, i, "Charset");
            // Without a firstCharacter value the line falls through to the general ending, which
            // gives its own text and the code Failed.
            if (!ch.empty()) {
                const std::string n = valueAfter(lines, i, "leftOut");
                return {ch + " at byte offset " + valueAfter(lines, i, "firstOffset") +
                            " of the text cannot be written in " + cs + " (" + n +
                            (n == "1" ? " character" : " characters") + " in all)",
                        FailureCode::Unconvertible};
            }
        }
        if (has(e, "charset is not one")) {
            std::string r = "unknown charset";
            if (const std::string cs = valueAfter(lines, i, "charset"); !cs.empty()) {
                r.append(": ");
                r.append(cs);
            }
            return {r, FailureCode::UnknownCharset};
        }
        // After "Invalid header." a header that cannot be read means the data is neither format.
        // Without that earlier line, the next rule takes the same message as a truncated file.
        if (has(e, "gzip signature") || (triedGzip && notZ && has(e, "Invalid GZip")) ||
            (notZ && has(e, "Failed to read header.")))
            return {has(e, "compression method") ? "unknown gzip compression method"
                                                 : "not in .Z or gzip format",
                    FailureCode::NotCompressed};
        if (has(e, "Failed to read header."))
            return {"unexpected end of file", FailureCode::Truncated};
        // A count of 0 is known and prints as "after 0 bytes"; only a negative one leaves the
        // position out.
        if (has(e, "Internal LZW failure.") || has(e, "Invalid code"))
            return {produced >= 0 ? "corrupt input after " + withThousands(produced) + " bytes"
                                  : "corrupt input",
                    FailureCode::Corrupt};
        if (has(e, "maxbits too large"))
            return {"compressed with more than 16 bits per code; cannot be read",
                    FailureCode::Corrupt};
        // The spelling matters here: "CRC32 and ISIZE" belongs to an input that ends early, while
        // "CRC-32" in the next rule is a mismatch.
        if (has(e, "ends before") || has(e, "CRC32 and ISIZE") || has(e, "unexpected end"))
            return {"unexpected end of file", FailureCode::Truncated};
        if (has(e, "CRC-32")) return {"corrupt input: CRC-32 mismatch", FailureCode::Corrupt};
        if (has(e, "inflate")) return {"corrupt gzip data", FailureCode::Corrupt};
        // Both halves are required, so a checksum error that does not mention a tar header goes on
        // to the later rules.
        if ((has(e, "Failed to parse") || has(e, "checksum")) &&
            (has(e, "tar header") || has(e, "TAR header")))
            return {"not a tar archive, or a damaged tar header", FailureCode::BadArchive};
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
            return {r, FailureCode::UnsafeEntry};
        }
        if (has(e, "ends inside the data of an entry"))
            return {"the archive ends inside an entry", FailureCode::Truncated};
        if (e == "Improperly terminated TAR archive." || has(e, "ends inside a header"))
            return {"the archive ends inside a header", FailureCode::Truncated};
        // For example, "A file that is not a directory is in the way." from ensureOneDir becomes
        // "a file that is not a directory is in the way" with the code Failed.
        std::string reason = plain(e);
        if (const std::string charset = valueAfter(lines, i, "charset"); !charset.empty()) {
            reason.append(": ");
            reason.append(charset);
        }
        // The code is taken from the untouched line, since codeOfLine is case-sensitive and looks
        // for phrases such as "The data pointer is null", whose capital plain has lowered.
        return {reason, codeOfLine(e)};
    }
    return notZ ? Reason{"not in .Z format", FailureCode::NotCompressed}
                : Reason{"failed", FailureCode::Failed};
}

std::string failureLine(const Failure& f) {
    return f.subject.empty() ? f.reason : f.subject + ": " + f.reason;
}

// Compares the text because NotCompressed is also the code of "not in .Z format" and of an unknown
// gzip method. The literal must stay equal to the one in reasonFromErrors. The byte count cannot
// affect the answer, so -1 will do.
bool isNotCompressed(ClsUnixCompress& uc) {
    return describeFailure(uc, -1).reason == "not in .Z or gzip format";
}

}  // namespace quorvan
