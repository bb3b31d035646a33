// Shared helpers of the imaging tests: scratch folders, pattern images,
// PPM files and running the public JPEG tools.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/MemoryImage.h"
#include "platform/ComBase.h"

namespace imaging_test {

// A folder that lasts as long as its object: mkdtemp fills in the X's of the template to make a
// unique name, and the destructor deletes the folder with all it holds. File only joins a path and
// creates nothing.
class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/qtx-imaging-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~ScratchDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::u16string Wide(const std::string& s) { return AnsiToWide(s.c_str()); }

// A file that cannot be opened gives an empty vector, just as an empty file does.
inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// A smooth colour pattern with some edges, so the codec has work to do.
inline uint8_t PatternB(int x, int y) { return uint8_t((x * 3 + y) & 255); }
// Green jumps by 40 every 16 columns, which makes the vertical edges: in row 0, x = 15 gives 0 and
// x = 16 gives 40.
inline uint8_t PatternG(int x, int y) { return uint8_t((y * 2 + (x / 16) * 40) & 255); }
inline uint8_t PatternR(int x, int y) { return uint8_t(((x ^ y) * 5) & 255); }

// Rows are found by pitch, which may exceed the width in bytes. One-byte pixels get the blue
// pattern alone.
inline void FillPattern(MemoryImage& image) {
  uint8_t* p = nullptr;
  image.Lock(&p);
  int step = image.bitsPerPixel / 8;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      uint8_t* q = p + size_t(y) * image.pitch + size_t(x) * size_t(step);
      q[0] = PatternB(x, y);
      if (step >= 3) {
        q[1] = PatternG(x, y);
        q[2] = PatternR(x, y);
      }
      if (step == 4) q[3] = 0xEE;
    }
  image.Unlock();
}

// Binary PPM (P6) of an image's B, G, R bytes.
inline void WritePpm(const std::string& path, MemoryImage& image) {
  std::string header = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
  std::vector<uint8_t> data(header.begin(), header.end());
  uint8_t* p = nullptr;
  image.Lock(&p);
  // Needs at least three bytes a pixel, as q[2] is read below.
  int step = image.bitsPerPixel / 8;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* q = p + size_t(y) * image.pitch + size_t(x) * size_t(step);
      data.push_back(q[2]);
      data.push_back(q[1]);
      data.push_back(q[0]);
    }
  WriteAll(path, data);
}

// Packed rows without padding: pixel (x, y) starts at (y * width + x) * 3.
struct Ppm {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// Reads P6 (or P5, expanded to RGB) as written by djpeg.
inline Ppm ReadPpm(const std::string& path) {
  Ppm out;
  std::vector<uint8_t> d = ReadAll(path);
  size_t pos = 0;
  // Leaves pos on the whitespace byte after the token, not beyond it.
  auto token = [&]() {
    while (pos < d.size() && isspace(d[pos])) ++pos;
    std::string t;
    while (pos < d.size() && !isspace(d[pos])) t += char(d[pos++]);
    return t;
  };
  std::string magic = token();
  out.width = std::atoi(token().c_str());
  out.height = std::atoi(token().c_str());
  token();
  // Exactly one byte ends the header. Skipping more whitespace here could swallow pixel bytes that
  // happen to look like it.
  ++pos;
  if (magic == "P6") {
    out.rgb.assign(d.begin() + long(pos), d.end());
  } else {
    for (size_t i = pos; i < d.size(); ++i) out.rgb.insert(out.rgb.end(), 3, d[i]);
  }
  return out;
}

// Gives the raw status of std::system: 0 is success, but any other exit code must be taken out
// with WEXITSTATUS.
inline int RunTool(const std::string& command) { return std::system(command.c_str()); }

// Collects standard output only. The exit status is dropped, and a failed popen gives an empty
// string.
inline std::string Capture(const std::string& command) {
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

}  // namespace imaging_test
