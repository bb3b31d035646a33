// Writes the menu bitmaps that ship beside the library: the background,
// the NTSC and PAL disc pictures of the first page and the picture of the
// navigation buttons, as small 24-bit BMP files that the renderer scales.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Rgb {
  uint8_t r, g, b;
};

void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

bool WriteBmp(const std::string& path, int w, int h, const std::function<Rgb(int, int)>& pixel) {
  const uint32_t stride = (uint32_t(w) * 3 + 3) / 4 * 4;
  std::vector<uint8_t> f;
  f.push_back('B');
  f.push_back('M');
  Put32(f, 54 + stride * uint32_t(h));
  Put32(f, 0);
  Put32(f, 54);
  Put32(f, 40);
  Put32(f, uint32_t(w));
  Put32(f, uint32_t(h));  // bottom-up rows
  Put16(f, 1);
  Put16(f, 24);
  Put32(f, 0);
  Put32(f, stride * uint32_t(h));
  Put32(f, 2835);
  Put32(f, 2835);
  Put32(f, 0);
  Put32(f, 0);
  for (int y = h - 1; y >= 0; --y) {
    const size_t start = f.size();
    for (int x = 0; x < w; ++x) {
      const Rgb c = pixel(x, y);
      f.push_back(c.b);
      f.push_back(c.g);
      f.push_back(c.r);
    }
    while (f.size() - start < stride) f.push_back(0);
  }
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool ok = std::fwrite(f.data(), 1, f.size(), out) == f.size();
  return std::fclose(out) == 0 && ok;
}

uint8_t Mix(uint8_t a, uint8_t b, double t) { return uint8_t(a + (b - a) * t); }

Rgb Backdrop(double t) { return Rgb{Mix(16, 70, t), Mix(32, 20, t), Mix(80, 110, t)}; }

// A disc seen from above, drawn in a box of the first page's disc button
// (140 x 346 on the page, so the circle is drawn squeezed to come out round).
Rgb Disc(int x, int y, int w, int h) {
  const double sx = 140.0 / w, sy = 346.0 / h;
  const double dx = (x + 0.5 - w / 2.0) * sx, dy = (y + 0.5 - h / 2.0) * sy;
  const double r = std::sqrt(dx * dx + dy * dy);
  if (r > 66 || r < 10) return Backdrop(0.5);
  if (r < 22) return Rgb{150, 150, 160};
  const double shine = 0.5 + 0.5 * std::sin(std::atan2(dy, dx) * 3);
  return Rgb{Mix(170, 230, shine), Mix(180, 235, shine), Mix(200, 245, shine)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  bool ok = WriteBmp(folder + "/background.bmp", 96, 64, [](int, int y) { return Backdrop(y / 63.0); });
  ok = ok && WriteBmp(folder + "/disc_ntsc.bmp", 70, 173, [](int x, int y) { return Disc(x, y, 70, 173); });
  ok = ok && WriteBmp(folder + "/disc_pal.bmp", 70, 173, [](int x, int y) { return Disc(x, y, 70, 173); });
  // The navigation pictures: a bar, lighter in its middle.
  ok = ok && WriteBmp(folder + "/empty.bmp", 35, 8, [](int x, int y) {
         const bool middle = y >= 2 && y <= 5 && x >= 10 && x <= 24;
         return middle ? Rgb{200, 200, 220} : Backdrop(0.3);
       });
  if (!ok) std::fprintf(stderr, "%s: cannot write the bitmaps into %s\n", argv[0], folder.c_str());
  return ok ? 0 : 1;
}
