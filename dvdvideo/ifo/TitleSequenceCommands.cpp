#include "dvdvideo/ifo/TitleSequenceCommands.h"

#include <algorithm>
#include <cstring>

uint32_t WriteTitleSequenceCommands(uint32_t titles, uint8_t* buffer, uint32_t maxCommands) {
  if (!buffer || maxCommands < 2) return 0;
  uint32_t n = std::min(std::max<uint32_t>(titles, 1), maxCommands / 2);
  uint8_t* p = buffer;
  auto put = [&p](std::initializer_list<uint8_t> c) {
    std::copy(c.begin(), c.end(), p);
    p += 8;
  };
  put({0x61, 0x00, 0x00, 0x00, 0x00, 0x84, 0x00, 0x00});  // GPRM0 = SPRM4, the title that ended
  for (uint32_t i = 1; i + 1 <= n; ++i) {
    put({0x71, 0x00, 0x00, 0x01, 0x00, uint8_t(i), 0x00, 0x00});         // GPRM1 = i
    put({0x30, 0x22, 0x00, 0x00, 0x00, uint8_t(i + 1), 0x00, 0x01});     // if GPRM0 == GPRM1 JumpTT i+1
  }
  put({0x20, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01});  // LinkPGCN 1
  return uint32_t(p - buffer) / 8;
}
