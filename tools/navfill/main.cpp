// navfill [--vob N] [--cell N] [--lbn N] FILE...
// Rewrites the navigation packs of each DVD program stream in place.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/navfill/NavFiller.h"

// Returns 2 for a usage error and 1 if at least one file failed; a failure does not stop the files
// after it. The same options apply to each file.
int main(int argc, char** argv) {
  NavFiller::Options options;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    // An option given last, without its value, falls through to the usage message.
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "--vob") && hasValue) {
      options.vobNumber = uint16_t(std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--cell") && hasValue) {
      options.cellNumber = uint8_t(std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--lbn") && hasValue) {
      // Base 0 also accepts hexadecimal, so 0x200 means 512.
      options.firstLbn = uint32_t(std::strtoul(argv[++i], nullptr, 0));
    } else if (argv[i][0] == '-') {
      std::fprintf(stderr, "usage: navfill [--vob N] [--cell N] [--lbn N] FILE...\n");
      return 2;
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: navfill [--vob N] [--cell N] [--lbn N] FILE...\n");
    return 2;
  }
  int status = 0;
  for (const char* name : files) {
    std::ifstream in(name, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A failed open shows up here. The iterators read the buffer directly and leave the stream
    // state alone, so reaching the end is no error.
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "navfill: cannot read %s\n", name);
      status = 1;
      continue;
    }
    // A new object per file keeps one file's frame rate from carrying over to the next.
    NavFiller filler(options);
    if (!filler.Fill(data)) {
      std::fprintf(stderr, "navfill: %s: %s\n", name, filler.Error().c_str());
      status = 1;
      continue;
    }
    // Truncates the input, so it must come after Fill has succeeded; a rejected file stays as it
    // was.
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!out) {
      std::fprintf(stderr, "navfill: cannot write %s\n", name);
      status = 1;
      continue;
    }
    std::printf("%s: %zu VOBUs\n", name, filler.Vobus().size());
  }
  return status;
}
