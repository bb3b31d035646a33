/*
 * Turns the payload of a sequence parameter set into a flat record, reading the fields strictly in
 * bitstream order. ParseSps drives the work and hands the same bit reader to the scaling list, VUI
 * and HRD parsers, so each must consume exactly its own bits for the next field to line up. Counts
 * that index fixed arrays are checked before use. The caller's record is written only after the
 * whole set has parsed.
 */
#include "mpeg/AvcSps.h"

#include "mpeg/AvcBitReader.h"
#include "mpeg/NalUnit.h"

namespace {

// Both tables map a coded position to its raster index: in the 4x4 table coded entry 2 lands at
// index 4, the first column of the second row.
const uint8_t kZigZag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
const uint8_t kZigZag8x8[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The profiles whose SPS carries the chroma format, bit depths and scaling
// matrices.
bool HasChromaInfo(uint32_t profile) {
  switch (profile) {
    case 100: case 110: case 122: case 144: case 244: case 44: case 83: case 86:
    case 118: case 128: case 138: case 139: case 134: case 135:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Entries are coded as differences from the previous one. Once nextScale becomes 0 no more bits
// are read and the last value fills the rest of the list.
void ParseScalingList(uint8_t* list, int size, uint8_t* useDefault, AvcBitReader& reader) {
  const uint8_t* scan = size == 16 ? kZigZag4x4 : kZigZag8x8;
  int lastScale = 8;
  int nextScale = 8;
  if (useDefault) *useDefault = 0;
  for (int j = 0; j < size; ++j) {
    if (nextScale != 0) {
      int delta = reader.ReadSe();
      // The remainder in C++ can be negative, so 256 is added and the remainder taken again: 8
      // with a delta of -10 gives -2, then 254.
      nextScale = ((lastScale + delta) % 256 + 256) % 256;
      // A zero at the very first entry asks for the default matrix; the list itself is then filled
      // with the starting value 8, so users must look at the flag.
      if (j == 0 && nextScale == 0 && useDefault) *useDefault = 1;
    }
    int value = nextScale == 0 ? lastScale : nextScale;
    list[scan[j]] = uint8_t(value);
    lastScale = value;
  }
}

int ParseHrdParameters(AvcBitReader& r, AvcHrdParameters* hrd) {
  uint32_t cpbCountMinus1 = r.ReadUe();
  // Testing the coded value before adding 1 keeps the largest 32-bit value from wrapping to a
  // count of 0, and bounds the loop to the arrays.
  if (cpbCountMinus1 >= uint32_t(kAvcMaxCpbCount)) return 0;
  hrd->cpbCount = cpbCountMinus1 + 1;
  hrd->bitRateScale = r.ReadBits(4);
  hrd->cpbSizeScale = r.ReadBits(4);
  for (uint32_t i = 0; i < hrd->cpbCount; ++i) {
    hrd->bitRateValueMinus1[i] = r.ReadUe();
    hrd->cpbSizeValueMinus1[i] = r.ReadUe();
    hrd->cbrFlag[i] = uint8_t(r.ReadBit());
  }
  // Five bits plus 1 give widths of 1 to 32 bits, which the picture timing parser uses for its
  // delay fields. The time offset length has no such 1 added and may be 0, meaning the field is
  // absent.
  hrd->initialCpbRemovalDelayLength = r.ReadBits(5) + 1;
  hrd->cpbRemovalDelayLength = r.ReadBits(5) + 1;
  hrd->dpbOutputDelayLength = r.ReadBits(5) + 1;
  hrd->timeOffsetLength = r.ReadBits(5);
  return 1;
}

// Each presence flag guards the fields after it, and skipped fields keep the record's zeros. A 0
// answer comes only from an HRD count out of range; a payload that ends early is caught by the
// overrun test in ParseSps.
int ParseVui(AvcBitReader& r, AvcVui* v) {
  v->aspectRatioInfoPresentFlag = r.ReadBit();
  if (v->aspectRatioInfoPresentFlag) {
    v->aspectRatioIdc = r.ReadBits(8);
    if (v->aspectRatioIdc == 255) {  // Extended_SAR
      v->sarWidth = r.ReadBits(16);
      v->sarHeight = r.ReadBits(16);
    }
  }
  v->overscanInfoPresentFlag = r.ReadBit();
  if (v->overscanInfoPresentFlag) v->overscanAppropriateFlag = r.ReadBit();
  v->videoSignalTypePresentFlag = r.ReadBit();
  if (v->videoSignalTypePresentFlag) {
    v->videoFormat = r.ReadBits(3);
    v->videoFullRangeFlag = r.ReadBit();
    v->colourDescriptionPresentFlag = r.ReadBit();
    if (v->colourDescriptionPresentFlag) {
      v->colourPrimaries = r.ReadBits(8);
      v->transferCharacteristics = r.ReadBits(8);
      v->matrixCoefficients = r.ReadBits(8);
    }
  }
  v->chromaLocInfoPresentFlag = r.ReadBit();
  if (v->chromaLocInfoPresentFlag) {
    v->chromaSampleLocTypeTopField = r.ReadUe();
    v->chromaSampleLocTypeBottomField = r.ReadUe();
  }
  v->timingInfoPresentFlag = r.ReadBit();
  if (v->timingInfoPresentFlag) {
    // Example: 1001 units in a tick and a time scale of 60000 give 29.97 frames per second, as a
    // frame spans two ticks.
    v->numUnitsInTick = r.ReadBits(32);
    v->timeScale = r.ReadBits(32);
    v->fixedFrameRateFlag = r.ReadBit();
  }
  v->nalHrdParametersPresentFlag = r.ReadBit();
  if (v->nalHrdParametersPresentFlag && !ParseHrdParameters(r, &v->nalHrd)) return 0;
  v->vclHrdParametersPresentFlag = r.ReadBit();
  if (v->vclHrdParametersPresentFlag && !ParseHrdParameters(r, &v->vclHrd)) return 0;
  // This flag is coded once, after both HRD blocks, when at least one of them is present.
  if (v->nalHrdParametersPresentFlag || v->vclHrdParametersPresentFlag)
    v->lowDelayHrdFlag = r.ReadBit();
  v->picStructPresentFlag = r.ReadBit();
  v->bitstreamRestrictionFlag = r.ReadBit();
  if (v->bitstreamRestrictionFlag) {
    v->motionVectorsOverPicBoundariesFlag = r.ReadBit();
    v->maxBytesPerPicDenom = r.ReadUe();
    v->maxBitsPerMbDenom = r.ReadUe();
    v->log2MaxMvLengthHorizontal = r.ReadUe();
    v->log2MaxMvLengthVertical = r.ReadUe();
    v->maxNumReorderFrames = r.ReadUe();
    v->maxDecFrameBuffering = r.ReadUe();
  }
  return 1;
}

int ParseSps(const NalUnit& unit, AvcSps* sps) {
  if (!sps) return 0;
  AvcBitReader r(unit.payload.data(), unit.payload.data() + unit.payload.size());
  AvcSps s;
  s.profileIdc = r.ReadBits(8);
  s.constraintSet0Flag = r.ReadBit();
  s.constraintSet1Flag = r.ReadBit();
  s.constraintSet2Flag = r.ReadBit();
  s.constraintSet3Flag = r.ReadBit();
  s.constraintSet4Flag = r.ReadBit();
  s.constraintSet5Flag = r.ReadBit();
  if (r.ReadBits(2) != 0) return 0;  // reserved_zero_2bits
  s.levelIdc = r.ReadBits(8);
  s.seqParameterSetId = r.ReadUe();
  // For other profiles these fields are not coded, and the record's defaults stand: chroma format
  // 1 (4:2:0) and 8-bit samples.
  if (HasChromaInfo(s.profileIdc)) {
    s.chromaFormatIdc = r.ReadUe();
    if (s.chromaFormatIdc == 3) s.separateColourPlaneFlag = r.ReadBit();
    s.bitDepthLumaMinus8 = r.ReadUe();
    s.bitDepthChromaMinus8 = r.ReadUe();
    s.qpprimeYZeroTransformBypassFlag = r.ReadBit();
    s.seqScalingMatrixPresentFlag = r.ReadBit();
    if (s.seqScalingMatrixPresentFlag) {
      for (int i = 0; i < 8; ++i) {
        // A list that is not coded keeps its zeros and a clear default flag; no fall-back list is
        // filled in here.
        if (!r.ReadBit()) continue;  // seq_scaling_list_present_flag
        if (i < 6)
          ParseScalingList(s.scalingList4x4[i], 16, &s.useDefaultScalingMatrix[i], r);
        else
          ParseScalingList(s.scalingList8x8[i - 6], 64, &s.useDefaultScalingMatrix[i], r);
      }
    }
  }
  // Stored with the 4 added so that the slice header parser can use it directly as the bit width
  // of frame_num.
  s.log2MaxFrameNum = r.ReadUe() + 4;
  s.picOrderCntType = r.ReadUe();
  if (s.picOrderCntType == 0) {
    s.log2MaxPicOrderCntLsb = r.ReadUe() + 4;
  } else if (s.picOrderCntType == 1) {
    s.deltaPicOrderAlwaysZeroFlag = r.ReadBit();
    s.offsetForNonRefPic = r.ReadSe();
    s.offsetForTopToBottomField = r.ReadSe();
    s.numRefFramesInPicOrderCntCycle = r.ReadUe();
    // The bound must hold before the loop, which writes one offset per counted frame into a fixed
    // array.
    if (s.numRefFramesInPicOrderCntCycle > uint32_t(kAvcMaxRefFrameCycle)) return 0;
    for (uint32_t i = 0; i < s.numRefFramesInPicOrderCntCycle; ++i)
      s.offsetForRefFrame[i] = r.ReadSe();
  }
  s.maxNumRefFrames = r.ReadUe();
  s.gapsInFrameNumValueAllowedFlag = r.ReadBit();
  s.picWidthInMbs = r.ReadUe() + 1;
  s.picHeightInMapUnits = r.ReadUe() + 1;
  s.frameMbsOnlyFlag = r.ReadBit();
  // When fields are allowed, a map unit covers two macroblock rows of the frame: 34 map units make
  // 68 macroblocks, or 1088 luma rows.
  s.frameHeightInMbs = (2 - s.frameMbsOnlyFlag) * s.picHeightInMapUnits;
  if (!s.frameMbsOnlyFlag) s.mbAdaptiveFrameFieldFlag = r.ReadBit();
  s.direct8x8InferenceFlag = r.ReadBit();
  s.frameCroppingFlag = r.ReadBit();
  if (s.frameCroppingFlag) {
    s.frameCropLeftOffset = r.ReadUe();
    s.frameCropRightOffset = r.ReadUe();
    s.frameCropTopOffset = r.ReadUe();
    s.frameCropBottomOffset = r.ReadUe();
  }
  s.vuiParametersPresentFlag = r.ReadBit();
  if (s.vuiParametersPresentFlag && !ParseVui(r, &s.vui)) return 0;
  // One test at the end stands for all the reads above, so fields taken from beyond the payload
  // never reach the caller.
  if (r.Overrun()) return 0;
  *sps = s;
  return 1;
}
