/*
 * Decodes the leading slice header fields in bitstream order and compares two decoded headers to
 * find picture boundaries. Which fields exist, and how wide they are, depends on the SPS and PPS,
 * so a set that does not belong to the slice misaligns what follows. The caller's record is
 * replaced only on success.
 */
#include "mpeg/AvcSliceHeader.h"

#include "mpeg/AvcBitReader.h"
#include "mpeg/AvcPps.h"
#include "mpeg/AvcSps.h"
#include "mpeg/NalUnit.h"

namespace {
constexpr uint32_t kSliceP = 0, kSliceB = 1, kSliceSp = 3, kSliceSi = 4;
}

int ParseSliceHeader(const NalUnit& unit, const AvcSps& sps, const AvcPps& pps,
                     AvcSliceHeader* slice) {
  if (!slice) return -1;
  AvcBitReader r(unit.payload.data(), unit.payload.data() + unit.payload.size());
  AvcSliceHeader s;
  // The flag derives from the unit's type, which the payload lacks, so it is carried over before
  // the record is overwritten; idr_pic_id below depends on it.
  s.idrFlag = slice->idrFlag;
  s.firstMbInSlice = r.ReadUe();
  s.sliceType = r.ReadUe();
  if (s.sliceType > 9) return -1;
  if (s.sliceType >= 5) s.sliceType -= 5;
  if (s.sliceType == kSliceSp || s.sliceType == kSliceSi) return -1;
  s.picParameterSetId = r.ReadUe();
  if (sps.separateColourPlaneFlag) r.SkipBits(2);  // colour_plane_id
  s.frameNum = r.ReadBits(int(sps.log2MaxFrameNum));
  if (!sps.frameMbsOnlyFlag) {
    s.fieldPicFlag = r.ReadBit();
    if (!s.fieldPicFlag) return -1;
    s.bottomFieldFlag = r.ReadBit();
  }
  if (s.idrFlag) s.idrPicId = r.ReadUe();
  if (sps.picOrderCntType == 0) {
    s.picOrderCntLsb = r.ReadBits(int(sps.log2MaxPicOrderCntLsb));
    if (pps.picOrderPresentFlag && !s.fieldPicFlag) s.deltaPicOrderCntBottom = r.ReadSe();
  }
  if (sps.picOrderCntType == 1 && !sps.deltaPicOrderAlwaysZeroFlag) {
    s.deltaPicOrderCnt[0] = r.ReadSe();
    if (pps.picOrderPresentFlag && !s.fieldPicFlag) s.deltaPicOrderCnt[1] = r.ReadSe();
  }
  if (pps.redundantPicCntPresentFlag) s.redundantPicCnt = r.ReadUe();
  if (s.sliceType == kSliceB) s.directSpatialMvPredFlag = r.ReadBit();
  s.numRefIdxL0Active = pps.numRefIdxL0DefaultActive;
  s.numRefIdxL1Active = pps.numRefIdxL1DefaultActive;
  if (s.sliceType == kSliceP || s.sliceType == kSliceB) {
    if (r.ReadBit()) {  // num_ref_idx_active_override_flag
      // The count is coded minus 1, so a coded 0 means one active reference.
      s.numRefIdxL0Active = r.ReadUe() + 1;
      if (s.sliceType == kSliceB) s.numRefIdxL1Active = r.ReadUe() + 1;
    }
  }
  *slice = s;
  return 1;
}

int IsNewPicture(const AvcSliceHeader& previous, const AvcSliceHeader& current, const AvcSps& sps) {
  if (previous.frameNum != current.frameNum || previous.fieldPicFlag != current.fieldPicFlag ||
      previous.bottomFieldFlag != current.bottomFieldFlag)
    return 1;
  if (sps.picOrderCntType == 0 && previous.picOrderCntLsb != current.picOrderCntLsb) return 1;
  // Consecutive IDR pictures can share the same frame_num, which leaves idr_pic_id to tell them
  // apart.
  if (previous.idrFlag && current.idrFlag && previous.idrPicId != current.idrPicId) return 1;
  return 0;
}
