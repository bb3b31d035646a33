/*
 * Builds H.264 units bit by bit and checks the bit reader, the unit finder, the probes and the
 * new-picture detector against the values that went in. The Make functions write syntax elements
 * through AvcTestBits and wrap them into a unit with a header byte; Stream joins units and adds
 * kTerminator, because a unit is read only when another start follows it. Slice headers and SEI
 * messages are read with previously parsed parameter sets, so the tests parse those first. The
 * detector is one shared instance, which its test resets before and after use.
 */
#include "mpeg/AvcBitReader.h"
#include "mpeg/AvcProbe.h"
#include "mpeg/NewPictureDetector.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "mpeg/AvcTestStream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What the synthesised SPS carries.
struct SpsFields {
  uint32_t profile = 100;
  uint32_t reserved2 = 0;  // reserved_zero_2bits
  // 45 and 30 macroblocks of 16 samples: 720 x 480.
  uint32_t widthMbs = 45, heightMapUnits = 30;
  uint32_t frameMbsOnly = 1, mbaff = 0;
  uint32_t pocType = 0;
  uint32_t refCycle = 0;  // num_ref_frames_in_pic_order_cnt_cycle (poc type 1)
  bool timing = true;
  // A frame lasts two ticks, so this is 60000 / (2 * 1001), about 29.97 frames per second.
  uint32_t ticks = 1001, timeScale = 60000, fixedRate = 1;
  int hrdCpbCountMinus1 = -1;  // NAL HRD parameters when >= 0
};

// Writes the fields in the order of the SPS syntax. There are no markers between them, so one
// element too many or too few shifts the meaning of all that follow.
Bytes MakeSps(const SpsFields& s) {
  AvcTestBits b;
  b.Bits(s.profile, 8).Bits(0, 6).Bits(s.reserved2, 2).Bits(40, 8).Ue(0);
  // Only these of the tested profiles carry the chroma block; for 66, 77 and 88 it must be left
  // out.
  const bool chroma = s.profile == 100 || s.profile == 110 || s.profile == 122 ||
                      s.profile == 144 || s.profile == 83;
  if (chroma) b.Ue(1).Ue(0).Ue(0).Bit(0).Bit(0);  // 4:2:0, 8 bit, no matrices
  b.Ue(0);                                                  // log2_max_frame_num - 4
  b.Ue(s.pocType);
  // Codes the width of the picture order count as 2 + 4 = 6 bits, which MakeSlice relies on.
  if (s.pocType == 0) b.Ue(2);
  if (s.pocType == 1) {
    b.Bit(0).Se(0).Se(0).Ue(s.refCycle);
    for (uint32_t i = 0; i < s.refCycle && i < 300; ++i) b.Se(1);
  }
  b.Ue(2).Bit(0).Ue(s.widthMbs - 1).Ue(s.heightMapUnits - 1).Bit(s.frameMbsOnly);
  // The mbaff flag exists only in streams that may code fields.
  if (!s.frameMbsOnly) b.Bit(s.mbaff);
  b.Bit(1).Bit(0).Bit(1);              // direct_8x8, no cropping, VUI
  b.Bit(0).Bit(0).Bit(0).Bit(0);       // no aspect, overscan, signal type, chroma loc
  b.Bit(s.timing);
  if (s.timing) b.Bits(s.ticks, 32).Bits(s.timeScale, 32).Bit(s.fixedRate);
  b.Bit(s.hrdCpbCountMinus1 >= 0);
  if (s.hrdCpbCountMinus1 >= 0) {
    b.Ue(uint32_t(s.hrdCpbCountMinus1)).Bits(4, 4).Bits(6, 4);
    // The cap lies above the 33 entries the tests use, so the refused case is still written in
    // full.
    for (int i = 0; i <= s.hrdCpbCountMinus1 && i < 40; ++i) b.Ue(1000).Ue(2000).Bit(0);
    // The first three lengths are coded minus one, so 23 means 24 bits; the SEI test depends on
    // that.
    b.Bits(23, 5).Bits(23, 5).Bits(23, 5).Bits(24, 5);
  }
  b.Bit(0);  // no VCL HRD
  // This flag is present only when HRD parameters are.
  if (s.hrdCpbCountMinus1 >= 0) b.Bit(0);  // low_delay_hrd_flag
  b.Bit(0).Bit(0);  // pic_struct_present, bitstream_restriction
  return b.Nal(0x67);
}

Bytes MakePps(uint32_t sliceGroupsMinus1 = 0, uint32_t mapType = 0, uint32_t mapUnitsMinus1 = 0) {
  AvcTestBits b;
  b.Ue(0).Ue(0).Bit(0).Bit(0).Ue(sliceGroupsMinus1);
  if (sliceGroupsMinus1 > 0) {
    b.Ue(mapType);
    // Map type 6 lists a group id for each map unit, one bit wide for two groups. The loop stops
    // at 16, so a huge count is announced without being written out.
    if (mapType == 6) {
      b.Ue(mapUnitsMinus1);
      for (uint32_t i = 0; i <= mapUnitsMinus1 && i < 16; ++i) b.Bits(0, 1);
    }
  }
  b.Ue(0).Ue(0).Bit(0).Bits(0, 2).Se(0).Se(0).Se(0).Bit(1).Bit(0).Bit(0);
  return b.Nal(0x68);
}

// A slice of a progressive stream with poc type 0 (log2_max_frame_num 4,
// poc lsb 6 bits).
Bytes MakeSlice(uint8_t nalHeader, uint32_t sliceType, uint32_t frameNum, uint32_t idrPicId,
                uint32_t pocLsb) {
  // The field widths must agree with MakeSps and MakePps: 4 bits of frame number, 6 bits of
  // picture order count, and no field flag or bottom-field delta.
  AvcTestBits b;
  b.Ue(0).Ue(sliceType).Ue(0).Bits(frameNum, 4);
  // Only IDR units (type 5) carry idr_pic_id, and it comes before the picture order count.
  if ((nalHeader & 0x1F) == 5) b.Ue(idrPicId);
  b.Bits(pocLsb, 6);
  // Types 0 and 5 both mean P; adding 5 says that all slices of the picture share the type.
  if (sliceType % 5 == 0) b.Bit(0);  // P: no override
  b.Se(0);                           // something of the rest of the header
  return b.Nal(nalHeader);
}

const Bytes kTerminator = {0, 0, 0, 1, 0x01, 0x80};  // any following start

Bytes Stream(std::initializer_list<Bytes> units) {
  Bytes out;
  for (const Bytes& u : units) Append(out, u);
  Append(out, kTerminator);
  return out;
}

// Pins the function's own answers, which are not the true count everywhere: 0xFF has 24 leading
// zeros and 0 has 32, yet both must give 18.
TEST(AvcBitReader, CountLeadingZerosFollowsItsTable) {
  struct Case {
    uint32_t cache;
    int zeros;
  } cases[] = {{0x80000000u, 0}, {0x40000000u, 1}, {0x04000000u, 5}, {0x02000000u, 6},
               {0x00800000u, 8}, {0x00010000u, 15}, {0x00000100u, 23}, {0x000000FFu, 18},
               {0, 18}};
  for (const Case& c : cases) EXPECT_EQ(AvcBitReader::CountLeadingZeros(c.cache), c.zeros) << c.cache;
}

TEST(AvcBitReader, DropsEmulationPreventionAndShiftsInZerosPastTheEnd) {
  const Bytes b = {0x00, 0x00, 0x03, 0x01, 0xA5};
  // An allocation of exactly five bytes lets a memory checker see a read past the end.
  auto exact = std::make_unique<uint8_t[]>(b.size());
  std::copy(b.begin(), b.end(), exact.get());
  AvcBitReader r(exact.get(), exact.get() + b.size());
  // The 03 after two zero bytes is dropped, so the reader sees 00 00 01 A5. After 24 and 4 bits
  // only the 4 bits of the 5 are left; asking for 12 yields 0x500 and sets the overrun.
  EXPECT_EQ(r.ReadBits(24), 0x000001u);
  EXPECT_EQ(r.ReadBits(4), 0xAu);
  EXPECT_FALSE(r.Overrun());
  EXPECT_EQ(r.ReadBits(12), 0x500u);
  EXPECT_TRUE(r.Overrun());
  EXPECT_EQ(r.ReadBits(0), 0u);
}

TEST(AvcBitReader, ExpGolombCodes) {
  AvcTestBits b;
  // 65535 takes 16 zeros and the 17 bits of 65536, 33 bits in all, so the code is longer than a
  // 32-bit word.
  const uint32_t ue[] = {0, 1, 2, 3, 7, 254, 65535};
  const int32_t se[] = {0, 1, -1, 2, -2, 100, -100};
  for (uint32_t v : ue) b.Ue(v);
  for (int32_t v : se) b.Se(v);
  Bytes nal = b.Nal(0x67);
  // Skips the 4-byte start code and the header byte.
  AvcBitReader r(nal.data() + 5, nal.data() + nal.size());
  for (uint32_t v : ue) EXPECT_EQ(r.ReadUe(), v);
  for (int32_t v : se) EXPECT_EQ(r.ReadSe(), v);
}

TEST(NalUnit, StartBytesAndUnitBoundaries) {
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(IsNalStartByte(uint8_t(b)), b == 1 || (b >= 31 && b <= 175)) << b;
  // 00 00 01 09 (an access unit delimiter) is no start; trailing zeros are dropped.
  const Bytes s = {0, 0, 1, 9, 0xF0, 0, 0, 1, 0x67, 0x11, 0x22, 0, 0, 0, 0, 1, 0x68, 0xCE};
  NalUnit unit;
  size_t consumed = 0;
  // A wanted type of -1 takes any unit.
  ASSERT_EQ(ReadNalUnit(s.data(), s.data() + s.size(), &consumed, -1, &unit), 1);
  EXPECT_EQ(unit.type, 7);
  EXPECT_EQ(unit.refIdc, 3);
  EXPECT_EQ(unit.payload, Bytes({0x11, 0x22}));
  EXPECT_EQ(consumed, 13u);  // the next 00 00 01, its leading zero dropped with the unit
  EXPECT_EQ(NalUnitSize(s.data(), s.data() + s.size()), 13u);
  // The unit is of type 7 and not 8, but consumed is still set, so a caller can step over it.
  EXPECT_EQ(ReadNalUnit(s.data(), s.data() + s.size(), &consumed, 8, &unit), 0);
  EXPECT_EQ(consumed, 13u);
  // The last unit of a range is never answered.
  EXPECT_EQ(NalUnitSize(s.data() + 13, s.data() + s.size()), 0u);
  // Three bytes cannot hold a start code and the header byte behind it.
  EXPECT_EQ(FindNalStart(s.data(), 3), nullptr);
}

TEST(AvcProbe, ASingleUnitWithoutAFollowingStartYieldsNothing) {
  Bytes sps = MakeSps({});
  AvcSps rec;
  AvcPps pps;
  AvcSliceHeader slice;
  EXPECT_EQ(ReadSps(sps.data(), sps.data() + sps.size(), &rec, nullptr), 0);
  EXPECT_EQ(ReadSpsPpsSlice(sps.data(), sps.data() + sps.size(), &rec, &pps, &slice, nullptr), 0);
}

TEST(AvcProbe, PictureSizeProfileAndMbaff) {
  SpsFields fields;
  Bytes s = Stream({MakeSps(fields)});
  int w = 0, h = 0, flag = -1;
  ASSERT_EQ(GetAvcPictureSize(s.data(), s.data() + s.size(), &w, &h), 1);
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(IsAvcMbaff(s.data(), s.data() + s.size(), &flag), 1);
  EXPECT_EQ(flag, 0);
  // A missing output pointer is answered with 0.
  EXPECT_EQ(GetAvcPictureSize(s.data(), s.data() + s.size(), &w, nullptr), 0);

  fields.frameMbsOnly = 0;
  fields.mbaff = 1;
  fields.heightMapUnits = 15;
  s = Stream({MakeSps(fields)});
  ASSERT_EQ(GetAvcPictureSize(s.data(), s.data() + s.size(), &w, &h), 1);
  EXPECT_EQ(h, 480);  // two fields of 15 map units
  ASSERT_EQ(IsAvcMbaff(s.data(), s.data() + s.size(), &flag), 1);
  EXPECT_EQ(flag, 1);

  struct Case {
    uint32_t profile;
    int code;
  } cases[] = {{66, 1}, {77, 2}, {88, 3}, {100, 4}, {110, 5}, {122, 6}, {144, 7}, {83, 0}};
  for (const Case& c : cases) {
    SpsFields p;
    p.profile = c.profile;
    Bytes u = Stream({MakeSps(p)});
    int code = -1;
    // The code is both returned and stored; profile 83 is parsed but has the code 0.
    EXPECT_EQ(GetAvcProfileCode(u.data(), u.data() + u.size(), &code), c.code) << c.profile;
    EXPECT_EQ(code, c.code) << c.profile;
  }
}

// Tries values on both sides of each limit: 32 CPB entries, a reference cycle of 256 and 8 slice
// groups are accepted, one more of each is refused.
TEST(AvcProbe, RefusesParameterSetsThatOverflowTheRecord) {
  struct Case {
    const char* what;
    SpsFields fields;
    int accepted;
  };
  std::vector<Case> cases;
  SpsFields base;
  cases.push_back({"plain", base, 1});
  SpsFields reserved = base;
  reserved.reserved2 = 1;
  cases.push_back({"reserved bits set", reserved, 0});
  SpsFields cpb = base;
  cpb.hrdCpbCountMinus1 = 31;
  cases.push_back({"32 CPB entries", cpb, 1});
  cpb.hrdCpbCountMinus1 = 32;
  cases.push_back({"33 CPB entries", cpb, 0});
  SpsFields cycle = base;
  cycle.pocType = 1;
  cycle.refCycle = 256;
  cases.push_back({"reference cycle of 256", cycle, 1});
  cycle.refCycle = 257;
  cases.push_back({"reference cycle of 257", cycle, 0});
  for (const Case& c : cases) {
    Bytes s = Stream({MakeSps(c.fields)});
    AvcSps sps;
    EXPECT_EQ(ReadSps(s.data(), s.data() + s.size(), &sps, nullptr), c.accepted) << c.what;
  }

  struct PpsCase {
    uint32_t groupsMinus1, mapType, unitsMinus1;
    int accepted;
  } ppsCases[] = {{7, 0, 0, 1}, {8, 0, 0, 0}, {1, 6, 3, 1}, {1, 6, 240000, 0}};
  for (const PpsCase& c : ppsCases) {
    Bytes s = Stream({MakePps(c.groupsMinus1, c.mapType, c.unitsMinus1)});
    AvcPps pps;
    EXPECT_EQ(ReadPps(s.data(), s.data() + s.size(), &pps, nullptr), c.accepted)
        << c.groupsMinus1 << " " << c.unitsMinus1;
  }
}

TEST(AvcProbe, SliceHeaders) {
  Bytes sps = Stream({MakeSps({})});
  Bytes pps = Stream({MakePps()});
  AvcSps s;
  AvcPps p;
  ASSERT_EQ(ReadSps(sps.data(), sps.data() + sps.size(), &s, nullptr), 1);
  ASSERT_EQ(ReadPps(pps.data(), pps.data() + pps.size(), &p, nullptr), 1);

  AvcSliceHeader slice;
  Bytes idr = Stream({MakeSlice(0x65, 7, 0, 5, 12)});
  ASSERT_EQ(ReadSliceHeader(idr.data(), idr.data() + idr.size(), s, p, &slice, nullptr), 1);
  // Slice types 5 to 9 are folded onto 0 to 4, so 7 is stored as 2.
  EXPECT_EQ(slice.sliceType, 2u);
  EXPECT_EQ(slice.idrFlag, 1u);
  EXPECT_EQ(slice.idrPicId, 5u);  // read before pic_order_cnt_lsb
  EXPECT_EQ(slice.picOrderCntLsb, 12u);

  Bytes si = Stream({MakeSlice(0x41, 8, 1, 0, 2)});
  // -1 marks a slice that was found but is refused, here an SI slice; 0 below means that the unit
  // is no slice.
  EXPECT_EQ(ReadSliceHeader(si.data(), si.data() + si.size(), s, p, &slice, nullptr), -1);
  Bytes notSlice = Stream({MakePps()});
  EXPECT_EQ(ReadSliceHeader(notSlice.data(), notSlice.data() + notSlice.size(), s, p, &slice,
                            nullptr),
            0);

  // A stream that codes fields: frame pictures are refused.
  SpsFields fields;
  fields.frameMbsOnly = 0;
  Bytes fsps = Stream({MakeSps(fields)});
  AvcSps fs;
  ASSERT_EQ(ReadSps(fsps.data(), fsps.data() + fsps.size(), &fs, nullptr), 1);
  AvcTestBits frame;
  // Written by hand because this SPS adds a field flag after the frame number, which MakeSlice
  // does not write; 0 makes it a frame picture.
  frame.Ue(0).Ue(7).Ue(0).Bits(0, 4).Bit(0).Ue(0).Bits(0, 6);
  Bytes framePic = frame.Nal(0x65);
  Append(framePic, kTerminator);
  EXPECT_EQ(ReadSliceHeader(framePic.data(), framePic.data() + framePic.size(), fs, p, &slice,
                            nullptr),
            -1);
}

// Changes one field at a time between two otherwise equal headers, so each answer shows the effect
// of that field alone.
TEST(AvcProbe, NewPictureRules) {
  AvcSps sps;
  sps.picOrderCntType = 0;
  AvcSliceHeader a, b;
  a.idrFlag = b.idrFlag = 1;
  a.idrPicId = 1;
  b.idrPicId = 2;
  EXPECT_EQ(IsNewPicture(a, b, sps), 1);  // IDR pictures differing only in idr_pic_id
  b.idrPicId = 1;
  EXPECT_EQ(IsNewPicture(a, b, sps), 0);
  b.picOrderCntLsb = 4;
  EXPECT_EQ(IsNewPicture(a, b, sps), 1);
  // The order counts still differ by 4, but with type 2 they are not compared.
  sps.picOrderCntType = 2;
  EXPECT_EQ(IsNewPicture(a, b, sps), 0);
  b.frameNum = 1;
  EXPECT_EQ(IsNewPicture(a, b, sps), 1);
}

TEST(AvcProbe, SeiMessages) {
  SpsFields fields;
  fields.hrdCpbCountMinus1 = 0;  // removal and output delays of 24 bits
  Bytes spsUnit = Stream({MakeSps(fields)});
  AvcSps sps;
  ASSERT_EQ(ReadSps(spsUnit.data(), spsUnit.data() + spsUnit.size(), &sps, nullptr), 1);
  ASSERT_EQ(sps.vui.nalHrd.cpbRemovalDelayLength, 24u);

  // Picture timing, on a unit whose header byte is a NAL start byte here.
  AvcTestBits timing;
  // Type 1, size 6: two delays of 24 bits fill the 6 bytes.
  timing.Bits(1, 8).Bits(6, 8).Bits(0x123456, 24).Bits(0xABCDEF, 24);
  // 0x26 keeps type 6 in its low five bits and, as 38, lies within the accepted start bytes 31 to
  // 175.
  Bytes sei = Stream({timing.Nal(0x26)});
  AvcSei rec;
  size_t consumed = 0;
  ASSERT_EQ(ReadSei(sei.data(), sei.data() + sei.size(), sps, &consumed, &rec), 1);
  EXPECT_EQ(rec.payloadType, 1u);
  EXPECT_EQ(rec.payloadSize, 6u);
  EXPECT_EQ(rec.cpbRemovalDelay, 0x123456u);
  EXPECT_EQ(rec.dpbOutputDelay, 0xABCDEFu);
  EXPECT_EQ(rec.picStructPresent, 0u);

  // Type and size are sums of their 0xFF bytes and the last byte.
  AvcTestBits user;
  // 255 + 6 = 261 and 255 + 45 = 300. Only one payload byte follows, so the size is reported as
  // coded.
  user.Bits(0xFF, 8).Bits(6, 8).Bits(0xFF, 8).Bits(0x2D, 8).Bits(0x42, 8);
  Bytes big = Stream({user.Nal(0x26)});
  ASSERT_EQ(ReadSei(big.data(), big.data() + big.size(), sps, nullptr, &rec), 1);
  EXPECT_EQ(rec.payloadType, 261u);
  EXPECT_EQ(rec.payloadSize, 300u);

  // The usual SEI header byte 0x06 is no NAL start byte: not read.
  Bytes plain = Stream({timing.Nal(0x06)});
  EXPECT_EQ(ReadSei(plain.data(), plain.data() + plain.size(), sps, nullptr, &rec), 0);
}

TEST(AvcProbe, FrameRate) {
  struct Case {
    bool timing;
    uint32_t ticks, scale, fixed;
    int answer;
    double rate;
  } cases[] = {{true, 1001, 60000, 1, 1, 60000.0 / 2002},
               {true, 1, 50, 0, 1, 25.0},
               {true, 0, 50, 1, 0, 0},
               {false, 0, 0, 0, 0, 0}};
  // The rate is scale / (2 * ticks): 50 / 2 = 25, even without the fixed-rate flag. Zero ticks or
  // absent timing gives no answer.
  for (const Case& c : cases) {
    SpsFields fields;
    fields.timing = c.timing;
    fields.ticks = c.ticks;
    fields.timeScale = c.scale;
    fields.fixedRate = c.fixed;
    Bytes s = Stream({MakeSps(fields), MakePps(), MakeSlice(0x65, 7, 0, 0, 0)});
    double rate = -1;
    EXPECT_EQ(GetAvcFrameRate(s.data(), s.data() + s.size(), &rate), c.answer) << c.ticks;
    if (c.answer) {
      EXPECT_DOUBLE_EQ(rate, c.rate);
    }
  }
  // No slice after the parameter sets: nothing to answer.
  Bytes noSlice = Stream({MakeSps({}), MakePps()});
  double rate = 0;
  EXPECT_EQ(GetAvcFrameRate(noSlice.data(), noSlice.data() + noSlice.size(), &rate), 0);
}

TEST(AvcProbe, DetectNewPictureUnitByUnit) {
  NewPictureDetector::Instance().Reset();
  // Two slices per picture; the third picture is an IDR with a new idr_pic_id.
  std::vector<Bytes> units = {MakeSps({}),
                              MakePps(),
                              MakeSlice(0x65, 7, 0, 0, 0),
                              MakeSlice(0x65, 7, 0, 0, 0),
                              MakeSlice(0x41, 5, 1, 0, 2),
                              MakeSlice(0x41, 5, 1, 0, 2),
                              MakeSlice(0x65, 7, 0, 1, 0)};
  std::vector<int> answers;
  for (size_t i = 0; i < units.size(); ++i) {
    Bytes range = units[i];
    // Each range ends with the next unit's 4-byte start code and header byte, enough to close the
    // current unit.
    Append(range, i + 1 < units.size() ? Bytes(units[i + 1].begin(), units[i + 1].begin() + 5)
                                       : kTerminator);
    answers.push_back(DetectNewPicture(range.data(), range.data() + range.size()));
  }
  // Parameter sets answer 0, and so does the first slice, which has nothing to be compared with. A
  // 1 then marks the first slice of the second and of the third picture.
  EXPECT_EQ(answers, std::vector<int>({0, 0, 0, 0, 1, 0, 1}));
  EXPECT_TRUE(NewPictureDetector::Instance().Started());
  NewPictureDetector::Instance().Reset();
  EXPECT_FALSE(NewPictureDetector::Instance().Started());
}

}  // namespace
