// What a conversion could not carry over, for a caller that must say so (the command-line tool
// prints it; the component's string methods do not ask). Given to EncodingConvert with
// setReport, it changes nothing the engine writes unless its settings ask for it, and it adds up
// over the calls made with it.
//
// Counted: every input byte that could not be decoded, every character the target has no bytes
// for, and in strict mode every lone surrogate and value above U+10FFFF (then dropped, never
// written, so UTF-8 output is always well formed). A cut multi-byte sequence at the end of the
// input counts too: a caller converting in pieces cuts where no sequence is split.
#pragma once

#include <cstdint>

namespace quorvan {

struct ConvertReport {
    // Settings, read by the engine.
    bool keepNul = false;  // U+0000 is a character: UTF-8 output writes the zero byte
    bool strict = false;   // drop and count lone surrogates and values above U+10FFFF

    // Results.
    uint64_t dropped = 0;
    // How many of them were found where their offset was not known; while any were,
    // firstOffset is the first of the others only.
    uint64_t unplaced = 0;
    // Offset, in the input of the call, of the first byte or character counted whose place was
    // known; -1 when none was.
    int64_t firstOffset = -1;

    // The engine's bookkeeping: where the step being run starts in the call's input, and whether
    // the step reads the call's input at all (false inside a second, pivot step).
    int64_t base = 0;
    bool coordsKnown = true;

    void note(uint64_t at) {
        ++dropped;
        if (!coordsKnown)
            ++unplaced;
        else if (firstOffset < 0)
            firstOffset = base + static_cast<int64_t>(at);
    }
};

}  // namespace quorvan
