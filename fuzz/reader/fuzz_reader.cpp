// The seekable reader under hostile input, two ways (the first byte chooses). Compressed data:
// the rest is a .Z or gzip stream, read through the caller-callback source with seeks back and
// forth. Index files: the index of a fixed .Z (text and noise, so it holds clear points and
// dictionary snapshots) damaged at the places the rest names, then loaded and read at random
// offsets. Either way nothing may crash or touch memory out of bounds; a damaged index that is
// accepted may give other bytes, never more than asked.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quorvanuc/quorvanuc.h"

namespace {

struct Mem {
    const uint8_t* p;
    size_t n;
    int64_t pos = 0;
};

int64_t memRead(void* ctx, void* buf, size_t size) {
    auto* m = static_cast<Mem*>(ctx);
    const size_t left = m->n - static_cast<size_t>(m->pos);
    const size_t k = size < left ? size : left;
    std::memcpy(buf, m->p + m->pos, k);
    m->pos += static_cast<int64_t>(k);
    return static_cast<int64_t>(k);
}

int64_t memSeek(void* ctx, int64_t off, int whence) {
    auto* m = static_cast<Mem*>(ctx);
    const int64_t base = whence == 2 ? static_cast<int64_t>(m->n) : whence == 1 ? m->pos : 0;
    if (base + off < 0 || base + off > static_cast<int64_t>(m->n)) return -1;
    m->pos = base + off;
    return m->pos;
}

// Seeks and reads at offsets drawn from seed, none past 1 MiB (a tiny stream may expand a lot).
void wander(qvuc_reader* r, uint32_t seed) {
    static unsigned char buf[70000];
    for (int i = 0; i < 8; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int64_t at = (seed >> 8) % (1u << 20);
        const size_t n = 1 + (seed >> 4) % sizeof buf;
        if (qvuc_reader_seek(r, at, 0) != at) continue;
        const int64_t got = qvuc_reader_read(r, buf, n);
        if (got > static_cast<int64_t>(n)) __builtin_trap();
    }
}

struct Fixed {
    std::vector<unsigned char> z;
    std::vector<unsigned char> index;
    std::string zPath, indexPath;
};

Fixed& fixed() {
    static Fixed* f = [] {
        auto* x = new Fixed();
        std::vector<unsigned char> plain;
        uint32_t s = 7;
        const char* words[] = {"alpha ", "beta ", "gamma\n", "delta ", "epsilon "};
        while (plain.size() < 400000) {
            s = s * 1103515245u + 12345u;
            const char* w = words[(s >> 16) % 5];
            plain.insert(plain.end(), w, w + std::strlen(w));
        }
        for (int i = 0; i < 120000; ++i) {
            s = s * 1103515245u + 12345u;
            plain.push_back(static_cast<unsigned char>(s >> 24));
        }
        qvuc_handle* h = qvuc_new();
        unsigned char* out = nullptr;
        size_t n = 0;
        qvuc_compress_memory(h, plain.data(), plain.size(), &out, &n);
        x->z.assign(out, out + n);
        qvuc_free_bytes(out);
        qvuc_free(h);
        const std::string dir = std::string("/tmp/fuzz_reader.") + std::to_string(getpid());
        x->zPath = dir + ".Z";
        x->indexPath = dir + ".idx";
        // The two files go when the fuzzer ends.
        std::atexit([] {
            std::remove(fixed().zPath.c_str());
            std::remove(fixed().indexPath.c_str());
        });
        FILE* fz = std::fopen(x->zPath.c_str(), "wb");
        std::fwrite(x->z.data(), 1, x->z.size(), fz);
        std::fclose(fz);
        qvuc_reader* r = qvuc_reader_open(x->zPath.c_str(), nullptr);
        qvuc_reader_set_spacing(r, 64 * 1024);
        qvuc_reader_build_index(r);
        qvuc_reader_save_index(r, x->indexPath.c_str());
        qvuc_reader_close(r);
        FILE* fi = std::fopen(x->indexPath.c_str(), "rb");
        unsigned char b[65536];
        size_t k;
        while ((k = std::fread(b, 1, sizeof b, fi)) > 0) x->index.insert(x->index.end(), b, b + k);
        std::fclose(fi);
        return x;
    }();
    return *f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t seed =
        size >= 5 ? (data[1] | data[2] << 8 | data[3] << 16 | uint32_t{data[4]} << 24) : 1;
    if ((data[0] & 1) == 0) {
        Mem m{data + 1, size - 1};
        qvuc_reader* r = qvuc_reader_open_callbacks(&memRead, &memSeek, &m, nullptr);
        if (!r) return 0;
        wander(r, seed);
        qvuc_reader_close(r);
        return 0;
    }
    Fixed& f = fixed();
    std::vector<unsigned char> idx = f.index;
    // Pairs of (position, xor) from byte 5 on; a length byte of 0 cuts the file there.
    for (size_t i = 5; i + 2 < size; i += 3) {
        const size_t at = (data[i] | data[i + 1] << 8) % idx.size();
        if (data[i + 2] == 0) {
            idx.resize(at);
            break;
        }
        idx[at] ^= data[i + 2];
    }
    FILE* fi = std::fopen(f.indexPath.c_str(), "wb");
    if (!idx.empty()) std::fwrite(idx.data(), 1, idx.size(), fi);
    std::fclose(fi);
    qvuc_reader* r = qvuc_reader_open(f.zPath.c_str(), nullptr);
    if (qvuc_reader_load_index(r, f.indexPath.c_str())) wander(r, seed);
    qvuc_reader_close(r);
    return 0;
}
