// A menu page's MPEG-2 program stream: one navigation pack, then the
// still picture's video in 2,048-byte packs at the DVD mux rate.
#pragma once

#include <cstdint>
#include <vector>

#include "components/MenuRendererVideo.h"

class MenuRendererMux {
 public:
  static constexpr uint32_t kDvdMuxRate = 25200;  // units of 50 bytes/s
  static constexpr uint64_t kPackTicks = 147;     // one pack at that rate, in 90 kHz ticks

  // The page's packs; the navigation pack's times and addresses describe
  // them. Answers the number of packs.
  static uint32_t Multiplex(const MenuRendererVideo::Encoded& video, bool pal, std::vector<uint8_t>* out);
};
