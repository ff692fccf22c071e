// The seekable reader against a plain read: random offsets and lengths in .Z (with and without
// clear codes) and gzip files give the uncompressed bytes there; a saved index serves a second
// reader and a damaged or foreign one is refused; damaged inputs fail as the memory operation
// does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "quorvanuc/quorvanuc.h"
#include "quorvanuc/quorvanuc.hpp"
#include "support/DataGen.h"
#include "support/Peer.h"

using namespace qvtest;

namespace {

Bytes mixed(uint64_t seed) {
    Bytes d = textLike(1500000, seed);
    const Bytes r = randomBytes(300000, seed + 1);
    d.insert(d.end(), r.begin(), r.end());
    const Bytes t = binaryLike(1500000, seed + 2);
    d.insert(d.end(), t.begin(), t.end());
    return d;
}

// Reads at random offsets (forward, back, past the end) and checks each against plain.
void randomReads(qvuc_reader* r, const Bytes& plain, uint64_t seed, int rounds) {
    SCOPED_TRACE(seed);
    Rng rng(seed);
    Bytes buf;
    for (int i = 0; i < rounds; ++i) {
        const uint64_t at = rng.below(static_cast<uint32_t>(plain.size() + 1000));
        const size_t n = 1 + rng.below(i % 3 == 0 ? 300000 : 5000);
        ASSERT_EQ(qvuc_reader_seek(r, static_cast<int64_t>(at), 0), static_cast<int64_t>(at));
        buf.assign(n, 0);
        // A read returns less only at the end: gather until then.
        size_t got = 0;
        for (;;) {
            const int64_t k = qvuc_reader_read(r, buf.data() + got, n - got);
            if (k < 0) {
                char* line = qvuc_reader_last_error_line(r);
                ADD_FAILURE() << "at " << at << ": " << line;
                qvuc_free_bytes(line);
                return;
            }
            if (k == 0) break;
            got += static_cast<size_t>(k);
            if (got == n) break;
        }
        const size_t want = at >= plain.size() ? 0 : std::min(n, plain.size() - at);
        ASSERT_EQ(got, want) << "at " << at;
        ASSERT_TRUE(
            std::equal(buf.begin(), buf.begin() + static_cast<long>(got),
                       plain.begin() + static_cast<long>(std::min<uint64_t>(at, plain.size()))))
            << "at " << at;
        ASSERT_EQ(qvuc_reader_tell(r), static_cast<int64_t>(at + got));
    }
}

struct MemFile {
    Bytes data;
    int64_t pos = 0;
    static int64_t read(void* ctx, void* buf, size_t size) {
        auto* f = static_cast<MemFile*>(ctx);
        const size_t k = std::min(size, f->data.size() - static_cast<size_t>(f->pos));
        std::memcpy(buf, f->data.data() + f->pos, k);
        f->pos += static_cast<int64_t>(k);
        return static_cast<int64_t>(k);
    }
    static int64_t seek(void* ctx, int64_t off, int whence) {
        auto* f = static_cast<MemFile*>(ctx);
        const int64_t base = whence == 2   ? static_cast<int64_t>(f->data.size())
                             : whence == 1 ? f->pos
                                           : 0;
        if (base + off < 0) return -1;
        f->pos = std::min<int64_t>(base + off, static_cast<int64_t>(f->data.size()));
        return f->pos;
    }
};

}  // namespace

TEST(CApiReader, RandomReadsMatchAPlainRead) {
    const std::string dir = tempDir();
    struct Case {
        const char* name;
        const char* command;  // makes the file from the plain bytes on stdin
        Bytes plain;
        uint64_t spacing;
    };
    const Case cases[] = {
        {"Z with clear codes", "compress -c", mixed(3), 1u << 20},
        // No clear code in 4 MB of zeros: only dictionary snapshots help.
        {"Z without clear codes", "compress -c", Bytes(4000000, 'z'), 256u << 10},
        {"Z, 12 bits", "compress -c -b12", mixed(4), 512u << 10},
        {"gzip, two members", "gzip -c; printf 'tail' | gzip -c", textLike(2000000, 8), 0},
        // compress says 2 when the output is no smaller, and writes it.
        {"empty Z", "compress -c || [ $? = 2 ]", {}, 0},
    };
    uint64_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PeerResult made = runPeer(c.command, c.plain);
        ASSERT_EQ(made.status, 0) << made.err;
        Bytes plain = c.plain;
        if (std::string(c.command).find("tail") != std::string::npos)
            plain.insert(plain.end(), {'t', 'a', 'i', 'l'});
        const std::string path = dir + "/f" + std::to_string(seed);
        writeFile(path, made.out);

        int err = -1;
        qvuc_reader* r = qvuc_reader_open(path.c_str(), &err);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(err, QVUC_OK);
        if (c.spacing) qvuc_reader_set_spacing(r, c.spacing);
        EXPECT_EQ(qvuc_reader_size(r), -1);
        randomReads(r, plain, seed++, 60);
        // SEEK_END decodes to the end; SEEK_CUR moves from the position.
        EXPECT_EQ(qvuc_reader_seek(r, -3, 2), static_cast<int64_t>(plain.size()) - 3 < 0
                                                  ? -1
                                                  : static_cast<int64_t>(plain.size()) - 3);
        EXPECT_EQ(qvuc_reader_size(r), static_cast<int64_t>(plain.size()));
        EXPECT_EQ(qvuc_reader_seek(r, 0, 0), 0);
        EXPECT_EQ(qvuc_reader_seek(r, 10, 1), 10);
        EXPECT_EQ(qvuc_reader_seek(r, -11, 1), -1);
        EXPECT_EQ(qvuc_reader_error_code(r), QVUC_E_BAD_ARGUMENT);
        EXPECT_EQ(qvuc_reader_seek(r, 0, 7), -1);
        randomReads(r, plain, seed++, 30);
        if (plain.size() > 1000000 && c.spacing) {
            EXPECT_GT(qvuc_reader_checkpoints(r), 2u);
        }
        qvuc_reader_close(r);

        // The same through the caller's read and seek.
        MemFile mf{made.out};
        r = qvuc_reader_open_callbacks(&MemFile::read, &MemFile::seek, &mf, &err);
        ASSERT_NE(r, nullptr);
        randomReads(r, plain, seed++, 20);
        qvuc_reader_close(r);
    }
    EXPECT_EQ(qvuc_reader_open((dir + "/missing").c_str(), nullptr), nullptr);
    int err = 0;
    EXPECT_EQ(qvuc_reader_open(dir.c_str(), &err), nullptr);
    EXPECT_EQ(err, QVUC_E_IO);
}

TEST(CApiReader, ASavedIndexServesAnotherReader) {
    const std::string dir = tempDir();
    const Bytes plain = mixed(11);
    const Bytes other = textLike(100000, 12);
    writeFile(dir + "/a.Z", runPeer("compress -c", plain).out);
    writeFile(dir + "/b.Z", runPeer("compress -c", other).out);
    writeFile(dir + "/zeros.Z", runPeer("compress -c", Bytes(3000000, 0)).out);

    for (const char* name : {"a.Z", "zeros.Z"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name;
        const std::string index = path + ".idx";
        qvuc_reader* r = qvuc_reader_open(path.c_str(), nullptr);
        qvuc_reader_set_spacing(r, 256u << 10);
        ASSERT_EQ(qvuc_reader_build_index(r), 1);
        const size_t points = qvuc_reader_checkpoints(r);
        EXPECT_GT(points, 3u);
        ASSERT_EQ(qvuc_reader_save_index(r, index.c_str()), 1);
        EXPECT_EQ(std::filesystem::file_size(index), qvuc_reader_index_bytes(r));
        qvuc_reader_close(r);

        r = qvuc_reader_open(path.c_str(), nullptr);
        ASSERT_EQ(qvuc_reader_load_index(r, index.c_str()), 1);
        EXPECT_EQ(qvuc_reader_checkpoints(r), points);
        const Bytes& want = std::string(name) == "a.Z" ? plain : Bytes(3000000, 0);
        EXPECT_EQ(qvuc_reader_size(r), static_cast<int64_t>(want.size()));
        randomReads(r, want, 77, 25);
        // Loading it again where it does not belong, or damaged, is refused and changes nothing.
        qvuc_reader* b = qvuc_reader_open((dir + "/b.Z").c_str(), nullptr);
        EXPECT_EQ(qvuc_reader_load_index(b, index.c_str()), 0);
        EXPECT_EQ(qvuc_reader_error_code(b), QVUC_E_BAD_ARGUMENT);
        qvuc_reader_close(b);
        Bytes idx = readFile(index);
        const std::string bad = index + ".bad";
        for (size_t cut : {size_t{0}, size_t{7}, size_t{30}, idx.size() / 2, idx.size() - 1}) {
            writeFile(bad, Bytes(idx.begin(), idx.begin() + static_cast<long>(cut)));
            EXPECT_EQ(qvuc_reader_load_index(r, bad.c_str()), 0) << cut;
        }
        // A checkpoint's prefix code pointing at itself or later.
        Bytes loop = idx;
        for (size_t i = 34 + 34; i + 3 < loop.size(); i += 997) loop[i] = 0xFF;
        writeFile(bad, loop);
        EXPECT_EQ(qvuc_reader_load_index(r, bad.c_str()), 0);
        EXPECT_EQ(qvuc_reader_checkpoints(r), points);
        randomReads(r, want, 78, 10);
        qvuc_reader_close(r);
    }
}

// Every hostile fixture reads as far as the memory operation gets, and fails where it fails.
TEST(CApiReader, DamagedInputsFailAsTheMemoryOperationDoes) {
    const std::string dir = std::string(QVUC_TEST_DATA) + "/hostile";
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name == "MANIFEST") continue;
        SCOPED_TRACE(name);
        const Bytes in = readFile(e.path().string());
        qvuc_handle* h = qvuc_new();
        unsigned char* out = nullptr;
        size_t n = 0;
        const bool ok = qvuc_uncompress_memory(h, in.data(), in.size(), &out, &n) == 1;
        const Bytes mem(out, out + n);
        qvuc_free_bytes(out);
        const int memCode = qvuc_last_error_code(h);
        qvuc_free(h);

        qvuc_reader* r = qvuc_reader_open(e.path().c_str(), nullptr);
        ASSERT_NE(r, nullptr);
        Bytes got;
        unsigned char buf[70000];
        int64_t k;
        while ((k = qvuc_reader_read(r, buf, sizeof buf)) > 0) got.insert(got.end(), buf, buf + k);
        EXPECT_EQ(k == 0, ok);
        if (!ok) {
            EXPECT_NE(qvuc_reader_error_code(r), QVUC_OK);
            // A .Z that fails is damaged either way; the memory operation's gzip retry, which
            // can only fail on it too, calls it corrupt where the reader may see it cut short.
            const int code = qvuc_reader_error_code(r);
            if (in.size() > 1 && in[1] == 0x9D) {
                EXPECT_TRUE(code == QVUC_E_CORRUPT || code == QVUC_E_TRUNCATED) << code;
            } else {
                EXPECT_EQ(code, memCode);
            }
            char* line = qvuc_reader_last_error_line(r);
            EXPECT_STRNE(line, "");
            qvuc_free_bytes(line);
        }
        // Never more than memory decoded, never other bytes.
        EXPECT_LE(got.size(), mem.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), mem.begin()));
        if (ok) {
            EXPECT_EQ(got.size(), mem.size());
        }
        qvuc_reader_close(r);
    }
}

TEST(CApiReader, TheFacadeReads) {
    const std::string dir = tempDir();
    const Bytes plain = textLike(500000, 21);
    writeFile(dir + "/t.gz", runPeer("gzip -c", plain).out);
    qvuc_error err = QVUC_OK;
    EXPECT_FALSE(quorvanuc::Reader::open(dir + "/none.gz", &err).has_value());
    EXPECT_EQ(err, QVUC_E_IO);
    auto r = quorvanuc::Reader::open(dir + "/t.gz");
    ASSERT_TRUE(r.has_value());
    unsigned char buf[1000];
    EXPECT_EQ(r->seek(400000), 400000);
    ASSERT_EQ(r->read(buf), 1000);
    EXPECT_TRUE(std::equal(buf, buf + 1000, plain.begin() + 400000));
    EXPECT_EQ(r->seek(0, 2), 500000);
    EXPECT_EQ(r->read(buf), 0);
    EXPECT_EQ(r->size(), 500000);
}

// Over a source that cannot seek the reader goes forward only: a position behind what it
// decoded is refused at the seek, not at the read after it.
TEST(CApiReader, AnUnseekableSourceRefusesToGoBack) {
    const Bytes plain = textLike(3 << 20, 90);
    MemFile mf;
    mf.data = runPeer("compress -c", plain).out;
    const auto noSeek = [](void*, int64_t, int) -> int64_t { return -1; };
    int err = 0;
    qvuc_reader* r = qvuc_reader_open_callbacks(&MemFile::read, noSeek, &mf, &err);
    ASSERT_NE(r, nullptr) << err;
    std::vector<unsigned char> buf(1000);
    EXPECT_EQ(qvuc_reader_seek(r, 1000, 0), 1000);  // ahead: decoded on
    EXPECT_EQ(qvuc_reader_read(r, buf.data(), buf.size()), 1000);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), plain.begin() + 1000));
    EXPECT_EQ(qvuc_reader_seek(r, -5, 2), -1);  // the end is decoded to, and is behind
    EXPECT_EQ(qvuc_reader_error_code(r), QVUC_E_BAD_ARGUMENT);
    EXPECT_EQ(qvuc_reader_seek(r, 10, 0), -1);
    EXPECT_EQ(qvuc_reader_seek(r, 0, 2), static_cast<int64_t>(plain.size()));
    EXPECT_EQ(qvuc_reader_read(r, buf.data(), buf.size()), 0);
    qvuc_reader_close(r);
}

// An index is of its file: another file of the same size, the same file touched since, or one
// whose last bytes changed is refused, and a rebuilt index reads right.
TEST(CApiReader, AnIndexIsRefusedOnceItsFileChanged) {
    const std::string dir = tempDir();
    const std::string path = dir + "/c.Z", index = path + ".qvi";
    const Bytes plain = textLike(600000, 13);
    const Bytes z = runPeer("compress -c", plain).out;
    writeFile(path, z);
    const struct timespec then[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), then, 0), 0);
    qvuc_reader* r = qvuc_reader_open(path.c_str(), nullptr);
    ASSERT_EQ(qvuc_reader_build_index(r), 1);
    ASSERT_EQ(qvuc_reader_save_index(r, index.c_str()), 1);
    qvuc_reader_close(r);

    auto loads = [&] {
        qvuc_reader* again = qvuc_reader_open(path.c_str(), nullptr);
        const int ok = qvuc_reader_load_index(again, index.c_str());
        qvuc_reader_close(again);
        return ok == 1;
    };
    EXPECT_TRUE(loads());
    // The same bytes, touched: the time differs.
    const struct timespec later[2] = {{1700000100, 0}, {1700000100, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    EXPECT_FALSE(loads());
    // Its time back, its tail rewritten to the same size: the hash differs.
    Bytes changed = z;
    changed[changed.size() - 10] ^= 0x55;
    writeFile(path, changed);
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), then, 0), 0);
    EXPECT_FALSE(loads());
    // Its own bytes and time again: accepted.
    writeFile(path, z);
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), then, 0), 0);
    EXPECT_TRUE(loads());
}
