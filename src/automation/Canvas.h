// A small drawing surface standing where a container hands a control its device context: 32-bit
// pixels (0xAARRGGBB), a pen and a brush, a rectangle drawn with both, and a bitmap copied in.
// Written out as a binary PPM for a look or a test. One thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvan {

namespace qvcom {

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // row by row, top first
};

class Canvas {
  public:
    Canvas(int width, int height, uint32_t background = 0xFFFFFFFF);

    int width() const { return m_width; }
    int height() const { return m_height; }
    uint32_t pixel(int x, int y) const;
    void setPen(uint32_t color) { m_pen = color; }
    void setBrush(uint32_t color) { m_brush = color; }
    // Outlined with the pen, filled with the brush; right and bottom are outside, as in GDI.
    void rectangle(int left, int top, int right, int bottom);
    // width x height pixels of the bitmap from its origin to (x, y); clipped to both.
    void copyBitmap(const Bitmap& b, int x, int y, int width, int height);
    bool writePpm(const std::string& path) const;

  private:
    void put(int x, int y, uint32_t c);

    int m_width;
    int m_height;
    std::vector<uint32_t> m_pixels;
    uint32_t m_pen = 0xFF000000;
    uint32_t m_brush = 0xFFFFFFFF;
};

}  // namespace qvcom

}  // namespace quorvan
