/*
 * Reads the type and size that head an SEI unit's first message and, for picture timing, goes on
 * to the message's fields. The widths of the delay fields and the presence of pic_struct come from
 * the VUI of the SPS, so the stream's SPS has to be parsed first. Results gather in a local record
 * that reaches the caller only on success.
 */
#include "mpeg/AvcSei.h"

#include "mpeg/AvcBitReader.h"
#include "mpeg/AvcSps.h"
#include "mpeg/NalUnit.h"

namespace {
constexpr uint32_t kPicTiming = 1;
}

int ParsePicTiming(AvcBitReader& r, const AvcSps& sps, AvcSei* sei) {
  const AvcVui& vui = sps.vui;
  // The NAL HRD supplies the field widths when both are present; with neither, the message has no
  // delay fields and both stay 0.
  const AvcHrdParameters* hrd = vui.nalHrdParametersPresentFlag   ? &vui.nalHrd
                                : vui.vclHrdParametersPresentFlag ? &vui.vclHrd
                                                                  : nullptr;
  if (hrd) {
    sei->cpbRemovalDelay = r.ReadBits(int(hrd->cpbRemovalDelayLength));
    sei->dpbOutputDelay = r.ReadBits(int(hrd->dpbOutputDelayLength));
  }
  if (vui.picStructPresentFlag) {
    sei->picStruct = r.ReadBits(4);
    sei->picStructPresent = 1;
    int clocks = 0;
    switch (sei->picStruct) {
      case 0: case 1: case 2: clocks = 1; break;
      case 3: case 4: case 7: clocks = 2; break;
      case 5: case 6: case 8: clocks = 3; break;
      default: break;
    }
    for (int i = 0; i < clocks; ++i) {
      if (!r.ReadBit()) continue;  // clock_timestamp_flag
      r.SkipBits(2 + 1 + 5);       // ct_type, nuit_field_based_flag, counting_type
      uint32_t fullTimestamp = r.ReadBit();
      r.SkipBits(1 + 1 + 8);  // discontinuity_flag, cnt_dropped_flag, n_frames
      // A full timestamp holds seconds, minutes and hours without flags; otherwise each finer
      // unit's flag decides whether the next is coded at all.
      if (fullTimestamp) {
        r.SkipBits(6 + 6 + 5);
      } else if (r.ReadBit()) {  // seconds_flag
        r.SkipBits(6);
        if (r.ReadBit()) {  // minutes_flag
          r.SkipBits(6);
          if (r.ReadBit()) r.SkipBits(5);  // hours_flag
        }
      }
      if (hrd && hrd->timeOffsetLength) r.SkipBits(int(hrd->timeOffsetLength));
    }
  }
  return r.Overrun() ? 0 : 1;
}

int ParseSeiMessage(const NalUnit& unit, const AvcSps& sps, AvcSei* sei) {
  if (!sei) return 0;
  const uint8_t* p = unit.payload.data();
  const uint8_t* end = p + unit.payload.size();
  // Each 0xFF byte adds 255 and the first other byte ends the value, so FF 05 gives 260.
  uint32_t values[2] = {0, 0};  // payload type, payload size
  for (uint32_t& v : values) {
    while (p < end && *p == 0xFF) {
      v += 255;
      ++p;
    }
    if (p >= end) return 0;
    v += *p++;
  }
  AvcSei s;
  s.payloadType = values[0];
  s.payloadSize = values[1];
  if (s.payloadType == kPicTiming) {
    AvcBitReader r(p, end);
    if (!ParsePicTiming(r, sps, &s)) return 0;
  }
  *sei = s;
  return 1;
}
