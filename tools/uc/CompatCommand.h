// uc under the names compress, uncompress and zcat: their command lines with their meanings
// (-d -c -f -v -r -b BITS -k -V -q, several files, "-" for stdin) and their conventions: the
// input is removed once its output is written and closed without an error (-k keeps it), a file
// that would not shrink is left as it was (status 2, unless -f), and a usage error is status 1.
#pragma once

#include <string>

// name: "compress", "uncompress" or "zcat"; argv as main received it.
int runCompat(const std::string& name, int argc, char** argv);
