// Reads a program-stream fixture and walks its packs with PsPack::Parse, for
// the tests that compare what the parser finds with the stream's bytes and
// with public readers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FixtureFile.h"
#include "mpeg/PsPack.h"
#include "mpeg/PsPesPacket.h"
#include "mpeg/PsPrimitives.h"

// Calls f(pack offset, bytes the parse covered, parsed pack) for each pack;
// between packs only zero bytes may lie. Answers false when a pack is
// refused or other bytes lie between packs.
inline bool WalkPacks(const std::vector<uint8_t>& data,
                      const std::function<void(size_t, int, const PsPack&)>& f) {
  const uint8_t* p = data.data();
  const uint8_t* end = p + data.size();
  while (p < end) {
    if (*p == 0 && !(end - p >= 4 && p[1] == 0 && p[2] == 1)) {
      ++p;
      continue;
    }
    if (end - p >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xB9) {
      p += 4;
      continue;
    }
    PsPack pack;
    int used = pack.Parse(p, end);
    if (used <= 0) return false;
    f(size_t(p - data.data()), used, pack);
    p += used;
  }
  return true;
}

// The payloads of the stream's packets with the given stream id, in order.
inline std::vector<uint8_t> ElementaryStream(const std::vector<uint8_t>& data, uint8_t streamId) {
  std::vector<uint8_t> es;
  WalkPacks(data, [&](size_t, int, const PsPack& pack) {
    pack.packets.ForEach([&](PsObject* o) {
      auto* pes = static_cast<PsPesPacket*>(o);
      if (pes->streamId == streamId && pes->payload)
        es.insert(es.end(), pes->payload, pes->payload + pes->payloadSize);
    });
  });
  return es;
}
