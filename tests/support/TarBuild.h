// Tar blocks built by hand, for the archives no tool writes: hostile names, broken fields, cut
// streams. Every header gets a correct checksum unless the test breaks it on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/DataGen.h"

namespace qvtest {

struct TarFields {
    std::string name;
    uint64_t size = 0;
    char type = '0';
    int64_t mtime = 1000000000;
    std::string link;
    std::string prefix;
    bool ustar = true;  // the POSIX magic; false: the old (v7) layout
    uint32_t mode = 0;  // 0: 0755 for a directory, 0644 for anything else
    uint64_t uid = 1000, gid = 1000;
};

// One 512-byte header.
Bytes tarHeader(const TarFields& f);
// Header, data and the padding to the next block.
Bytes tarEntry(const TarFields& f, const Bytes& data);
Bytes tarEntry(const std::string& name, const std::string& data);
// A PAX extended header ('x') holding the records given as "key=value" pairs.
Bytes paxEntry(const std::vector<std::pair<std::string, std::string>>& records);
// The two zero blocks of the end of an archive.
Bytes tarEnd();
// Recomputes the checksum of the header at offset at.
void fixChecksum(Bytes& archive, size_t at = 0);
void append(Bytes& to, const Bytes& more);

}  // namespace qvtest
