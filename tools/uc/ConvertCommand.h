// uc convert: bytes from one charset to another, whole input at once (the stateful encodings,
// byte-order marks and multi-byte characters are then never split).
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
