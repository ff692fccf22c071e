/*
 * Draws into a pixel array in memory, stored row by row, and saves it as a binary PPM. Rectangles
 * and bitmaps both go through put, which drops points outside the canvas, so callers may pass
 * coordinates that hang over an edge. Colours hold red in bits 16 to 23, then green, then blue.
 */
#include "platform/com/Canvas.h"

#include <cstdio>

namespace quorvan {

namespace qvcom {

Canvas::Canvas(int width, int height, uint32_t background)
    : m_width(width > 0 ? width : 0),
      m_height(height > 0 ? height : 0),
      m_pixels(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), background) {}

uint32_t Canvas::pixel(int x, int y) const {
    // Outside the canvas the result is 0, which a black pixel also gives.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    return m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
}

void Canvas::put(int x, int y, uint32_t c) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)] = c;
}

// Right and bottom are exclusive: (0, 0, 3, 3) gives eight m_pen pixels around one m_brush pixel
// at (1, 1).
void Canvas::rectangle(int left, int top, int right, int bottom) {
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            put(x, y,
                (y == top || y == bottom - 1 || x == left || x == right - 1) ? m_pen : m_brush);
}

void Canvas::copyBitmap(const Bitmap& b, int x, int y, int width, int height) {
    for (int j = 0; j < height && j < b.height; ++j)
        for (int i = 0; i < width && i < b.width; ++i)
            put(x + i, y + j,
                b.pixels[static_cast<size_t>(j) * static_cast<size_t>(b.width) +
                         static_cast<size_t>(i)]);
}

bool Canvas::writePpm(const std::string& path) const {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", m_width, m_height);
    for (uint32_t p : m_pixels) {
        // The top byte is dropped: 0x00FF8000 is written as 255, 128, 0.
        const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                      static_cast<unsigned char>(p >> 8),
                                      static_cast<unsigned char>(p)};
        std::fwrite(rgb, 1, 3, f);
    }
    return std::fclose(f) == 0;
}

}  // namespace qvcom

}  // namespace quorvan
