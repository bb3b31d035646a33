// The RDI pack (real-time data information) that begins every VOBU of
// VR_MOVIE.VRO in place of the DVD-Video navigation pack, and the facts the
// VOBU bookkeeping reads from that navigation pack.
#pragma once

#include <cstddef>
#include <cstdint>

class RdiPack {
 public:
  static constexpr size_t kSize = 2048;
  static constexpr size_t kHeadersSize = 38;  // pack header and system header, kept
  static constexpr size_t kVobuStartOffset = 57;  // PCI: VOBU start presentation time
  static constexpr size_t kVobuEndOffset = 61;
  static constexpr size_t kFrameRateOffset = 72;  // PCI elapsed time, bits 7-6
  static constexpr size_t kFirstRefEndOffset = 1043;  // DSI: first reference end
  static constexpr size_t kRdiStartTimeOffset = 47;
  static constexpr size_t kRdiMediumOffset = 66;
  static constexpr uint32_t kDvdVrMediumValue = 3;

  struct NavFacts {
    uint32_t vobuStart = 0;
    uint32_t vobuEnd = 0;
    uint8_t tvSystem = 0;  // 0 at 30 frames per second, else 1
    uint32_t firstRefEnd = 0;
  };

  // Whether the pack's PCI elapsed time names a frame rate (25 or 30 frames
  // a second). A multiplexer that leaves the PCI and DSI blank names none,
  // and the pack then gives neither the TV system nor the VOBU's times.
  static bool NamesFrameRate(const uint8_t* pack) {
    const uint8_t rate = pack[kFrameRateOffset] >> 6;
    return rate == 1 || rate == 3;
  }
  // The facts of a 2048-byte navigation pack.
  static NavFacts ReadNavPack(const uint8_t* pack);
  // The RDI pack for a 2048-byte navigation pack into out (2048 bytes).
  static void Build(const uint8_t* pack, uint32_t mediumValue, uint32_t copyValue, uint8_t* out);
};
