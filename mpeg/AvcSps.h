// The sequence parameter set of an H.264 stream as the probe keeps it, and
// its parser (syntax of ISO/IEC 14496-10, 7.3.2.1 and Annex E).
#pragma once

#include <cstdint>

class AvcBitReader;
struct NalUnit;

constexpr int kAvcMaxCpbCount = 32;        // cpb_cnt_minus1 + 1
constexpr int kAvcMaxRefFrameCycle = 256;  // num_ref_frames_in_pic_order_cnt_cycle

struct AvcHrdParameters {
  uint32_t cpbCount = 0;  // cpb_cnt_minus1 + 1
  uint32_t bitRateScale = 0;
  uint32_t cpbSizeScale = 0;
  uint32_t bitRateValueMinus1[kAvcMaxCpbCount] = {};
  uint32_t cpbSizeValueMinus1[kAvcMaxCpbCount] = {};
  uint8_t cbrFlag[kAvcMaxCpbCount] = {};
  uint32_t initialCpbRemovalDelayLength = 0;  // the _minus1 values + 1
  uint32_t cpbRemovalDelayLength = 0;
  uint32_t dpbOutputDelayLength = 0;
  uint32_t timeOffsetLength = 0;
};

struct AvcVui {
  uint32_t aspectRatioInfoPresentFlag = 0;
  uint32_t aspectRatioIdc = 0;
  uint32_t sarWidth = 0, sarHeight = 0;
  uint32_t overscanInfoPresentFlag = 0, overscanAppropriateFlag = 0;
  uint32_t videoSignalTypePresentFlag = 0, videoFormat = 0, videoFullRangeFlag = 0;
  uint32_t colourDescriptionPresentFlag = 0;
  uint32_t colourPrimaries = 0, transferCharacteristics = 0, matrixCoefficients = 0;
  uint32_t chromaLocInfoPresentFlag = 0;
  uint32_t chromaSampleLocTypeTopField = 0, chromaSampleLocTypeBottomField = 0;
  uint32_t timingInfoPresentFlag = 0;
  uint32_t numUnitsInTick = 0, timeScale = 0, fixedFrameRateFlag = 0;
  uint32_t nalHrdParametersPresentFlag = 0, vclHrdParametersPresentFlag = 0;
  AvcHrdParameters nalHrd, vclHrd;
  uint32_t lowDelayHrdFlag = 0;
  uint32_t picStructPresentFlag = 0;
  uint32_t bitstreamRestrictionFlag = 0;
  uint32_t motionVectorsOverPicBoundariesFlag = 0;
  uint32_t maxBytesPerPicDenom = 0, maxBitsPerMbDenom = 0;
  uint32_t log2MaxMvLengthHorizontal = 0, log2MaxMvLengthVertical = 0;
  uint32_t maxNumReorderFrames = 0, maxDecFrameBuffering = 0;
};

struct AvcSps {
  uint32_t profileIdc = 0;
  uint32_t constraintSet0Flag = 0, constraintSet1Flag = 0, constraintSet2Flag = 0,
           constraintSet3Flag = 0, constraintSet4Flag = 0, constraintSet5Flag = 0;
  uint32_t levelIdc = 0;
  uint32_t seqParameterSetId = 0;
  uint32_t chromaFormatIdc = 1;
  uint32_t separateColourPlaneFlag = 0;
  uint32_t bitDepthLumaMinus8 = 0, bitDepthChromaMinus8 = 0;
  uint32_t qpprimeYZeroTransformBypassFlag = 0;
  uint32_t seqScalingMatrixPresentFlag = 0;
  uint8_t scalingList4x4[6][16] = {};
  uint8_t scalingList8x8[2][64] = {};
  uint8_t useDefaultScalingMatrix[8] = {};
  uint32_t log2MaxFrameNum = 0;      // log2_max_frame_num_minus4 + 4
  uint32_t picOrderCntType = 0;
  uint32_t log2MaxPicOrderCntLsb = 0;  // log2_max_pic_order_cnt_lsb_minus4 + 4
  uint32_t deltaPicOrderAlwaysZeroFlag = 0;
  int32_t offsetForNonRefPic = 0, offsetForTopToBottomField = 0;
  uint32_t numRefFramesInPicOrderCntCycle = 0;
  int32_t offsetForRefFrame[kAvcMaxRefFrameCycle] = {};
  uint32_t maxNumRefFrames = 0;
  uint32_t gapsInFrameNumValueAllowedFlag = 0;
  uint32_t picWidthInMbs = 0;         // pic_width_in_mbs_minus1 + 1
  uint32_t picHeightInMapUnits = 0;   // pic_height_in_map_units_minus1 + 1
  uint32_t frameHeightInMbs = 0;      // (2 - frame_mbs_only_flag) x map units
  uint32_t frameMbsOnlyFlag = 0;
  uint32_t mbAdaptiveFrameFieldFlag = 0;
  uint32_t direct8x8InferenceFlag = 0;
  uint32_t frameCroppingFlag = 0;
  uint32_t frameCropLeftOffset = 0, frameCropRightOffset = 0, frameCropTopOffset = 0,
           frameCropBottomOffset = 0;
  uint32_t vuiParametersPresentFlag = 0;
  AvcVui vui;
};

// Parses the payload of an SPS unit into sps; 0 when the reserved bits after
// the constraint flags are set, when a count overflows the record's arrays or
// when the unit ends before its last field; 1 otherwise.
int ParseSps(const NalUnit& unit, AvcSps* sps);
// One scaling list of `size` entries (16 or 64) in zig-zag order.
void ParseScalingList(uint8_t* list, int size, uint8_t* useDefault, AvcBitReader& reader);
// Both answer 0 when a count overflows the record.
int ParseVui(AvcBitReader& reader, AvcVui* vui);
int ParseHrdParameters(AvcBitReader& reader, AvcHrdParameters* hrd);
