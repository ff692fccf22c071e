// uc convert: bytes from one charset to another. Streams that can be cut without changing a byte
// of the result (single-byte and multi-byte pages, UTF-8, cut after ASCII) convert piece by
// piece in bounded memory; the stateful forms and UTF-16/32 input convert whole.
#pragma once

#include <string>
#include <vector>

struct ConvertRequest {
    std::string from;
    std::string to;
    std::string in;   // "" or "-": stdin
    std::string out;  // "" or "-": stdout
    bool force = false;
    bool quiet = false;
};

// Exit status: 0 converted, 1 unknown or unconvertible charset, unmapped characters (the output
// still holds what converted) or an I/O failure.
int runConvert(const ConvertRequest& req);
