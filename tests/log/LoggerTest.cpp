/*
 * Drives a Logger through nested contexts, messages and tagged values, then compares what comes
 * out with expected strings. The helper render reads one log as text, XML and HTML, so a single
 * sequence of calls pins down how each format nests and escapes. Further tests cover the copy
 * written to a debug file, values supplied by a callback, the cap on lines in one context, and
 * reading while another thread writes. Call order matters: a context stays open until leaveContext
 * or the end of a LogContextExitor's scope, and lines logged meanwhile land inside it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "log/LogContextExitor.h"
#include "log/Logger.h"
#include "support/Peer.h"
#include "text/StringBuffer.h"

using namespace quorvan;

namespace {
struct Renderings {
    std::string text, xml, html;
};
// The braces fill Renderings by position, so the order text, XML, HTML must match its members. All
// three are strings, and a swap would still compile.
Renderings render(Logger& log) {
    quorvan::StringBuffer t, x, h;
    log.getText(t);
    log.getXml(x);
    log.getHtml(h);
    return {t.getString(), x.getString(), h.getString()};
}
}  // namespace

// Inner is entered with true and left with nothing logged, and no rendering shows it. The
// ampersand separates the formats: it stays as it is in text, sits inside CDATA in XML and becomes
// an entity in HTML.
TEST(Logger, WorkedExample) {
    Logger log;
    log.clearLog();
    log.enterContext("Op", true);
    log.logInfo("a&b");
    log.logData("size", "10");
    log.enterContext("Inner", true);
    log.leaveContext();
    log.logError("bad");
    log.leaveContext();
    const Renderings r = render(log);
    EXPECT_EQ(r.text,
              "QuorvanLog:\r\n  Op:\r\n    a&b\r\n    size: 10\r\n    bad\r\n  --Op\r\n"
              "--QuorvanLog\r\n");
    EXPECT_EQ(r.xml,
              "<QuorvanLog>\r\n  <Op>\r\n    <info><![CDATA[a&b]]></info>\r\n"
              "    <size>10</size>\r\n    <error>bad</error>\r\n  </Op>\r\n</QuorvanLog>\r\n");
    EXPECT_EQ(r.html,
              "QuorvanLog:<blockquote>\r\nOp:<blockquote>\r\na&amp;b<br>\r\nsize: 10<br>\r\n"
              "bad<br>\r\n</blockquote>\r\n</blockquote>\r\n");
}

TEST(Logger, EmptyLogAndEmptyMethodContext) {
    Logger log;
    Renderings r = render(log);
    EXPECT_EQ(r.text, "QuorvanLog:\r\n--QuorvanLog\r\n");
    EXPECT_EQ(r.xml, "<QuorvanLog>\r\n</QuorvanLog>\r\n");
    EXPECT_EQ(r.html, "QuorvanLog:<blockquote>\r\n</blockquote>\r\n");
    { LogContextExitor method(log, "CompressFile"); }
    // Unlike the empty Inner context in WorkedExample, one opened through LogContextExitor is kept
    // although nothing was logged in it.
    r = render(log);
    EXPECT_EQ(r.text, "QuorvanLog:\r\n  CompressFile:\r\n  --CompressFile\r\n--QuorvanLog\r\n");
    log.leaveContext();  // only the root is open: nothing changes
    EXPECT_EQ(render(log).text, r.text);
    log.clearLog();
    EXPECT_EQ(render(log).text, "QuorvanLog:\r\n--QuorvanLog\r\n");
}

TEST(Logger, DataTagsAndValues) {
    Logger log;
    // Outer spaces are trimmed from a tag and the inner one becomes an underscore, giving my_tag.
    // A tag of spaces alone has nothing left, so the call returns false and adds no line.
    EXPECT_TRUE(log.logData(" my tag ", "v"));
    EXPECT_FALSE(log.logData("   ", "v"));
    EXPECT_TRUE(log.logData("n", nullptr));
    // A null error message is accepted but leaves no line: the expected text goes straight from n
    // to neg.
    EXPECT_TRUE(log.logError(nullptr));
    log.logDataLong("neg", -5);
    log.logDataHex("hex", 255);
    log.logDataInt64("big", int64_t{1} << 40);
    log.logDataBracketed("br", "x");
    // Dumped bytes are grouped in twos, so three bytes read 0102 03. The null pointer with length
    // 0 below gives (empty) instead.
    log.logDataHexDump("dump", "\x01\x02\x03", 3);
    log.logDataHexDump("none", nullptr, 0);
    EXPECT_EQ(render(log).text,
              "QuorvanLog:\r\n  my_tag: v\r\n  n: (NULL)\r\n  neg: -5\r\n  hex: 0xff\r\n"
              "  big: 1099511627776\r\n  br: [x]\r\n  dump: 0102 03\r\n  none: (empty)\r\n"
              "--QuorvanLog\r\n");
}

TEST(Logger, XmlProtectionAndHtmlEscapes) {
    Logger log;
    log.logInfo("line\nbreak");
    log.logInfo("only\rcr");
    log.logInfo("<![CDATA[x]]> & more");
    log.logInfoQuiet("quiet <raw>");
    log.logData("q", "say \"hi\" it's");
    const Renderings r = render(log);
    // A line feed is enough to put a message in CDATA, while the lone carriage return checked next
    // is not.
    EXPECT_NE(r.xml.find("<info><![CDATA[line\nbreak]]></info>"), std::string::npos);
    EXPECT_NE(r.xml.find("<info>only\rcr</info>"), std::string::npos);
    // Text with its own CDATA markers is wrapped too, its "]]>" split across two sections.
    EXPECT_NE(r.xml.find("<info><![CDATA[<![CDATA[x]]]]><![CDATA[> & more]]></info>"),
              std::string::npos)
        << r.xml;
    // A quiet message gets no info element: its CDATA section stands directly in the enclosing
    // context.
    EXPECT_NE(r.xml.find("  <![CDATA[quiet <raw>]]>\r\n"), std::string::npos);
    EXPECT_NE(r.html.find("q: say &quot;hi&quot; it's<br>"), std::string::npos);
    EXPECT_NE(r.html.find("quiet &lt;raw&gt;<br>"), std::string::npos);
}

TEST(Logger, ContextChildLimit) {
    Logger log;
    log.enterContext("Big", true);
    // Big takes 10000 of these and drops 5. The refused context Lost and the line logged after it
    // bring the dropped count to 7, the number expected in logLinesLeftOut.
    for (int i = 0; i < 10005; ++i) log.logInfo("x");
    // A context that cannot be opened in a full parent must not close the parent when left.
    log.enterContext("Lost", true);
    log.leaveContext();
    log.logInfo("still in Big, dropped");
    // What says how the call ended lands whatever came before: errors and the verdict.
    log.logError("the reason it failed");
    log.logError("Failed.");
    log.leaveContext();
    log.logInfo("at root");
    const std::string t = render(log).text;
    size_t lines = 0;
    // Restarting at p + 1 steps past the match just found, so each kept line is counted once.
    for (size_t p = t.find("    x\r\n"); p != std::string::npos; p = t.find("    x\r\n", p + 1))
        ++lines;
    EXPECT_EQ(lines, 10000u);
    EXPECT_EQ(t.find("Lost"), std::string::npos);
    // The count of dropped lines is written once, ahead of the first error that follows them; the
    // second error does not repeat it. The line at root has two spaces less, which shows that Big
    // was really closed.
    EXPECT_NE(
        t.find("    x\r\n    logLinesLeftOut: 7\r\n    the reason it failed\r\n    Failed.\r\n"
               "  --Big\r\n  at root\r\n"),
        std::string::npos)
        << t.substr(t.size() - 300);
}

TEST(Logger, ConcurrentLoggingAndRendering) {
    Logger log;
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            LogContextExitor ctx(log, "Loop");
            log.logData("i", "1");
        }
    });
    for (int i = 0; i < 200; ++i) {
        quorvan::StringBuffer sb;
        log.getXml(sb);
        // The closing tag and its line end are 15 characters, so this holds only if the document
        // ends with them. A rendering taken while the writer has Loop open must still be complete.
        ASSERT_EQ(std::string(sb.getString()).rfind("</QuorvanLog>\r\n"), sb.getSize() - 15);
    }
    writer.join();
}

namespace {
std::string readText(const std::string& path) {
    const qvtest::Bytes b = qvtest::readFile(path);
    return std::string(b.begin(), b.end());
}
}  // namespace

TEST(Logger, DebugLogFileWorkedExampleAndEdges) {
    const std::string dir = qvtest::tempDir();
    const std::string path = dir + "/debug.log";
    Logger log;
    log.setDebugLogFilePath(path.c_str());
    quorvan::StringBuffer got;
    log.getDebugLogFilePath(got);
    EXPECT_EQ(std::string(got.getString()), path);
    log.enterContext("Op", true);
    log.logInfo("hello");
    log.logData("size", "10");
    log.leaveContext();
    // The file is read while the log still has it as its target, so lines must have reached it by
    // the time each call returns. Its lines end in a bare line feed, unlike the renderings, and
    // the leaveContext mark is indented like the lines inside the context it closes.
    EXPECT_EQ(readText(path), "Op:\n    hello\n    size: 10\n    (leaveContext)\n");

    // Later lines append, across clearLog; quiet lines and empty tags write nothing; a null
    // value reads (NULL); a line feed inside a message goes in as it is.
    log.clearLog();
    log.leaveContext();  // at depth 0: no indentation, depth stays 0
    log.logInfoQuiet("quiet");
    log.logData("  ", "x");
    log.logData("a tag", nullptr);
    log.logError("two\nlines");
    EXPECT_EQ(readText(path),
              "Op:\n    hello\n    size: 10\n    (leaveContext)\n"
              "(leaveContext)\na_tag: (NULL)\ntwo\nlines\n");
    EXPECT_EQ(log.getDepth(), 0);

    // An empty path stops the copying; getting it gives the empty string.
    log.setDebugLogFilePath("");
    log.logInfo("not written");
    // The buffer still holds the earlier path, so the empty result also shows that the getter
    // replaces the contents rather than appending.
    log.getDebugLogFilePath(got);
    EXPECT_STREQ(got.getString(), "");
    EXPECT_EQ(readText(path).find("not written"), std::string::npos);

    // A path in a missing directory: logging still works, no file appears.
    const std::string bad = dir + "/missing/debug.log";
    log.setDebugLogFilePath(bad.c_str());
    EXPECT_TRUE(log.logInfo("still fine"));
    EXPECT_TRUE(log.enterContext("C", true));
    // Opening for reading does not create a file, so the check itself cannot produce the one it
    // looks for.
    EXPECT_EQ(std::fopen(bad.c_str(), "rb"), nullptr);
}

// A value logged for later is worked out once, when the log is first read, and never for a
// log cleared unread; with a debug log file it is worked out at once, for the file's line.
namespace {
// logDataLater is given a plain function pointer, which cannot capture a local counter, so the
// calls are counted in a global.
int g_laterCalls = 0;
const char* laterValue() {
    ++g_laterCalls;
    return "worked out";
}
}  // namespace

TEST(Logger, ValueLoggedForLater) {
    // The global outlives a test run, so it is reset here; otherwise repeating the tests in one
    // process would start from the old count.
    g_laterCalls = 0;
    Logger log;
    log.enterContext("Op", true);
    EXPECT_TRUE(log.logDataLater("who", &laterValue));
    log.logData("after", "1");
    EXPECT_EQ(g_laterCalls, 0);
    const std::string text = "QuorvanLog:\r\n  Op:\r\n    who: worked out\r\n    after: 1\r\n";
    // Only the beginning is compared, which leaves the closing lines out of the check.
    EXPECT_EQ(render(log).text.substr(0, text.size()), text);
    EXPECT_NE(render(log).xml.find("<who>worked out</who>"), std::string::npos);
    // The two render calls above made six renderings between them, yet the callback ran once: its
    // result is kept after the first.
    EXPECT_EQ(g_laterCalls, 1);

    log.clearLog();
    log.logDataLater("who", &laterValue);
    log.clearLog();
    EXPECT_EQ(render(log).text, "QuorvanLog:\r\n--QuorvanLog\r\n");
    EXPECT_EQ(g_laterCalls, 1);

    const std::string path = qvtest::tempDir() + "/later.log";
    log.setDebugLogFilePath(path.c_str());
    log.logDataLater("who", &laterValue);
    // The count rises from 1 to 2 on logging alone, before anything has rendered the log.
    EXPECT_EQ(g_laterCalls, 2);
    EXPECT_EQ(readText(path), "who: worked out\n");
}

// Whatever the logged text holds, the XML rendering parses and gives the text back (characters
// XML forbids, and bytes that are not UTF-8, as U+FFFD).
TEST(Logger, XmlRenderingParsesForAnyText) {
    // This is an assertion, not a skip: without python3 the test fails.
    ASSERT_TRUE(qvtest::haveTool("python3"));
    // Replacement goes byte by byte: FF and C3 give one U+FFFD each, while the three-byte
    // sequences ED A0 80 and EF BF BE give three each. ESC and 01 are replaced too, but 7F is
    // allowed in XML and stays.
    const struct {
        const char* logged;
        const char* parsed;
    } cases[] = {
        {"]]></c><injected attr=\"1\"/>", "]]></c><injected attr=\"1\"/>"},
        {"<![CDATA[ and ]]> both", "<![CDATA[ and ]]> both"},
        {"]]]]>>]]>", "]]]]>>]]>"},
        {"esc \x1B[31m red \x01\x7F", "esc \xEF\xBF\xBD[31m red \xEF\xBF\xBD\x7F"},
        {"bad \xFF\xC3 utf-8 \xED\xA0\x80 \xEF\xBF\xBE",
         "bad \xEF\xBF\xBD\xEF\xBF\xBD utf-8 "
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD "
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80 & <b>", "caf\xC3\xA9 \xF0\x9F\x98\x80 & <b>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        Logger log;
        log.enterContext("Op", true);
        // The same text goes through four calls because they take different routes into the XML:
        // error, info and Filename elements, and bare character data for the quiet message.
        log.logError(c.logged);
        log.logInfo(c.logged);
        log.logInfoQuiet(c.logged);
        log.logData("Filename", c.logged);
        log.leaveContext();
        quorvan::StringBuffer x;
        log.getXml(x);
        const std::string xml = x.getString();
        // The script joins the text and CDATA nodes inside each child element of Op, which undoes
        // any split of a CDATA section. It then joins the character data lying directly in Op, the
        // quiet message, and strips the indentation around it.
        const qvtest::PeerResult r = qvtest::runPeer(
            "python3 -c 'import sys, xml.dom.minidom as m\n"
            "d = m.parseString(sys.stdin.buffer.read())\n"
            "op = d.documentElement.getElementsByTagName(\"Op\")[0]\n"
            "t = [\"\".join(c.data for c in e.childNodes) for e in op.childNodes if e.nodeType == "
            "1]\n"
            "q = \"\".join(c.data for c in op.childNodes if c.nodeType in (3, 4)).strip()\n"
            "sys.stdout.buffer.write(\"\\n\".join(t + [q]).encode())'",
            qvtest::Bytes(xml.begin(), xml.end()));
        // Malformed XML raises an exception in Python and gives a nonzero exit status, so the
        // parser's message and the document are printed with the failure.
        ASSERT_EQ(r.status, 0) << r.err << "\n" << xml;
        const std::string want = c.parsed;
        // Three copies come from the elements and the last from the quiet message, which the
        // script prints at the end although it was logged third.
        EXPECT_EQ(std::string(r.out.begin(), r.out.end()),
                  want + "\n" + want + "\n" + want + "\n" + want);
    }
}
