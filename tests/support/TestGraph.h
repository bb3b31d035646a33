// Test host around GraphDriver: our own "Output" pin connected to a
// filter's input pin, an event queue, and helpers to cut a byte pattern into
// samples and check the events a run posted.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/GraphDriver.h"

class TestGraph : public GraphDriver {
 public:
  using GraphDriver::GraphDriver;

  // Reproducible bytes: the same seed and offset always give the same byte,
  // so a test can check any part of a disc image against its input.
  static std::vector<uint8_t> Pattern(size_t length, uint32_t seed = 1, uint64_t offset = 0) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) {
      uint64_t x = (offset + i) * 0x9E3779B97F4A7C15ull + seed * 0xBF58476D1CE4E5B9ull;
      x ^= x >> 29;
      bytes[i] = uint8_t(x * 0x94D049BB133111EBull >> 56);
    }
    return bytes;
  }

  // Cuts data into consecutive samples of the given sizes (the last size
  // repeats until data is used up); every sample whose index is in
  // syncIndexes is a sync point. The samples point into data.
  static std::vector<Sample> Split(const std::vector<uint8_t>& data, std::vector<size_t> sizes,
                                   std::vector<size_t> syncIndexes = {0}) {
    std::vector<Sample> samples;
    size_t at = 0;
    for (size_t i = 0; at < data.size() && !sizes.empty(); ++i) {
      size_t n = std::min(sizes[std::min(i, sizes.size() - 1)], data.size() - at);
      if (n == 0) break;
      Sample s;
      s.data = data.data() + at;
      s.length = n;
      for (size_t k : syncIndexes) s.sync |= k == i;
      samples.push_back(s);
      at += n;
    }
    return samples;
  }

  // A sample whose times are byte offsets (start, start + length), as a
  // file-writing multiplexer stamps them.
  static Sample AtOffset(const void* data, size_t length, int64_t start, bool sync = false) {
    Sample s;
    s.data = data;
    s.length = length;
    s.sync = sync;
    s.hasTimes = true;
    s.start = start;
    s.stop = start + int64_t(length);
    return s;
  }

  int CountOf(LONG code) { return Events().CountOf(code); }

  // Waits for an event with this code (taking it and those before it).
  ::testing::AssertionResult Expect(LONG code, uint32_t timeoutMs = 2000) {
    if (Events().WaitForCode(code, timeoutMs)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no event 0x" << std::hex << code << " within "
                                         << std::dec << timeoutMs << " ms";
  }
};
