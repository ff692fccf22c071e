// The C interface and the C++ facade, as a C or C++ program sees them; compress and gzip are the
// oracles of the bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorvanuc/quorvanuc.h"
#include "quorvanuc/quorvanuc.hpp"
#include "support/DataGen.h"
#include "support/Peer.h"

using namespace qvtest;

namespace {

// Runs the C calls and the C++ facade on generated data, checking the bytes, return values, error
// codes and logs, and what is left on disk. A Handle holds one qvuc_handle for the length of a
// scope. Buffers the library returns go through take, which copies and frees them, or are freed by
// hand with qvuc_free_bytes. For the stream calls Pieces supplies the input and collect gathers
// the output, both reached through the void* context. The settings and last error of a handle
// carry over from one call to the next, so tests that share one handle read the error before the
// next call and take a progress callback off once its step is done.
struct Handle {
    Handle() : h(qvuc_new()) {}
    ~Handle() { qvuc_free(h); }
    std::string log() {
        char* t = qvuc_last_error_text(h);
        // The text is the library's buffer, so it is copied before it is freed. A null text
        // becomes an empty string, since building a std::string from a null pointer is undefined.
        std::string s = t ? t : "";
        qvuc_free_bytes(t);
        return s;
    }
    // Owned by this struct and freed in its destructor. Copying a Handle would free the same
    // pointer twice, so keep it a local or pass it by reference.
    qvuc_handle* h;
};

// Takes over the buffer: p is freed here, so the caller must not use or free it again, and the
// copy is what lives on. The variable passed in still holds the old address until another call
// sets it.
Bytes take(unsigned char* p, size_t n) {
    Bytes b(p, p + n);
    qvuc_free_bytes(p);
    return b;
}

// A reader that hands out the input in pieces of 1 to 7,000 bytes, as a pipe might.
struct Pieces {
    // Borrowed: the bytes must outlive the reader.
    const Bytes* data;
    // Offset of the next byte to hand out. It only grows, so a second pass over the same data
    // needs a new Pieces.
    size_t at = 0;
    size_t step = 1;
    static int64_t read(void* ctx, void* buf, size_t size) {
        auto* p = static_cast<Pieces*>(ctx);
        // The remainder is 0 to 7000 and 1 is added, so step is never 0 and a read returns 0 only
        // at the end of the data or for a size of 0. From 1 the steps run 8, 57, 400, 2801, 5606:
        // 2801 * 7 is 19607, which leaves 5605, plus 1. The sequence is fixed, so a failure
        // repeats.
        p->step = p->step * 7 % 7001 + 1;
        // The smallest of the caller's room, the step and what is left. At the end what is left is
        // 0, and the 0 returned tells the library that the input is over.
        size_t n = std::min({size, p->step, p->data->size() - p->at});
        std::memcpy(buf, p->data->data() + p->at, n);
        p->at += n;
        return static_cast<int64_t>(n);
    }
};

// The write callback that accepts everything: ctx is the Bytes to append to, and 0 means the write
// went well. A value other than 0 would fail the call, as the refusing lambda in
// StreamsSettingsAndProgress shows.
int collect(void* ctx, const void* buf, size_t size) {
    auto* out = static_cast<Bytes*>(ctx);
    const auto* b = static_cast<const unsigned char*>(buf);
    out->insert(out->end(), b, b + size);
    return 0;
}

}  // namespace

TEST(CApi, MemoryFilesAndStrings) {
    Handle q;
    ASSERT_TRUE(q.h);
    EXPECT_STREQ(qvuc_version(), "9.5.0.21");
    const Bytes data = textLike(300000, 71);
    unsigned char* out = nullptr;
    size_t n = 0;
    ASSERT_EQ(qvuc_compress_memory(q.h, data.data(), data.size(), &out, &n), 1) << q.log();
    const Bytes z = take(out, n);
    EXPECT_TRUE(z == runPeer("compress -c", data).out);
    ASSERT_EQ(qvuc_uncompress_memory(q.h, z.data(), z.size(), &out, &n), 1);
    EXPECT_TRUE(take(out, n) == data);
    // gzip input through the fallback; a failure leaves its log.
    const Bytes gz = runPeer("gzip -c", data).out;
    ASSERT_EQ(qvuc_uncompress_memory(q.h, gz.data(), gz.size(), &out, &n), 1);
    EXPECT_TRUE(take(out, n) == data);
    // Four bytes that are neither .Z nor gzip. The buffer is freed after the failure too, because
    // a failed call may still hand over what it had decoded.
    EXPECT_EQ(qvuc_uncompress_memory(q.h, "junk", 4, &out, &n), 0);
    qvuc_free_bytes(out);
    EXPECT_NE(q.log().find("Failed."), std::string::npos);

    const std::string dir = tempDir();
    writeFile(dir + "/in", data);
    EXPECT_EQ(qvuc_compress_file(q.h, (dir + "/in").c_str(), (dir + "/in.Z").c_str()), 1);
    EXPECT_TRUE(readFile(dir + "/in.Z") == z);
    EXPECT_EQ(qvuc_uncompress_file_to_memory(q.h, (dir + "/in.Z").c_str(), &out, &n), 1);
    EXPECT_TRUE(take(out, n) == data);
    EXPECT_EQ(qvuc_compress_file(q.h, (dir + "/missing").c_str(), (dir + "/x.Z").c_str()), 0);
    EXPECT_NE(q.log().find("inputFile"), std::string::npos);

    // Text in a charset, and back as UTF-8.
    ASSERT_EQ(qvuc_compress_string(q.h,
                                   "Gr\xC3\xBC\xC3\x9F"
                                   "e",
                                   "iso-8859-1", &out, &n),
              1);
    const Bytes zs = take(out, n);
    // The seven UTF-8 bytes come out as five: the two-byte sequences C3 BC and C3 9F each become
    // one Latin-1 byte, FC and DF.
    EXPECT_TRUE(runPeer("compress -dc", zs).out == (Bytes{'G', 'r', 0xFC, 0xDF, 'e'}));
    char* text = nullptr;
    ASSERT_EQ(qvuc_uncompress_string(q.h, zs.data(), zs.size(), "iso-8859-1", &text), 1);
    // The literal is split before the e because e is a hex digit: written together, \x9Fe would be
    // read as a single escape.
    EXPECT_STREQ(text,
                 "Gr\xC3\xBC\xC3\x9F"
                 "e");
    qvuc_free_bytes(text);
    EXPECT_EQ(qvuc_uncompress_string(q.h, zs.data(), zs.size(), "no-such", &text), 0);
    qvuc_free_bytes(text);

    // Conversion: what cannot be converted fails the call, with the rest kept.
    ASSERT_EQ(qvuc_convert(q.h, "caf\xC3\xA9", 5, "utf-8", "cp437", &out, &n), 1) << q.log();
    EXPECT_TRUE(take(out, n) == (Bytes{'c', 'a', 'f', 0x82}));
    // Seven bytes hold three characters: a, the euro sign and a snowman. Windows-1252 has the euro
    // at 0x80 but no snowman, so the call returns 0, still hands over two bytes, and logs one
    // character left out.
    EXPECT_EQ(qvuc_convert(q.h, "a\xE2\x82\xAC\xE2\x98\x83", 7, "utf-8", "windows-1252", &out, &n),
              0);
    EXPECT_TRUE(take(out, n) == (Bytes{'a', 0x80}));
    EXPECT_NE(q.log().find("leftOut: 1"), std::string::npos) << q.log();
    EXPECT_EQ(qvuc_convert(q.h, "a", 1, "klingon", "utf-8", &out, &n), 0);
    qvuc_free_bytes(out);

    // A null handle is refused, never followed.
    EXPECT_EQ(qvuc_compress_memory(nullptr, "a", 1, &out, &n), 0);
    // The refused call leaves no buffer behind, so there is nothing to free here.
    EXPECT_EQ(out, nullptr);
    qvuc_free(nullptr);
}

TEST(CApi, StreamsSettingsAndProgress) {
    Handle q;
    const Bytes data = binaryLike(700000, 72);
    // The caller's streams: the uncompress form tries gzip from its first block, without the
    // caller rewinding anything.
    for (const Bytes& in : {runPeer("compress -c", data).out, runPeer("gzip -c", data).out}) {
        // A new reader for each input, so reading starts at offset 0 with the smallest steps; the
        // first pieces are only 8, 57 and 400 bytes long. That makes the library gather the start
        // of the data over several reads.
        Pieces src{&in};
        Bytes out;
        ASSERT_EQ(qvuc_uncompress_stream(q.h, &Pieces::read, &src, &collect, &out), 1) << q.log();
        EXPECT_TRUE(out == data);
    }
    Pieces plain{&data};
    Bytes z;
    ASSERT_EQ(qvuc_compress_stream(q.h, &Pieces::read, &plain, &collect, &z), 1);
    EXPECT_TRUE(z == runPeer("compress -c", data).out);
    // A write the caller refuses fails the call.
    Pieces again{&data};
    // Any write is answered with 1, the failure value of the C callback. It captures nothing,
    // which lets it convert to a plain function pointer.
    const auto refuse = [](void*, const void*, size_t) { return 1; };
    EXPECT_EQ(qvuc_compress_stream(q.h, &Pieces::read, &again, refuse, nullptr), 0);
    EXPECT_NE(q.log().find("The caller's write function reported an error."), std::string::npos);

    qvuc_set_verbose_logging(q.h, 1);
    EXPECT_EQ(qvuc_get_verbose_logging(q.h), 1);
    qvuc_set_memory_output_limit(q.h, 1000);
    EXPECT_EQ(qvuc_get_memory_output_limit(q.h), 1000u);
    unsigned char* out = nullptr;
    size_t n = 0;
    // z decodes to 700,000 bytes, far over the limit of 1000, so the call must fail. Whatever it
    // still returns has to stay within the limit.
    EXPECT_EQ(qvuc_uncompress_memory(q.h, z.data(), z.size(), &out, &n), 0);
    EXPECT_LE(n, 1000u);
    qvuc_free_bytes(out);
    qvuc_set_memory_output_limit(q.h, 0);
    const std::string dir = tempDir();
    qvuc_set_debug_log_file_path(q.h, (dir + "/debug.log").c_str());
    // The getter returns a string the caller owns, which is why it is freed after the comparison.
    char* path = qvuc_get_debug_log_file_path(q.h);
    EXPECT_EQ(std::string(path), dir + "/debug.log");
    qvuc_free_bytes(path);

    // Progress of a file operation, and an abort from it.
    writeFile(dir + "/big", data);
    // The callback gets this vector's address through ctx, so it must outlive the time the
    // callback is set.
    std::vector<int> seen;
    qvuc_set_progress(
        q.h,
        [](void* ctx, int percent) {
            static_cast<std::vector<int>*>(ctx)->push_back(percent);
            // For the C callback a value other than 0 stops the operation. A report of 49 lets it
            // go on; 50 or more ends it.
            return percent >= 50 ? 1 : 0;
        },
        &seen);
    EXPECT_EQ(qvuc_compress_file(q.h, (dir + "/big").c_str(), (dir + "/big.Z").c_str()), 0);
    ASSERT_FALSE(seen.empty());
    // The report that asked for the stop is the last one made, so the last value seen is at least
    // 50.
    EXPECT_GE(seen.back(), 50);
    // Without this the same callback would stop the next compression at the halfway mark as well.
    qvuc_set_progress(q.h, nullptr, nullptr);
    EXPECT_EQ(qvuc_compress_file(q.h, (dir + "/big").c_str(), (dir + "/big.Z").c_str()), 1);
    EXPECT_EQ(qvuc_save_last_error(q.h, (dir + "/log.xml").c_str()), 1);
    EXPECT_NE(readFile(dir + "/log.xml").size(), 0u);
    char* xml = qvuc_last_error_xml(q.h);
    EXPECT_NE(std::string(xml).find("<info>Success.</info>"), std::string::npos);
    qvuc_free_bytes(xml);
}

TEST(CApi, FacadeAndUntarz) {
    quorvanuc::Compressor c;
    const Bytes data = textLike(50000, 73);
    quorvanuc::Bytes z, back;
    ASSERT_TRUE(c.compress(data, z));
    ASSERT_TRUE(c.uncompress(z, back));
    EXPECT_TRUE(back == data);
    EXPECT_FALSE(c.uncompress(std::vector<unsigned char>{'x'}, back));
    EXPECT_NE(c.lastError().find("Failed."), std::string::npos);
    std::string text;
    ASSERT_TRUE(c.compressString("h\xC3\xA9", "utf-16", z));
    ASSERT_TRUE(c.uncompressString(z, "utf-16", text));
    EXPECT_EQ(text, "h\xC3\xA9");
    // Streams through std::function, exceptions included.
    size_t at = 0;
    quorvanuc::Bytes out;
    // Both compressStream calls use this reader and share the offset at, so at must go back to 0
    // before the second; otherwise that call would see an empty input.
    const auto reader = [&](void* buf, size_t size) -> int64_t {
        const size_t n = std::min(size, data.size() - at);
        std::memcpy(buf, data.data() + at, n);
        at += n;
        return static_cast<int64_t>(n);
    };
    ASSERT_TRUE(c.compressStream(reader, [&](const void* b, size_t n) {
        out.insert(out.end(), static_cast<const unsigned char*>(b),
                   static_cast<const unsigned char*>(b) + n);
        // The facade's writer returns true to go on, the reverse of the C callback, where 0 means
        // success.
        return true;
    }));
    EXPECT_TRUE(out == runPeer("compress -c", data).out);
    at = 0;
    // Throws an int, not a std::exception, so the facade has to catch any type and turn it into a
    // false result.
    EXPECT_FALSE(c.compressStream(reader, [](const void*, size_t) -> bool { throw 1; }));
    // A moved Compressor keeps its progress function.
    int calls = 0;
    // True lets the operation continue, and ++calls > 0 is true from the first call on. The lambda
    // refers to the local calls, which outlives both Compressors' use of it.
    c.setProgress([&](int) { return ++calls > 0; });
    // From here on only moved is used. The count checked at the end shows that the callback came
    // along with it.
    quorvanuc::Compressor moved(std::move(c));
    const std::string dir = tempDir();
    // The command goes through a shell, as its &&, cd and pipe need one. tar runs inside the
    // directory so that the archive stores the relative path src/f, which is then expected under
    // out.
    runPeer("mkdir -p " + dir + "/src && echo hi > " + dir + "/src/f && cd " + dir +
                " && tar -cf - src | compress -c > t.tar.Z",
            {});
    ASSERT_TRUE(moved.untarz(dir + "/t.tar.Z", dir + "/out")) << moved.lastError();
    EXPECT_TRUE(readFile(dir + "/out/src/f") == (Bytes{'h', 'i', '\n'}));
    EXPECT_GT(calls, 0);
}

// A null pointer with a length is a mistake, never an empty input; an exception a C++ callback
// throws is that callback's failure and does not leave the C call.
TEST(CApi, BadArgumentsAndThrowingCallbacks) {
    Handle q;
    unsigned char* out = nullptr;
    size_t n = 7;
    char* text = nullptr;
    EXPECT_EQ(qvuc_compress_memory(q.h, nullptr, 100, &out, &n), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_NE(q.log().find("The data pointer is null but its size is not 0."), std::string::npos)
        << q.log();
    EXPECT_EQ(qvuc_uncompress_memory(q.h, nullptr, 3, &out, &n), 0);
    EXPECT_EQ(qvuc_uncompress_string(q.h, nullptr, 3, "utf-8", &text), 0);
    EXPECT_EQ(qvuc_convert(q.h, nullptr, 3, "utf-8", "latin1", &out, &n), 0);
    EXPECT_NE(q.log().find("The data pointer is null but its size is not 0."), std::string::npos);
    const std::string dir = tempDir();
    EXPECT_EQ(qvuc_write_file(q.h, (dir + "/w").c_str(), nullptr, 5), 0);
    EXPECT_EQ(qvuc_compress_memory_to_file(q.h, nullptr, 5, (dir + "/m.Z").c_str()), 0);
    // An empty input may come as a null pointer.
    ASSERT_EQ(qvuc_compress_memory(q.h, nullptr, 0, &out, &n), 1);
    qvuc_free_bytes(out);

    const Bytes data = textLike(300000, 9);
    // The first stream call uses the throwing reader and leaves src alone, so src is still at its
    // start when the throwing writer needs real input to receive a write.
    Pieces src{&data};
    Bytes z;
    // These lambdas capture nothing, so they convert to the C function pointer types. They also
    // ignore ctx, which is why a null context will do.
    const auto throwingRead = [](void*, void*, size_t) -> int64_t {
        throw std::runtime_error("read");
    };
    const auto throwingWrite = [](void*, const void*, size_t) -> int {
        throw std::runtime_error("write");
    };
    EXPECT_EQ(qvuc_compress_stream(q.h, throwingRead, nullptr, &collect, &z), 0);
    EXPECT_NE(q.log().find("The caller's read function reported an error."), std::string::npos);
    EXPECT_EQ(qvuc_compress_stream(q.h, &Pieces::read, &src, throwingWrite, nullptr), 0);
    EXPECT_NE(q.log().find("The caller's write function reported an error."), std::string::npos);
    writeFile(dir + "/in", data);
    qvuc_set_progress(
        q.h, [](void*, int) -> int { throw std::runtime_error("progress"); }, nullptr);
    EXPECT_EQ(qvuc_compress_file(q.h, (dir + "/in").c_str(), (dir + "/in.Z").c_str()), 0);
    qvuc_set_progress(q.h, nullptr, nullptr);
}

// The code a program branches on, for each kind of failure the calls tell apart; the errno of
// an I/O failure; the one line; the code width.
TEST(CApi, ErrorCodesAndCodeWidth) {
    Handle q;
    const std::string dir = tempDir();
    const Bytes data = textLike(200000, 31);
    writeFile(dir + "/in", data);
    const Bytes z = runPeer("compress -c", data).out;
    unsigned char* out = nullptr;
    size_t n = 0;
    // One row of the table: a label for the trace, the call to make and the code it must leave on
    // the handle. The lambdas refer to the test's locals, so the table must not outlive them.
    struct Case {
        const char* what;
        std::function<int()> call;
        int code;
    };
    const Bytes notZ{'h', 'e', 'l', 'l', 'o'};
    const Bytes corrupt = readFile(std::string(QVUC_TEST_DATA) + "/hostile/z-code-past-free.Z");
    const Bytes gz = runPeer("gzip -c", data).out;
    // Half of a valid gzip file: its header is intact, so the input is recognised as gzip and the
    // failure is about the missing rest.
    const Bytes cut(gz.begin(), gz.begin() + gz.size() / 2);
    const std::vector<Case> cases = {
        {"success", [&] { return qvuc_compress_memory(q.h, data.data(), data.size(), &out, &n); },
         QVUC_OK},
        {"not compressed",
         [&] { return qvuc_uncompress_memory(q.h, notZ.data(), notZ.size(), &out, &n); },
         QVUC_E_NOT_COMPRESSED},
        {"corrupt",
         [&] { return qvuc_uncompress_memory(q.h, corrupt.data(), corrupt.size(), &out, &n); },
         QVUC_E_CORRUPT},
        {"truncated gzip",
         [&] { return qvuc_uncompress_memory(q.h, cut.data(), cut.size(), &out, &n); },
         QVUC_E_TRUNCATED},
        {"a missing input",
         [&] { return qvuc_compress_file(q.h, (dir + "/none").c_str(), (dir + "/o").c_str()); },
         QVUC_E_IO},
        {"a full device",
         [&] { return qvuc_compress_file(q.h, (dir + "/in").c_str(), "/dev/full"); },
         QVUC_E_NO_SPACE},
        {"a null pointer with a size",
         [&] { return qvuc_compress_memory(q.h, nullptr, 9, &out, &n); }, QVUC_E_BAD_ARGUMENT},
        {"an unknown charset",
         [&] { return qvuc_convert(q.h, "a", 1, "klingon", "utf-8", &out, &n); },
         QVUC_E_UNKNOWN_CHARSET},
        {"characters left out",
         [&] { return qvuc_convert(q.h, "\xE6\x97\xA5", 3, "utf-8", "latin1", &out, &n); },
         QVUC_E_UNCONVERTIBLE},
        {"a code width outside 9..16", [&] { return qvuc_set_maxbits(q.h, 17); },
         QVUC_E_BAD_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int ok = c.call();
        qvuc_free_bytes(out);
        // Some rows, such as the file calls and qvuc_set_maxbits, never touch out. Without the
        // reset the next turn would free the previous row's buffer again.
        out = nullptr;
        // The expected return value follows from the code: 1 for QVUC_OK and 0 for the others. The
        // one-line error must likewise be empty on success and only then.
        EXPECT_EQ(ok, c.code == QVUC_OK ? 1 : 0) << q.log();
        EXPECT_EQ(qvuc_last_error_code(q.h), c.code) << q.log();
        char* line = qvuc_last_error_line(q.h);
        EXPECT_EQ(std::string(line).empty(), c.code == QVUC_OK) << line;
        qvuc_free_bytes(line);
        // Each code in the table needs a text of its own, different from what qvuc_strerror gives
        // for -1.
        EXPECT_STRNE(qvuc_strerror(c.code), qvuc_strerror(-1));
    }
    // The OS's own reason of an I/O failure.
    EXPECT_EQ(qvuc_compress_file(q.h, (dir + "/none").c_str(), (dir + "/o").c_str()), 0);
    // The errno belongs to the last call on the handle, so it is read before the next operation. A
    // missing file gives ENOENT, and writing to /dev/full gives ENOSPC.
    EXPECT_EQ(qvuc_last_errno(q.h), ENOENT);
    EXPECT_EQ(qvuc_compress_file(q.h, (dir + "/in").c_str(), "/dev/full"), 0);
    EXPECT_EQ(qvuc_last_errno(q.h), ENOSPC);
    char* line = qvuc_last_error_line(q.h);
    EXPECT_EQ(std::string(line), "No space left on device");
    qvuc_free_bytes(line);
    // An abort from the progress callback, and the memory limit.
    qvuc_set_progress(
        q.h, [](void*, int) { return 1; }, nullptr);
    // The callback answers 1 at its first report, so the call is stopped there and must be told
    // apart from an I/O failure by its code.
    EXPECT_EQ(qvuc_compress_file(q.h, (dir + "/in").c_str(), (dir + "/o.Z").c_str()), 0);
    EXPECT_EQ(qvuc_last_error_code(q.h), QVUC_E_ABORTED) << q.log();
    qvuc_set_progress(q.h, nullptr, nullptr);
    qvuc_set_memory_output_limit(q.h, 1000);
    EXPECT_EQ(qvuc_uncompress_memory(q.h, z.data(), z.size(), &out, &n), 0);
    qvuc_free_bytes(out);
    EXPECT_EQ(qvuc_last_error_code(q.h), QVUC_E_LIMIT) << q.log();
    qvuc_set_memory_output_limit(q.h, 0);

    // Every width's bytes are compress -b's (its own 9-bit streams are not readable; see README).
    for (int bits = 10; bits <= 16; ++bits) {
        SCOPED_TRACE(bits);
        ASSERT_EQ(qvuc_set_maxbits(q.h, bits), 1);
        EXPECT_EQ(qvuc_get_maxbits(q.h), bits);
        ASSERT_EQ(qvuc_compress_memory(q.h, data.data(), data.size(), &out, &n), 1);
        EXPECT_TRUE(take(out, n) ==
                    runPeer("compress -b " + std::to_string(bits) + " -c", data).out);
    }
    quorvanuc::Compressor c;
    EXPECT_FALSE(c.setMaxBits(8));
    EXPECT_EQ(c.lastErrorCode(), QVUC_E_BAD_ARGUMENT);
    EXPECT_TRUE(c.setMaxBits(12));
    // The major version sits above bit 16 and the minor in bits 8 to 15, with the low byte 0:
    // major 9 and minor 5 would give 0x090500.
    EXPECT_EQ(qvuc_version_number(),
              (QVUC_API_VERSION_MAJOR << 16) | (QVUC_API_VERSION_MINOR << 8));
}

// A text that holds U+0000 cannot be a C string: the call fails rather than cut it there. A
// charset name that is NULL is a bad argument (an empty one is the default code page).
TEST(CApi, StringsThatACStringCannotHold) {
    Handle h;
    unsigned char* z = nullptr;
    size_t n = 0;
    // An array with its size passed as 3, because the zero in the middle would end a C string
    // after the A.
    const char nul[] = {'A', 0, 'B'};
    ASSERT_EQ(qvuc_compress_memory(h.h, nul, 3, &z, &n), 1);
    // A pointer that is not null and must never be followed or freed. It makes the null check
    // below mean that the call itself cleared text.
    char* text = reinterpret_cast<char*>(1);
    EXPECT_EQ(qvuc_uncompress_string(h.h, z, n, "utf-8", &text), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_NE(h.log().find("U+0000"), std::string::npos) << h.log();
    qvuc_free_bytes(z);
}

// Arguments a caller got wrong are one answer, QVUC_E_BAD_ARGUMENT, with the log saying which.
TEST(CApi, BadArgumentsAreOneAnswer) {
    const std::string dir = tempDir();
    unsigned char* out = nullptr;
    size_t n = 0;
    char* text = nullptr;
    // Each entry takes the handle as a parameter so that the loop can give it a new one. out and
    // text are shared by all entries and start as null.
    const std::vector<std::pair<const char*, std::function<int(qvuc_handle*)>>> calls = {
        {"convert, no source charset",
         [&](qvuc_handle* h) { return qvuc_convert(h, "abc", 3, nullptr, "utf-8", &out, &n); }},
        {"convert, no target charset",
         [&](qvuc_handle* h) { return qvuc_convert(h, "abc", 3, "utf-8", nullptr, &out, &n); }},
        {"convert, no out",
         [&](qvuc_handle* h) { return qvuc_convert(h, "abc", 3, "utf-8", "utf-16", nullptr, &n); }},
        {"compress_string",
         [&](qvuc_handle* h) { return qvuc_compress_string(h, "abc", nullptr, &out, &n); }},
        {"compress_string_to_file",
         [&](qvuc_handle* h) {
             return qvuc_compress_string_to_file(h, "abc", nullptr, (dir + "/s.Z").c_str());
         }},
        {"uncompress_string",
         [&](qvuc_handle* h) {
             // The three bytes are a valid .Z header with no codes after it, so the null charset
             // is the only thing wrong with the call.
             return qvuc_uncompress_string(h, "\x1f\x9d\x90", 3, nullptr, &text);
         }},
        {"uncompress_file_to_string",
         [&](qvuc_handle* h) {
             // The path does not exist, yet a bad argument is expected and not an I/O error: the
             // charset has to be checked before the file is opened.
             return qvuc_uncompress_file_to_string(h, "/nonexistent", nullptr, &text);
         }},
        {"threads 0", [&](qvuc_handle* h) { return qvuc_set_threads(h, 0); }},
        {"threads 257", [&](qvuc_handle* h) { return qvuc_set_threads(h, 257); }},
        {"maxbits 8", [&](qvuc_handle* h) { return qvuc_set_maxbits(h, 8); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // A new handle for each call, so that an error code left by the previous entry cannot
        // satisfy the check.
        Handle h;
        EXPECT_EQ(call(h.h), 0);
        EXPECT_EQ(qvuc_last_error_code(h.h), QVUC_E_BAD_ARGUMENT) << h.log();
        // No buffer may come back from a refused call. This also keeps the shared pointers null
        // for the next entry.
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(text, nullptr);
    }
    // The refused compress_string_to_file must not have created its output file.
    EXPECT_NE(::access((dir + "/s.Z").c_str(), F_OK), 0);
    // An empty name is the ANSI code page, as the header says.
    Handle h;
    ASSERT_EQ(qvuc_compress_string(h.h, "caf\xC3\xA9", "", &out, &n), 1) << h.log();
    EXPECT_TRUE(runPeer("compress -dc", take(out, n)).out == (Bytes{'c', 'a', 'f', 0xE9}));
}

// A failed or aborted call leaves OUT as it was (absent, a file, a link and its target, a
// read-only file) and nothing beside it; one that succeeds replaces it.
TEST(CApi, AFailedCallLeavesTheOutputAsItWas) {
    const std::string dir = tempDir();
    const Bytes plain = textAndRandomByTurns(12, 40);
    const Bytes z = runPeer("compress -c", plain).out;
    Bytes corrupt = z;
    // Overwrites 64 bytes from the middle on, which needs z to be at least 128 bytes long. The
    // first half stays valid, so the failure comes after decoding has begun and not at the header.
    for (size_t i = z.size() / 2; i < z.size() / 2 + 64; ++i) corrupt[i] = 0xFF;
    writeFile(dir + "/plain", plain);
    writeFile(dir + "/corrupt.Z", corrupt);
    writeFile(dir + "/good.Z", z);
    const std::string plainPath = dir + "/plain", corruptPath = dir + "/corrupt.Z";
    // One way to fail. run gets the handle and the output path, so the same failure can be tried
    // against each state of the output.
    struct Call {
        const char* name;
        std::function<int(qvuc_handle*, const char*)> run;
        bool abort = false;  // the progress callback stops the call
    };
    const Call calls[] = {
        {"missing input",
         [&](qvuc_handle* h, const char* out) {
             return qvuc_compress_file(h, (dir + "/none").c_str(), out);
         }},
        {"not compressed",
         [&](qvuc_handle* h, const char* out) {
             return qvuc_uncompress_file(h, plainPath.c_str(), out);
         }},
        {"corrupt in the middle",
         [&](qvuc_handle* h, const char* out) {
             return qvuc_uncompress_file(h, corruptPath.c_str(), out);
         }},
        {"corrupt, from memory",
         [&](qvuc_handle* h, const char* out) {
             return qvuc_uncompress_memory_to_file(h, corrupt.data(), corrupt.size(), out);
         }},
        {"aborted",
         [&](qvuc_handle* h, const char* out) {
             return qvuc_compress_file(h, plainPath.c_str(), out);
         },
         true},
        {"unknown charset",
         [&](qvuc_handle* h, const char* out) {
             return qvuc_compress_string_to_file(h, "abc", "no-such-charset", out);
         }},
    };
    enum class Out { Absent, Present, Link, ReadOnly };
    const Bytes old = {'o', 'l', 'd'};
    // Numbers the directories across both loops: six calls with four output states give case0 to
    // case23. With a directory to itself, each case shows any stray file in the listing.
    int n = 0;
    for (const Call& c : calls) {
        for (Out o : {Out::Absent, Out::Present, Out::Link, Out::ReadOnly}) {
            SCOPED_TRACE(std::string(c.name) + ", OUT " + std::to_string(static_cast<int>(o)));
            const std::string d = dir + "/case" + std::to_string(n++);
            ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
            const std::string out = d + "/out";
            if (o == Out::Present || o == Out::ReadOnly) writeFile(out, old);
            // The mode is changed after writing, since a file of mode 0444 could not be opened for
            // writing by an ordinary user.
            if (o == Out::ReadOnly) ::chmod(out.c_str(), 0444);
            if (o == Out::Link) {
                writeFile(d + "/target", old);
                // The target is relative, so the link resolves inside its own directory d.
                ASSERT_EQ(::symlink("target", out.c_str()), 0);
            }
            // Taken after the setup and just before the call, so any difference afterwards is the
            // call's doing, a leftover temporary file included.
            const std::vector<std::string> before = listDir(d);
            Handle h;
            if (c.abort)
                qvuc_set_progress(
                    h.h, [](void*, int) { return 1; }, nullptr);
            EXPECT_EQ(c.run(h.h, out.c_str()), 0) << h.log();
            EXPECT_EQ(listDir(d), before);
            struct stat st {};
            if (o == Out::Absent) {
                // lstat looks at the name itself and not at what a link points to, so even a
                // dangling link would be noticed here.
                EXPECT_NE(::lstat(out.c_str(), &st), 0);
                continue;
            }
            ASSERT_EQ(::lstat(out.c_str(), &st), 0);
            EXPECT_EQ(S_ISLNK(st.st_mode), o == Out::Link);
            if (o == Out::ReadOnly) {
                // The mask drops the file type bits of st_mode and leaves only the permissions.
                EXPECT_EQ(st.st_mode & 0777, 0444u);
            }
            // For a link this reads through to the target, so it checks that the target's content
            // is untouched; the S_ISLNK check above covers the link itself.
            EXPECT_TRUE(readFile(out) == old);
        }
    }
    // The same calls succeed over each kind of OUT: a link is replaced, never written through.
    for (Out o : {Out::Present, Out::Link, Out::ReadOnly}) {
        const std::string d = dir + "/ok" + std::to_string(static_cast<int>(o));
        ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
        const std::string out = d + "/out";
        if (o == Out::Link) {
            writeFile(d + "/target", old);
            ASSERT_EQ(::symlink("target", out.c_str()), 0);
        } else {
            writeFile(out, old);
            if (o == Out::ReadOnly) ::chmod(out.c_str(), 0444);
        }
        Handle h;
        EXPECT_EQ(qvuc_uncompress_file(h.h, (dir + "/good.Z").c_str(), out.c_str()), 1) << h.log();
        EXPECT_TRUE(readFile(out) == plain);
        if (o == Out::Link) {
            // Had the call written through the link, target would now hold the decoded data. The
            // old content shows that only the name out was replaced.
            EXPECT_TRUE(readFile(d + "/target") == old);
        }
    }
}
