// Byte buffers for the stream-parser tests: joining pieces, and a heap copy
// of exactly n bytes so that a read past them trips AddressSanitizer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Exact {
  Exact(const Bytes& b, size_t n) : data(new uint8_t[n ? n : 1]), size(n) {
    std::copy(b.begin(), b.begin() + long(n), data.get());
  }
  explicit Exact(const Bytes& b) : Exact(b, b.size()) {}
  const uint8_t* begin() const { return data.get(); }
  const uint8_t* end() const { return data.get() + size; }
  std::unique_ptr<uint8_t[]> data;
  size_t size;
};
