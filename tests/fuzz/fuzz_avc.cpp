// The H.264 unit readers and the VC-1 header readers over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "mpeg/AvcProbe.h"
#include "mpeg/NewPictureDetector.h"
#include "mpeg/Vc1Probe.h"

// Return values and outputs are ignored: the readers only have to survive the bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* end = data + size;
  int w, h, code, flag;
  double rate;
  GetAvcPictureSize(data, end, &w, &h);
  GetAvcProfileCode(data, end, &code);
  IsAvcMbaff(data, end, &flag);
  GetAvcFrameRate(data, end, &rate);

  // Walk the units as a caller would, reading each kind.
  AvcSps sps;
  // Declared outside the loop, so a slice header is read with whatever parameter sets earlier
  // units left behind.
  AvcPps pps;
  AvcSliceHeader slice;
  AvcSei sei;
  // The detector is shared by all inputs of the process; without the reset, a result could depend
  // on earlier inputs.
  NewPictureDetector::Instance().Reset();
  for (const uint8_t* p = data; p < end;) {
    size_t consumed = 0;
    ReadSps(p, end, &sps, nullptr);
    ReadPps(p, end, &pps, nullptr);
    ReadSei(p, end, sps, nullptr, &sei);
    ReadSliceHeader(p, end, sps, pps, &slice, nullptr);
    DetectNewPicture(p, end);
    consumed = NalUnitSize(p, end);
    // A size of 0 would loop forever, and 11 with 10 bytes left would carry p past the end.
    if (consumed == 0 || consumed > size_t(end - p)) break;
    p += consumed;
  }
  ReadSpsPpsSlice(data, end, &sps, &pps, &slice, &sei);

  GetVc1HeaderSize(data, end);
  GetVc1FrameSize(data, end);
  uint8_t interlace;
  int profile;
  ReadVc1SequenceHeader(data, size, &w, &h, &interlace, &profile, &rate);
  return 0;
}
