/*
 * Translates charset names to code pages and back by scanning one constant table. A name lookup
 * first normalises the caller's string in place, then takes the first row whose name or alias
 * equals it; the reverse lookup returns the name given in the code page's row. Some rows carry a
 * name that belongs to another page, and nameResolvesTo redirects those, so the two directions are
 * not exact inverses. There is no state besides the table, and its row order is part of the
 * behaviour.
 */
#include "charset/CharsetRegistry.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CodePages.h"
#include "text/StringBuffer.h"

namespace quorvan {

namespace {

// One code page with its spellings. aliases must not be null, because findName() builds a
// string_view from it; a row without further names uses an empty string.
struct Row {
    // Must not be 0, which the lookups return for an unknown name.
    uint32_t codePage;
    // The name given for the code page; null when it has none.
    const char* name;
    // Non-zero when that name, looked up, resolves to another code page.
    uint32_t nameResolvesTo;
    // Further accepted names, separated by '|'.
    const char* aliases;
};

// Names and aliases must be in lower case, and aliases must use '-' where a caller may write '_',
// since only the name column has '_' translated during comparison. When a spelling occurs in two
// rows the earlier one decides: "gb18030" is an alias of 936 and the name of 54936, and gives 936.
// nameResolvesTo has to agree with that order, so moving a row or adding an alias can require a
// change to it in another row.
constexpr Row kRows[] = {
    {37, "ibm037", 0, "cp037|csibm037|ebcdic|ebcdic-cp-ca|ebcdic-cp-nl|ebcdic-cp-us|ebcdic-cp-wt"},
    {437, "ibm437", 0, "cp437|cspc8codepage437"},
    {500, "ibm500", 0, "cp500|csibm500|ebcdic-cp-be|ebcdic-cp-ch"},
    {708, "asmo-708", 0, ""},
    {709, nullptr, 0, "asmo-449|asmo-449+"},
    {720, "dos-720", 0, ""},
    {737, "ibm737", 0, ""},
    {775, "ibm775", 0, ""},
    {850, "ibm850", 0, "cp850"},
    {852, "ibm852", 0, "cp852"},
    {855, "ibm855", 0, "cp855"},
    {857, "ibm857", 0, "cp857"},
    {858, "ibm00858", 0, "ccsid00858|cp00858|cp858"},
    {860, "ibm860", 0, "cp860"},
    {861, "ibm861", 0, "cp861"},
    {862, "dos-862", 0, "cp862|ibm862"},
    {863, "ibm863", 0, "cp863"},
    {864, "ibm864", 0, "cp864"},
    {865, "ibm865", 0, "cp865"},
    {866, "cp866", 0, "ibm866"},
    {869, "ibm869", 0, "cp869"},
    {870, "ibm870", 0, "cp870|csibm870|ebcdic-cp-roece|ebcdic-cp-yu"},
    {874, "windows-874", 0, "dos-874|iso-8859-11|tis-620"},
    {875, "cp875", 0, ""},
    {932, "shift_jis", 0, "csshiftjis|cswindows31j|ms-kanji|sjis|x-ms-cp932|x-sjis"},
    {936, "gb2312", 0,
     "chinese|cn-gb|csgb2312|csgb231280|csiso58gb231280|gb-2312-80|gb18030|gb18030-2000|"
     "gb2312-80|gbk|iso-ir-58"},
    {949, "ks_c_5601-1987", 0,
     "csksc56011987|iso-ir-149|korean|ks-c-5601|ks-c-5601-1989|ks-c5601|ksc-5601|ksc5601"},
    {950, "big5", 0, "big5-hkscs|cn-big5|csbig5|x-x-big5"},
    {1026, "ibm1026", 0, "cp1026|csibm1026"},
    {1047, "ibm01047", 0, ""},
    {1140, "ibm01140", 0, "ccsid01140|cp01140|ebcdic-us-37+euro"},
    {1141, "ibm01141", 0, "ccsid01141|cp01141|ebcdic-de-273+euro"},
    {1142, "ibm01142", 0, "ccsid01142|cp01142|ebcdic-dk-277+euro|ebcdic-no-277+euro"},
    {1143, "ibm01143", 0, "ccsid01143|cp01143|ebcdic-fi-278+euro|ebcdic-se-278+euro"},
    {1144, "ibm01144", 0, "ccsid01144|cp01144|ebcdic-it-280+euro"},
    {1145, "ibm01145", 0, "ccsid01145|cp01145|ebcdic-es-284+euro"},
    {1146, "ibm01146", 0, "ccsid01146|cp01146|ebcdic-gb-285+euro"},
    {1147, "ibm01147", 0, "ccsid01147|cp01147|ebcdic-fr-297+euro"},
    {1148, "ibm01148", 0, "ccsid01148|cp01148"},
    {1149, "ibm01149", 0, "ccsid01149|cp01149|ebcdic-is-871+euro"},
    {1200, "unicode", 0, "iso-10646-ucs-2|ucs-2|ucs2|utf-16|utf-16le|utf16|utf16le"},
    {1201, "unicodefffe", 0, "utf-16be|utf16be"},
    {1250, "windows-1250", 0, "x-cp1250"},
    {1251, "windows-1251", 0, "x-cp1251"},
    {1252, "windows-1252", 0, "x-ansi"},
    {1253, "windows-1253", 0, ""},
    {1254, "windows-1254", 0, ""},
    {1255, "windows-1255", 0, ""},
    {1256, "windows-1256", 0, "cp1256"},
    {1257, "windows-1257", 0, ""},
    {1258, "windows-1258", 0, ""},
    {1361, "johab", 0, ""},
    {10000, "macintosh", 0, "macroman"},
    {10001, "x-mac-japanese", 0, "macjapanese"},
    {10002, "x-mac-chinesetrad", 0, "macchinesetrad"},
    {10003, "x-mac-korean", 0, "mackorean"},
    {10004, "x-mac-arabic", 0, "macarabic"},
    {10005, "x-mac-hebrew", 0, "machebrew"},
    {10006, "x-mac-greek", 0, "macgreek"},
    {10007, "x-mac-cyrillic", 0, "maccyrillic"},
    {10008, "x-mac-chinesesimp", 0, "macchinesesimp"},
    {10010, "x-mac-romanian", 0, ""},
    {10017, "x-mac-ukrainian", 0, ""},
    {10021, "x-mac-thai", 0, ""},
    {10029, "x-mac-ce", 0, "maccentraleurope"},
    {10079, "x-mac-icelandic", 0, "macicelandic"},
    {10081, "x-mac-turkish", 0, "macturkish"},
    {10082, "x-mac-croatian", 0, ""},
    {20000, "x-chinese-cns", 0, ""},
    {20001, "x-cp20001", 0, ""},
    {20002, "x-chinese-eten", 0, ""},
    {20003, "x-cp20003", 0, ""},
    {20004, "x-cp20004", 0, ""},
    {20005, "x-cp20005", 0, ""},
    {20105, "x-ia5", 0, "irv"},
    {20106, "x-ia5-german", 0, "din-66003|german"},
    {20107, "x-ia5-swedish", 0, "sen-850200-b|swedish"},
    {20108, "x-ia5-norwegian", 0, "norwegian|ns-4551-1"},
    {20127, "us-ascii", 0,
     "ansi-x3.4-1968|ansi-x3.4-1986|ascii|cp367|csascii|ibm367|iso-646.irv:1991|iso-ir-6|"
     "iso646-us"},
    {20261, "x-cp20261", 0, ""},
    {20269, "x-cp20269", 0, ""},
    {20273, "ibm273", 0, "cp273|csibm273"},
    {20277, "ibm277", 0, "csibm277|ebcdic-cp-dk|ebcdic-cp-no"},
    {20278, "ibm278", 0, "cp278|csibm278|ebcdic-cp-fi|ebcdic-cp-se"},
    {20280, "ibm280", 0, "cp280|csibm280|ebcdic-cp-it"},
    {20284, "ibm284", 0, "cp284|csibm284|ebcdic-cp-es"},
    {20285, "ibm285", 0, "cp285|csibm285|ebcdic-cp-gb"},
    {20290, "ibm290", 0, "cp290|csibm290|ebcdic-jp-kana"},
    {20297, "ibm297", 0, "cp297|csibm297|ebcdic-cp-fr"},
    {20420, "ibm420", 0, "cp420|csibm420|ebcdic-cp-ar1"},
    {20423, "ibm423", 0, "cp423|csibm423|ebcdic-cp-gr"},
    {20424, "ibm424", 0, "cp424|csibm424|ebcdic-cp-he"},
    {20833, "x-ebcdic-koreanextended", 0, ""},
    {20838, "ibm-thai", 0, "csibmthai"},
    {20866, "koi8-r", 0, "cskoi8r|koi|koi8|koi8r"},
    {20871, "ibm871", 0, "cp871|csibm871|ebcdic-cp-is"},
    {20880, "ibm880", 0, "cp880|csibm880|ebcdic-cyrillic"},
    {20905, "ibm905", 0, "cp905|csibm905|ebcdic-cp-tr"},
    {20924, "ibm00924", 0, "ccsid00924|cp00924|ebcdic-latin9--euro"},
    {20932, "euc-jp", 51932, ""},
    {20936, "x-cp20936", 0, ""},
    {20949, "x-cp20949", 0, ""},
    {21025, "cp1025", 0, ""},
    {21027, nullptr, 0, "x-cp21027"},
    {21866, "koi8-u", 0, "koi8-ru"},
    {28591, "iso-8859-1", 0, "cp819|csisolatin1|ibm819|iso-8859-1:1987|iso-ir-100|latin-1|latin1"},
    {28592, "iso-8859-2", 0, "csisolatin2|iso-8859-2:1987|iso-ir-101|latin-2|latin2"},
    {28593, "iso-8859-3", 0, "csisolatin3|iso-8859-3:1988|iso-ir-109|latin-3|latin3"},
    {28594, "iso-8859-4", 0, "csisolatin4|iso-8859-4:1988|iso-ir-110|latin-4|latin4"},
    {28595, "iso-8859-5", 0, "csisolatincyrillic|cyrillic|iso-8859-5:1988|iso-ir-144"},
    {28596, "iso-8859-6", 0, "arabic|csisolatinarabic|ecma-114|iso-8859-6:1987|iso-ir-127"},
    {28597, "iso-8859-7", 0,
     "csisolatingreek|ecma-118|elot-928|greek|greek8|iso-8859-7:1987|iso-ir-126"},
    {28598, "iso-8859-8", 0,
     "csisolatinhebrew|hebrew|iso-8859-8 visual|iso-8859-8:1988|iso-ir-138|logical|visual"},
    {28599, "iso-8859-9", 0, "csisolatin5|iso-8859-9:1989|iso-ir-148|latin-5|latin5"},
    {28603, "iso-8859-13", 0, ""},
    {28605, "iso-8859-15", 0, "csisolatin9|latin-9|latin9"},
    {29001, "x-europa", 0, ""},
    {38598, "iso-8859-8-i", 0, ""},
    {50000, nullptr, 0, "x-user-defined"},
    {50220, "iso-2022-jp", 0, "csiso2022jp"},
    {50221, "csiso2022jp", 50220, "iso-2022-jp-1"},
    {50222, "iso-2022-jp", 50220, "iso-2022-jp-2"},
    {50225, "iso-2022-kr", 0, "csiso2022kr|iso-2022-kr-7|iso-2022-kr-7bit"},
    {50227, "x-cp50227", 0, "cp50227"},
    {50930, nullptr, 0, "cp930"},
    {50931, nullptr, 0, "x-ebcdic-japaneseanduscanada"},
    {50933, nullptr, 0, "cp933"},
    {50935, nullptr, 0, "cp935"},
    {50937, nullptr, 0, "cp937"},
    {50939, nullptr, 0, "cp939"},
    {51932, "euc-jp", 0, "cseucpkdfmtjapanese|iso-2022-jpeuc|x-euc|x-euc-jp"},
    {51936, "euc-cn", 0, "x-euc-cn"},
    {51949, "euc-kr", 0, "cseuckr|iso-2022-kr-8|iso-2022-kr-8bit"},
    {51950, nullptr, 0, "euc-tw"},
    {52936, "hz-gb-2312", 0, ""},
    {54936, "gb18030", 936, ""},
    {57002, "x-iscii-de", 0, ""},
    {57003, "x-iscii-be", 0, ""},
    {57004, "x-iscii-ta", 0, ""},
    {57005, "x-iscii-te", 0, ""},
    {57006, "x-iscii-as", 0, ""},
    {57007, "x-iscii-or", 0, ""},
    {57008, "x-iscii-ka", 0, ""},
    {57009, "x-iscii-ma", 0, ""},
    {57010, "x-iscii-gu", 0, ""},
    {57011, "x-iscii-pa", 0, ""},
    {65000, "utf-7", 0,
     "csunicode11utf7|unicode-1-1-utf-7|unicode-2-0-utf-7|x-unicode-1-1-utf-7|"
     "x-unicode-2-0-utf-7"},
    {65001, "utf-8", 0,
     "unicode-1-1-utf-8|unicode-2-0-utf-8|utf8|x-unicode-1-1-utf-8|x-unicode-2-0-utf-8"},
    {65005, "utf-32", 0, ""},
    {65006, "utf-32be", 0, ""},
};

// Whether a row's name (with '_' read as '-', as names are normalised) is n.
bool sameName(const char* rowName, std::string_view n) {
    // Compares in place, without building a translated copy of the row's name.
    size_t i = 0;
    for (; rowName[i] && i < n.size(); ++i) {
        // Only the row's side is translated, so n must be normalised already: "shift_jis" in the
        // table equals "shift-jis", but an n that still holds '_' would not match.
        const char c = rowName[i] == '_' ? '-' : rowName[i];
        if (c != n[i]) return false;
    }
    // Both must end together, or a prefix would pass: "gb2312" against "gb2312-80" stops at 6 of 9
    // characters and is refused.
    return !rowName[i] && i == n.size();
}

// The code page of a normalised name, or 0: the first row that names it, in table order. A scan
// of the table costs less than building an index would for the few lookups a process makes.
uint32_t findName(std::string_view n) {
    for (const Row& r : kRows) {
        // The redirection belongs to the name alone, while an alias gives the row's own page.
        // "csiso2022jp" is the name in row 50221 but stands for 50220, whereas that row's alias
        // "iso-2022-jp-1" gives 50221.
        if (r.name && sameName(r.name, n)) return r.nameResolvesTo ? r.nameResolvesTo : r.codePage;
        std::string_view rest(r.aliases);
        // Walks the list without copying and compares whole entries: in "cskoi8r|koi|koi8|koi8r",
        // a search for "koi8" passes over "koi" and matches the third. An empty list skips the
        // loop.
        while (!rest.empty()) {
            const size_t bar = rest.find('|');
            // For the last entry bar is npos, and substr then takes all that is left.
            if (rest.substr(0, bar) == n) return r.codePage;
            // npos needs its own case: npos + 1 wraps to 0, so rest would stay the same and the
            // loop would not end.
            rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        }
    }
    return 0;
}

// Changes the caller's buffer. " Shift_JIS " becomes "shift-jis", the form in which the table
// comparison expects a name.
void normalise(quorvan::StringBuffer& name) {
    name.trimWhitespace();
    name.toLowerCase();
    name.replaceAllChars('_', '-');
}

}  // namespace

// Returns 0 for an unknown name. The caller's string is left normalised, so a caller that needs
// the original spelling must keep a copy.
uint32_t charsetNameToCodePage(quorvan::StringBuffer& name) {
    normalise(name);
    // The view points into name's own buffer, so it is taken after normalising and name must not
    // change while it is in use.
    const std::string_view n(name.getString(), name.getSize());
    // The length is that of the trimmed name, so an empty or blank one also selects the system's
    // ANSI code page. Names of three characters such as "gbk" and "koi" reach the table; a shorter
    // alias added there would never be found.
    if (n.size() < 3 || n == "ansi") return getAnsiCodePage();
    return findName(n);
}

// Names under three characters take the ANSI page too, so an empty name counts as known whenever
// that page is not 0. The argument is normalised here as well.
bool isKnownCharsetName(quorvan::StringBuffer& name) {
    return charsetNameToCodePage(name) != 0;
}

// Lets a caller list the table by counting index up from 0 until the result is false, at which
// point the outputs are left untouched. name can be null, as for 709. The strings are the table's
// own: they must not be freed, and they appear as written, with any '_' and without the
// redirection applied.
bool charsetRow(uint32_t index, uint32_t& codePage, const char*& name, const char*& aliases) {
    if (index >= sizeof kRows / sizeof kRows[0]) return false;
    const Row& r = kRows[index];
    codePage = r.codePage;
    name = r.name;
    aliases = r.aliases;
    return true;
}

// out is emptied first, so it holds no old text when the result is false. The name need not lead
// back to the same page: 54936 gives "gb18030", which looks up as 936.
bool codePageToCharsetName(uint32_t codePage, quorvan::StringBuffer& out) {
    out.clear();
    for (const Row& r : kRows) {
        // The first row with this code page settles the answer. A page listed without a name, such
        // as 709, gives false just like an unlisted one, and so does a failed append.
        if (r.codePage == codePage) return r.name && out.append(r.name);
    }
    return false;
}

}  // namespace quorvan
