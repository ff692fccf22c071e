/*
 * Checks the path functions by feeding them UTF-8 literals and comparing the UTF-8 text that comes
 * back. Three helpers hide the XString plumbing: one edits a path in place, one joins a root and
 * an entry, and one runs a function that takes an input and an output XString. Forward slashes go
 * in and backslashes come out of the join and full-path calls, while the name rules leave
 * separators as they are.
 */
#include <gtest/gtest.h>

#include <string>

#include "charset/XString.h"
#include "fs/PathRules.h"

using namespace quorvan;

namespace {

std::string rules(const char* path, bool deviceNames) {
    XString x;
    x.setFromUtf8(path);
    applyWindowsNameRules(x, deviceNames);
    // The std::string result copies the text before x is destroyed.
    return x.getUtf8();
}

std::string join(const char* root, const char* entry) {
    XString r, e, out;
    r.setFromUtf8(root);
    e.setFromUtf8(entry);
    joinUnderRoot(r, e, out);
    return out.getUtf8();
}

std::string call(void (*f)(XString&, XString&), const char* path) {
    XString in, out;
    in.setFromUtf8(path);
    f(in, out);
    return out.getUtf8();
}

}  // namespace

// A colon survives among the first eight characters and becomes an underscore after them: in
// "abcdefg:x:y" the one at index 7 stays and the one at index 9 changes. The device rule needs an
// extension, so "con.txt" gains an underscore and "con" does not.
TEST(PathRules, WindowsNameRules) {
    const struct {
        const char* in;
        bool devices;
        const char* out;
    } cases[] = {
        {"D:\\dir\\a:b|c?d*e<f>g\"h.txt", false, "D:\\dir\\a_b_c_d_e_f_g_h.txt"},
        {"abcdefgh:x", false, "abcdefgh_x"},
        {"abcdefg:x:y", false, "abcdefg:x_y"},
        {":a:b", false, ":a:b"},
        {"\\\\?\\D:\\x?y", false, "\\\\?\\D:\\x_y"},
        {"a?b?c", false, "a_b_c"},
        {"line\r\nbreak", false, "linebreak"},
        // Text that already holds the placeholders is not mistaken for them.
        {"D:_COLON_x:y", false, "D:_COLON_x_y"},
        {"\\_QM_?x", false, "\\_QM__x"},
        // Character positions, not bytes: "é" is two bytes but one character.
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9:x", false,
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9:x"},
        {"D:\\out\\con.txt", true, "D:\\out\\_con.txt"},
        {"D:\\out\\COM3.log", true, "D:\\out\\_COM3.log"},
        {"D:\\out\\con", true, "D:\\out\\con"},
        {"D:\\out\\con.txt", false, "D:\\out\\con.txt"},
        {"out/LPT1.x", true, "out/_LPT1.x"},
        {"nul.dat", true, "_nul.dat"},
        {"D:\\out\\console.txt", true, "D:\\out\\console.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(rules(c.in, c.devices), c.out) << c.in;
}

TEST(PathRules, JoinUnderRoot) {
    EXPECT_EQ(join("D:\\out", "/etc/passwd"), "D:\\out\\etc\\passwd");
    EXPECT_EQ(join("D:\\out\\", "E:\\x\\y"), "D:\\out\\x\\y");
    EXPECT_EQ(join("", "/etc/passwd"), "\\etc\\passwd");
    EXPECT_EQ(join("  /srv/out ", "a/b"), "\\srv\\out\\a\\b");
    // Server and share are dropped like a drive letter, and the doubled separator collapses to
    // one.
    EXPECT_EQ(join("out", "\\\\server\\share\\\\dir\\f"), "out\\dir\\f");
    EXPECT_EQ(join("out", "\\\\server\\share"), "out\\");
    EXPECT_EQ(join("out", "\\\\?\\UNC\\srv\\sh\\f"), "out\\f");
    EXPECT_EQ(join("out", "\\\\?\\C:\\x"), "out\\x");
    EXPECT_EQ(join("out", "C:"), "out\\");
    // "." and ".." are the extractor's to refuse, not the join's.
    EXPECT_EQ(join("out", "../x"), "out\\..\\x");
}

TEST(PathRules, FullPathAndLongForm) {
    XString cwdX;
    getCurrentDir(cwdX);
    const std::string cwd = cwdX.getUtf8();
    ASSERT_FALSE(cwd.empty());
    EXPECT_EQ(cwd[0], '\\');
    // Appending to cwd matches only while the working directory has no trailing separator, so not
    // at the root.
    EXPECT_EQ(call(getFullPath, "a/b/../c/./d"), cwd + "\\a\\c\\d");
    EXPECT_EQ(call(getFullPath, "/x//y/"), "\\x\\y\\");
    EXPECT_EQ(call(getFullPath, "/.."), "\\");
    EXPECT_EQ(call(getFileNamePart, "/x/y/name.txt"), "name.txt");
    EXPECT_EQ(call(getFileNamePart, "/x/y/"), "");
    EXPECT_EQ(call(getFileNamePart, "rel.txt"), "rel.txt");
    EXPECT_EQ(call(toLongPathForm, "/a/b"), "\\\\?\\\\a\\b");
    // The two leading backslashes give way to the UNC prefix; a path already in long form comes
    // back unchanged.
    EXPECT_EQ(call(toLongPathForm, "\\\\srv\\sh\\f"), "\\\\?\\UNC\\srv\\sh\\f");
    EXPECT_EQ(call(toLongPathForm, "\\\\?\\D:\\a\\b"), "\\\\?\\D:\\a\\b");
}
