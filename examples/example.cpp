// A C++ program over QuorvanUC's facade: compress a file, uncompress a buffer, read the log after
// a failure, convert a string. Usage: example_cpp FILE (writes FILE.Z).
#include <cstdio>
#include <quorvanuc/quorvanuc.hpp>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    quorvanuc::Compressor c;
    int status = 0;

    if (!c.compressFile(argv[1], std::string(argv[1]) + ".Z")) {
        std::fputs(c.lastError().c_str(), stderr);
        status = 1;
    }

    const std::string text = "to be compressed, to be compressed, to be compressed";
    quorvanuc::Bytes z, back;
    const std::vector<unsigned char> in(text.begin(), text.end());
    if (c.compress(in, z) && c.uncompress(z, back) && back == in)
        std::printf("round trip: %zu bytes in %zu\n", back.size(), z.size());
    else
        status = 1;

    if (!c.uncompress(std::vector<unsigned char>{'n', 'o', 'p', 'e'}, back))
        std::printf("failed as expected; the log says:\n%s", c.lastError().c_str());
    else
        status = 1;

    quorvanuc::Bytes cp;
    const std::string cafe = "caf\xC3\xA9";
    if (c.convert(std::vector<unsigned char>(cafe.begin(), cafe.end()), "utf-8", "cp437", cp) &&
        cp.size() == 4 && cp[3] == 0x82)
        std::printf("converted: %zu bytes\n", cp.size());
    else
        status = 1;
    return status;
}
