// Program streams as other multiplexers leave them, made from the filled
// fixtures: navigation packs blank (every PCI and DSI field zero, as
// ffmpeg's DVD multiplexer writes them).
#pragma once

#include <cstdint>
#include <vector>

#include "mpeg/NavPackBuilder.h"
#include "mpeg/NavPackPatcher.h"

inline std::vector<uint8_t> BlankNavPacks(std::vector<uint8_t> s) {
  const size_t pack = size_t(kNavPackSize);
  for (size_t at = 0; at + pack <= s.size(); at += pack) {
    if (!NavPackPatcher::IsNavPack(&s[at], pack)) continue;
    std::fill(s.begin() + long(at + kNavPciBodyOffset), s.begin() + long(at + kNavDsiPacketOffset), 0);
    std::fill(s.begin() + long(at + kNavDsiBodyOffset), s.begin() + long(at + pack), 0);
  }
  return s;
}
