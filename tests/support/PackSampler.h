// Cuts a program stream into media samples as a host's multiplexer hands
// them to the filter: one pack per sample (2048 bytes for DVD, 2324 for Video
// CD and Super Video CD), each DVD navigation pack a sample of its own with
// the sync flag set. Video CD streams have no navigation packs; there a pack
// that holds a sequence header (the start of a GOP) is the sync point.
//
// Optionally consecutive packs are gathered, up to packsPerSample, into one
// sample; a navigation pack still stands alone and starts a new sample.
// Header-only, with no test framework, so that host tools can use it too.
//
//   PackSampler sampler(data.data(), data.size(), PackSampler::kDvdPack);
//   for (PackSampler::Sample s; sampler.Next(s);)
//     writer->Write(s.data, s.size, s.sync);
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mpeg/NavPackBuilder.h"
#include "mpeg/NavPackPatcher.h"
#include "mpeg/PsPrimitives.h"

class PackSampler {
 public:
  static constexpr size_t kDvdPack = 2048;
  static constexpr size_t kVcdPack = 2324;

  struct Sample {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool sync = false;
    size_t firstPack = 0;  // index of the sample's first pack in the stream
    size_t packCount = 0;
  };

  PackSampler(const uint8_t* data, size_t size, size_t packSize, size_t packsPerSample = 1)
      : data_(data), size_(data ? size : 0), packSize_(packSize ? packSize : kDvdPack),
        perSample_(packsPerSample ? packsPerSample : 1) {}

  // Whether the pack at p (packSize bytes) is a DVD navigation pack.
  static bool IsNavPack(const uint8_t* p, size_t packSize) { return NavPackPatcher::IsNavPack(p, packSize); }
  // Whether a Video CD pack begins a GOP: it holds a sequence header.
  static bool HoldsSequenceHeader(const uint8_t* p, size_t packSize) {
    return FindSequenceHeaderSize(p, p + packSize, nullptr, nullptr) != 0;
  }

  // The next sample; false at the end. A short last pack (a stream that is
  // not a whole number of packs) is handed out as it is.
  bool Next(Sample& out) {
    if (pos_ >= size_) return false;
    out = Sample();
    out.data = data_ + pos_;
    out.firstPack = pos_ / packSize_;
    const bool dvd = packSize_ == kDvdPack;
    while (pos_ < size_ && out.packCount < perSample_) {
      const size_t n = size_ - pos_ < packSize_ ? size_ - pos_ : packSize_;
      const uint8_t* p = data_ + pos_;
      const bool nav = dvd && n == packSize_ && IsNavPack(p, n);
      if (nav && out.packCount > 0) break;  // the navigation pack starts a sample of its own
      if (out.packCount == 0) out.sync = nav || (!dvd && n == packSize_ && HoldsSequenceHeader(p, n));
      pos_ += n;
      out.size += n;
      ++out.packCount;
      if (nav) break;
    }
    return true;
  }

  std::vector<Sample> All() {
    std::vector<Sample> all;
    for (Sample s; Next(s);) all.push_back(s);
    return all;
  }

  void Rewind() { pos_ = 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t packSize_;
  size_t perSample_;
  size_t pos_ = 0;
};
