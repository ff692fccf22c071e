// uc convert: bytes from one charset to another, streamed in pieces cut where the result cannot
// change (ConvertCutter), so memory stays bounded for any input size. What cannot be converted
// (bytes the source does not define, characters the target has no bytes for, lone surrogates,
// values above U+10FFFF) is left out and reported with its count and the offset of the first;
// with drop set it is left out silently.
#pragma once

#include <string>

struct ConvertRequest {
    std::string from;
    std::string to;
    std::string in;   // "" or "-": stdin
    std::string out;  // "" or "-": stdout
    bool force = false;
    bool quiet = false;
    bool drop = false;  // -c: leave out what cannot be converted and succeed
    bool list = false;  // --list: print the code pages and their names, convert nothing
};

// Exit status: 0 converted; 1 unknown or unconvertible charset, something left out (the output
// still holds everything else), IN and OUT the same file, or an I/O failure.
int runConvert(const ConvertRequest& req);
