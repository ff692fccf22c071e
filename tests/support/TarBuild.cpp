/*
 * Lays out tar headers field by field in a zeroed 512-byte block, then joins them with padded data
 * into entries. tarHeader finishes with fixChecksum, since the sum covers the other fields; a test
 * that patches a header later must call it again. The entry builders all go through tarHeader, and
 * append joins their results into an archive.
 */
#include "support/TarBuild.h"

#include <cstdio>
#include <cstring>

namespace qvtest {

namespace {

// Text that fills the field gets no terminator, and shorter text relies on the block being zeroed
// beforehand.
void putText(Bytes& b, size_t at, size_t len, const std::string& s) {
    std::memcpy(b.data() + at, s.data(), s.size() < len ? s.size() : len);
}

// Writes len - 1 zero-padded digits and leaves the last byte as the NUL already there: 0644 in a
// field of 8 becomes "0000644".
void putOctal(Bytes& b, size_t at, size_t len, uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llo", static_cast<int>(len - 1),
                  static_cast<unsigned long long>(v));
    putText(b, at, len - 1, buf);
}

}  // namespace

void fixChecksum(Bytes& archive, size_t at) {
    // The sum is defined with its own field read as eight spaces, so they must be in place before
    // adding up.
    std::memset(archive.data() + at + 148, ' ', 8);
    unsigned sum = 0;
    for (size_t i = 0; i < 512; ++i) sum += archive[at + i];
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06o", sum);
    std::memcpy(archive.data() + at + 148, buf, 7);  // six digits, NUL, and the space kept
}

Bytes tarHeader(const TarFields& f) {
    Bytes b(512, 0);
    putText(b, 0, 100, f.name);
    putOctal(b, 100, 8, f.mode ? f.mode : f.type == '5' ? 0755 : 0644);
    putOctal(b, 108, 8, f.uid);
    putOctal(b, 116, 8, f.gid);
    // Eleven octal digits hold values below 8^11 = 2^33. From there on the size is stored in base
    // 256: a marker byte, then the value big-endian in the last eight bytes, 128 to 135.
    if (f.size < (uint64_t{1} << 33)) {
        putOctal(b, 124, 12, f.size);
    } else {
        b[124] = 0x80;
        for (int i = 0; i < 8; ++i) b[124 + 11 - i] = static_cast<uint8_t>(f.size >> (8 * i));
    }
    putOctal(b, 136, 12, static_cast<uint64_t>(f.mtime));
    b[156] = static_cast<uint8_t>(f.type);
    putText(b, 157, 100, f.link);
    if (f.ustar) {
        std::memcpy(b.data() + 257,
                    "ustar\0"
                    "00",
                    8);
        putText(b, 345, 155, f.prefix);
    }
    fixChecksum(b);
    return b;
}

void append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

Bytes tarEntry(const TarFields& f, const Bytes& data) {
    Bytes b = tarHeader(f);
    append(b, data);
    // Padding follows the real data length, not f.size, so a test may declare a false size. 513
    // bytes get 511 of padding, 512 get none.
    b.resize(b.size() + (512 - data.size() % 512) % 512, 0);
    return b;
}

Bytes tarEntry(const std::string& name, const std::string& data) {
    TarFields f;
    f.name = name;
    f.size = data.size();
    return tarEntry(f, Bytes(data.begin(), data.end()));
}

Bytes paxEntry(const std::vector<std::pair<std::string, std::string>>& records) {
    std::string text;
    for (const auto& [key, value] : records) {
        // For uid=4242 the body is 10 bytes: the guess of 11 needs 2 + 10 = 12, and 12 then fits,
        // giving "12 uid=4242".
        const std::string body = " " + key + "=" + value + "\n";
        // The length counts its own digits.
        size_t len = body.size() + 1;
        while (std::to_string(len).size() + body.size() != len) ++len;
        text += std::to_string(len) + body;
    }
    TarFields f;
    f.name = "PaxHeaders/entry";
    f.type = 'x';
    f.size = text.size();
    return tarEntry(f, Bytes(text.begin(), text.end()));
}

Bytes tarEnd() {
    return Bytes(1024, 0);
}

}  // namespace qvtest
