// Why a call of the component failed, from the error lines of its log (never an informational
// one): the reason in plain words, as gzip says it ("not in .Z or gzip format", "corrupt input
// after 2,097,152 bytes", the OS's own words), the file it is about when the log names one, and
// a code a program can branch on. uc prints the reason as its one line; the C API returns the
// code. Reads the log; changes nothing.
#pragma once

#include <cstdint>
#include <string>

namespace quorvan {

class ClsUnixCompress;

// The kinds of failure the operations tell apart (the C API's QVUC_E_ values are these).
enum class FailureCode : int {
    None = 0,
    NotCompressed = 1,  // neither .Z nor gzip data
    Corrupt = 2,        // damaged compressed data
    Truncated = 3,      // the input ends too early
    Io = 4,             // the OS refused a read, write, open or create
    NoSpace = 5,        // no room left on the device
    Limit = 6,          // the memory output limit was reached
    Aborted = 7,        // the caller's callback stopped the call
    NoMemory = 8,
    BadArgument = 9,
    UnknownCharset = 10,  // a charset name not known, or not convertible
    Unconvertible = 11,   // characters that could not be converted were left out
    UnsafeEntry = 12,     // a tar entry would be written through a link or a file in the way
    BadArchive = 13,      // a damaged tar header or map
    Failed = 14,          // anything else
};

struct Failure {
    std::string subject;  // the file the reason is about, when the log names one
    std::string reason;
    FailureCode code = FailureCode::Failed;
};

// produced: the bytes the call wrote before it failed (-1 when unknown), for a corrupt input.
Failure describeFailure(ClsUnixCompress& uc, int64_t produced);
// "SUBJECT: REASON", or the reason alone when the log names no file.
std::string failureLine(const Failure& f);
// The input was neither .Z nor gzip data (rather than damaged).
bool isNotCompressed(ClsUnixCompress& uc);

}  // namespace quorvan
