/*
 * Decodes a picture parameter set into a local record and moves it to the caller's at the end, so
 * an answer of 0 leaves that record unchanged. The read order is the bitstream order and must stay
 * so, because the length of each variable-length code decides where the next field starts.
 */
#include "mpeg/AvcPps.h"

#include "mpeg/AvcBitReader.h"
#include "mpeg/NalUnit.h"

int ParsePps(const NalUnit& unit, AvcPps* pps) {
  if (!pps) return 0;
  AvcBitReader r(unit.payload.data(), unit.payload.data() + unit.payload.size());
  AvcPps p;
  p.picParameterSetId = r.ReadUe();
  p.seqParameterSetId = r.ReadUe();
  p.entropyCodingModeFlag = r.ReadBit();
  p.picOrderPresentFlag = r.ReadBit();
  uint32_t groupsMinus1 = r.ReadUe();
  // Values 0 to 7 pass, so the loops below stay within the eight-entry arrays.
  if (groupsMinus1 >= uint32_t(kAvcMaxSliceGroups)) return 0;
  p.numSliceGroups = groupsMinus1 + 1;
  if (p.numSliceGroups > 1) {
    p.sliceGroupMapType = r.ReadUe();
    switch (p.sliceGroupMapType) {
      case 0:
        for (uint32_t i = 0; i < p.numSliceGroups; ++i) p.runLengthMinus1[i] = r.ReadUe();
        break;
      case 2:
        // One rectangle fewer than there are groups, since the last group takes the map units left
        // over.
        for (uint32_t i = 0; i + 1 < p.numSliceGroups; ++i) {
          p.topLeft[i] = r.ReadUe();
          p.bottomRight[i] = r.ReadUe();
        }
        break;
      case 3: case 4: case 5:
        p.sliceGroupChangeDirectionFlag = r.ReadBit();
        p.sliceGroupChangeRateMinus1 = r.ReadUe();
        break;
      case 6: {
        uint32_t units = r.ReadUe();
        // Bounds the resize below before any memory is taken for it.
        if (units >= kAvcMaxSliceGroupMapUnits) return 0;
        p.picSizeInMapUnits = units + 1;
        // Three groups need 2 bits for each id, eight need 3.
        int bits = 0;  // Ceil(Log2(num_slice_groups_minus1 + 1))
        while ((1u << bits) < p.numSliceGroups) ++bits;
        p.sliceGroupId.resize(p.picSizeInMapUnits);
        for (uint32_t i = 0; i < p.picSizeInMapUnits; ++i) {
          p.sliceGroupId[i] = uint8_t(r.ReadBits(bits));
          // Reads past the end yield zeros, so without this test a short payload would be filled
          // up with zero ids.
          if (r.Overrun()) return 0;  // announced more map units than the unit holds
        }
        break;
      }
      default:
        break;
    }
  }
  p.numRefIdxL0DefaultActive = r.ReadUe() + 1;
  p.numRefIdxL1DefaultActive = r.ReadUe() + 1;
  p.weightedPredFlag = r.ReadBit();
  p.weightedBipredIdc = r.ReadBits(2);
  p.picInitQpMinus26 = r.ReadSe();
  p.picInitQsMinus26 = r.ReadSe();
  p.chromaQpIndexOffset = r.ReadSe();
  p.deblockingFilterControlPresentFlag = r.ReadBit();
  p.constrainedIntraPredFlag = r.ReadBit();
  p.redundantPicCntPresentFlag = r.ReadBit();
  *pps = std::move(p);
  return 1;
}
