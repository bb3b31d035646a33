// Assembles a whole 2048-byte DVD navigation pack from the builders, as a
// DVD multiplexer lays it out.
#pragma once

#include <cstdint>
#include <vector>

#include "mpeg/NavPackBuilder.h"
#include "mpeg/PackBuilder.h"
#include "mpeg/PesBuilder.h"
#include "mpeg/PsPrimitives.h"

inline std::vector<uint8_t> AssembleNavPack(const NavPackInfo& info, uint64_t scrBase) {
  std::vector<uint8_t> pack(kNavPackSize, 0);
  uint8_t* p = pack.data();
  int n = BuildDvdPackHeader(p, 1, nullptr, 0, 0);
  WriteScr(p + 4, scrBase, 0);
  n += BuildDvdPesHeader(p + n, p + kNavPackSize, 0xBF, 0, 0, 0, kNavPciSubStream, 0, 0, nullptr, nullptr, nullptr, 0);
  n += BuildNavPci(p + n, &info);
  n += BuildDvdPesHeader(p + n, p + kNavPackSize, 0xBF, 0, 0, 0, kNavDsiSubStream, 0, 0, nullptr, nullptr, nullptr, 0);
  n += BuildNavDsi(p + n, &info);
  pack.resize(size_t(n));
  return pack;
}
