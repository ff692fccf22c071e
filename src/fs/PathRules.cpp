/*
 * Rewrites paths as text, and asks the OS for nothing but the current directory. Each public
 * function copies its input into a std::string, has the helpers work on '\' separators, and stores
 * the result through setOut. fullPath is the core: the final component, the long-path form and the
 * device-name test are all built on it. The joining functions go another way, through
 * relativeEntry, which strips prefixes and does not resolve "." or "..".
 */
#include "fs/PathRules.h"

#include <cctype>
#include <string>
#include <vector>

#include "charset/XString.h"
#include "platform/FileSystem.h"
#include "text/StringBuffer.h"

namespace quorvan {

namespace {

// Null gives an empty string. Working on bytes is fine for UTF-8, where '/' never occurs inside a
// multi-byte character.
std::string backslashed(const char* s) {
    std::string p = s ? s : "";
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

// The text is already a separate string when it gets here, so a caller may pass one XString as
// both input and output.
void setOut(XString& out, const std::string& s) {
    out.setFromUtf8N(s.data(), static_cast<uint32_t>(s.size()));
}

bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

std::string currentDirBackslashed() {
    std::string cwd;
    uint32_t err = 0;
    if (!qvos::currentDirectory(cwd, err)) return std::string();
    return backslashed(cwd.c_str());
}

std::string fullPath(const std::string& p) {
    if (p.empty() || startsWith(p, "\\\\?\\")) return p;
    std::string whole = p;
    if (p[0] != '\\') {
        const std::string cwd = currentDirBackslashed();
        // An empty result means the directory could not be read; p then goes back without its dots
        // resolved.
        if (cwd.empty()) return p;
        whole = cwd + "\\" + p;
    }
    // Components, with "." dropped and ".." taking the one before it (never above the root).
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= whole.size()) {
        const size_t j = whole.find('\\', i);
        const std::string part =
            whole.substr(i, j == std::string::npos ? std::string::npos : j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        // Needed before the next line: npos + 1 wraps to 0 and the scan would start over.
        if (j == std::string::npos) break;
        i = j + 1;
    }
    // A UNC path keeps its two leading separators.
    std::string out;
    // One separator is enough here, since the loop below puts another before the first component.
    if (startsWith(p, "\\\\")) out.push_back('\\');
    for (const std::string& part : parts) {
        out.push_back('\\');
        out.append(part);
    }
    if (out.empty()) out.push_back('\\');
    const char last = p.back();
    // Splitting lost the trailing separator, so it is restored from p. "a\." names the directory
    // itself and ends with one too, while "a\.." does not.
    if ((last == '\\' || (p.size() >= 2 && p.compare(p.size() - 2, 2, "\\.") == 0)) &&
        out.back() != '\\')
        out += '\\';
    return out;
}

// Resolving first means that "a\b\.." gives "a", and "a\b\" gives an empty name.
std::string fileNamePart(const std::string& p) {
    const std::string full = fullPath(p);
    const size_t slash = full.find_last_of('\\');
    return slash == std::string::npos ? full : full.substr(slash + 1);
}

// The character index (not the byte) of byte position b in UTF-8 text.
size_t charIndex(const std::string& s, size_t b) {
    size_t n = 0;
    // Continuation bytes have the top bits 10 and are not counted: in "é:" the colon is byte 2 but
    // character 1.
    for (size_t i = 0; i < b; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
    return n;
}

void replaceFrom(std::string& s, size_t from, char c, char by) {
    for (size_t i = from; i < s.size(); ++i)
        if (s[i] == c) s[i] = by;
}

// Changes byte for byte and keeps the length, so a position found in the lowered copy is valid in
// the original. The unsigned cast is needed because tolower is undefined for negative values other
// than EOF.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Puts '_' before a device name in the final component: "dir/CON.txt" matches "con.", is searched
// for as "/con.", and becomes "dir/_CON.txt". The separators of p stay as they were given.
void deviceNameRule(std::string& p) {
    const std::string name = lower(fileNamePart(backslashed(p.c_str())));
    size_t prefixLen = 0;
    // The dot belongs to each prefix, so "console.txt" does not match.
    static const char* const kFixed[] = {"con.", "clock$.", "prn.", "aux.", "nul."};
    for (const char* f : kFixed)
        if (startsWith(name, f)) prefixLen = std::char_traits<char>::length(f);
    // The size test comes first because name[3] and name[4] are read; "com1.log" matches with
    // length 5.
    if (!prefixLen && name.size() >= 5 && (startsWith(name, "com") || startsWith(name, "lpt")) &&
        std::isdigit(static_cast<unsigned char>(name[3])) && name[4] == '.')
        prefixLen = 5;
    if (!prefixLen) return;
    // The last occurrence of separator + device name, found without regard to case.
    std::string find;
    if (p.find('/') != std::string::npos)
        find.push_back('/');
    else if (p.find('\\') != std::string::npos)
        find.push_back('\\');
    const size_t sepLen = find.size();
    find.append(name, 0, prefixLen);
    const size_t at = lower(p).rfind(find);
    // The name was taken from the absolute form, so for a path such as "." it comes from the
    // current directory and need not occur in p.
    if (at == std::string::npos) return;
    p.insert(p.begin() + static_cast<std::ptrdiff_t>(at + sepLen), '_');
}

}  // namespace

void getFullPath(XString& path, XString& out) {
    setOut(out, fullPath(backslashed(path.getUtf8())));
}

void getFileNamePart(XString& path, XString& out) {
    setOut(out, fileNamePart(backslashed(path.getUtf8())));
}

void toLongPathForm(XString& path, XString& out) {
    const std::string full = fullPath(backslashed(path.getUtf8()));
    // The long-path form also begins with two separators, so it must be tested before UNC. For UNC
    // one of the two is dropped: "\\srv\share" becomes "\\?\UNC\srv\share".
    if (startsWith(full, "\\\\?\\"))
        setOut(out, full);
    else if (startsWith(full, "\\\\"))
        setOut(out, "\\\\?\\UNC" + full.substr(1));
    else
        setOut(out, "\\\\?\\" + full);
}

void getCurrentDir(XString& out) {
    setOut(out, currentDirBackslashed());
}

void applyWindowsNameRules(XString& path, bool deviceNames) {
    std::string p = path.getUtf8();
    // 1. Colons: one right after a drive letter (character index 1 to 7) stays; by position, so
    // text that already holds a placeholder is left alone.
    const size_t colon = p.find(':');
    // In "C:\a:b" the first colon is character 1 and stays, giving "C:\a_b"; in "\\?\C:\x" it is
    // character 5. A first colon at 8 or later belongs to no drive, so every colon is replaced.
    if (colon != std::string::npos) {
        const size_t ci = charIndex(p, colon);
        if (ci >= 8)
            replaceFrom(p, 0, ':', '_');
        else if (ci >= 1)
            replaceFrom(p, colon + 1, ':', '_');
    }
    replaceFrom(p, 0, '|', '_');
    // 3. The '?' of the first "\?" (a long-path prefix) stays.
    const size_t prefixQ = p.find("\\?");
    for (size_t i = 0; i < p.size(); ++i)
        if (p[i] == '?' && !(prefixQ != std::string::npos && i == prefixQ + 1)) p[i] = '_';
    for (char c : {'*', '<', '>', '"'}) replaceFrom(p, 0, c, '_');
    std::string kept;
    kept.reserve(p.size());
    for (char c : p)
        if (c != '\r' && c != '\n') kept += c;
    p.swap(kept);
    // Comes after CR and LF are gone, since removing them can join the pieces of a device name.
    if (deviceNames) deviceNameRule(p);
    setOut(path, p);
}

namespace {

// The entry made relative: a long-path prefix, a UNC server and share, a drive and leading
// separators dropped ('\' form).
std::string relativeEntry(const char* entry) {
    std::string e = backslashed(entry);
    // The 8 characters of the prefix are replaced by two separators, so that the UNC branch below
    // removes server and share here as well.
    if (startsWith(e, "\\\\?\\UNC\\"))
        e = "\\\\" + e.substr(8);
    else if (startsWith(e, "\\\\?\\"))
        e = e.substr(4);
    size_t rest;
    // "\\srv\share\dir\f" leaves "dir\f". With nothing after the share, rest is npos and the
    // result is empty.
    if (startsWith(e, "\\\\")) {
        // Server and share go, with the separators after the share.
        const size_t server = e.find('\\', 2);
        const size_t share = server == std::string::npos ? server : e.find('\\', server + 1);
        rest = share == std::string::npos ? share : e.find_first_not_of('\\', share);
    } else if (e.size() >= 2 && e[1] == ':') {
        rest = e.find_first_not_of('\\', 2);
    } else {
        rest = e.find_first_not_of('\\');
    }
    return rest == std::string::npos ? std::string() : e.substr(rest);
}

}  // namespace

void relativeEntryPath(XString& entry, XString& out) {
    setOut(out, relativeEntry(entry.getUtf8()));
}

void joinUnderRoot(XString& root, XString& entry, XString& out) {
    std::string r = root.getUtf8();
    // Only the root is trimmed; blanks in the entry are part of its name.
    const size_t first = r.find_first_not_of(" \t\r\n");
    const size_t last = r.find_last_not_of(" \t\r\n");
    r = first == std::string::npos ? std::string() : r.substr(first, last - first + 1);
    r = backslashed(r.c_str());
    if (r.empty()) {
        setOut(out, backslashed(entry.getUtf8()));
        return;
    }
    // Root " /out " and entry "C:\a\b" give "\out\a\b"; a root that already ends with a separator
    // gets no second one.
    if (r.back() != '\\') r += '\\';
    setOut(out, r + relativeEntry(entry.getUtf8()));
}

void stripDirectory(StringBuffer& path) {
    std::string work(path.getString(), path.getSize() < 2048 ? path.getSize() : 2048);
    // Without this cut, rfind could pick a separator that lies after the terminating zero.
    const size_t z = work.find('\0');
    if (z != std::string::npos) work.resize(z);
    for (char& c : work)
        if (c == '/') c = '\\';
    const size_t last = work.rfind('\\');
    if (last == std::string::npos) return;
    // Reads from the local copy, not from path's own buffer, which is being replaced. A trailing
    // separator leaves an empty name.
    path.setString(work.c_str() + last + 1);
}

}  // namespace quorvan
