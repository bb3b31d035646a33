/*
 * Answers questions about an H.264 byte range by locating NAL units and handing them to the
 * parsers. ReadSpsPpsSlice chains the single-unit readers in the order SPS, PPS, slice, because a
 * slice header can be parsed only with both parameter sets. Picture size, profile and MBAFF need
 * just an SPS, while the frame rate goes through the whole chain.
 */
#include "mpeg/AvcProbe.h"

#include "mpeg/NewPictureDetector.h"

namespace {
constexpr int kNalSei = 6, kNalSps = 7, kNalPps = 8, kNalIdrSlice = 5;
}

// The consumed pointer may be null, as the queries below that want only the SPS pass it.
int ReadSps(const uint8_t* begin, const uint8_t* end, AvcSps* sps, size_t* consumed) {
  NalUnit unit;
  if (!ReadNalUnit(begin, end, consumed, kNalSps, &unit)) return 0;
  return ParseSps(unit, sps);
}

int ReadPps(const uint8_t* begin, const uint8_t* end, AvcPps* pps, size_t* consumed) {
  NalUnit unit;
  if (!ReadNalUnit(begin, end, consumed, kNalPps, &unit)) return 0;
  return ParsePps(unit, pps);
}

int ReadSei(const uint8_t* begin, const uint8_t* end, const AvcSps& sps, size_t* consumed,
            AvcSei* sei) {
  NalUnit unit;
  if (!ReadNalUnit(begin, end, consumed, kNalSei, &unit)) return 0;
  return ParseSeiMessage(unit, sps, sei);
}

int ReadSliceHeader(const uint8_t* begin, const uint8_t* end, const AvcSps& sps,
                    const AvcPps& pps, AvcSliceHeader* slice, size_t* consumed) {
  NalUnit unit;
  if (!ReadNalUnit(begin, end, consumed, -1, &unit)) return 0;
  // The lookup is not given one slice type, so the filter is here: types 1 to 5 pass.
  if (unit.type < 1 || unit.type > 5 || !slice) return 0;
  // Written before the parse, so the caller's record can change even when the answer is 0.
  slice->idrFlag = unit.type == kNalIdrSlice ? 1 : 0;
  return ParseSliceHeader(unit, sps, pps, slice);
}

int ReadSpsPpsSlice(const uint8_t* begin, const uint8_t* end, AvcSps* sps, AvcPps* pps,
                    AvcSliceHeader* slice, AvcSei*) {
  if (!begin || !end || begin >= end || !sps || !pps || !slice) return 0;
  const uint8_t* p = begin;
  // Each walk moves on by the consumed count until its unit is read; a walk
  // that consumes nothing or reaches the end gives up where it stopped.
  auto walk = [&](auto read) {
    // All three walks advance the same p, so each starts where the one before stopped. A failed
    // read that consumed bytes skips them and tries again.
    while (p < end) {
      size_t consumed = 0;
      if (read(&consumed) == 1) {
        p += consumed;
        return true;
      }
      if (consumed == 0) return false;
      p += consumed;
    }
    return false;
  };
  // The results of the first two walks are not tested; the slice walk decides the answer. If the
  // search for an SPS runs to the end, the later walks find nothing left and the answer is 0.
  walk([&](size_t* c) { return ReadSps(p, end, sps, c); });
  walk([&](size_t* c) { return ReadPps(p, end, pps, c); });
  return walk([&](size_t* c) { return ReadSliceHeader(p, end, *sps, *pps, slice, c); }) ? 1 : 0;
}

// Counts whole macroblocks of 16 pixels and applies no cropping: 120 by 68 gives 1920 by 1088.
int GetAvcPictureSize(const uint8_t* begin, const uint8_t* end, int* width, int* height) {
  if (!width || !height) return 0;
  AvcSps sps;
  if (!ReadSps(begin, end, &sps, nullptr)) return 0;
  *width = int(sps.picWidthInMbs * 16);
  *height = int(sps.frameHeightInMbs * 16);
  return 1;
}

// Returns the code itself, so 0 means either an unlisted profile, with 0 stored, or an SPS that
// could not be read, with the output untouched.
int GetAvcProfileCode(const uint8_t* begin, const uint8_t* end, int* code) {
  if (!code) return 0;
  AvcSps sps;
  if (!ReadSps(begin, end, &sps, nullptr)) return 0;
  switch (sps.profileIdc) {
    case 66: *code = 1; break;
    case 77: *code = 2; break;
    case 88: *code = 3; break;
    case 100: *code = 4; break;
    case 110: *code = 5; break;
    case 122: *code = 6; break;
    case 144: *code = 7; break;
    default: *code = 0; break;
  }
  return *code;
}

// The adaptive flag counts only when frameMbsOnlyFlag is 0, as H.264 codes it only in that case.
int IsAvcMbaff(const uint8_t* begin, const uint8_t* end, int* flag) {
  if (!flag) return 0;
  AvcSps sps;
  if (!ReadSps(begin, end, &sps, nullptr)) return 0;
  *flag = (!sps.frameMbsOnlyFlag && sps.mbAdaptiveFrameFieldFlag) ? 1 : 0;
  return 1;
}

int GetAvcFrameRate(const uint8_t* begin, const uint8_t* end, double* rate) {
  if (!rate) return 0;
  AvcSps sps;
  AvcPps pps;
  AvcSliceHeader slice;
  // Although the rate comes from the SPS alone, a slice header must parse too before one is
  // reported.
  if (!ReadSpsPpsSlice(begin, end, &sps, &pps, &slice, nullptr)) return 0;
  // Guards the division below, where a time scale of 60000 and 1001 units per tick give 29.97.
  if (sps.vui.numUnitsInTick == 0) return 0;
  // A clock tick is one field period and a frame spans two of them, whether
  // or not the stream promises a fixed rate; without reading each picture's
  // timing SEI (pic_struct) a frame is taken as two fields.
  double r = double(sps.vui.timeScale) / (2.0 * double(sps.vui.numUnitsInTick));
  *rate = r;
  return 1;
}

// The detector comes from Instance() and not from the caller, so separate streams cannot be given
// their own here.
int DetectNewPicture(const uint8_t* begin, const uint8_t* end) {
  return NewPictureDetector::Instance().Detect(begin, end);
}
