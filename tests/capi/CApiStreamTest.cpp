// The caller-driven streams against the memory operations: every input cut into pieces of random
// size (1 byte to 1 MiB) with output room of random size gives the memory operation's bytes and
// verdict; a stream freed half-way leaves nothing behind.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "quorvanuc/quorvanuc.h"
#include "quorvanuc/quorvanuc.hpp"
#include "support/DataGen.h"
#include "support/Peer.h"

using namespace qvtest;

namespace {

struct Streamed {
    bool ok = false;
    Bytes out;
    size_t unused = 0;  // input bytes the stream left when it was done
};

// Picks one of four ranges, then a size inside it: 1 to 16, 4096, 65536 or 1048576 bytes. The
// added 1 rules out zero, so drive always offers some output room.
size_t pieceSize(Rng& rng) {
    // Mostly small pieces, now and then large ones, so every boundary falls somewhere.
    switch (rng.below(4)) {
        case 0:
            return 1 + rng.below(16);
        case 1:
            return 1 + rng.below(4096);
        case 2:
            return 1 + rng.below(65536);
        default:
            return 1 + rng.below(1 << 20);
    }
}

Streamed drive(qvuc_stream* s, const Bytes& in, uint64_t seed) {
    Rng rng(seed);
    Streamed r;
    size_t at = 0;
    std::vector<unsigned char> room;
    for (int guard = 0; guard < 10000000; ++guard) {
        const size_t piece = std::min(pieceSize(rng), in.size() - at);
        room.resize(pieceSize(rng));
        const bool finish = at + piece == in.size();
        size_t consumed = 0, produced = 0;
        const int st = qvuc_stream_process(s, in.data() + at, piece, &consumed, room.data(),
                                           room.size(), &produced, finish ? 1 : 0);
        EXPECT_LE(consumed, piece);
        EXPECT_LE(produced, room.size());
        at += consumed;
        r.out.insert(r.out.end(), room.begin(), room.begin() + produced);
        if (st == QVUC_STREAM_DONE) {
            r.ok = true;
            r.unused = in.size() - at;
            return r;
        }
        if (st == QVUC_STREAM_ERROR) return r;
        if (st == QVUC_STREAM_NEEDS_INPUT) {
            EXPECT_EQ(consumed, piece);
        }
    }
    ADD_FAILURE() << "the stream never ended";
    return r;
}

// The reference result from a one-shot call on a fresh handle. Output is copied whatever the
// verdict, so partial output of a failed call is available for comparison.
Streamed memory(bool compress, const Bytes& in) {
    qvuc_handle* h = qvuc_new();
    unsigned char* out = nullptr;
    size_t n = 0;
    Streamed r;
    r.ok = (compress ? qvuc_compress_memory : qvuc_uncompress_memory)(h, in.data(), in.size(), &out,
                                                                      &n) == 1;
    if (out) r.out.assign(out, out + n);
    qvuc_free_bytes(out);
    qvuc_free(h);
    return r;
}

}  // namespace

TEST(CApiStream, PiecesOfAnySizeGiveTheMemoryOperationsBytes) {
    std::vector<std::pair<std::string, Bytes>> inputs = {
        {"empty", {}},
        {"text", textLike(3000000, 5)},
        {"binary", binaryLike(2000000, 6)},
        {"random", randomBytes(1500000, 7)},
    };
    // Advanced for every drive call, so each run gets its own pattern of cuts while staying
    // repeatable.
    uint64_t seed = 1;
    for (const auto& [name, data] : inputs) {
        SCOPED_TRACE(name);
        const Streamed z = memory(true, data);
        ASSERT_TRUE(z.ok);
        for (int round = 0; round < 3; ++round) {
            // Width 16 has to match what the memory operation writes when no width is given,
            // because the outputs are compared whole.
            qvuc_stream* c = qvuc_stream_compress_new(16);
            ASSERT_NE(c, nullptr);
            const Streamed sz = drive(c, data, seed++);
            qvuc_stream_free(c);
            EXPECT_TRUE(sz.ok);
            EXPECT_TRUE(sz.out == z.out) << sz.out.size() << " vs " << z.out.size();
            qvuc_stream* u = qvuc_stream_uncompress_new();
            const Streamed back = drive(u, z.out, seed++);
            // Has to be read before the stream is freed on the next line.
            EXPECT_EQ(qvuc_stream_error_code(u), QVUC_OK);
            qvuc_stream_free(u);
            EXPECT_TRUE(back.ok);
            EXPECT_TRUE(back.out == data);
        }
        // gzip members one after another, read as the memory operation reads them.
        if (!data.empty()) {
            Bytes gz = runPeer("gzip -c", data).out;
            // The second member holds the first 1000 bytes at another compression level. The slice
            // needs at least that much data, which the guard against empty input ensures for this
            // table.
            const Bytes second =
                runPeer("gzip -1 -c", Bytes(data.begin(), data.begin() + 1000)).out;
            gz.insert(gz.end(), second.begin(), second.end());
            qvuc_stream* u = qvuc_stream_uncompress_new();
            const Streamed g = drive(u, gz, seed++);
            qvuc_stream_free(u);
            const Streamed m = memory(false, gz);
            EXPECT_EQ(g.ok, m.ok);
            EXPECT_TRUE(g.out == m.out);
        }
    }
    // Other widths write compress -b's bytes.
    const Bytes text = textLike(500000, 9);
    qvuc_stream* c12 = qvuc_stream_compress_new(12);
    const Streamed z12 = drive(c12, text, 99);
    qvuc_stream_free(c12);
    EXPECT_TRUE(z12.out == runPeer("compress -c -b 12", text).out);
    // 8 and 17 lie just outside the 9 to 16 bits that compress accepts, and are refused with a
    // null stream.
    EXPECT_EQ(qvuc_stream_compress_new(8), nullptr);
    EXPECT_EQ(qvuc_stream_compress_new(17), nullptr);
}

// As zlib's inflate loop uses a stream: pieces of 1 byte to 1 MiB, each call's output taken at
// once. Every byte that the input so far decodes to comes out before the next piece (bar what a
// .Z code or a deflate symbol still cut short holds): zlib is the oracle for gzip, the memory
// operation over the same prefix for .Z.
TEST(CApiStream, OutputComesAsTheInputDoes) {
    const Bytes data = textAndRandomByTurns(8, 41);
    const Bytes z = runPeer("compress -c", data).out;
    const Bytes gz = runPeer("gzip -c", data).out;
    for (const bool isGzip : {false, true}) {
        SCOPED_TRACE(isGzip ? "gzip" : ".Z");
        const Bytes& in = isGzip ? gz : z;
        Rng rng(isGzip ? 7 : 8);
        qvuc_stream* s = qvuc_stream_uncompress_new();
        z_stream zs{};
        ASSERT_EQ(inflateInit2(&zs, 16 + 15), Z_OK);
        Bytes ours, ref(data.size() + 1024);
        size_t at = 0;
        int checks = 0;
        while (at < in.size()) {
            size_t piece = std::min(pieceSize(rng), in.size() - at);
            int st = QVUC_STREAM_OUTPUT_FULL;
            while (st == QVUC_STREAM_OUTPUT_FULL) {
                unsigned char room[65536];
                size_t consumed = 0, produced = 0;
                st = qvuc_stream_process(s, in.data() + at, piece, &consumed, room, sizeof room,
                                         &produced, 0);
                ours.insert(ours.end(), room, room + produced);
                at += consumed;
                piece -= consumed;
            }
            // A gzip member ends by itself, at its trailer.
            if (st == QVUC_STREAM_DONE && isGzip && at == in.size()) break;
            if (st != QVUC_STREAM_NEEDS_INPUT) {
                char* t = qvuc_stream_last_error_text(s);
                ADD_FAILURE() << "after " << at << ": " << t;
                qvuc_free_bytes(t);
                break;
            }
            // What the input so far decodes to, by the oracle.
            size_t expected = 0;
            if (isGzip) {
                zs.next_in = const_cast<unsigned char*>(in.data()) + zs.total_in;
                zs.avail_in = static_cast<uInt>(at - zs.total_in);
                zs.next_out = ref.data() + zs.total_out;
                zs.avail_out = static_cast<uInt>(ref.size() - zs.total_out);
                inflate(&zs, Z_SYNC_FLUSH);
                expected = zs.total_out;
            } else if (++checks % 16 == 0) {
                qvuc_handle* h = qvuc_new();
                unsigned char* out = nullptr;
                size_t n = 0;
                qvuc_uncompress_memory(h, in.data(), at, &out, &n);
                expected = n;
                qvuc_free_bytes(out);
                qvuc_free(h);
            }
            // A .Z code decodes to one string (at most 64 KiB); a cut deflate symbol to a match.
            const size_t slack = isGzip ? 258 : 65536;
            EXPECT_GE(ours.size() + slack, expected) << "after " << at << " bytes";
        }
        EXPECT_TRUE(std::equal(ours.begin(), ours.end(), data.begin()));
        unsigned char room[1024];
        size_t consumed = 0, produced = 0;
        int st = QVUC_STREAM_OUTPUT_FULL;
        while (st == QVUC_STREAM_OUTPUT_FULL) {
            st = qvuc_stream_process(s, nullptr, 0, &consumed, room, sizeof room, &produced, 1);
            ours.insert(ours.end(), room, room + produced);
        }
        EXPECT_EQ(st, QVUC_STREAM_DONE);
        EXPECT_TRUE(ours == data);
        inflateEnd(&zs);
        qvuc_stream_free(s);
    }
}

// A stream reset is a new one: after a whole input, and part-way through another.
TEST(CApiStream, ResetMakesTheStreamNew) {
    const Bytes a = textLike(300000, 51), b = binaryLike(200000, 52);
    for (const bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "compress" : "uncompress");
        const Bytes ina = compress ? a : memory(true, a).out;
        const Bytes inb = compress ? b : memory(true, b).out;
        qvuc_stream* s = compress ? qvuc_stream_compress_new(12) : qvuc_stream_uncompress_new();
        const Streamed first = drive(s, ina, 61);
        ASSERT_TRUE(first.ok);
        ASSERT_EQ(qvuc_stream_reset(s), 1);
        // Part of b, then a reset, then b whole.
        unsigned char room[4096];
        size_t consumed = 0, produced = 0;
        qvuc_stream_process(s, inb.data(), inb.size() / 3, &consumed, room, sizeof room, &produced,
                            0);
        ASSERT_EQ(qvuc_stream_reset(s), 1);
        const Streamed second = drive(s, inb, 62);
        EXPECT_TRUE(second.ok);
        if (compress) {
            EXPECT_TRUE(first.out == runPeer("compress -c -b 12", a).out);
            EXPECT_TRUE(second.out == runPeer("compress -c -b 12", b).out);
        } else {
            EXPECT_TRUE(first.out == a);
            EXPECT_TRUE(second.out == b);
        }
        qvuc_stream_free(s);
    }
    EXPECT_EQ(qvuc_stream_reset(nullptr), 0);
}

// A gzip trailer cut at each of its bytes, in the first member and in the second, and bytes after
// the last member: each door gives gzip -dc's bytes, fails where it fails (truncated), and
// succeeds where it only warns of trailing garbage.
TEST(CApiStream, CutGzipTrailersInEveryDoor) {
    const Bytes a = textLike(40000, 11), b = binaryLike(9000, 12);
    const Bytes ga = runPeer("gzip -c", a).out, gb = runPeer("gzip -c", b).out;
    std::vector<std::pair<std::string, Bytes>> cases;
    for (size_t k = 1; k <= 8; ++k) {
        cases.push_back({"first less " + std::to_string(k), Bytes(ga.begin(), ga.end() - k)});
        Bytes two = ga;
        two.insert(two.end(), gb.begin(), gb.end() - k);
        cases.push_back({"second less " + std::to_string(k), two});
    }
    Bytes junk = ga;
    for (char c : std::string("junk\n")) junk.push_back(static_cast<unsigned char>(c));
    cases.push_back({"junk after", junk});
    const std::string dir = tempDir();
    uint64_t seed = 900;
    for (const auto& [name, in] : cases) {
        SCOPED_TRACE(name);
        const PeerResult peer = runPeer("gzip -dc", in);
        const bool ok = peer.status == 0 || peer.status == 2;
        const Streamed m = memory(false, in);
        EXPECT_EQ(m.ok, ok);
        EXPECT_TRUE(m.out == peer.out);
        qvuc_handle* h = qvuc_new();
        writeFile(dir + "/in.gz", in);
        unsigned char* out = nullptr;
        size_t n = 0;
        EXPECT_EQ(qvuc_uncompress_file_to_memory(h, (dir + "/in.gz").c_str(), &out, &n) == 1, ok);
        EXPECT_EQ(qvuc_last_error_code(h), ok ? QVUC_OK : QVUC_E_TRUNCATED);
        qvuc_free_bytes(out);
        qvuc_free(h);
        qvuc_stream* u = qvuc_stream_uncompress_new();
        const Streamed st = drive(u, in, seed++);
        EXPECT_EQ(qvuc_stream_error_code(u), ok ? QVUC_OK : QVUC_E_TRUNCATED);
        qvuc_stream_free(u);
        EXPECT_EQ(st.ok, ok);
        EXPECT_TRUE(st.out == peer.out);
        // Bytes after the last member are left to the caller, as zlib leaves them.
        EXPECT_EQ(st.unused, name == "junk after" ? 5u : 0u);
    }
}

TEST(CApiStream, HostileInputsFailAsTheMemoryOperationDoes) {
    const std::string dir = std::string(QVUC_TEST_DATA) + "/hostile";
    uint64_t seed = 500;
    // Counts the fixtures actually run, so a directory that is empty or nearly so cannot pass
    // unnoticed.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name == "MANIFEST") continue;
        SCOPED_TRACE(name);
        ++files;
        const Bytes in = readFile(e.path().string());
        const Streamed m = memory(false, in);
        qvuc_stream* u = qvuc_stream_uncompress_new();
        const Streamed s = drive(u, in, seed++);
        EXPECT_EQ(s.ok, m.ok);
        // The error code and the verdict must agree: QVUC_OK exactly when the memory operation
        // succeeded.
        EXPECT_EQ(qvuc_stream_error_code(u) == QVUC_OK, m.ok);
        if (!m.ok) {
            char* log = qvuc_stream_last_error_text(u);
            EXPECT_NE(std::string(log).find("UncompressStream"), std::string::npos);
            qvuc_free_bytes(log);
        }
        qvuc_stream_free(u);
        // What decoded before a failure: the stream may keep less than memory when the gzip
        // retry could not take back what had gone out; never more, never other bytes.
        EXPECT_LE(s.out.size(), m.out.size());
        // A prefix comparison: it reads s.out.size() bytes of m.out, which relies on the size
        // bound checked just above.
        EXPECT_TRUE(std::equal(s.out.begin(), s.out.end(), m.out.begin()));
    }
    EXPECT_GT(files, 10);
}

TEST(CApiStream, FreedHalfWayOrMisused) {
    const Bytes data = randomBytes(2000000, 3);  // past the sink's block at once
    qvuc_stream* c = qvuc_stream_compress_new(16);
    std::vector<unsigned char> room(100);
    size_t consumed = 0, produced = 0;
    // Random bytes do not shrink, so 2000000 of them overrun the 100 bytes of room and the call
    // must stop with its output full.
    EXPECT_EQ(qvuc_stream_process(c, data.data(), data.size(), &consumed, room.data(), room.size(),
                                  &produced, 0),
              QVUC_STREAM_OUTPUT_FULL);
    EXPECT_EQ(produced, room.size());
    qvuc_stream_free(c);  // suspended inside a write: unwound, nothing leaks
    qvuc_stream* u = qvuc_stream_uncompress_new();
    // finish is 0, so ten bytes are not judged as a complete input; the stream takes them and asks
    // for more.
    EXPECT_EQ(
        qvuc_stream_process(u, data.data(), 10, &consumed, room.data(), room.size(), &produced, 0),
        QVUC_STREAM_NEEDS_INPUT);
    EXPECT_EQ(consumed, 10u);
    qvuc_stream_free(u);  // suspended inside a read
    EXPECT_EQ(qvuc_stream_process(nullptr, nullptr, 0, &consumed, nullptr, 0, &produced, 1),
              QVUC_STREAM_ERROR);
    qvuc_stream_free(nullptr);
}

TEST(CApiStream, TheFacadesForm) {
    const Bytes data = binaryLike(900000, 12);
    quorvanuc::Stream c = quorvanuc::Stream::compressor(14);
    quorvanuc::Bytes z;
    // The min keeps the last subspan in range: 900000 bytes make eleven pieces of 77777 and one of
    // 44453. Each call adds to z, which is compared as a whole afterwards.
    for (size_t at = 0; at < data.size(); at += 77777)
        ASSERT_TRUE(
            c.process(std::span(data).subspan(at, std::min<size_t>(77777, data.size() - at)), z));
    // Ends the input and brings out what the compressor still holds; z is not complete before
    // this.
    ASSERT_TRUE(c.finish(z));
    EXPECT_TRUE(z == runPeer("compress -c -b 14", data).out);
    quorvanuc::Stream u = quorvanuc::Stream::uncompressor();
    quorvanuc::Bytes back;
    // The final true marks the end of input, so no separate finish call is needed.
    ASSERT_TRUE(u.process(z, back, true));
    EXPECT_TRUE(back == data);
    quorvanuc::Stream bad = quorvanuc::Stream::uncompressor();
    const Bytes junk(1000, 'j');
    EXPECT_FALSE(bad.process(junk, back, true));
    EXPECT_EQ(bad.errorCode(), QVUC_E_NOT_COMPRESSED) << bad.lastError();
    // The C function answers a bad width with null; the facade throws instead.
    EXPECT_THROW(quorvanuc::Stream::compressor(17), std::invalid_argument);
}

// The streaming conversion against the one-shot conversion: the same bytes for every pair, in
// pieces of any size, and what was left out counted at the same offset.
TEST(CApiStream, ConversionInPiecesGivesTheWholeConversionsBytes) {
    // 42 bytes mixing one- to four-byte UTF-8 sequences, so random cuts can fall inside a
    // character. Some targets cannot hold all of it: windows-1251, for one, has no Japanese.
    const std::string text =
        "na\xC3\xAFve caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80 "
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n";
    Bytes utf8;
    for (int i = 0; i < 4000; ++i) utf8.insert(utf8.end(), text.begin(), text.end());
    const char* targets[] = {"utf-16le",  "utf-16",       "utf-7",   "iso-2022-jp",
                             "shift_jis", "windows-1251", "gb18030", "utf-32be"};
    quorvanuc::Compressor q;
    uint64_t seed = 7;
    for (const char* to : targets) {
        SCOPED_TRACE(to);
        quorvanuc::Bytes whole;
        // A false result still leaves the convertible part in whole, and the streamed bytes are
        // compared with that.
        const bool wholeOk = q.convert(utf8, "utf-8", to, whole);
        Rng rng(seed++);
        size_t at = 0;
        Bytes streamed;
        uint64_t leftOut = 0;
        int64_t first = 0;
        const bool ok = q.convertStream(
            "utf-8", to,
            [&](void* buf, size_t size) -> int64_t {
                // Limited by the buffer offered, a random 1 to 3000, and what remains. At the end
                // n is 0, which tells the conversion that the input is over.
                const size_t n = std::min({size, size_t{1} + rng.below(3000), utf8.size() - at});
                std::memcpy(buf, utf8.data() + at, n);
                at += n;
                return static_cast<int64_t>(n);
            },
            [&](const void* buf, size_t size) {
                const auto* b = static_cast<const unsigned char*>(buf);
                streamed.insert(streamed.end(), b, b + size);
                return true;
            },
            true, leftOut, first);
        EXPECT_TRUE(ok) << q.lastError();
        // The streaming form succeeds and counts what it left out, where the one-shot form reports
        // the same loss by returning false.
        EXPECT_EQ(leftOut == 0, wholeOk);
        EXPECT_TRUE(streamed == whole) << streamed.size() << " vs " << whole.size();
        // Without leave-out, what cannot be converted fails the call with its code.
        if (!wholeOk) {
            // The source lambda captures at by reference. Without this reset it would report the
            // end of input at once and there would be nothing to fail on.
            at = 0;
            streamed.clear();
            EXPECT_FALSE(q.convertStream(
                "utf-8", to,
                [&](void* buf, size_t size) -> int64_t {
                    const size_t n = std::min(size, utf8.size() - at);
                    std::memcpy(buf, utf8.data() + at, n);
                    at += n;
                    return static_cast<int64_t>(n);
                },
                [&](const void*, size_t) { return true; }, false, leftOut, first));
            EXPECT_EQ(q.lastErrorCode(), QVUC_E_UNCONVERTIBLE);
            EXPECT_GE(first, 0);
        }
    }
}

// Segments through every door: the handle's memory call on 1 and 4 threads, and a segmented
// stream fed in pieces, give the same bytes, which compress -d reads; sizes below 1 MiB are
// refused.
TEST(CApiStream, SegmentsTheSameThroughHandleAndStream) {
    const Bytes data = binaryLike(3500000, 41);
    Bytes first;
    for (int threads : {1, 4}) {
        qvuc_handle* h = qvuc_new();
        EXPECT_EQ(qvuc_set_segments(h, (1u << 30) + 1), 0);
        EXPECT_EQ(qvuc_last_error_code(h), QVUC_E_BAD_ARGUMENT);
        EXPECT_EQ(qvuc_set_segments(h, (1u << 20) - 1), 0);
        EXPECT_EQ(qvuc_last_error_code(h), QVUC_E_BAD_ARGUMENT);
        ASSERT_EQ(qvuc_set_segments(h, 1u << 20), 1);
        ASSERT_EQ(qvuc_set_threads(h, threads), 1);
        EXPECT_EQ(qvuc_get_segments(h), 1u << 20);
        unsigned char* out = nullptr;
        size_t n = 0;
        ASSERT_EQ(qvuc_compress_memory(h, data.data(), data.size(), &out, &n), 1);
        const Bytes z(out, out + n);
        qvuc_free_bytes(out);
        qvuc_free(h);
        if (first.empty()) first = z;
        EXPECT_TRUE(z == first) << threads << " threads";
    }
    const PeerResult back = runPeer("compress -dc", first);
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(back.out == data);
    EXPECT_FALSE(first == memory(true, data).out) << "no segments were cut";

    qvuc_stream* s = qvuc_stream_compress_segments_new(16, 1u << 20, 3);
    ASSERT_NE(s, nullptr);
    const Streamed piecewise = drive(s, data, 5);
    qvuc_stream_free(s);
    EXPECT_TRUE(piecewise.ok);
    EXPECT_TRUE(piecewise.out == first);
    EXPECT_EQ(qvuc_stream_compress_segments_new(16, 1000, 2), nullptr);
    EXPECT_EQ(qvuc_stream_compress_segments_new(16, 1u << 20, 0), nullptr);
}
