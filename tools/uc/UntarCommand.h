// uc untarz: a .tar.Z archive extracted under a directory in one pass, its entries listed as
// they go (-v) or only listed (-t), with the progress bar for a large archive.
#pragma once

#include <string>

#include "CallOptions.h"

struct UntarRequest {
    std::string archive;
    std::string dir = ".";
    bool allowAbsolute = false;  // no DIR: absolute entries go where they point
    bool list = false;           // -t
    bool showEntries = false;    // -v
    int sameOwner = -1;          // 1 --same-owner, 0 --no-same-owner, -1 as root decides
    CallOptions call;
};

int runUntar(const UntarRequest& req);
