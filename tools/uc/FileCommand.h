// uc compress / uncompress, as gzip treats its arguments: each FILE to FILE.Z, or back with its
// suffix taken away (.Z, .z, .gz; .tgz and .taz become .tar); -o names the output of a single
// input, -c writes to stdout; no FILE or "-" is stdin to stdout. The input is opened before the
// output is made, never replaced by its own output, and always kept; an existing output stays
// unless forced. A new output gets the input's permission bits and modification time; an
// uncompress that fails removes the output file it made. Exit status: 0 all went well, 1 any
// input failed.
#pragma once

#include <string>
#include <vector>

#include "CallOptions.h"

struct FileRequest {
    bool compress = true;
    std::vector<std::string> files;  // empty: stdin
    std::string output;              // -o: the output of the single input
    bool toStdout = false;
    bool force = false;
    CallOptions call;
};

int runFiles(const FileRequest& req);
