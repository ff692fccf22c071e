/*
 * Assembles the whole line in memory first, so control characters can be replaced in one pass and
 * the result written with one call; bytes from 0x80 up pass unchanged, which keeps UTF-8 names
 * intact.
 */
#include "FailureLine.h"

#include <cstdio>

#include "platform/OutputPlace.h"

using namespace quorvan;
using quorvan::qvos::OutputPlace;

void printFailureLine(ClsUnixCompress& uc, const std::string& prog, const std::string& name,
                      int64_t produced) {
    const Failure f = describeFailure(uc, produced);
    std::string line = prog;
    line.append(": ");
    // Without a subject the caller's name is used just as given; shownName is applied only to a
    // subject.
    line.append(f.subject.empty() ? name : OutputPlace::shownName(f.subject));
    line.append(": ");
    line.append(f.reason);
    line.push_back('\n');
    // Names and log text may hold anything; no control character reaches the terminal.
    for (char& c : line)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) c = '?';
    std::fputs(line.c_str(), stderr);
}
