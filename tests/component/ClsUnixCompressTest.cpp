// The component's memory operations in their frame: results checked against compress and gzip,
// and the log of a successful, a failed and a fallback call line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "charset/XString.h"
#include "component/ClsUnixCompress.h"
#include "platform/SystemNames.h"
#include "stream/DataSource.h"
#include "stream/Output.h"
#include "support/DataGen.h"
#include "support/Peer.h"
#include "text/DataBuffer.h"

using namespace quorvan;

using namespace qvtest;

namespace {

void fill(DataBuffer& db, const Bytes& b) {
    db.append(b.data(), static_cast<uint32_t>(b.size()));
}

Bytes bytesOf(const DataBuffer& db) {
    return Bytes(db.getData(), db.getData() + db.getSize());
}

std::string text(ClsUnixCompress& uc) {
    XString x;
    uc.LastErrorText(x);
    return x.getUtf8();
}

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> v;
    size_t start = 0;
    while (start < s.size()) {
        const size_t end = s.find("\r\n", start);
        if (end == std::string::npos) {
            v.push_back(s.substr(start));
            break;
        }
        v.push_back(s.substr(start, end - start));
        start = end + 2;
    }
    return v;
}

std::string username() {
    std::string u = computerName();
    if (!u.empty()) u += ":";
    return u + processUserName();
}

std::vector<std::string> header(const char* method, int verbose) {
    return {"QuorvanLog:",
            std::string("  ") + method + ":",
            "    DllDate: Mar 21 2014",
            "    QuorvanVersion: 9.5.0.21",
            "    Username: " + username(),
            "    Architecture: Little Endian; 64-bit",
            "    Language: ActiveX",
            "    VerboseLogging: " + std::to_string(verbose)};
}

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ClsUnixCompress, CompressMemoryMatchesCompressAndRoundTrips) {
    ClsUnixCompress uc;
    const Bytes data = textLike(300000, 401);
    DataBuffer in, z, back;
    fill(in, data);
    ASSERT_TRUE(uc.CompressMemory(in, z));
    EXPECT_TRUE(bytesOf(z) == runPeer("compress -c", data).out);
    EXPECT_EQ(lines(text(uc)), plus(header("CompressMemory", 0),
                                    {"    Success.", "  --CompressMemory", "--QuorvanLog"}));
    ASSERT_TRUE(uc.UncompressMemory(z, back));
    EXPECT_TRUE(bytesOf(back) == data);
    EXPECT_EQ(text(uc).find("Invalid compressed data"), std::string::npos);
    // Empty input: the 3-byte header; and that does not decode back (no codes, no gzip).
    DataBuffer empty, hdr, none;
    ASSERT_TRUE(uc.CompressMemory(empty, hdr));
    EXPECT_EQ(bytesOf(hdr), Bytes({0x1F, 0x9D, 0x90}));
    EXPECT_FALSE(uc.UncompressMemory(empty, none));
}

TEST(ClsUnixCompress, GzipFallbackLogsItsSteps) {
    ClsUnixCompress uc;
    const Bytes data = {'h', 'e', 'l', 'l', 'o', '\n'};
    DataBuffer in, out;
    fill(in, runPeer("gzip -c -n", data).out);
    ASSERT_TRUE(uc.UncompressMemory(in, out));
    EXPECT_TRUE(bytesOf(out) == data);
    EXPECT_EQ(lines(text(uc)), plus(header("UncompressMemory", 0),
                                    {"    Invalid header.", "    Invalid compressed data (5)",
                                     "    Checking to see if this is really GZip data..",
                                     "    Successfully ungzipped data.", "    Success.",
                                     "  --UncompressMemory", "--QuorvanLog"}));
    XString xml;
    uc.LastErrorXml(xml);
    const std::string x = xml.getUtf8();
    EXPECT_EQ(
        x.rfind("<QuorvanLog>\r\n  <UncompressMemory>\r\n    <DllDate>Mar 21 2014</DllDate>\r\n",
                0),
        0u)
        << x;
    EXPECT_NE(x.find("    <error>Invalid compressed data (5)</error>\r\n    <info>Checking to see "
                     "if this is really GZip data..</info>\r\n"),
              std::string::npos)
        << x;
    EXPECT_NE(x.find("    <info>Success.</info>\r\n  </UncompressMemory>\r\n</QuorvanLog>\r\n"),
              std::string::npos)
        << x;
    XString html;
    uc.LastErrorHtml(html);
    const std::string h = html.getUtf8();
    EXPECT_EQ(h.rfind("QuorvanLog:<blockquote>\r\nUncompressMemory:<blockquote>\r\nDllDate: Mar 21 "
                      "2014<br>\r\n",
                      0),
              0u)
        << h;
    EXPECT_NE(h.find("Successfully ungzipped "
                     "data.<br>\r\nSuccess.<br>\r\n</blockquote>\r\n</blockquote>\r\n"),
              std::string::npos)
        << h;
}

TEST(ClsUnixCompress, FailureLogsBothAttempts) {
    ClsUnixCompress uc;
    uc.put_VerboseLogging(true);
    const Bytes junk = randomBytes(5000, 402);
    DataBuffer in, out;
    fill(in, junk);
    EXPECT_FALSE(uc.UncompressMemory(in, out));
    const std::vector<std::string> l = lines(text(uc));
    ASSERT_GE(l.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 8), header("UncompressMemory", 1));
    EXPECT_EQ(l[8], "    Invalid header.");
    EXPECT_EQ(l[9], "    Invalid compressed data (5)");
    EXPECT_EQ(l[10], "    Checking to see if this is really GZip data..");
    EXPECT_EQ(l[l.size() - 3], "    Failed.");
    EXPECT_EQ(l[l.size() - 1], "--QuorvanLog");
    // The next call's log holds that call only.
    DataBuffer ok, res;
    fill(ok, runPeer("compress -c", Bytes{'a', 'b'}).out);
    EXPECT_TRUE(uc.UncompressMemory(ok, res));
    EXPECT_EQ(text(uc).find("Failed."), std::string::npos);
}

TEST(ClsUnixCompress, MidStreamFailureRetriesFromTheStart) {
    // A .Z stream with a bad code in the middle: the retry starts from the first byte, finds the
    // .Z magic, decodes again up to the bad code and fails; the output is the decoded part once,
    // and what the caller's buffer held before stays.
    const Bytes data = textLike(100000, 403);
    Bytes z = runPeer("compress -c", data).out;
    for (size_t i = z.size() / 2; i < z.size() / 2 + 40; ++i) z[i] = 0xFF;
    ClsUnixCompress uc;
    DataBuffer in, out;
    fill(in, z);
    out.append("keep", 4);
    EXPECT_FALSE(uc.UncompressMemory(in, out));
    const Bytes got = bytesOf(out);
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(std::string(got.begin(), got.begin() + 4), "keep");
    // What decoded before the bad code, once: a prefix of the data, and at least what the
    // standard tool writes before it stops (it drops its last partial block).
    const Bytes decoded(got.begin() + 4, got.end());
    const Bytes ref = runPeer("compress -dc", z).out;
    ASSERT_LE(decoded.size(), data.size());
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), data.begin()));
    ASSERT_GE(decoded.size(), ref.size());
    EXPECT_TRUE(std::equal(ref.begin(), ref.end(), decoded.begin()));
    const std::string log = text(uc);
    EXPECT_NE(log.find("Internal LZW failure."), std::string::npos);
    EXPECT_NE(log.find("Checking to see if this is really GZip data.."), std::string::npos);
}

// A file decoded on several threads, each reading its segments from the file itself: the
// bytes compress wrote it from; and where the stream goes bad, one thread's verdict and bytes.
TEST(ClsUnixCompress, FileOnSeveralThreads) {
    const std::string dir = tempDir();
    const Bytes plain = textAndRandomByTurns(30, 700);
    writeFile(dir + "/a.Z", runPeer("compress -c", plain).out);
    ClsUnixCompress uc;
    uc.setThreads(4);
    XString path;
    path.appendUtf8((dir + "/a.Z").c_str());
    DataBuffer out;
    ASSERT_TRUE(uc.UncompressFileToMem(path, out)) << text(uc);
    EXPECT_TRUE(bytesOf(out) == plain);
    // At the first try, not by the retry from the start that follows a failure.
    EXPECT_EQ(text(uc).find("Checking to see if this is really GZip data.."), std::string::npos);

    XString hostile;
    hostile.appendUtf8((std::string(QVUC_TEST_DATA) + "/hostile/z-bad-code-after-2mb.Z").c_str());
    ClsUnixCompress one;
    DataBuffer oneOut, manyOut;
    const bool oneOk = one.UncompressFileToMem(hostile, oneOut);
    EXPECT_FALSE(oneOk);
    EXPECT_EQ(uc.UncompressFileToMem(hostile, manyOut), oneOk);
    EXPECT_TRUE(bytesOf(manyOut) == bytesOf(oneOut));
}

TEST(ClsUnixCompress, DebugLogFileFollowsTheCall) {
    const std::string path = tempDir() + "/uc-debug.log";
    ClsUnixCompress uc;
    XString p;
    p.setFromUtf8(path.c_str());
    uc.put_DebugLogFilePath(p);
    XString back;
    uc.get_DebugLogFilePath(back);
    EXPECT_STREQ(back.getUtf8(), path.c_str());
    DataBuffer in, out;
    fill(in, {'x'});
    ASSERT_TRUE(uc.CompressMemory(in, out));
    const Bytes raw = readFile(path);
    const std::string file(raw.begin(), raw.end());
    EXPECT_EQ(
        file,
        "CompressMemory:\n    DllDate: Mar 21 2014\n    QuorvanVersion: 9.5.0.21\n"
        "    Username: " +
            username() +
            "\n    Architecture: Little Endian; 64-bit\n"
            "    Language: ActiveX\n    VerboseLogging: 0\n    Success.\n    (leaveContext)\n");
    XString none;
    uc.put_DebugLogFilePath(none);
    uc.get_DebugLogFilePath(back);
    EXPECT_TRUE(back.isEmpty());
}

// Two parties meet here: each waits until the other has arrived. The timeout only turns a
// deadlock (calls that should run side by side but are serialised) into a failure.
class Rendezvous {
  public:
    bool arriveAndWait() {
        std::unique_lock<std::mutex> lock(m_mu);
        ++m_arrived;
        m_cv.notify_all();
        return m_cv.wait_for(lock, std::chrono::seconds(60), [&] { return m_arrived >= 2; });
    }

  private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    int m_arrived = 0;
};

// A source that counts the calls reading from it at the same moment (across sources sharing
// the counters). With a rendezvous, its first read waits until the other call's source has
// started too.
class CountingSource : public DataSource {
  public:
    CountingSource(std::atomic<int>& active, std::atomic<int>& peak, Rendezvous* meet)
        : m_active(active), m_peak(peak), m_meet(meet) {}
    bool readSourceImpl(unsigned char* buf, uint32_t maxBytes, uint32_t& numRead, bool& endOfData,
                        ProgressMonitor*, LogBase&) override {
        if (m_left == kTotal) {
            const int now = ++m_active;
            int p = m_peak.load();
            while (now > p && !m_peak.compare_exchange_weak(p, now)) {
            }
            if (m_meet && !m_meet->arriveAndWait()) return false;
        }
        std::this_thread::yield();
        const uint32_t n = maxBytes < m_left ? maxBytes : m_left;
        std::memset(buf, 'a' + static_cast<int>(m_left % 7), n);
        m_left -= n;
        numRead = n;
        endOfData = m_left == 0;
        if (endOfData) --m_active;
        return true;
    }

  private:
    static constexpr uint32_t kTotal = 40 * 512;
    std::atomic<int>& m_active;
    std::atomic<int>& m_peak;
    Rendezvous* m_meet;
    uint32_t m_left = kTotal;
};

class NullOutput : public Output {
  public:
    bool writeBytesImpl(const unsigned char*, uint32_t, ProgressMonitor*, LogBase&) override {
        return true;
    }
};

// Two threads run calls on the objects; returns the most calls seen inside a source at once.
// meet makes the first call of each thread wait for the other's.
int peakConcurrency(ClsUnixCompress& first, ClsUnixCompress& second, bool meet) {
    std::atomic<int> active{0}, peak{0};
    Rendezvous rendezvous;
    auto run = [&](ClsUnixCompress& uc) {
        for (int i = 0; i < 3; ++i) {
            CountingSource src(active, peak, meet && i == 0 ? &rendezvous : nullptr);
            NullOutput out;
            EXPECT_TRUE(uc.CompressStream(src, out, nullptr));
        }
    };
    std::thread t1([&] { run(first); });
    std::thread t2([&] { run(second); });
    t1.join();
    t2.join();
    return peak.load();
}

TEST(ClsUnixCompress, OneObjectSerialisesTwoObjectsRunInParallel) {
    ClsUnixCompress one;
    EXPECT_EQ(peakConcurrency(one, one, false), 1);
    // Two objects: each first call waits inside its source for the other, which only returns
    // when both are inside at once.
    ClsUnixCompress a, b;
    EXPECT_EQ(peakConcurrency(a, b, true), 2);
}

// VerboseLogging set from two threads while a third runs calls on the same object (a data race
// before the flag was atomic; ThreadSanitizer builds see it).
TEST(ClsUnixCompress, VerboseLoggingFromSeveralThreads) {
    ClsUnixCompress uc;
    std::atomic<bool> stop{false};
    auto toggle = [&](bool start) {
        bool v = start;
        while (!stop.load()) {
            uc.put_VerboseLogging(v);
            v = !v;
        }
    };
    std::thread t1(toggle, true), t2(toggle, false);
    DataBuffer in, out;
    fill(in, textLike(20000, 77));
    for (int i = 0; i < 20; ++i) {
        out.clear();
        EXPECT_TRUE(uc.CompressMemory(in, out));
    }
    stop = true;
    t1.join();
    t2.join();
    uc.put_VerboseLogging(true);
    EXPECT_TRUE(uc.get_VerboseLogging());
}

// The memory output limit: a call that reaches it fails with its own line, keeps the output up
// to the limit, and does not take the failure for bad data (no gzip retry).
TEST(ClsUnixCompress, MemoryOutputLimit) {
    const Bytes data = textLike(5000000, 78);
    DataBuffer z;
    fill(z, runPeer("compress -c", data).out);
    ClsUnixCompress uc;
    EXPECT_EQ(uc.get_MemoryOutputLimit(), 0u);
    uc.put_MemoryOutputLimit(1000000);
    DataBuffer out;
    EXPECT_FALSE(uc.UncompressMemory(z, out));
    const std::string log = text(uc);
    EXPECT_NE(log.find("The output would pass the memory output limit."), std::string::npos);
    EXPECT_NE(log.find("memoryOutputLimit: 1000000"), std::string::npos);
    EXPECT_EQ(log.find("Invalid compressed data (5)"), std::string::npos) << log;
    EXPECT_EQ(log.find("GZip"), std::string::npos) << log;
    ASSERT_EQ(out.getSize(), 1000000u);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 1000000, out.getData()));

    DataBuffer in, small;
    fill(in, data);
    EXPECT_FALSE(uc.CompressMemory(in, small));
    EXPECT_EQ(small.getSize(), 1000000u);
    // Off again: the whole output.
    uc.put_MemoryOutputLimit(0);
    out.clear();
    EXPECT_TRUE(uc.UncompressMemory(z, out));
    EXPECT_TRUE(bytesOf(out) == data);
}

}  // namespace
