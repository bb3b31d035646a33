// Serialising the BDAV models into exactly sized buffers, for the tests.
#pragma once

#include <cstdint>
#include <vector>

#include "bdav/BdavClipRecord.h"
#include "platform/ByteOrder.h"

namespace bdavtest {

// A clip of MPEG-2 video (PID 0x100, NTSC, 29.97, 4:3) and MPEG audio (PID
// 0x101, stereo 48 kHz) with these entry points (PTS, packet number).
inline BdavClipRecord TsClip(std::vector<std::pair<uint64_t, uint32_t>> entryPoints, uint32_t packets = 5000) {
  BdavClipRecord c;
  c.packetCount = packets;
  c.pcrPid = 0x100;
  c.pmtPid = 0x1000;
  c.groupCount = 1;
  c.videoPid = 0x100;
  c.streamPids = {0x100, 0x101};
  BdavClipRecord::StreamCoding v, a;
  v.streamType = 2;
  v.videoFormat = 1;
  v.frameRate = 4;
  v.aspectRatio = 2;
  a.streamType = 3;
  a.presentationType = 3;
  a.samplingFrequency = 1;
  c.streamCodings = {v, a};
  for (auto [pts, spn] : entryPoints) c.entryPoints.push_back(BdavEntryPoint{pts, spn, 0, 1});
  return c;
}

template <class Model>
std::vector<uint8_t> Bytes(const Model& m) {
  std::vector<uint8_t> out(m.Size(), 0xEE);
  bytes::Writer w(out.data(), out.size());
  if (!m.Write(w) || w.Pos() != out.size()) out.clear();
  return out;
}

template <class Model>
bool Parse(Model& m, const std::vector<uint8_t>& data, size_t size) {
  // a copy of exactly size bytes, so that ASan sees any read past it
  std::vector<uint8_t> exact(data.begin(), data.begin() + long(size));
  bytes::Reader r(exact.data(), exact.size());
  return m.Read(r);
}

// Every strict prefix is refused (or at least read without overrun).
template <class Model, class Make>
void SweepTruncations(const std::vector<uint8_t>& data, Make make, bool mustRefuse = true) {
  for (size_t n = 0; n < data.size(); ++n) {
    Model m = make();
    bool ok = Parse(m, data, n);
    if (mustRefuse && ok) ADD_FAILURE() << "a prefix of " << n << " of " << data.size() << " bytes parsed";
  }
}

}  // namespace bdavtest
