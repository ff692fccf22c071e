// The one line uc prints for a failed call, as gzip does ("uc: notes.Z: not in .Z or gzip
// format"): the reason in plain words, picked from the error lines of the call's log (never an
// informational one). The whole log stays one option away (--log=text).
#pragma once

#include <cstdint>
#include <string>

class ClsUnixCompress;

struct Failure {
    std::string subject;  // the file the reason is about, when the log names one
    std::string reason;
};

// produced: the bytes the call wrote before it failed (-1 when unknown), for a corrupt input.
Failure describeFailure(ClsUnixCompress& uc, int64_t produced);
// "PROG: NAME: REASON" on stderr.
void printFailureLine(ClsUnixCompress& uc, const std::string& prog, const std::string& name,
                      int64_t produced);
// The input was neither .Z nor gzip data (rather than damaged).
bool isNotCompressed(ClsUnixCompress& uc);
