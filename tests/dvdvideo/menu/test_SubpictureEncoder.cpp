#include "dvdvideo/menu/SubpictureEncoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "dvdvideo/menu/TimeStamp.h"
#include "mpeg/PsPrimitives.h"
#include "platform/ByteOrder.h"

namespace {

// An 8-bit top-down DIB with its rows padded to 4 bytes.
struct Dib {
  BITMAPINFOHEADER header;
  std::vector<uint8_t> pixels;
  size_t stride = 0;
  Dib(int width, int height, uint8_t value = 0) {
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = -height;
    header.biPlanes = 1;
    header.biBitCount = 8;
    stride = (size_t(width) + 3) / 4 * 4;
    pixels.assign(stride * size_t(height), value);
  }
  uint8_t& At(int x, int y) { return pixels[size_t(y) * stride + size_t(x)]; }
};

// Decodes one field of 2-bit run-length codes: the indices of each line,
// or fewer lines than asked when the data run out.
std::vector<std::vector<uint8_t>> DecodeField(const uint8_t* data, size_t size, int width, int lines) {
  std::vector<std::vector<uint8_t>> out;
  size_t nibble = 0;
  auto get = [&](int count) -> int {
    int v = 0;
    for (int i = 0; i < count; ++i, ++nibble) {
      if (nibble / 2 >= size) return -1;
      v = v << 4 | ((data[nibble / 2] >> (nibble % 2 ? 0 : 4)) & 0x0F);
    }
    return v;
  };
  for (int l = 0; l < lines; ++l) {
    std::vector<uint8_t> line;
    while (int(line.size()) < width) {
      int v = get(1);
      if (v < 0) return out;
      if (v < 4) {
        int w = get(1);
        if (w < 0) return out;
        v = v << 4 | w;
        if (v < 0x10) {
          int x = get(1);
          if (x < 0) return out;
          v = v << 4 | x;
          if (v < 0x40) {
            int y = get(1);
            if (y < 0) return out;
            v = v << 4 | y;
          }
        }
      }
      int run = v >> 2;
      if (run == 0) run = width - int(line.size());  // end of line
      line.insert(line.end(), size_t(run), uint8_t(v & 3));
    }
    nibble = (nibble + 1) / 2 * 2;
    out.push_back(line);
  }
  return out;
}

struct Unit {
  std::vector<uint8_t> bytes;
  uint16_t control() const { return bytes::GetBe16(bytes.data() + 2); }
};

Unit Built(SubpictureEncoder& e) { return Unit{std::vector<uint8_t>(e.unit(), e.unit() + e.unitSize())}; }

TEST(SubpictureEncoder, FourByFourOneColour) {
  Dib dib(4, 4, 7);
  SubpictureEncoder e;
  EXPECT_EQ(e.BuildSpu(&dib.header, dib.pixels.data(), 0x33330F00, 0, 0, false, 0), 1);
  const Unit u = Built(e);
  ASSERT_EQ(u.bytes.size(), 30u);
  EXPECT_EQ(bytes::GetBe16(u.bytes.data()), 30);
  EXPECT_EQ(u.control(), 6);
  EXPECT_EQ(u.bytes[4], 0x10);
  EXPECT_EQ(u.bytes[5], 0x10);
  const uint8_t control[] = {0x00, 0x00, 0x00, 0x06, 0x03, 0x33, 0x33, 0x04, 0x0F, 0x00, 0x05, 0x00,
                             0x00, 0x03, 0x00, 0x20, 0x03, 0x06, 0x00, 0x04, 0x00, 0x05, 0xFF, 0xFF};
  EXPECT_EQ(std::vector<uint8_t>(u.bytes.begin() + 6, u.bytes.end()), std::vector<uint8_t>(control, control + 24));
}

TEST(SubpictureEncoder, RunsIndicesAndLineEnds) {
  struct Case {
    const char* name;
    int width;
    std::vector<uint8_t> values;  // pixel value by column, the rest of the line repeats the last
    std::vector<uint8_t> expectIndex;
  };
  // A 300-pixel line of one value, then one of a second value, and five values.
  Dib dib(301, 4, 9);
  for (int y = 0; y < 4; ++y) dib.At(300, y) = 4;
  SubpictureEncoder e;
  e.BuildSpu(&dib.header, dib.pixels.data(), 0, 0, 0, false, 0);
  Unit u = Built(e);
  // 255 of index 0, 45 of index 0, one of index 1.
  const uint8_t code[] = {0x03, 0xFC, 0x0B, 0x45};
  EXPECT_EQ(std::vector<uint8_t>(u.bytes.begin() + 4, u.bytes.begin() + 8), std::vector<uint8_t>(code, code + 4));

  Dib flat(300, 4, 1);
  flat.At(0, 2) = 0;  // index 0 first, so the long run is index 1
  flat.At(0, 3) = 0;
  e.BuildSpu(&flat.header, flat.pixels.data(), 0, 0, 0, false, 0);
  u = Built(e);
  // One pixel of index 0, then the end-of-line code of index 1.
  const uint8_t eol[] = {0x40, 0x00, 0x10};
  EXPECT_EQ(std::vector<uint8_t>(u.bytes.begin() + 4, u.bytes.begin() + 7), std::vector<uint8_t>(eol, eol + 3));

  Dib five(5, 3, 0);
  for (int x = 0; x < 5; ++x) five.At(x, 2) = uint8_t(10 + x);
  e.BuildSpu(&five.header, five.pixels.data(), 0, 0, 0, false, 0);
  u = Built(e);
  const auto lines = DecodeField(u.bytes.data() + 4, u.control() - 4, 5, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (std::vector<uint8_t>{0, 1, 2, 3, 0}));
}

TEST(SubpictureEncoder, BottomUpAndTopDownGiveTheSameUnit) {
  Dib top(8, 6, 0);
  top.At(3, 4) = 1;
  Dib bottom(8, 6, 0);
  bottom.header.biHeight = 6;
  bottom.At(3, 6 - 1 - 4) = 1;
  SubpictureEncoder a, b;
  a.BuildSpu(&top.header, top.pixels.data(), 0, 0, 0, false, 0);
  b.BuildSpu(&bottom.header, bottom.pixels.data(), 0, 0, 0, false, 0);
  EXPECT_EQ(Built(a).bytes, Built(b).bytes);
}

TEST(SubpictureEncoder, UnusableBitmapGivesTheWholeEmptyMask) {
  Dib dib(16, 16);
  struct Case {
    const char* name;
    BITMAPINFOHEADER header;
    const uint8_t* pixels;
  };
  BITMAPINFOHEADER planes = dib.header, compressed = dib.header, fourBits = dib.header, empty = dib.header,
                   short_ = dib.header;
  planes.biPlanes = 2;
  compressed.biCompression = 1;
  fourBits.biBitCount = 4;
  empty.biWidth = 0;
  short_.biSizeImage = 16 * 15;
  const Case cases[] = {{"planes", planes, dib.pixels.data()},   {"compressed", compressed, dib.pixels.data()},
                        {"4 bits", fourBits, dib.pixels.data()}, {"zero width", empty, dib.pixels.data()},
                        {"short image", short_, dib.pixels.data()}, {"no pixels", dib.header, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SubpictureEncoder e;
    EXPECT_EQ(e.BuildSpu(&c.header, c.pixels, 0x33330F00, 0, 0, true, 0), 1);
    EXPECT_TRUE(e.emptyMask());
    const Unit u = Built(e);
    const uint8_t* ctl = u.bytes.data() + u.control();
    EXPECT_EQ(ctl[5], 0xFF);  // colours FF FF, contrast 0
    EXPECT_EQ(ctl[8], 0x00);
    // The display area 0..719 by 2..479 has 239 lines in each field; every
    // one of them must be coded.
    const size_t bottomOffset = bytes::GetBe16(ctl + 20);
    const auto top = DecodeField(u.bytes.data() + 4, bottomOffset - 4, 720, 239);
    const auto bottom = DecodeField(u.bytes.data() + bottomOffset, u.control() - bottomOffset, 720, 239);
    EXPECT_EQ(top.size(), 239u);
    EXPECT_EQ(bottom.size(), 239u);
  }
}

TEST(SubpictureEncoder, NoisyMaskThatOverflowsItsFieldsFallsBackToEmpty) {
  // Alternating pixels need half a byte each plus a nibble at each line's
  // end: more than the quarter byte per pixel a field holds.
  Dib dib(7, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 7; ++x) dib.At(x, y) = uint8_t((x + y) % 2);
  SubpictureEncoder e;
  e.BuildSpu(&dib.header, dib.pixels.data(), 0, 0, 0, false, 0);
  EXPECT_TRUE(e.emptyMask());
  // Runs of 4 fit the fields' quarter byte a pixel, but a full PAL page of
  // them does not fit the 53,220 bytes of a unit.
  Dib busy(720, 576);
  for (int y = 0; y < 576; ++y)
    for (int x = 0; x < 720; ++x) busy.At(x, y) = uint8_t((x / 4) % 2);
  EXPECT_EQ(e.BuildSpu(&busy.header, busy.pixels.data(), 0, 0, 0, false, 0), 1);
  EXPECT_TRUE(e.emptyMask());
  EXPECT_LE(e.unitSize(), SubpictureEncoder::kMaxUnitSize);
}

TEST(SubpictureEncoder, PacksOfATwoPackUnit) {
  // Lines of one value wider than 255 pixels are one end-of-line code (2
  // bytes) each: 995 coded lines make 4 + 1,990 + 24 = 2,018 bytes.
  Dib dib(300, 997, 3);
  SubpictureEncoder e;
  EXPECT_EQ(e.BuildSpu(&dib.header, dib.pixels.data(), 0, 0, 0, false, 0), 2);
  ASSERT_EQ(e.unitSize(), 2018);
  uint8_t pack[2048];
  {
    ASSERT_TRUE(e.NextPack(pack, 333667));
    EXPECT_EQ(bytes::GetBe16(pack + 18), 2028);
    EXPECT_EQ(pack[21], 0x81);
    uint64_t pts = 0;
    ReadTimeStamp(pack + 23, &pts);
    EXPECT_EQ(pts, 3003u);
    EXPECT_EQ(pack[23] >> 4, 2);
    EXPECT_EQ(pack[31], 0x20);
    EXPECT_EQ(std::vector<uint8_t>(pack + 32, pack + 2048), std::vector<uint8_t>(e.unit(), e.unit() + 2016));
    ASSERT_TRUE(e.NextPack(pack, 333667));
    EXPECT_EQ(pack[21], 0x00);
    EXPECT_EQ(bytes::GetBe16(pack + 18), 6);
    EXPECT_EQ(pack[23], 0x20);
    EXPECT_EQ(bytes::GetBe32(pack + 26), 0x000001BEu);
    EXPECT_EQ(bytes::GetBe16(pack + 30), 2016);
    EXPECT_FALSE(e.NextPack(pack, 0));
  }
}

TEST(TimeStamp, ConversionTo90kHz) {
  EXPECT_EQ(TimeStamp(333667, 10000000, 64, 0).To90kHz(), 3003u);
  EXPECT_EQ(TimeStamp(1234, 90000, 64, 0).To90kHz(), 1234u);
  EXPECT_EQ(TimeStamp(1234, 0, 64, 0).To90kHz(), 1234u);
  EXPECT_EQ(TimeStamp(0x1FF, 1000, 9, TimeStamp::kSigned).To90kHz(), uint64_t(-90));
  EXPECT_EQ(TimeStamp(0x1FF, 1000, 8, 0).value(), 0xFFu);
  const TimeStamp d;
  EXPECT_EQ(d.bitWidth(), 64);
  EXPECT_EQ(d.flags(), 1);
}

}  // namespace
