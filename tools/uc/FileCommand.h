// uc compress / uncompress, as gzip treats its arguments: each FILE to FILE.Z, or back with its
// suffix taken away (.Z, .z, .gz; .tgz and .taz become .tar); -o names the output of a single
// input, -c writes to stdout; no FILE or "-" is stdin to stdout. The input is opened before the
// output is made, never replaced by its own output, and kept (unless removeInput: the drop-in
// compress, after an output written and closed without error); an existing output stays unless
// forced. A new output gets the input's permission bits and modification time; an uncompress that
// fails removes the output file it made. Several inputs may run at once, one stream each.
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
    int maxBits = 16;
    unsigned jobs = 1;  // inputs worked on at once
    // The drop-in's conventions (compress, uncompress, zcat).
    bool removeInput = false;   // remove the input after success
    bool refuseGrowth = false;  // a compressed file no smaller is not kept (status 2)
    bool stats = false;         // -v: the compression line
    bool recurse = false;       // -r: into directories
    bool dropIn = false;        // names, suffixes and statuses as compress has them
    bool test = false;          // -t: uncompress each input to nothing, as gzip -t tests
    uint64_t segments = 0;      // compress in segments of this size on the threads (0: not)
    bool index = false;         // write OUT.qvi, the seekable reader's index of OUT
};

// 0 all went well, 1 an input failed, 2 (drop-in only) an input was left as it was because it
// would not shrink.
int runFiles(const FileRequest& req);
