// Surface images over the in-memory surface: fills, blits, restores, and the
// packed Y'CbCr conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ImagingTestSupport.h"
#include "imaging/CpuLevel.h"
#include "imaging/EMyDDrawError.h"
#include "imaging/Fills.h"
#include "imaging/ImageCopy.h"
#include "imaging/JpegFiles.h"
#include "imaging/Scalers.h"
#include "imaging/MemoryImage.h"
#include "imaging/PlanarFrames.h"
#include "imaging/SurfaceImage.h"
#include "imaging/SurfaceOps.h"

using namespace imaging_test;

namespace {

void FillPacked(SurfaceImage& s, uint8_t y, uint8_t cb, uint8_t cr) {
  uint8_t* p = nullptr;
  s.Lock(&p);
  for (int row = 0; row < s.height; ++row)
    for (int i = 0; i < s.width / 2; ++i) {
      uint8_t* q = p + size_t(row) * s.pitch + 4 * size_t(i);
      q[0] = q[2] = y;
      q[1] = cb;
      q[3] = cr;
    }
}

TEST(PackedYuvTest, PackedToRgbValuesAndTails) {
  struct { uint8_t y; uint8_t rgb; } cases[] = {{235, 255}, {16, 0}, {126, 128}};
  for (auto c : cases) {
    SurfaceImage packed(kImagePackedSurface, 6, 1, 16);
    FillPacked(packed, c.y, 128, 128);
    MemoryImage rgb(6, 1, 32, 0);
    uint8_t* out = nullptr;
    rgb.Lock(&out);
    std::memset(out, 0x55, rgb.size);
    ASSERT_EQ(PackedToRgb(&packed, &rgb), 1);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(out[4 * i], c.rgb) << int(c.y);
      EXPECT_EQ(out[4 * i + 2], c.rgb);
      EXPECT_EQ(out[4 * i + 3], 0);
    }
    EXPECT_EQ(out[4 * 4], 0x55);  // width mod 4 pixels are not written
  }
  // Odd pixels take the average chroma of their pair and the next.
  SurfaceImage two(kImagePackedSurface, 8, 1, 16);
  uint8_t* p = nullptr;
  two.Lock(&p);
  const uint8_t row[16] = {128, 128, 128, 128, 128, 228, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128};
  std::memcpy(p, row, 16);
  MemoryImage rgb(8, 1, 24, 0);
  ASSERT_EQ(PackedToRgb(&two, &rgb), 1);
  uint8_t* o = nullptr;
  rgb.Lock(&o);
  EXPECT_EQ(o[0], o[1]);          // pixel 0: neutral chroma
  EXPECT_GT(o[3 * 1], o[3 * 1 + 1]);  // pixel 1: half of the next pair's blue
  EXPECT_GT(o[3 * 2], o[3 * 1]);  // pixel 2: the full blue of its pair
  MemoryImage narrow(3, 1, 32, 0);
  SurfaceImage packed3(kImagePackedSurface, 3, 1, 16);
  narrow.Lock(&o);
  std::memset(o, 0x55, narrow.size);
  EXPECT_EQ(PackedToRgb(&packed3, &narrow), 1);
  EXPECT_EQ(o[0], 0x55);
  EXPECT_EQ(PackedToRgb(&packed3, &packed3), 0);  // not an RGB destination
}

TEST(PackedYuvTest, RgbToPackedVectorAndPlainForms) {
  MemoryImage white(4, 2, 32, 0);
  uint8_t* p = nullptr;
  white.Lock(&p);
  std::memset(p, 255, white.size);
  for (auto [level, y] : {std::pair{kCpuSse2, 235}, {kCpuMmx, 235}, {kCpuPlain, 234}}) {
    ScopedCpuLevel forced(level);
    SurfaceImage packed(kImagePackedSurface, 4, 2, 16);
    ASSERT_EQ(RgbToPacked(&white, &packed), 1);
    uint8_t* q = nullptr;
    packed.Lock(&q);
    const uint8_t want[4] = {uint8_t(y), 128, uint8_t(y), 128};
    EXPECT_EQ(std::memcmp(q + packed.pitch, want, 4), 0) << level;
  }
  // The vector form averages the pair, the plain form takes its first pixel.
  MemoryImage pair(2, 1, 24, 0);
  pair.Lock(&p);
  const uint8_t bgr[6] = {255, 0, 0, 0, 0, 0};  // blue, black
  std::memcpy(p, bgr, 6);
  auto cbAt = [&](int32_t level) {
    ScopedCpuLevel forced(level);
    SurfaceImage packed(kImagePackedSurface, 2, 1, 16);
    RgbToPacked(&pair, &packed);
    uint8_t* q = nullptr;
    packed.Lock(&q);
    return q[1];
  };
  uint8_t cbVector = cbAt(kCpuSse2), cbPlain = cbAt(kCpuPlain);
  EXPECT_EQ(cbPlain, 240);  // 0.439216 x 255 + 128, truncated
  EXPECT_LT(cbVector, cbPlain);
  EXPECT_GT(cbVector, 128);
}

TEST(SurfaceTest, FillsBlitsAndRestores) {
  SurfaceImage packed(kImagePackedSurface, 8, 4, 16);
  FillImageRect(&packed, 2, 1, 4, 2, 0x80108010u);
  uint8_t* p = nullptr;
  packed.Lock(&p);
  EXPECT_EQ(p[packed.pitch + 4], 0x10);
  EXPECT_EQ(p[packed.pitch + 5], 0x80);
  EXPECT_EQ(p[0], 0);
  packed.mainSurface()->bltResult = E_FAIL;
  EXPECT_THROW(FillImageRect(&packed, 0, 0, 2, 2, 0), EMyDDrawError);
  packed.mainSurface()->bltResult = S_OK;

  SurfaceImage a(kImageRgbSurface, 4, 4, 32), b(kImageRgbSurface, 4, 4, 32);
  b.Lock(&p);
  std::memset(p, 0x3C, b.size);
  a.mainSurface()->lost = true;
  ASSERT_EQ(CopyImage(&a, nullptr, &b, nullptr), 1);  // restored, then blitted
  EXPECT_EQ(a.mainSurface()->restores, 1);
  a.Lock(&p);
  EXPECT_EQ(p[a.pitch * 3 + 15], 0x3C);
  // A destination rectangle wider than the surface: nothing, and no error.
  ImageRect wide{0, 0, 9, 2};
  int before = a.mainSurface()->blits;
  BlitSurface(&a, &b, &wide, nullptr, false);
  EXPECT_EQ(a.mainSurface()->blits, before);
  // A busy or failing blit ends silently.
  a.mainSurface()->bltResult = DDERR_SURFACEBUSY;
  EXPECT_NO_THROW(BlitSurface(&a, &b, nullptr, nullptr, false));
  a.mainSurface()->bltResult = S_OK;
  // A surface that stays lost: the blit throws, and CopyImage turns it into 0.
  a.mainSurface()->lost = true;
  a.mainSurface()->restoreResult = E_FAIL;
  EXPECT_THROW(BlitSurface(&a, &b, nullptr, nullptr, false), EMyDDrawError);
  EXPECT_EQ(CopyImage(&a, nullptr, &b, nullptr), 0);
  EXPECT_EQ(RestoreSurfaceIfLost(b.mainSurface()), 0);
}

TEST(SurfaceTest, CopiesBetweenPackedAndRgb) {
  SurfaceImage packed(kImagePackedSurface, 8, 2, 16);
  FillPacked(packed, 235, 128, 128);
  MemoryImage rgb(8, 2, 32, 0);
  ASSERT_EQ(CopyImage(&rgb, nullptr, &packed, nullptr), 1);
  uint8_t* p = nullptr;
  rgb.Lock(&p);
  EXPECT_EQ(p[rgb.pitch + 30], 255);
  SurfaceImage back(kImagePackedSurface, 8, 2, 16);
  ASSERT_EQ(CopyImage(&back, nullptr, &rgb, nullptr), 1);
  back.Lock(&p);
  EXPECT_EQ(p[0], 235);
  // A packed source of another size is converted, then scaled.
  MemoryImage small(4, 1, 32, 0);
  ASSERT_EQ(CopyImage(&small, nullptr, &packed, nullptr), 1);
  small.Lock(&p);
  EXPECT_EQ(p[0], 255);
  // Packed surfaces of different sizes scale in two-pixel units.
  SurfaceImage half(kImagePackedSurface, 4, 1, 16);
  {
    ScopedCpuLevel forced(kCpuSse2);
    ASSERT_EQ(ScaleImageSmooth(&half, &packed), 1);
  }
  half.Lock(&p);
  EXPECT_EQ(p[0], 235);
  EXPECT_EQ(p[1], 128);
}

TEST(SurfaceTest, PackedSurfacesThroughJpeg) {
  ScratchDir dir;
  SurfaceImage packed(kImagePackedSurface, 16, 8, 16);
  FillPacked(packed, 128, 128, 128);
  std::string path = dir.File("p.jpg");
  ASSERT_EQ(SaveJpegImage(&packed, Wide(path).c_str(), 90, nullptr), 1);
  int32_t w = 0, bpp = 0;
  ASSERT_EQ(ReadJpegInfo(Wide(path).c_str(), &w, nullptr, &bpp, nullptr, nullptr), 1);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(bpp, 24);
  SurfaceImage target(kImagePackedSurface, 16, 8, 16);
  ASSERT_EQ(LoadJpegImageFitted(Wide(path).c_str(), &target, nullptr, 0, 0, -1, 0), 1);
  uint8_t* p = nullptr;
  target.Lock(&p);
  EXPECT_NEAR(p[0], 126, 2);  // grey 128 as video-range luma
  EXPECT_NEAR(p[1], 128, 1);
}

}  // namespace

namespace {

TEST(PlanarFrameTest, ConversionsPerLevel) {
  // 5 x 3 4:2:0 planes: chroma 3 x 2; one red-ish chroma sample at (2, 1).
  uint8_t y[15], cb[6], cr[6], cb444[15], cr444[15];
  std::memset(y, 128, sizeof y);
  std::memset(cb, 128, sizeof cb);
  std::memset(cr, 128, sizeof cr);
  std::memset(cb444, 128, sizeof cb444);
  std::memset(cr444, 128, sizeof cr444);
  cr[5] = 228;
  for (int32_t level : {kCpuPlain, kCpuSse2, kCpuMmx}) {
    uint8_t packed[3 * 12] = {};
    PlanarToPacked420(level)(y, cb, cr, 5, 3, packed, 12);
    EXPECT_EQ(packed[2 * 12 + 8], 128);   // row 2: Y of pixel 4
    EXPECT_EQ(packed[2 * 12 + 11], 228);  // the last odd row uses chroma row 1 alone
    uint8_t bgr[3 * 15] = {}, bgrx[3 * 20] = {};
    PlanarToBgr444(level)(y, cb444, cr444, 5, 3, bgr, 15);
    EXPECT_EQ(bgr[3 * 5 + 1], 128) << level;
    PlanarToBgrx444(level)(y, cb444, cr444, 5, 3, bgrx, 20);
    EXPECT_EQ(bgrx[20 + 4 * 4 + 2], 128) << level;
    for (PlanarFrameFn f : {PlanarToBgr420(level), PlanarToBgr420Pairs(level)}) {
      std::memset(bgr, 0, sizeof bgr);
      f(y, cb, cr, 5, 3, bgr, 15);
      EXPECT_EQ(bgr[0], 128) << level;
      EXPECT_EQ(bgr[2 * 15 + 3 * 4 + 2], 255);  // R = 128 + 1.402 x 100, saturated
      EXPECT_EQ(bgr[2 * 15 + 3 * 3], 128);      // its neighbour's chroma is neutral
    }
  }
}

}  // namespace
