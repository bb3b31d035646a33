// The host's input reader over arbitrary bytes: cut into samples from
// memory (as a mapped file) and from reads of a few bytes at a time (as a
// pipe), which must give the same samples and the same dropped stretches.
// With whole packs asked for, every program-stream sample is one pack of
// exactly that size, and every sample but a padding pack is the input's
// own bytes at its offset.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/discwrite/InputReader.h"

// A broken promise names itself before the abort.
#define CHECK(c)                                                        \
  do {                                                                  \
    if (!(c)) {                                                         \
      std::fprintf(stderr, "fuzz_inputreader: %s (line %d)\n", #c, __LINE__); \
      std::abort();                                                     \
    }                                                                   \
  } while (0)

namespace {

struct Seen {
  uint64_t offset;
  size_t length;
  bool sync, padding;
  bool operator!=(const Seen& o) const {
    return offset != o.offset || length != o.length || sync != o.sync || padding != o.padding;
  }
};

std::vector<Seen> Cut(InputReader& r, const uint8_t* in, size_t size, size_t packSize,
                      std::vector<InputReader::Dropped>& dropped, std::vector<uint8_t>& bytes) {
  r.SetWholePacks(packSize);
  std::vector<Seen> seen;
  InputReader::Sample s;
  std::string error;
  uint64_t covered = 0;
  while (r.Next(s, error)) {
    CHECK(!(s.offset < covered || s.offset > size || s.length > size - s.offset + (s.padding ? packSize : 0)));
    CHECK(!(!s.padding && std::memcmp(s.data, in + s.offset, s.length) != 0));
    CHECK(!(packSize && r.GetKind() == InputReader::Kind::ProgramStream && s.length != packSize));
    CHECK(!(s.sync && !InputReader::IsNavPack(s.data, s.length)));
    covered = s.offset + (s.padding ? 0 : s.length);
    seen.push_back({s.offset, s.length, s.sync, s.padding});
    bytes.insert(bytes.end(), s.data, s.data + s.length);
    for (auto& d : r.TakeDropped()) dropped.push_back(d);
  }
  CHECK(!(!error.empty()));
  for (auto& d : r.TakeDropped()) dropped.push_back(d);
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte: the read size of the pipe and whether whole packs are asked for.
  const size_t chunk = 1 + (data[0] & 0x7F) * 37;
  const size_t packSize = data[0] & 0x80 ? 0 : 2048;
  const uint8_t* in = data + 1;
  const size_t n = size - 1;

  std::vector<InputReader::Dropped> droppedMapped, droppedRead;
  InputReader mapped;
  mapped.OpenMemory(in, n, "memory");
  std::vector<uint8_t> bytesMapped, bytesRead;
  const std::vector<Seen> a = Cut(mapped, in, n, packSize, droppedMapped, bytesMapped);

  InputReader piped;
  size_t at = 0;
  std::string error;
  const bool opened = piped.OpenReader(
      [&](uint8_t* to, size_t max) -> long {
        size_t k = std::min(std::min(max, chunk), n - at);
        std::memcpy(to, in + at, k);
        at += k;
        return long(k);
      },
      "pipe", error);
  CHECK(opened);
  CHECK(!(piped.GetKind() != mapped.GetKind()));
  const std::vector<Seen> b = Cut(piped, in, n, packSize, droppedRead, bytesRead);
  // The same bytes either way; a live feed hands packets and blocks out as
  // they come, so only whole packs are cut in the same places.
  CHECK(bytesMapped == bytesRead);
  if (!packSize || mapped.GetKind() != InputReader::Kind::ProgramStream) return 0;
  CHECK(!(a.size() != b.size()));
  for (size_t i = 0; i < a.size(); ++i)
    CHECK(!(a[i] != b[i]));
  CHECK(!(droppedMapped.size() != droppedRead.size()));
  for (size_t i = 0; i < droppedMapped.size(); ++i)
    CHECK(droppedMapped[i].offset == droppedRead[i].offset && droppedMapped[i].length == droppedRead[i].length);
  return 0;
}
