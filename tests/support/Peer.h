// Runs the standard tools (compress, gzip, the uc binary) as oracles: input bytes in, stdout
// bytes out, exit status kept.
#pragma once

#include <string>
#include <vector>

#include "support/DataGen.h"

namespace qvtest {

struct PeerResult {
    int status = -1;  // exit status, -1 when the command could not run
    Bytes out;
    std::string err;
};

// Runs `sh -c command` with input on stdin.
PeerResult runPeer(const std::string& command, const Bytes& input);
bool haveTool(const char* name);
// A fresh temporary directory, removed when the test process ends.
std::string tempDir();
void writeFile(const std::string& path, const Bytes& data);
Bytes readFile(const std::string& path);
// The names in a directory, sorted (no "." or ".."): what a call left beside its output.
std::vector<std::string> listDir(const std::string& dir);

}  // namespace qvtest
