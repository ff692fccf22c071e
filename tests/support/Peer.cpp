/*
 * Runs shell commands with files standing in for their streams, and keeps those files in numbered
 * directories under one temporary root. runPeer takes a new directory for each call, writes the
 * input there, lets the shell redirect to it and reads the results back, so one run never sees
 * another's files. The root is made on first use and removed at process exit.
 */
#include "support/Peer.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace qvtest {

namespace {
struct TempRoot {
    std::string path;
    TempRoot() {
        char tmpl[] = "/tmp/qvuc-test-XXXXXX";
        if (mkdtemp(tmpl)) path = tmpl;
    }
    ~TempRoot() {
        if (!path.empty()) {
            const std::string cmd = "rm -rf '" + path + "'";
            if (std::system(cmd.c_str()) != 0) {
            }
        }
    }
};
// A function-local static delays mkdtemp until a test asks for a directory, and its destructor
// does the cleanup at normal exit.
TempRoot& root() {
    static TempRoot r;
    return r;
}
int g_counter = 0;
}  // namespace

std::string tempDir() {
    const std::string dir = root().path + "/" + std::to_string(++g_counter);
    mkdir(dir.c_str(), 0700);
    return dir;
}

void writeFile(const std::string& path, const Bytes& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

Bytes readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

PeerResult runPeer(const std::string& command, const Bytes& input) {
    const std::string dir = tempDir();
    writeFile(dir + "/in", input);
    // The parentheses make the redirections cover the whole command, even when it is a pipeline or
    // a list.
    const std::string full =
        "(" + command + ") < '" + dir + "/in' > '" + dir + "/out' 2> '" + dir + "/err'";
    PeerResult r;
    const int st = std::system(full.c_str());
    // A shell ended by a signal also gives -1, whereas a command the shell cannot find gives its
    // usual status 127.
    r.status = (st != -1 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
    r.out = readFile(dir + "/out");
    const Bytes e = readFile(dir + "/err");
    r.err.assign(e.begin(), e.end());
    return r;
}

bool haveTool(const char* name) {
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    // The iterator promises no order, so sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace qvtest
