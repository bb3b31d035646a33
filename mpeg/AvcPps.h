// The picture parameter set of an H.264 stream (ISO/IEC 14496-10, 7.3.2.2)
// up to redundant_pic_cnt_present_flag: all that the slice-header reader
// needs.
#pragma once

#include <cstdint>
#include <vector>

struct NalUnit;

constexpr int kAvcMaxSliceGroups = 8;
constexpr uint32_t kAvcMaxSliceGroupMapUnits = 240000;

struct AvcPps {
  uint32_t picParameterSetId = 0;
  uint32_t seqParameterSetId = 0;
  uint32_t entropyCodingModeFlag = 0;
  uint32_t picOrderPresentFlag = 0;  // bottom_field_pic_order_in_frame_present_flag
  uint32_t numSliceGroups = 1;       // num_slice_groups_minus1 + 1
  uint32_t sliceGroupMapType = 0;
  uint32_t runLengthMinus1[kAvcMaxSliceGroups] = {};
  uint32_t topLeft[kAvcMaxSliceGroups] = {};
  uint32_t bottomRight[kAvcMaxSliceGroups] = {};
  uint32_t sliceGroupChangeDirectionFlag = 0;
  uint32_t sliceGroupChangeRateMinus1 = 0;
  uint32_t picSizeInMapUnits = 0;  // pic_size_in_map_units_minus1 + 1
  std::vector<uint8_t> sliceGroupId;
  uint32_t numRefIdxL0DefaultActive = 1;  // the _minus1 values + 1
  uint32_t numRefIdxL1DefaultActive = 1;
  uint32_t weightedPredFlag = 0;
  uint32_t weightedBipredIdc = 0;
  int32_t picInitQpMinus26 = 0, picInitQsMinus26 = 0, chromaQpIndexOffset = 0;
  uint32_t deblockingFilterControlPresentFlag = 0;
  uint32_t constrainedIntraPredFlag = 0;
  uint32_t redundantPicCntPresentFlag = 0;
};

// Parses the payload of a PPS unit; 0 when the slice-group count or the
// count of slice-group map units exceeds what the record holds, else 1.
int ParsePps(const NalUnit& unit, AvcPps* pps);
