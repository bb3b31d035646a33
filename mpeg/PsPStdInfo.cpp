/*
 * Converts a system header's three-byte stream entry to fields, back to bytes and to text.
 */
#include "mpeg/PsPStdInfo.h"

#include "mpeg/PsDumpSink.h"

int PsPStdInfo::Parse(const uint8_t* bytes) {
  streamId = bytes[0];
  // High byte first: 0xC0 0x20 gives 0xC020, which Dump splits into marker 3, scale 0 and size 32.
  value = uint16_t(bytes[1] << 8 | bytes[2]);
  return kSize;
}

int PsPStdInfo::Write(uint8_t* out) const {
  // Refused before anything is written to out.
  if (((value >> 8) & 0x60) == 0) return -1;
  out[0] = streamId;
  out[1] = uint8_t(value >> 8);
  out[2] = uint8_t(value);
  return kSize;
}

int PsPStdInfo::Dump(PsDumpSink& sink, int index) const {
  if (index < 0)
    sink.Print("P-STD_info");
  else
    sink.Print("P-STD_info[%d]", index);
  sink.OpenLevel();
  sink.Print("stream_id:                %d", streamId);
  sink.Print("marker bits:              %d", value >> 14);
  sink.Print("P-STD_buffer_bound_scale: %d", (value >> 13) & 1);
  sink.Print("P-STD_buffer_size_bound:  %d", value & 0x1FFF);
  sink.CloseLevel();
  return 0;
}
