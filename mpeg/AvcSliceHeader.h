// The first fields of an H.264 slice header (ISO/IEC 14496-10, 7.3.3), up to
// the active reference counts: enough to tell where a new picture begins.
#pragma once

#include <cstdint>

struct NalUnit;
struct AvcSps;
struct AvcPps;

struct AvcSliceHeader {
  uint32_t firstMbInSlice = 0;
  uint32_t sliceType = 0;  // 0 P, 1 B, 2 I (5-9 folded onto 0-4)
  uint32_t picParameterSetId = 0;
  uint32_t frameNum = 0;
  uint32_t fieldPicFlag = 0;
  uint32_t bottomFieldFlag = 0;
  uint32_t idrFlag = 0;  // 1 when the unit's type is 5
  uint32_t idrPicId = 0;
  uint32_t picOrderCntLsb = 0;
  int32_t deltaPicOrderCntBottom = 0;
  int32_t deltaPicOrderCnt[2] = {};
  uint32_t redundantPicCnt = 0;
  uint32_t directSpatialMvPredFlag = 0;
  uint32_t numRefIdxL0Active = 0;
  uint32_t numRefIdxL1Active = 0;
};

// Parses the slice header of `unit` (the caller has set slice->idrFlag);
// -1 for SP and SI slices, for an unknown slice type and for a frame picture
// of a stream that codes fields (frame_mbs_only_flag 0); 1 otherwise.
int ParseSliceHeader(const NalUnit& unit, const AvcSps& sps, const AvcPps& pps,
                     AvcSliceHeader* slice);
// 1 when `current` begins a picture other than that of `previous`.
int IsNewPicture(const AvcSliceHeader& previous, const AvcSliceHeader& current, const AvcSps& sps);
