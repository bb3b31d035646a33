// psdump FILE: prints the text dump of every pack of an MPEG-1 or MPEG-2
// program stream, one indented line per field.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mpeg/PsDump.h"
#include "mpeg/PsDumpSink.h"

namespace {

class StdoutSink : public PsDumpSink {
 public:
  void PrintV(const char* format, va_list args) override {
    for (int i = 0; i < depth_; ++i) std::fputs("  ", stdout);
    std::vfprintf(stdout, format, args);
    std::fputc('\n', stdout);
  }
  void OpenLevel() override { ++depth_; }
  void CloseLevel() override {
    if (depth_ > 0) --depth_;
  }

 private:
  int depth_ = 0;
};

bool IsStartCode(const uint8_t* p, const uint8_t* end, uint8_t code) {
  return end - p >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == code;
}

bool ReadFile(const char* path, std::vector<uint8_t>& data) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: psdump FILE\n");
    return 2;
  }
  std::vector<uint8_t> data;
  if (!ReadFile(argv[1], data)) {
    std::fprintf(stderr, "psdump: cannot read %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  StdoutSink sink;
  const uint8_t* p = data.data();
  const uint8_t* end = p + data.size();
  int index = 0;
  while (end - p >= 6) {
    if (IsStartCode(p, end, 0xBA)) {
      int used = DumpPack(p, end, sink, index);
      if (used > 0) {
        ++index;
        p += used;
        continue;
      }
    } else if (IsStartCode(p, end, 0xB9)) {
      p += 4;  // MPEG program end code
      continue;
    } else if (*p == 0 && !(p[1] == 0 && p[2] == 1)) {
      ++p;  // zero bytes that fill a sector after its last packet
      continue;
    }
    // Not a whole pack: print the units one by one, resynchronising.
    int used = DumpPackUnit(p, end, sink, index);
    if (used <= 0) break;
    p += used;
  }
  return std::ferror(stdout) ? 1 : 0;
}
