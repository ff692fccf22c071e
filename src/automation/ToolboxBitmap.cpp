/*
 * Builds the 16 by 15 toolbox picture from rows of text on the first call and returns that same
 * static bitmap from then on.
 */
#include "automation/ToolboxBitmap.h"

namespace quorvan {

namespace qvuc {

namespace {

// A blue "Z" on the toolbox's grey, one character a pixel.
constexpr const char* kRows[15] = {
    "................", "................", "..############..", "..############..",
    "..........###...", ".........###....", "........###.....", ".......###......",
    "......###.......", ".....###........", "....###.........", "..############..",
    "..############..", "................", "................",
};

}  // namespace

const qvcom::Bitmap& toolboxBitmap() {
    static const qvcom::Bitmap bitmap = [] {
        qvcom::Bitmap b;
        b.width = 16;
        b.height = 15;
        // Appends row after row, 15 x 16 = 240 pixels, matching width times height. A row must
        // have 16 characters, since x runs to 15.
        for (const char* row : kRows)
            for (int x = 0; x < 16; ++x)
                b.pixels.push_back(row[x] == '#' ? 0xFF0000A0 : 0xFFC0C0C0);
        return b;
    }();
    return bitmap;
}

}  // namespace qvuc

}  // namespace quorvan
