// The JPEG codec's own behaviour: failures, sizes, planar and grey paths.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <tuple>

#include "ImagingTestSupport.h"
#include "imaging/CpuLevel.h"
#include "imaging/JpegCodec.h"
#include "imaging/ImageView.h"
#include "imaging/JpegFiles.h"
#include "imaging/MemoryImage.h"
#include "imaging/MemoryStream.h"
#include "imaging/PlanarYuvImage.h"

using namespace imaging_test;

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A stream that accepts only so many bytes, then writes short.
class ShortStream : public MemoryStream {
 public:
  explicit ShortStream(int32_t limit) : MemoryStream(nullptr, 1024), limit_(limit) {}
  int32_t Write(const void* b, int32_t n) override {
    // The room left is measured from the stream's position. With a limit of 300 and 200 bytes
    // written, a write of 500 stores 100 and returns that short count. At the limit the clamp to 0
    // keeps a negative length from the base class.
    int32_t room = limit_ - int32_t(Tell64());
    return MemoryStream::Write(b, std::max(0, std::min(n, room)));
  }

 private:
  int32_t limit_;
};

class JpegTest : public ::testing::Test {
 protected:
  // Writes the test pattern as a JPEG and returns its path. The check is an EXPECT because
  // googletest's ASSERT macros need a function returning void, so a failed save is reported and
  // the path still comes back.
  std::string Save(int w, int h, const std::string& name, int quality = 75) {
    MemoryImage image(w, h, 32, 0);
    FillPattern(image);
    std::string path = dir_.File(name);
    EXPECT_EQ(SaveJpegImage(&image, Wide(path).c_str(), quality, nullptr), 1);
    return path;
  }
  // googletest builds a new fixture for each test, so each test has a directory object of its own.
  ScratchDir dir_;
};

TEST_F(JpegTest, SaveAndReadBack) {
  std::string path = Save(240, 180, "t.jpg", 50);
  std::vector<uint8_t> data = ReadAll(path);
  // Stops the test here when the file is short, as the checks below index into the data.
  ASSERT_GT(data.size(), 20u);
  EXPECT_EQ(data[0], 0xFF);
  EXPECT_EQ(data[1], 0xD8);
  // The start marker, the APP0 marker and the segment length take two bytes each, which puts the
  // identifier at offset 6.
  EXPECT_EQ(std::memcmp(data.data() + 6, "JFIF", 4), 0);
  // Each output pointer is optional; with all of them null the call just tells whether the header
  // reads.
  EXPECT_EQ(ReadJpegInfo(Wide(path).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  MemoryImage image(240, 180, 32, 0);
  FillPattern(image);
  // The measured size must equal the saved file to the byte, so this image needs the same pattern
  // and quality as the one that Save wrote.
  EXPECT_EQ(MeasureJpegSize(&image, 50), data.size());
  EXPECT_EQ(MeasureJpegSize(nullptr, 50), 0u);
  // The loader hands over a new image that the caller has to delete.
  std::unique_ptr<MemoryImage> back(LoadJpegImage(Wide(path).c_str(), 32, nullptr));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->width, 240);
  // Through a caller's stream.
  MemoryStream stream(nullptr, 1024);
  // A null path together with a stream sends the output to the stream.
  EXPECT_EQ(SaveJpegImage(&image, nullptr, 50, &stream), 1);
  EXPECT_EQ(stream.GetBuffer(nullptr), data.size());
  // Saving leaves the position at the end. Without the rewind the header read would start behind
  // the picture.
  stream.Seek64(0, 0);
  int32_t w = 0;
  EXPECT_EQ(ReadJpegInfo(nullptr, &w, nullptr, nullptr, nullptr, &stream), 1);
  EXPECT_EQ(w, 240);
}

TEST_F(JpegTest, FailedSavesLeaveNoFile) {
  MemoryImage image(16, 16, 32, 0), image16(16, 16, 16, 0);
  FillPattern(image);
  // Saving must not create missing directories, so the check below looks for the topmost one.
  std::string missing = dir_.File("no/such/dir/x.jpg");
  EXPECT_EQ(SaveJpegImage(&image, Wide(missing).c_str(), 50, nullptr), 0);
  EXPECT_FALSE(Exists(dir_.File("no")));
  // 16-bit pixels are refused; the file opened for them is removed again.
  std::string p16 = dir_.File("x16.jpg");
  EXPECT_EQ(SaveJpegImage(&image16, Wide(p16).c_str(), 50, nullptr), 0);
  EXPECT_FALSE(Exists(p16));
  // A short write is the library's fatal "output file write error".
  for (int32_t limit : {0, 300, 5000}) {
    MemoryImage big(200, 200, 32, 0);
    FillPattern(big);
    ShortStream s(limit);
    // The library reports its fatal error on stderr. The capture keeps it out of the test log and
    // lets the text be checked; it has to be fetched before the next capture starts.
    testing::internal::CaptureStderr();
    EXPECT_EQ(SaveJpegImage(&big, nullptr, 90, &s), 0) << limit;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("write error"), std::string::npos);
  }
}

TEST_F(JpegTest, EmptyAndDamagedHeadersGiveNothing) {
  std::string good = Save(64, 48, "good.jpg");
  std::vector<uint8_t> bytes = ReadAll(good);
  size_t sof = 0;
  // Searches for the baseline frame header, starting after the two-byte start marker. The bound
  // keeps sof + 8, the last byte patched below, inside the data.
  for (size_t i = 2; i + 9 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
      sof = i;
      break;
    }
  ASSERT_GT(sof, 0u);
  std::vector<uint8_t> zeroWidth = bytes, badMarker = bytes, badPrecision = bytes;
  // From the frame marker the length is at +2, the sample precision at +4, the height at +5 and
  // the width at +7, each side two bytes with the high one first.
  zeroWidth[sof + 7] = zeroWidth[sof + 8] = 0;
  badMarker[1] = 0xD9;  // no start-of-image marker
  // The precision byte of these files is 8 bits per sample; 12 makes the header one that the codec
  // has to refuse.
  badPrecision[sof + 4] = 12;
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  } cases[] = {{"empty", {}},
               {"soi only", {0xFF, 0xD8}},
               {"cut in the header", std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(sof) + 5)},
               {"zero width", zeroWidth},
               {"bad marker", badMarker},
               {"bad precision", badPrecision},
               {"not a jpeg", {'B', 'M', 1, 2, 3, 4, 5, 6}}};
  for (const Case& c : cases) {
    std::string path = dir_.File("bad.jpg");
    // The same file is overwritten for each case, so the four readers below see identical bytes.
    WriteAll(path, c.data);
    testing::internal::CaptureStderr();
    int32_t w = -1;
    int32_t info = ReadJpegInfo(Wide(path).c_str(), &w, nullptr, nullptr, nullptr, nullptr);
    std::unique_ptr<MemoryImage> image(LoadJpegImage(Wide(path).c_str(), 32, nullptr));
    std::unique_ptr<ImageBase> scaled(DecodeJpegScaled(Wide(path).c_str(), 16, 16, 32, 0, 0, -1, 1));
    int32_t kind = GetJpegCodingKind(Wide(path).c_str());
    testing::internal::GetCapturedStderr();
    if (std::string(c.name) == "zero width") {
      // The header reads (it is the library's to judge), but there is no picture.
      EXPECT_EQ(image, nullptr) << c.name;
      EXPECT_EQ(scaled, nullptr) << c.name;
      // Skips the checks for 0 below, since the results for info and coding kind are left open in
      // this case.
      continue;
    }
    EXPECT_EQ(info, 0) << c.name;
    EXPECT_EQ(image, nullptr) << c.name;
    EXPECT_EQ(scaled, nullptr) << c.name;
    EXPECT_EQ(kind, 0) << c.name;
  }
  EXPECT_EQ(ReadJpegInfo(Wide(dir_.File("missing.jpg")).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(CountJpegScans(Wide(dir_.File("missing.jpg")).c_str()), 0);
}

// Offset of a marker's first byte (0xFF code), or 0.
size_t FindMarker(const std::vector<uint8_t>& bytes, uint8_t code) {
  // Position 0 can stand for "not found" because the search begins at 2. Stopping three bytes
  // before the end leaves room for the two length bytes that a caller reads after the marker.
  for (size_t i = 2; i + 3 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == code) return i;
  return 0;
}

TEST_F(JpegTest, DataDamagedPastTheHeaderOnlyWarns) {
  // Every decoding road over a stream cut inside its scan and over one whose
  // entropy data runs into a stray restart marker: the library warns, the
  // picture is finished (djpeg does the same; the reader test compares the
  // pixels), and nothing is read or written out of bounds.
  std::string path = Save(64, 48, "good.jpg");
  std::vector<uint8_t> good = ReadAll(path);
  size_t sos = FindMarker(good, 0xDA);
  ASSERT_GT(sos, 0u);
  // The segment length counts its own two bytes but not the marker, so the entropy data starts at
  // sos + 2 + length. For three components the length is 6 + 2 * 3 = 12 and the data begins 14
  // bytes after the marker.
  size_t data = sos + 2 + (size_t(good[sos + 2]) << 8 | good[sos + 3]);
  // Keeps the whole header and 40 bytes of the scan, so decoding starts normally and then runs out
  // of data.
  std::vector<uint8_t> cut(good.begin(), good.begin() + long(data) + 40);
  std::vector<uint8_t> stray = good;
  stray[data + 30] = 0xFF;
  // 0xFF 0xD3 is a restart marker. Placed 30 bytes into the scan, it interrupts the entropy data
  // in the middle of a picture.
  stray[data + 31] = 0xD3;
  for (const auto& [name, bytes, warning] :
       {std::tuple<std::string, std::vector<uint8_t>, std::string>{"cut", cut, "Premature end of JPEG file"},
        {"stray restart", stray, "Corrupt JPEG data"}}) {
    std::string damaged = dir_.File("damaged.jpg");
    WriteAll(damaged, bytes);
    for (int32_t level : {kCpuPlain, kCpuSse2}) {
      ScopedCpuLevel forced(level);
      // A fresh capture for each level, so that a warning printed at one level cannot satisfy the
      // check for the other.
      testing::internal::CaptureStderr();
      std::unique_ptr<MemoryImage> whole(LoadJpegImage(Wide(damaged).c_str(), 24, nullptr));
      std::unique_ptr<ImageBase> scaled(DecodeJpegScaled(Wide(damaged).c_str(), 20, 20, 32, 0, 0, -1, 1));
      // The 1 after the depth asks for a planar image.
      std::unique_ptr<ImageBase> planar(LoadJpegImageSized(Wide(damaged).c_str(), 21, 13, 24, 1, 0, nullptr));
      std::string messages = testing::internal::GetCapturedStderr();
      EXPECT_NE(whole, nullptr) << name << " " << level;
      EXPECT_NE(scaled, nullptr) << name << " " << level;
      EXPECT_NE(planar, nullptr) << name << " " << level;
      EXPECT_NE(messages.find(warning), std::string::npos) << name << ": " << messages;
    }
  }
}

TEST_F(JpegTest, HeaderSizesPastThePixelLimitAreRefused) {
  // 60000 x 60000 pixels: 14.4 GB at 32 bits, past 32 bits of byte count.
  std::vector<uint8_t> bytes = ReadAll(Save(16, 8, "small.jpg"));
  size_t sof = FindMarker(bytes, 0xC0);
  ASSERT_GT(sof, 0u);
  // Patches the height at +5 and the width at +7. As 60000 is 0xEA60, the bytes are 0xEA and 0x60,
  // high one first.
  for (size_t i : {sof + 5, sof + 7}) {
    bytes[i] = 60000 >> 8;
    bytes[i + 1] = 60000 & 255;
  }
  std::string path = dir_.File("huge.jpg");
  WriteAll(path, bytes);
  int32_t w = 0, h = 0;
  ASSERT_EQ(ReadJpegInfo(Wide(path).c_str(), &w, &h, nullptr, nullptr, nullptr), 1);  // the header itself is sound
  EXPECT_EQ(w, 60000);
  EXPECT_EQ(h, 60000);
  // The three decoders must return null, so the raw pointers leave nothing to delete.
  EXPECT_EQ(LoadJpegImage(Wide(path).c_str(), 32, nullptr), nullptr);
  EXPECT_EQ(LoadJpegImageSized(Wide(path).c_str(), 240, 180, 32, 0, 1, nullptr), nullptr);
  EXPECT_EQ(DecodeJpegScaled(Wide(path).c_str(), 240, 180, 32, 0, 0, -1, 1), nullptr);
  EXPECT_EQ(CountJpegScans(Wide(path).c_str()), 0);
  JpegCodec codec;
  // Open succeeds because it does not apply the limit; Decode does. It refuses even a 30 x 30
  // target, since what counts is the picture's size in the file and not the size wanted.
  ASSERT_EQ(codec.Open(Wide(path).c_str(), 0, nullptr), 1);
  MemoryImage small(30, 30, 32, 0);
  EXPECT_EQ(codec.Decode(&small), 0);
}

TEST_F(JpegTest, DecodeTargetsAndReductions) {
  std::string path = Save(240, 160, "s.jpg");
  for (int32_t level : {kCpuPlain, kCpuSse2, kCpuMmx}) {
    ScopedCpuLevel forced(level);
    JpegCodec codec;
    ASSERT_EQ(codec.Open(Wide(path).c_str(), 0, nullptr), 1);
    MemoryImage small(30, 20, 32, 0);
    ASSERT_EQ(codec.Decode(&small), 1);  // the 1/8 reduction gives 30 x 20 directly
    // With a box of 0 x 0 the 3 sets the reduction directly, as a power of two: 2^3 = 8 gives 30 x
    // 20. A value of -1, used further down, lets the box decide.
    std::unique_ptr<ImageBase> eighth(DecodeJpegScaled(Wide(path).c_str(), 0, 0, 32, 0, 0, 3, 0));
    ASSERT_NE(eighth, nullptr);
    uint8_t *a = nullptr, *b = nullptr;
    small.Lock(&a);
    eighth->Lock(&b);
    // B, G, R only: the fourth byte is not part of the picture.
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x)
        ASSERT_EQ(std::memcmp(a + y * small.pitch + 4 * x, b + y * eighth->pitch + 4 * x, 3), 0) << level;
    // Scaled while decoding (60 x 40 into 50 x 33): 24 bits give the 32-bit picture's B, G, R.
    std::unique_ptr<ImageBase> fit24(DecodeJpegScaled(Wide(path).c_str(), 50, 50, 24, 0, 0, -1, 1));
    std::unique_ptr<ImageBase> fit32(DecodeJpegScaled(Wide(path).c_str(), 50, 50, 32, 0, 0, -1, 1));
    ASSERT_NE(fit24, nullptr) << level;
    ASSERT_NE(fit32, nullptr) << level;
    // 240 x 160 fitted into 50 x 50 gives 160 * 50 / 240 = 33.3, cut to 33. The library's quarter
    // size of 60 x 40 is the nearest reduction that still covers it.
    ASSERT_EQ(fit24->height, 33);
    fit24->Lock(&a);
    fit32->Lock(&b);
    for (int y = 0; y < 33; ++y)
      for (int x = 0; x < 50; ++x)
        ASSERT_EQ(std::memcmp(a + y * fit24->pitch + 3 * x, b + y * fit32->pitch + 4 * x, 3), 0) << level;
  }
  // 24-bit, 8-bit and planar targets; 16-bit is refused.
  for (int bpp : {24, 8}) {
    std::unique_ptr<MemoryImage> image(LoadJpegImage(Wide(path).c_str(), bpp, nullptr));
    ASSERT_NE(image, nullptr) << bpp;
    EXPECT_EQ(image->bitsPerPixel, bpp);
  }
  EXPECT_EQ(LoadJpegImage(Wide(path).c_str(), 16, nullptr), nullptr);
  {
    // An 8-bit target of a colour picture gets its luma, not one channel.
    MemoryImage solid(32, 16, 32, 0);
    uint8_t* p = nullptr;
    solid.Lock(&p);
    // Stepping through the buffer in fours works because 32-bit rows of 32 pixels have no padding:
    // 128 bytes is already a multiple of 16.
    for (size_t i = 0; i < solid.size; i += 4) {
      p[i] = 100;  // blue
      p[i + 1] = 40;
      p[i + 2] = 200;
    }
    std::string colour = dir_.File("solid.jpg");
    ASSERT_EQ(SaveJpegImage(&solid, Wide(colour).c_str(), 95, nullptr), 1);
    std::unique_ptr<MemoryImage> grey(LoadJpegImage(Wide(colour).c_str(), 8, nullptr));
    ASSERT_NE(grey, nullptr);
    grey->Lock(&p);
    // Traced for this colour: 0.299 * 200 + 0.587 * 40 + 0.114 * 100 = 94.7. The sample is taken
    // from the middle of the picture, and the margin of 3 absorbs the loss of the JPEG round trip.
    EXPECT_NEAR(p[grey->pitch * 8 + 16], 95, 3);  // 0.299 R + 0.587 G + 0.114 B
  }
  std::unique_ptr<ImageBase> planar(LoadJpegImageSized(Wide(path).c_str(), -1, -1, 24, 1, 0, nullptr));
  ASSERT_NE(planar, nullptr);
  EXPECT_EQ(planar->kind, kImagePlanar);

  std::string odd = Save(101, 51, "odd.jpg");
  std::unique_ptr<ImageBase> half(DecodeJpegScaled(Wide(odd).c_str(), 0, 0, 32, 0, 0, 1, 0));
  ASSERT_NE(half, nullptr);
  // Halving rounds down here, 101 / 2 = 50 and 51 / 2 = 25, where the library rounds its sides up.
  EXPECT_EQ(half->width, 50);  // the library makes 51 x 26; the rest is scaled while decoding
  EXPECT_EQ(half->height, 25);
  // Sides that would come out as 0 pixels are 1.
  std::string thin = Save(600, 4, "thin.jpg");
  std::unique_ptr<ImageBase> eighth(DecodeJpegScaled(Wide(thin).c_str(), 0, 0, 32, 0, 0, 3, 0));
  ASSERT_NE(eighth, nullptr);
  // 600 / 8 = 75, while 4 / 8 would be 0 and is raised to 1.
  EXPECT_EQ(eighth->width, 75);
  EXPECT_EQ(eighth->height, 1);
  std::unique_ptr<ImageBase> fitted(DecodeJpegScaled(Wide(thin).c_str(), 20, 20, 32, 0, 0, -1, 1));
  ASSERT_NE(fitted, nullptr);
  EXPECT_EQ(fitted->width, 20);
  // The fitted height is 4 * 20 / 600 = 0.13, raised to 1 in the same way.
  EXPECT_EQ(fitted->height, 1);
  std::unique_ptr<ImageBase> sized(LoadJpegImageSized(Wide(thin).c_str(), 40, 40, 32, 0, 1, nullptr));
  ASSERT_NE(sized, nullptr);
  EXPECT_EQ(sized->height, 1);
}

TEST_F(JpegTest, PlanarRoundTripsIncludingOddSizes) {
  // The second size has odd sides, so its 4:2:0 chroma planes of 17 x 9 include a last column and
  // row that cover half a block each.
  for (auto [w, h] : {std::pair{32, 16}, {33, 17}}) {
    PlanarYuvImage src(w, h, kPlanar420);
    // Flat planes make the expected value the same at every position and scale, so a margin of 2
    // is enough for the compression loss.
    std::memset(src.YPlane(), 120, src.ySize);
    std::memset(src.CbPlane(), 90, src.cbSize);
    std::memset(src.CrPlane(), 160, src.crSize);
    std::string path = dir_.File("p.jpg");
    ASSERT_EQ(SaveJpegImage(&src, Wide(path).c_str(), 95, nullptr), 1);
    for (int32_t format : {kPlanar420, kPlanar422, kPlanar444, kPlanarGrey}) {
      for (int32_t level : {kCpuPlain, kCpuSse2, kCpuMmx}) {
        ScopedCpuLevel forced(level);
        // Targets at full size, at half size and at a size without a whole ratio: 33 x 17 gives 33
        // x 17, 16 x 8 and 12 x 6.
        for (auto [tw, th] : {std::pair{w, h}, {w / 2, h / 2}, {w / 3 + 1, h / 3 + 1}}) {
          // Each decode gets a newly opened codec, so no state carries over from the previous
          // target.
          JpegCodec codec;
          ASSERT_EQ(codec.Open(Wide(path).c_str(), 0, nullptr), 1);
          PlanarYuvImage dst(tw, th, format);
          ASSERT_EQ(codec.Decode(&dst), 1);
          // The bottom right sample is the one lost first if a path stops a column or row early.
          EXPECT_NEAR(dst.YPlane()[size_t(th - 1) * dst.yPitch + size_t(tw - 1)], 120, 2) << format << " " << level;
          uint8_t lastCb = dst.CbPlane()[size_t(dst.ChromaRows() - 1) * dst.cbPitch + dst.cbPitch - 1];
          // A grey target takes neutral chroma instead of the 90 stored in the file.
          EXPECT_NEAR(lastCb, format == kPlanarGrey ? 128 : 90, 2) << format << " " << level << " " << tw;
        }
      }
    }
  }
}

TEST_F(JpegTest, GreySamplesAndFittedDecode) {
  std::vector<uint8_t> grey(40 * 30);
  // Values run from 0 to 199 and restart. Since 200 is a multiple of the 40 columns, the steps
  // fall between rows, not inside them.
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i % 200);
  std::string g = dir_.File("g.jpg");
  // The 1 is the number of bytes per sample; the 16-bit samples further down pass 2.
  ASSERT_EQ(SaveJpegGrey(grey.data(), 40, 30, Wide(g).c_str(), 1, 90, nullptr), 1);
  int32_t bpp = 0;
  ASSERT_EQ(ReadJpegInfo(Wide(g).c_str(), nullptr, nullptr, &bpp, nullptr, nullptr), 1);
  EXPECT_EQ(bpp, 8);
  std::unique_ptr<MemoryImage> rgb(LoadJpegImage(Wide(g).c_str(), 32, nullptr));
  ASSERT_NE(rgb, nullptr);
  uint8_t* p = nullptr;
  rgb->Lock(&p);
  EXPECT_EQ(p[0], p[1]);
  EXPECT_EQ(p[1], p[2]);
  std::unique_ptr<MemoryImage> grey8(LoadJpegImage(Wide(g).c_str(), 8, nullptr));
  ASSERT_NE(grey8, nullptr);
  uint8_t* g8 = nullptr;
  grey8->Lock(&g8);
  // The same file decoded at 8 and at 32 bits has to agree exactly. Blue can stand for the pixel
  // because grey expands to three equal channels.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(g8[y * grey8->pitch + x], p[y * rgb->pitch + 4 * x]) << x << "," << y;
  // Grey pictures into planar targets get neutral chroma, direct and scaled.
  for (auto [tw, th] : {std::pair{40, 30}, {17, 11}}) {
    JpegCodec codec;
    ASSERT_EQ(codec.Open(Wide(g).c_str(), 0, nullptr), 1);
    PlanarYuvImage planar(tw, th, kPlanar420);
    // One fill covers both planes because Cr follows Cb directly. Starting from 7 shows that
    // Decode really writes the neutral value.
    std::memset(planar.CbPlane(), 7, planar.cbSize + planar.crSize);
    ASSERT_EQ(codec.Decode(&planar), 1);
    EXPECT_EQ(planar.CbPlane()[0], 128) << tw;
    // The last byte of the plane may lie behind the last sample, since crSize can exceed pitch
    // times rows. The neutral fill has to cover the whole plane.
    EXPECT_EQ(planar.CrPlane()[planar.crSize - 1], 128) << tw;
  }
  {
    // A view of planes has no rectangle form: refused rather than misread.
    JpegCodec codec;
    ASSERT_EQ(codec.Open(Wide(g).c_str(), 0, nullptr), 1);
    PlanarYuvImage planar(40, 30, kPlanar444);
    ImageView view(&planar, nullptr);
    EXPECT_EQ(codec.Decode(&view), 0);
  }
  std::vector<int16_t> wide(40 * 30, -128);
  EXPECT_EQ(SaveJpegGrey(wide.data(), 40, 30, Wide(g).c_str(), 2, 90, nullptr), 1);
  // Missing samples are refused with 0.
  EXPECT_EQ(SaveJpegGrey(nullptr, 40, 30, Wide(g).c_str(), 1, 90, nullptr), 0);

  // A 2:1 picture into 240 x 180 at aspect 4:3, letterboxed in blue.
  std::string wideJpg = Save(320, 160, "w.jpg");
  MemoryImage box(240, 180, 32, 0);
  // Clearing to 0 first means that a band the loader leaves unpainted shows up as 0 instead of
  // 0xFF.
  box.Clear();
  ASSERT_EQ(LoadJpegImageFitted(Wide(wideJpg).c_str(), &box, nullptr, 4, 3, 0x0000FF, 0), 1);
  box.Lock(&p);
  // The picture takes 240 x 120 of the box, which leaves 30 rows above it and 30 below. Blue is
  // the first byte of a pixel.
  EXPECT_EQ(p[0], 0xFF);                  // top band
  EXPECT_EQ(p[179 * box.pitch], 0xFF);    // bottom band
  // Green is 0 in the blue bands and in the cleared box, so a non-zero green byte at row 90 can
  // come only from the picture.
  EXPECT_NE(p[90 * box.pitch + 1], 0);    // the picture
}

}  // namespace
