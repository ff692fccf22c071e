/*
 * Paints into one row-major array of 32-bit pixels, top row first, and writes it out as an image.
 * Both drawing methods go through put, which drops whatever falls outside the surface, so shapes
 * may hang over an edge.
 */
#include "automation/Canvas.h"

#include <string>

#include "fs/WholeFile.h"
#include "log/LogNull.h"

namespace quorvan {

namespace qvcom {

// The sizes are declared before m_pixels, so the product uses the clamped values: a width of -5
// gives an empty surface.
Canvas::Canvas(int width, int height, uint32_t background)
    : m_width(width > 0 ? width : 0),
      m_height(height > 0 ? height : 0),
      m_pixels(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), background) {}

uint32_t Canvas::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    return m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
}

void Canvas::put(int x, int y, uint32_t c) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)] = c;
}

void Canvas::rectangle(int left, int top, int right, int bottom) {
    // rectangle(0, 0, 3, 3) sets eight pen pixels around one brush pixel at (1, 1); a reversed
    // range draws nothing.
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            put(x, y,
                (y == top || y == bottom - 1 || x == left || x == right - 1) ? m_pen : m_brush);
}

void Canvas::copyBitmap(const Bitmap& b, int x, int y, int width, int height) {
    // Only the source's far edges are checked here, put clips the target; b.pixels must hold width
    // * height entries.
    for (int j = 0; j < height && j < b.height; ++j)
        for (int i = 0; i < width && i < b.width; ++i)
            put(x + i, y + j,
                b.pixels[static_cast<size_t>(j) * static_cast<size_t>(b.width) +
                         static_cast<size_t>(i)]);
}

bool Canvas::writePpm(const std::string& path) const {
    std::string ppm = "P6\n" + std::to_string(m_width) + " " + std::to_string(m_height) + "\n255\n";
    ppm.reserve(ppm.size() + 3 * m_pixels.size());
    for (uint32_t p : m_pixels) {
        // The top byte (alpha) is dropped: 0xFF102030 is written as 10 20 30.
        ppm.push_back(static_cast<char>(p >> 16));
        ppm.push_back(static_cast<char>(p >> 8));
        ppm.push_back(static_cast<char>(p));
    }
    LogNull quiet;
    return writeEntireFile(path.c_str(), reinterpret_cast<const unsigned char*>(ppm.data()),
                           static_cast<uint32_t>(ppm.size()), quiet);
}

}  // namespace qvcom

}  // namespace quorvan
