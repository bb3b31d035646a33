// Depth conversion, scalers per CPU level, fills, copy and capture, kernels.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ImagingTestSupport.h"
#include "imaging/CpuLevel.h"
#include "imaging/DepthConversion.h"
#include "imaging/Fills.h"
#include "imaging/ImageCopy.h"
#include "imaging/ImageView.h"
#include "imaging/JpegKernels.h"
#include "imaging/MemoryImage.h"
#include "imaging/PlanarYuvImage.h"
#include "imaging/Scalers.h"

namespace {

constexpr int32_t kLevels[] = {kCpuPlain, kCpuSse2, kCpuMmx};

// Address of a pixel, stepping rows by the pitch so that padding is skipped. In an 8-bit image 3
// pixels wide the pitch is 4, so pixel (0, 1) is byte 4, not byte 3.
uint8_t* Px(MemoryImage& image, int x, int y) {
  uint8_t* p = nullptr;
  image.Lock(&p);
  return p + size_t(y) * image.pitch + size_t(x) * size_t(image.bitsPerPixel / 8);
}

void FillSolid(MemoryImage& image, uint8_t b, uint8_t g, uint8_t r) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      uint8_t* p = Px(image, x, y);
      p[0] = b;
      // Below 24 bits just the first byte of a pixel is set: the palette index at 8 bits, the low
      // byte at 16. The fourth byte of a 32-bit pixel is left alone.
      if (image.bitsPerPixel >= 24) {
        p[1] = g;
        p[2] = r;
      }
    }
}

TEST(DepthTest, PairsAndColour) {
  MemoryImage s24(3, 2, 24, 0), d32(3, 2, 32, 0), s16(3, 2, 16, 0), d24(3, 2, 24, 0);
  imaging_test::FillPattern(s24);
  FillSolid(d32, 1, 1, 1);
  // A marker in the fourth byte, which FillSolid does not touch, so that a conversion writing
  // there would be noticed.
  Px(d32, 2, 1)[3] = 0x77;
  // The destination comes first, as in the scalers and in CopyImage.
  ASSERT_EQ(ConvertImageDepth(&d32, &s24), 1);
  EXPECT_EQ(std::memcmp(Px(d32, 2, 1), Px(s24, 2, 1), 3), 0);
  EXPECT_EQ(Px(d32, 2, 1)[3], 0x77);  // the fourth byte is left as it was
  ASSERT_EQ(ConvertImageDepth(&d24, &d32), 1);
  EXPECT_EQ(std::memcmp(Px(d24, 1, 1), Px(s24, 1, 1), 3), 0);
  // Pairs without a conversion write nothing.
  FillSolid(d24, 9, 9, 9);
  EXPECT_EQ(ConvertImageDepth(&d24, &s16), 0);
  EXPECT_EQ(Px(d24, 0, 0)[0], 9);
  MemoryImage other(4, 2, 32, 0);
  // A different width is refused; depth conversion does not scale.
  EXPECT_EQ(ConvertImageDepth(&other, &s24), 0);
  EXPECT_EQ(ConvertToNewDepth(&s16, 32), nullptr);
  std::unique_ptr<MemoryImage> up(ConvertToNewDepth(&s24, 32));
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->bitsPerPixel, 32);

  // Indexed rows start at each row's pitch; palette entries are R, G, B.
  MemoryImage idx(3, 2, 8, 0);
  // Guards the premise of this part: with a pitch of 4 for 3 pixels, code that steps rows by the
  // width would read index 5 from the wrong place.
  ASSERT_EQ(idx.pitch, 4u);
  Px(idx, 0, 1)[0] = 5;
  idx.palette()[4 * 5] = 200;
  idx.palette()[4 * 5 + 1] = 100;
  idx.palette()[4 * 5 + 2] = 50;
  MemoryImage out(3, 2, 24, 0);
  ASSERT_EQ(ConvertImageDepth(&out, &idx), 1);
  // The palette stores red first and the pixels store blue first, so the entry 200, 100, 50 comes
  // out as the bytes 50, 100, 200.
  EXPECT_EQ(Px(out, 0, 1)[0], 50);
  EXPECT_EQ(Px(out, 0, 1)[2], 200);

  // The expected values are in the video range, where luma runs from 16 for black to 235 for white
  // and greys have chroma 128. Full red reaches the upper chroma limit of 240.
  struct { int r, g, b, y, cb, cr; } colours[] = {
      {255, 255, 255, 235, 128, 128}, {0, 0, 0, 16, 128, 128}, {255, 0, 0, 82, 90, 240}};
  for (auto c : colours) {
    uint8_t y, cb, cr;
    RgbToYcbcr(c.r, c.g, c.b, &y, &cb, &cr);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(cb, c.cb);
    EXPECT_EQ(cr, c.cr);
  }
}

TEST(ScalerTest, UniformColourStaysUniformAtTwoToOne) {
  for (int32_t level : kLevels)
    for (int bpp : {24, 32})
      for (auto [b, g, r] : {std::tuple<uint8_t, uint8_t, uint8_t>{0, 255, 77}, {255, 255, 255}}) {
        ScopedCpuLevel forced(level);
        // An exact 2:1 reduction in both directions: the averaging must give back 255 for 255,
        // with no loss from rounding weights.
        MemoryImage src(480, 360, bpp, 0), dst(240, 180, bpp, 0);
        FillSolid(src, b, g, r);
        ASSERT_EQ(ScaleImageSmooth(&dst, &src), 1);
        // Steps of 7 and 5 sample the picture at varied positions within a block while keeping the
        // loops short.
        for (int y = 0; y < 180; y += 7)
          for (int x = 0; x < 240; x += 5) {
            ASSERT_EQ(Px(dst, x, y)[0], b) << level << " " << bpp;
            ASSERT_EQ(Px(dst, x, y)[1], g);
            ASSERT_EQ(Px(dst, x, y)[2], r);
          }
      }
}

TEST(ScalerTest, NearestVersusSmooth) {
  // A 4 x 1 row a, b, c, d: nearest samples the centres b and d; smooth averages.
  MemoryImage row(4, 1, 32, 0), half(2, 1, 32, 0);
  const uint8_t values[4] = {10, 20, 30, 40};
  for (int x = 0; x < 4; ++x) std::memset(Px(row, x, 0), values[x], 4);
  {
    ScopedCpuLevel forced(kCpuPlain);
    ASSERT_EQ(ScaleImageSmooth(&half, &row), 1);
    // The centre of the first target pixel is 0.5 * 2 = 1, which picks the value 20, and that of
    // the second is 1.5 * 2 = 3, which picks 40.
    EXPECT_EQ(Px(half, 0, 0)[0], 20);
    EXPECT_EQ(Px(half, 1, 0)[0], 40);
  }
  for (int32_t level : {kCpuSse2, kCpuMmx}) {
    ScopedCpuLevel forced(level);
    ASSERT_EQ(ScaleImageSmooth(&half, &row), 1);
    // The smooth levels average each pair: (10 + 20) / 2 = 15 and (30 + 40) / 2 = 35.
    EXPECT_EQ(Px(half, 0, 0)[0], 15);
    EXPECT_EQ(Px(half, 1, 0)[0], 35);
  }
  // Nearest into a taller destination repeats rows whole.
  {
    ScopedCpuLevel forced(kCpuPlain);
    MemoryImage rows2(3, 2, 24, 0), tall6(3, 6, 24, 0);
    imaging_test::FillPattern(rows2);
    ASSERT_EQ(ScaleImageSmooth(&tall6, &rows2), 1);
    // Six rows from two repeat each source row three times, hence y / 3. The 9 bytes are three
    // 24-bit pixels without the padding.
    for (int y = 0; y < 6; ++y) EXPECT_EQ(std::memcmp(Px(tall6, 0, y), Px(rows2, 0, y / 3), 9), 0) << y;
  }
  // Rows (0, 0) and (200, 200) into 2 x 1: 100 in every channel.
  MemoryImage two(2, 2, 32, 0), one(2, 1, 32, 0);
  std::memset(Px(two, 0, 1), 200, 8);
  std::memset(Px(two, 0, 0), 0, 8);
  EXPECT_EQ(ScaleSmooth(&one, &two), 1);
  // The loop covers both pixels with their fourth bytes, which are averaged like the colours: (0 +
  // 200) / 2 = 100.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Px(one, 0, 0)[i], 100);
  // Equal sizes come back unchanged; enlarging white gives 254 (weights sum to 65535).
  MemoryImage pat(9, 7, 32, 0), same(9, 7, 32, 0), tall(9, 20, 32, 0);
  imaging_test::FillPattern(pat);
  ASSERT_EQ(ScaleSmooth(&same, &pat), 1);
  for (int y = 0; y < 7; ++y) EXPECT_EQ(std::memcmp(Px(same, 0, y), Px(pat, 0, y), 36), 0);
  FillSolid(pat, 255, 255, 255);
  ASSERT_EQ(ScaleSmooth(&tall, &pat), 1);
  // 255 * 65535 / 65536 is just under 255, and cutting off the fraction leaves 254.
  EXPECT_EQ(Px(tall, 4, 10)[1], 254);
  // Levels 1 and 2 run the same 64-bit arithmetic.
  MemoryImage big(333, 211, 32, 0), a(120, 77, 32, 0), b(120, 77, 32, 0);
  imaging_test::FillPattern(big);
  {
    ScopedCpuLevel forced(kCpuSse2);
    ScaleImageSmooth(&a, &big);
  }
  {
    ScopedCpuLevel forced(kCpuMmx);
    ScaleImageSmooth(&b, &big);
  }
  for (int y = 0; y < 77; ++y) ASSERT_EQ(std::memcmp(Px(a, 0, y), Px(b, 0, y), 120 * 4), 0);
}

TEST(ScalerTest, SteepReductionsDoNotWrap) {
  // 3000 rows into 2: sums of 1500 rows of 200 pass 16 bits.
  MemoryImage tall(2, 3000, 32, 0), two(2, 2, 32, 0);
  // 1500 * 200 = 300000, far above 65535. A sum kept in 16 bits would wrap and give a wrong colour
  // instead of an error.
  FillSolid(tall, 200, 100, 50);
  for (int32_t level : {kCpuSse2, kCpuMmx}) {
    ScopedCpuLevel forced(level);
    ASSERT_EQ(ScaleImageSmooth(&two, &tall), 1);
    // The margin of 1 allows for truncated weights, as in the 254 case above.
    EXPECT_NEAR(Px(two, 1, 1)[0], 200, 1) << level;
    EXPECT_NEAR(Px(two, 0, 0)[2], 50, 1) << level;
  }
}

TEST(ScalerTest, RefusedPairsLeaveTheDestination) {
  MemoryImage s16(8, 8, 16, 0), d24(4, 4, 24, 0), d8(4, 4, 8, 0), s8(8, 8, 8, 0);
  FillSolid(d24, 7, 7, 7);
  for (int32_t level : kLevels) {
    ScopedCpuLevel forced(level);
    EXPECT_EQ(ScaleImageSmooth(&d24, &s16), 0);
    // The refusal has to come before the first write, so the destination still holds its 7.
    EXPECT_EQ(Px(d24, 0, 0)[0], 7);
  }
  ScopedCpuLevel forced(kCpuSse2);
  EXPECT_EQ(ScaleSmooth(&d8, &s8), 0);  // no way back to 8 bits
}

// Context handed through the scaler to FeedRows: the image to read from and a log of the rows
// requested.
struct RowFeed {
  MemoryImage* source;
  std::vector<int32_t> asked;
};
// Row callback for the streaming scaler. It copies one source row into the buffer at rows[0]; four
// bytes per pixel are assumed, so the source must be a 32-bit image.
void FeedRows(void* context, uint8_t** rows, int32_t index) {
  auto* feed = static_cast<RowFeed*>(context);
  feed->asked.push_back(index);
  std::memcpy(rows[0], Px(*feed->source, 0, index), size_t(feed->source->width) * 4);
}

TEST(ScalerTest, StreamingAsksForTheLastRowAgain) {
  MemoryImage src(50, 40, 32, 0), dst(20, 13, 32, 0), whole(20, 13, 32, 0);
  imaging_test::FillPattern(src);
  for (int32_t level : kLevels) {
    ScopedCpuLevel forced(level);
    RowFeed feed{&src, {}};
    ScaleImageAlt(50, 40, &dst, FeedRows, &feed);
    ASSERT_FALSE(feed.asked.empty());
    // The last request must be for row 39, the final one of 40, so that the bottom target row has
    // its full input.
    EXPECT_EQ(feed.asked.back(), 39);
    // Requests may repeat a row but never go back. A source that produces its rows in sequence
    // could not serve an earlier one.
    EXPECT_TRUE(std::is_sorted(feed.asked.begin(), feed.asked.end()));
    // Same pixels as the whole-image scaler of the level.
    ScaleImageSmooth(&whole, &src);
    // Feeding rows one at a time must not change the result: 80 bytes are the 20 pixels of a row.
    for (int y = 0; y < 13; ++y) EXPECT_EQ(std::memcmp(Px(dst, 0, y), Px(whole, 0, y), 80), 0) << level;
  }
}

TEST(ScalerTest, PlanarStreamingKeepsUniformPlanes) {
  for (int32_t level : kLevels)
    for (int32_t format : {kPlanar420, kPlanar444}) {
      ScopedCpuLevel forced(level);
      PlanarYuvImage dst(32, 18, format);
      // The lambda captures nothing, so it converts to the plain function pointer that the scaler
      // takes. It fills 64 bytes for each component: the source chroma is as wide as the luma, and
      // any subsampling for the target happens in the scaler.
      auto feed = [](void*, uint8_t** rows, int32_t) {
        std::memset(rows[0], 200, 64);
        std::memset(rows[1], 60, 64);
        std::memset(rows[2], 240, 64);
      };
      ScalePlanarStreaming(64, 36, &dst, feed, nullptr);
      EXPECT_EQ(dst.YPlane()[31 + 17 * 32], 200) << level;
      // The last sample of the last chroma row, at column 15 of row 8 for the 4:2:0 target, shows
      // that the planes are filled to their end.
      EXPECT_EQ(dst.CbPlane()[size_t(dst.ChromaRows() - 1) * dst.cbPitch + dst.cbPitch - 1], 60) << level;
      EXPECT_EQ(dst.CrPlane()[0], 240);
    }
}

TEST(FillTest, RectanglesAndLetterbox) {
  MemoryImage img32(8, 4, 32, 0), img24(8, 4, 24, 0);
  img32.Clear();
  FillImageRect(&img32, 1, 1, 2, 2, 0x00FF0000u);
  // The colour argument is 0xRRGGBB, while memory holds blue, green, red and a fourth byte.
  const uint8_t red[4] = {0, 0, 0xFF, 0};
  EXPECT_EQ(std::memcmp(Px(img32, 2, 2), red, 4), 0);
  // The rectangle covers columns 1 and 2, so column 3 is the first one outside it.
  EXPECT_EQ(Px(img32, 3, 2)[2], 0);
  FillSolid(img24, 1, 1, 1);
  // A width of 0 must paint nothing, so the pixel below keeps its 1.
  FillImageRect(&img24, 0, 0, 0, 4, 0xFFFFFF);
  EXPECT_EQ(Px(img24, 0, 0)[0], 1);
  FillImageRect(&img24, 6, 3, 10, 10, 0x0000FF);  // clipped at the image edge
  EXPECT_EQ(Px(img24, 7, 3)[0], 0xFF);

  PlanarYuvImage p(16, 16, kPlanar420);
  p.Clear();
  // Luma columns 4 to 11 and rows 6 to 9 correspond to chroma columns 2 to 5 and rows 3 to 4.
  // White becomes luma 235 with neutral chroma 128.
  FillImageRect(&p, 4, 6, 8, 4, 0xFFFFFF);
  EXPECT_EQ(p.YPlane()[6 * 16 + 4], 235);
  EXPECT_EQ(p.YPlane()[9 * 16 + 11], 235);
  EXPECT_EQ(p.YPlane()[10 * 16 + 11], 0);
  EXPECT_EQ(p.CbPlane()[3 * 8 + 2], 128);
  EXPECT_EQ(p.CrPlane()[4 * 8 + 5], 128);
  // Row 5, and column 6 in the next check, are the first chroma samples outside the rectangle.
  // They keep the 0 that Clear gives this format, unlike the 128 of a grey image.
  EXPECT_EQ(p.CbPlane()[5 * 8 + 5], 0);
  EXPECT_EQ(p.CbPlane()[4 * 8 + 6], 0);

  MemoryImage box(240, 180, 32, 0);
  box.Clear();
  // The last two numbers are a width and a height. Rows 22 to 156 are kept, and the bands are rows
  // 0 to 21 and 157 to 179.
  FillOutsideRect(&box, 0, 22, 240, 135, 0x112233);
  EXPECT_EQ(Px(box, 0, 21)[0], 0x33);
  EXPECT_EQ(Px(box, 239, 0)[2], 0x11);
  EXPECT_EQ(Px(box, 0, 22)[0], 0);
  EXPECT_EQ(Px(box, 239, 156)[0], 0);
  EXPECT_EQ(Px(box, 5, 157)[1], 0x22);
  EXPECT_EQ(Px(box, 5, 179)[1], 0x22);
  FillOutsideRect(&box, -10, 200, 500, 5, 0);  // outside the image: no negative bands
}

TEST(CopyTest, FitsAndScales) {
  ImageRect r;
  FitRectInside(1920, 1080, 240, 180, &r);
  // 1080 * 240 / 1920 = 135 rows. The 45 rows left over are split with the odd one below: top 22,
  // bottom 157.
  EXPECT_EQ(r, (ImageRect{0, 22, 240, 157}));
  FitRectInside(100, 50, 240, 180, &r);
  // A picture smaller than the box is centred at its own size: (240 - 100) / 2 = 70 and (180 - 50)
  // / 2 = 65.
  EXPECT_EQ(r, (ImageRect{70, 65, 170, 115}));
  FitRectScaled(100, 50, 240, 180, &r);
  // FitRectScaled also enlarges: a factor of 2.4 gives 240 x 120, with 30 rows above and below.
  EXPECT_EQ(r, (ImageRect{0, 30, 240, 150}));
  FitRectInside(100000, 1, 240, 180, &r);  // would round the height to 0
  EXPECT_EQ(r.Height(), 1);
  // The sides go in as the box and come back as the size of the picture after the chosen
  // reduction, so they have to be set again before the second call.
  int32_t w = 240, h = 180;
  EXPECT_EQ(PickJpegScale(1920, 1080, &w, &h), 3);
  EXPECT_EQ(w, 240);
  EXPECT_EQ(h, 135);
  w = 240, h = 180;
  // Half size would be 150 x 100, smaller than the box allows, so no reduction is chosen. The
  // reported 300 x 200 exceeds the box, and the caller still has to scale it down.
  EXPECT_EQ(PickJpegScale(300, 200, &w, &h), 0);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
}

TEST(CopyTest, CopyImageCases) {
  MemoryImage src24(480, 360, 24, 0), dst32(240, 180, 32, 0);
  FillSolid(src24, 10, 20, 30);
  for (int32_t level : kLevels) {
    ScopedCpuLevel forced(level);
    // Resets the target for each level; otherwise the result of the level before could satisfy the
    // check.
    FillSolid(dst32, 0, 0, 0);
    ASSERT_EQ(CopyImage(&dst32, nullptr, &src24, nullptr), 1);
    EXPECT_EQ(Px(dst32, 100, 100)[2], 30);
  }
  MemoryImage src16(64, 64, 16, 0);
  FillSolid(dst32, 5, 5, 5);
  EXPECT_EQ(CopyImage(&dst32, nullptr, &src16, nullptr), 0);
  EXPECT_EQ(Px(dst32, 0, 0)[0], 5);
  // An 8-bit capture of another size expands through its palette, then scales.
  MemoryImage src8(320, 240, 8, 0);
  // In an 8-bit image this writes the palette index 7 to each pixel; the two other values are
  // ignored.
  FillSolid(src8, 7, 0, 0);
  src8.palette()[4 * 7] = 30;  // red, green, blue
  src8.palette()[4 * 7 + 1] = 60;
  src8.palette()[4 * 7 + 2] = 90;
  for (int32_t level : kLevels) {
    ScopedCpuLevel forced(level);
    FillSolid(dst32, 5, 5, 5);
    ASSERT_EQ(CopyImage(&dst32, nullptr, &src8, nullptr), 1) << level;
    EXPECT_EQ(Px(dst32, 120, 90)[0], 90) << level;
    EXPECT_EQ(Px(dst32, 239, 179)[2], 30) << level;
  }
  MemoryImage same(240, 180, 32, 0);
  imaging_test::FillPattern(same);
  ASSERT_EQ(CopyImage(&dst32, nullptr, &same, nullptr), 1);
  EXPECT_EQ(std::memcmp(Px(dst32, 0, 90), Px(same, 0, 90), 960), 0);
  ImageRect empty{5, 5, 5, 9};
  FillSolid(dst32, 5, 5, 5);
  // An empty source rectangle counts as success with nothing to do, unlike a rectangle that cannot
  // be pasted.
  EXPECT_EQ(CopyImage(&dst32, nullptr, &same, &empty), 1);
  EXPECT_EQ(Px(dst32, 0, 0)[0], 5);
  // A source rectangle pasted at a destination rectangle of the same size.
  ImageRect from{10, 10, 20, 20}, to{0, 0, 10, 10};
  ASSERT_EQ(CopyImage(&dst32, &to, &same, &from), 1);
  // Row 3 of the target comes from row 10 + 3 of the source, starting at column 10; 40 bytes are
  // the ten pixels copied.
  EXPECT_EQ(std::memcmp(Px(dst32, 0, 3), Px(same, 10, 13), 40), 0);

  // A destination rectangle alone: the source scaled into it, or a failure
  // when nothing can be pasted.
  ImageRect inside{200, 100, 240, 130}, leftOfImage{-4, 0, 20, 10};
  FillSolid(dst32, 5, 5, 5);
  ASSERT_EQ(CopyImage(&dst32, &inside, &src24, nullptr), 1);
  EXPECT_NEAR(Px(dst32, 239, 129)[1], 20, 2);  // 12:1 weights truncate a little
  EXPECT_EQ(Px(dst32, 199, 129)[1], 5);
  // A rectangle that starts left of the image is refused whole, not clipped.
  EXPECT_EQ(CopyImage(&dst32, &leftOfImage, &src24, nullptr), 0);
  for (int32_t level : kLevels) {
    ScopedCpuLevel forced(level);  // level 0 scales 16 bits, but cannot paste them into 32
    EXPECT_EQ(CopyImage(&dst32, &inside, &src16, nullptr), 0) << level;
  }
  // The refused copies must not have touched the image, not even with a part of their result.
  EXPECT_EQ(Px(dst32, 0, 0)[0], 5);

  // PasteImageConverted: 32 into 24 at x = 10 starts at byte 30 of the row.
  MemoryImage row24(20, 1, 24, 0), px32(1, 1, 32, 0);
  std::memset(Px(px32, 0, 0), 0xAA, 4);
  row24.Clear();
  ASSERT_EQ(PasteImageConverted(&row24, 10, 0, &px32), 1);
  EXPECT_EQ(Px(row24, 0, 0)[30], 0xAA);
  // Byte 29 is the last one of pixel 9 and shows a paste that starts too early.
  EXPECT_EQ(Px(row24, 0, 0)[29], 0);
  MemoryImage grey(4, 4, 8, 0);
  EXPECT_EQ(PasteImageConverted(&grey, 0, 0, &px32), 0);
}

TEST(CopyTest, CaptureFromBitmap) {
  EXPECT_EQ(ImageFromBitmap(nullptr), nullptr);
  // A 2 x 2 32-bit bitmap: row 0 of the image is the top row.
  const uint8_t top[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
  HBITMAP bmp = CreateDibBitmap(2, 2, 32, top, 8);
  std::unique_ptr<MemoryImage> image(ImageFromBitmap(bmp));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->bitsPerPixel, 32);
  EXPECT_EQ(Px(*image, 0, 0)[0], 1);
  // The second row begins at byte 8 of the array, so the red of pixel (1, 1) is its byte 14, which
  // holds 12.
  EXPECT_EQ(Px(*image, 1, 1)[2], 12);
  DeleteObject(bmp);
  // 1- and 4-bit bitmaps are captured at 32 bits through their colour table.
  for (int bpp : {1, 4}) {
    // A colour table entry is ordered blue, green, red, so index 1 is blue 30, green 20, red 10.
    RGBQUAD colours[2] = {{0, 0, 0, 0}, {30, 20, 10, 0}};
    // Index 1 at pixel (0, 0) of the 1-bit bitmap, at (1, 1) of the 4-bit one.
    const uint8_t rows1[8] = {0x80, 0, 0, 0, 0, 0, 0, 0}, rows4[8] = {0, 0, 0, 0, 0x01, 0, 0, 0};
    const uint8_t* rows = bpp == 1 ? rows1 : rows4;
    HBITMAP b = CreateDibBitmap(3, 2, bpp, rows, 4, colours, 2);
    std::unique_ptr<MemoryImage> captured(ImageFromBitmap(b));
    ASSERT_NE(captured, nullptr) << bpp;
    EXPECT_EQ(captured->bitsPerPixel, 32);
    int x = bpp == 1 ? 0 : 1;
    int y = bpp == 1 ? 0 : 1;
    EXPECT_EQ(Px(*captured, x, y)[0], 30) << bpp;
    EXPECT_EQ(Px(*captured, x, y)[2], 10) << bpp;
    DeleteObject(b);
  }
  // A 16-bit (5-5-5) bitmap is captured at 32 bits, so that it can be
  // copied into a thumbnail: 16-bit images convert to nothing.
  const uint8_t rows16[8] = {0x1F, 0x7C, 0, 0, 0, 0, 0, 0};  // pixel (0, 0): red 31, green 0, blue 31
  HBITMAP b16 = CreateDibBitmap(2, 2, 16, rows16, 4);
  std::unique_ptr<MemoryImage> i16(ImageFromBitmap(b16));
  // The bitmap is deleted before the image is read, so the capture must hold its own copy of the
  // pixels.
  DeleteObject(b16);
  ASSERT_NE(i16, nullptr);
  EXPECT_EQ(i16->bitsPerPixel, 32);
  EXPECT_EQ(Px(*i16, 0, 0)[0], 255);
  EXPECT_EQ(Px(*i16, 0, 0)[1], 0);
  EXPECT_EQ(Px(*i16, 0, 0)[2], 255);
  MemoryImage thumb(240, 180, 32, 0);
  EXPECT_EQ(CopyImage(&thumb, nullptr, i16.get(), nullptr), 1);
  // An 8-bit capture carries the colour table as its palette (red, green, blue).
  RGBQUAD c[3] = {{}, {}, {1, 2, 3, 0}};
  const uint8_t idx[4] = {2, 0, 0, 0};
  HBITMAP b8 = CreateDibBitmap(1, 1, 8, idx, 4, c, 3);
  std::unique_ptr<MemoryImage> i8(ImageFromBitmap(b8));
  ASSERT_NE(i8, nullptr);
  // Entry 2 is blue 1, green 2, red 3 in the colour table. The palette puts red first, so its
  // bytes are 3, 2, 1.
  EXPECT_EQ(i8->palette()[4 * 2], 3);
  EXPECT_EQ(i8->palette()[4 * 2 + 2], 1);
  DeleteObject(b8);
}

TEST(CopyTest, BitmapFilesAreBounded) {
  // A 2 x 1 24-bit BMP, then damaged forms of it.
  std::vector<uint8_t> bmp = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,
                              1, 0, 24, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              9, 8, 7, 6, 5, 4, 0, 0};
  HBITMAP good = LoadBitmapBytes(bmp.data(), bmp.size());
  ASSERT_NE(good, nullptr);
  // The second pixel is stored as 6, 5, 4 in blue, green, red order.
  EXPECT_EQ(good->Pixel(1, 0).rgbRed, 4);
  DeleteObject(good);
  EXPECT_EQ(LoadBitmapBytes(bmp.data(), bmp.size() - 3), nullptr);  // rows cut short
  std::vector<uint8_t> huge = bmp;
  huge[19] = 0x7F;  // width of 2^31 - ...
  // Byte 19 is the second byte of the width, which becomes 0x7F02 = 32514. A row would then need
  // 97544 bytes where the file holds 8.
  EXPECT_EQ(LoadBitmapBytes(huge.data(), huge.size()), nullptr);
  // Twenty bytes end inside the headers, before the height, so the loader has to check the length
  // before reading the fields.
  EXPECT_EQ(LoadBitmapBytes(bmp.data(), 20), nullptr);
}

TEST(CopyTest, Grey8AndPlanar420) {
  std::vector<uint8_t> src = {0, 100, 200, 0, 100, 200};  // 3 x 2
  std::vector<uint8_t> dst(5 * 2);
  // The ends of a row map onto each other: the step is (3 - 1) / (5 - 1) = 0.5, so target 2 falls
  // on source 1 and target 4 on source 2.
  ScaleGrey8(dst.data(), 5, 2, src.data(), 3, 2, 5, 3);
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(dst[2], 100);
  EXPECT_EQ(dst[4], 200);
  std::vector<uint8_t> one(1);
  // With one target sample the divisor of that step would be 0, so this case needs a path of its
  // own.
  ScaleGrey8(one.data(), 1, 1, src.data(), 3, 2, 1, 3);  // no step: the first sample
  EXPECT_EQ(one[0], 0);

  PlanarYuvImage full(3, 3, kPlanar444), sub(3, 3, kPlanar420);
  for (size_t i = 0; i < 9; ++i) {
    full.YPlane()[i] = uint8_t(i);
    full.CbPlane()[i] = uint8_t(10 * i);
    full.CrPlane()[i] = 7;
  }
  ASSERT_EQ(ConvertPlanar444To420(&sub, &full), 1);
  EXPECT_EQ(sub.YPlane()[8], 8);
  EXPECT_EQ(sub.CbPlane()[0], (0 + 10 + 30 + 40) / 4);
  // The odd last column and row repeat their edge samples.
  EXPECT_EQ(sub.CbPlane()[sub.cbPitch + 1], 80);
  EXPECT_EQ(sub.CrPlane()[sub.cbPitch + 1], 7);
}

TEST(KernelTest, RowKernelsPerLevel) {
  for (int32_t level : kLevels) {
    uint8_t cb[16] = {1, 2, 3}, cr[16] = {4, 5, 6}, cbOut[32] = {}, crOut[32] = {};
    // The count is that of the output: three chroma samples become six, each one doubled.
    WidenChromaRowsKernel(level)(cb, cr, cbOut, crOut, 6);
    const uint8_t want[6] = {1, 1, 2, 2, 3, 3};
    EXPECT_EQ(std::memcmp(cbOut, want, 6), 0) << level;
    EXPECT_EQ(crOut[5], 6);
    // A wide aligned row through the block paths.
    alignas(16) uint8_t wideIn[32], wideCr[32], wideOut[64], wideCrOut[64];
    for (int i = 0; i < 32; ++i) wideIn[i] = wideCr[i] = uint8_t(i);
    WidenChromaRowsKernel(level)(wideIn, wideCr, wideOut, wideCrOut, 64);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(wideOut[i], i / 2) << level;

    uint8_t y[18], c1[18], c2[18], packed[40] = {};
    for (int i = 0; i < 18; ++i) y[i] = c1[i] = c2[i] = uint8_t(i + 100);
    c1[0] = 1;
    c1[1] = 2;
    PackYuyvRowKernel(level)(y, c1, c2, 16, packed);
    EXPECT_EQ(packed[0], 100);
    // The chroma of two pixels is averaged into one sample. For 1 and 2 the plain kernel cuts 1.5
    // down to 1, while the other levels round it up to 2, so their results differ by design of the
    // arithmetic.
    EXPECT_EQ(packed[1], level == kCpuPlain ? 1 : 2) << level;
    EXPECT_EQ(packed[2], 101);
    // Byte 31 is the final chroma byte, from pixels 14 and 15: 229 / 2 = 114 in the plain kernel,
    // 230 / 2 = 115 in the others.
    EXPECT_EQ(packed[31], (114 + 115 + (level == kCpuPlain ? 0 : 1)) / 2);

    uint8_t ycc[3 * 12], bgr[4 * 12];
    for (int i = 0; i < 12; ++i) ycc[3 * i] = ycc[3 * i + 1] = ycc[3 * i + 2] = 128;
    for (YcbcrToBgrRow k : {YcbcrToBgr4Kernel(level), YcbcrToBgr3Kernel(level), YcbcrToBgrRow(YcbcrToBgrPlain)}) {
      // A level may have no kernel of a given kind and returns null for it; callers have to test
      // before use.
      if (!k) continue;
      std::memset(bgr, 0, sizeof bgr);
      k(ycc, bgr, 12, 4);
      // With neutral chroma the luma passes through unchanged, so 128 must come out as 128.
      for (int i = 0; i < 12; ++i) ASSERT_EQ(bgr[4 * i + 1], 128) << level;
    }
  }
  uint8_t Y[2], Cb[2], Cr[2];
  const uint8_t packed[4] = {10, 100, 20, 200};
  SplitPackedYuvRow(Y, Cb, Cr, packed, 2);
  // The packed order is Y, Cb, Y, Cr. Both pixels share one chroma pair, so the split writes 100
  // to Cb[0] and Cb[1] alike.
  EXPECT_EQ(Y[1], 20);
  EXPECT_EQ(Cb[1], 100);
  EXPECT_EQ(Cr[0], 200);
}

}  // namespace
