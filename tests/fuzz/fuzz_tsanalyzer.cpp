// TsAnalyzer over arbitrary bytes taken as a run of transport packets (the
// sample's packet size decided as the writers do), then as DV blocks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bdav/TsAnalyzer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TsAnalyzer a;
  std::vector<uint8_t> out(192);
  size_t unit = TsAnalyzer::PacketSizeOf(data, size);
  if (unit == 0) unit = 188;
  for (size_t i = 0; i + unit <= size; i += unit) {
    // fresh buffers of exactly one packet, so that any read or write past it is caught
    std::vector<uint8_t> packet(data + i + unit - 188, data + i + unit);
    a.ProcessPacket(packet.data(), out.data(), true);
    uint64_t pts;
    uint32_t spn;
    uint8_t flag;
    a.GetEntryPoint(&pts, &spn, &flag);
  }
  for (int s = 0; s < a.GetStreamCount() + 1; ++s) {
    uint16_t pid;
    uint8_t type, x, y, z;
    a.GetStreamInfo(s, &pid, &type);
    a.GetVideoAttributes(s, &x, &y, &z);
    a.GetAudioAttributes(s, &x, &y);
  }
  uint64_t end;
  a.GetPresentationEnd(&end);
  a.MakeNullSourcePacket(out.data());
  TsAnalyzer dv;
  for (size_t i = 0; i + 80 <= size; i += 80) {
    std::vector<uint8_t> block(data + i, data + i + 80);
    dv.CountDvBlock(block.data());
  }
  return 0;
}
