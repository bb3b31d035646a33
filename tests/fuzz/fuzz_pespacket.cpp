// The PES packet parser and the elementary-stream probes over arbitrary
// bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzNullSink.h"
#include "mpeg/AudioProbe.h"
#include "mpeg/PacketProbe.h"
#include "mpeg/PsDump.h"
#include "mpeg/PsPesPacket.h"
#include "mpeg/VideoProbe.h"

// Parses one packet from the start of the input, checks that its rewrite is stable, then gives the
// same raw bytes to the probes whether or not a packet was found. The probes' answers are dropped,
// since they are run only for what they read. What can abort is a size, a payload pointer or a
// round trip that does not hold.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* end = data + size;
  PsPesPacket packet;
  int used = packet.Parse(data, end);
  if (used > 0) {
    if (size_t(used) > size) std::abort();
    if (packet.payload && (packet.payload < data || packet.payload + packet.payloadSize > end))
      std::abort();
    // Sized to exactly what Parse consumed. Write may lay out fewer bytes than that, which skips
    // the round trip, but never more.
    std::vector<uint8_t> out(static_cast<size_t>(used));
    int written = packet.Write(out.data(), out.size());
    if (written > used) std::abort();
    // A whole packet written back parses to the same packet again.
    if (written == used) {
      // The second rewrite is compared with the first, not with the input, so bytes that Write
      // lays out differently from the input do not count.
      PsPesPacket again;
      if (again.Parse(out.data(), out.data() + written) != written) std::abort();
      std::vector<uint8_t> out2(static_cast<size_t>(written));
      if (again.Write(out2.data(), out2.size()) != written) std::abort();
      if (out2 != out) std::abort();
    }
    FuzzNullSink sink;
    packet.Dump(sink);
  }
  char name[32];
  GetStreamName(data, end, name, sizeof name);
  int flags;
  uint64_t pts, dts;
  ReadPesTimeStamps(data, end, &flags, &pts, &dts);
  uint8_t flags1;
  ReadMpeg1PesTimeStamps(data, end, &flags1, &pts, &dts);
  IsMpegAudioPacket(data, end);
  IsAudioPacket(data, end);
  IsValidVideoPesHeader(data, end);
  NextPacket(data, end);

  GetGopClosedState(data, end);
  GopTimeCode tc;
  ReadGopTimeCode(data, end, &tc);
  FindClosedCaptions(data, end);
  FirstPictureType(data, end);
  HasIntraPicture(data, end);
  CountPictures(data, end);
  int ref;
  GetFirstTemporalReference(data, end, &ref);
  FindSequenceEnd(data, end);
  uint8_t seq[11];
  ReadSequenceHeader(data, end, seq);

  int layer, mode, rate, bits, layerBits, emphasis;
  ReadMpegAudioLayer(data, end, &layer, &mode);
  ReadMpegAudioRates(data, end, &rate, &bits);
  ReadMpegAudioHeader(data, end, &layerBits, &rate, &bits, &mode, &emphasis);
  return 0;
}
