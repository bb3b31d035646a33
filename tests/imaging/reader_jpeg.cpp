// The JPEG codec judged by libjpeg-turbo's own tools and ffprobe.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <memory>

#include "imaging/CpuLevel.h"
#include "imaging/ImageBase.h"
#include "imaging/ImageCopy.h"
#include "imaging/JpegFiles.h"
#include "imaging/MemoryImage.h"
#include "ImagingTestSupport.h"

using namespace imaging_test;

namespace {

// Bytes B, G, R of a decoded image against a PPM's R, G, B: the largest
// difference of one channel, or 256 when the sizes differ.
int MaxDifference(MemoryImage& image, const Ppm& ppm) {
  // Channels differ by at most 255, so 256 fails whatever tolerance a test allows.
  if (image.width != ppm.width || image.height != ppm.height) return 256;
  uint8_t* p = nullptr;
  image.Lock(&p);
  int worst = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      // The fixed step of 4 means the image must be 32-bit. The two byte orders are opposite, so
      // q[2] is paired with r[0].
      const uint8_t* q = p + size_t(y) * image.pitch + size_t(x) * 4;
      const uint8_t* r = ppm.rgb.data() + (size_t(y) * size_t(ppm.width) + size_t(x)) * 3;
      worst = std::max({worst, std::abs(q[2] - r[0]), std::abs(q[1] - r[1]), std::abs(q[0] - r[2])});
    }
  return worst;
}

// Each test gets a fresh folder and the same 240 x 180 pattern twice, as image_ and as thumb.ppm,
// so that our codec and the outside tools start from identical pixels.
class JpegReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = std::make_unique<MemoryImage>(240, 180, 32, 0);
    FillPattern(*image_);
    WritePpm(dir_.File("thumb.ppm"), *image_);
  }
  ScratchDir dir_;
  std::unique_ptr<MemoryImage> image_;
};

// Both encoders get the same pixels at quality 50, so equal files mean equal headers, tables and
// coded data, not merely pictures that look alike. ffprobe and ReadJpegInfo then have to describe
// that file correctly.
TEST_F(JpegReaderTest, ThumbnailEqualsCjpegByteForByte) {
  std::string ours = dir_.File("ours.jpg");
  ASSERT_EQ(SaveJpegImage(image_.get(), Wide(ours).c_str(), 50, nullptr), 1);
  ASSERT_EQ(RunTool("cjpeg -quality 50 -baseline -outfile '" + dir_.File("cjpeg.jpg") + "' '" + dir_.File("thumb.ppm") +
                "'"),
            0);
  std::vector<uint8_t> a = ReadAll(ours), b = ReadAll(dir_.File("cjpeg.jpg"));
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);

  std::string probe = Capture("ffprobe -v error -select_streams v:0 -show_entries stream=width,height,pix_fmt "
                              "-of default=noprint_wrappers=1 '" + ours + "'");
  EXPECT_NE(probe.find("width=240"), std::string::npos) << probe;
  EXPECT_NE(probe.find("height=180"), std::string::npos) << probe;
  EXPECT_NE(probe.find("pix_fmt=yuvj420p"), std::string::npos) << probe;

  int32_t w = 0, h = 0, bpp = 0;
  uint32_t length = 0;
  ASSERT_EQ(ReadJpegInfo(Wide(ours).c_str(), &w, &h, &bpp, &length, nullptr), 1);
  EXPECT_EQ(w, 240);
  EXPECT_EQ(h, 180);
  EXPECT_EQ(bpp, 24);
  EXPECT_EQ(length, a.size());
}

// One file is reduced by djpeg and by our loader to the same size, for each scale and each CPU
// level. The loader is not told the scale, only the target size, which is taken from djpeg's
// result.
TEST_F(JpegReaderTest, ScaledDecodeMatchesDjpegPerLevel) {
  std::string jpg = dir_.File("in.jpg");
  // An odd size so every reduction rounds up.
  MemoryImage odd(237, 173, 32, 0);
  FillPattern(odd);
  ASSERT_EQ(SaveJpegImage(&odd, Wide(jpg).c_str(), 85, nullptr), 1);
  for (int n : {1, 2, 4, 8}) {
    std::string ppm = dir_.File("djpeg" + std::to_string(n) + ".ppm");
    ASSERT_EQ(RunTool("djpeg -scale 1/" + std::to_string(n) + " -ppm -outfile '" + ppm + "' '" + jpg + "'"), 0);
    Ppm ref = ReadPpm(ppm);
    // Integer division rounded up: for n = 4, (237 + 3) / 4 is 60 and (173 + 3) / 4 is 44.
    ASSERT_EQ(ref.width, (237 + n - 1) / n);
    ASSERT_EQ(ref.height, (173 + n - 1) / n);
    for (int level : {kCpuPlain, kCpuSse2, kCpuMmx}) {
      // Made before the decode, so that the loader runs at the level under test.
      ScopedCpuLevel forced(level);
      MemoryImage target(ref.width, ref.height, 32, 0);
      std::unique_ptr<ImageBase> decoded(
          LoadJpegImageSized(Wide(jpg).c_str(), ref.width, ref.height, 32, 0, 0, nullptr));
      ASSERT_NE(decoded, nullptr) << "N=" << n << " level " << level;
      // The cast is unchecked and relies on the loader having made a MemoryImage.
      int diff = MaxDifference(*static_cast<MemoryImage*>(decoded.get()), ref);
      // Only the plain level is held to djpeg's exact pixels; the others may be off by 2 in a
      // channel.
      if (level == kCpuPlain)
        EXPECT_EQ(diff, 0) << "N=" << n;
      else
        EXPECT_LE(diff, 2) << "N=" << n << " level " << level;
    }
  }
}

// The same picture is coded both ways, so the scan count and the coding kind are checked on a
// progressive file and on one with a single scan.
TEST_F(JpegReaderTest, ProgressiveFilesReportTheirScans) {
  std::string prog = dir_.File("prog.jpg"), base = dir_.File("base.jpg");
  ASSERT_EQ(RunTool("cjpeg -progressive -outfile '" + prog + "' '" + dir_.File("thumb.ppm") + "'"), 0);
  ASSERT_EQ(RunTool("cjpeg -outfile '" + base + "' '" + dir_.File("thumb.ppm") + "'"), 0);
  // Count the start-of-scan markers the file carries.
  std::vector<uint8_t> data = ReadAll(prog);
  int sos = 0;
  // In coded data a 0xFF is followed by a stuffed zero or a restart marker, so the scan data
  // itself cannot add to this count.
  for (size_t i = 0; i + 1 < data.size(); ++i)
    if (data[i] == 0xFF && data[i + 1] == 0xDA) ++sos;
  // With a single scan the comparison below could not tell the two kinds of file apart.
  ASSERT_GT(sos, 1);
  EXPECT_EQ(CountJpegScans(Wide(prog).c_str()), sos);
  EXPECT_EQ(GetJpegCodingKind(Wide(prog).c_str()), 2);
  EXPECT_EQ(CountJpegScans(Wide(base).c_str()), 1);
  EXPECT_EQ(GetJpegCodingKind(Wide(base).c_str()), 1);

  std::unique_ptr<MemoryImage> decoded(LoadJpegImage(Wide(prog).c_str(), 32, nullptr));
  ASSERT_NE(decoded, nullptr);
  ASSERT_EQ(RunTool("djpeg -ppm -outfile '" + dir_.File("prog.ppm") + "' '" + prog + "'"), 0);
  // The decode above ran at the default level and only had to succeed. It is repeated at the plain
  // level because the pixels must now match exactly.
  ScopedCpuLevel forced(kCpuPlain);
  decoded.reset(LoadJpegImage(Wide(prog).c_str(), 32, nullptr));
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(MaxDifference(*decoded, ReadPpm(dir_.File("prog.ppm"))), 0);
}

// One good file is damaged in two ways, cut short 200 bytes into its scan data or robbed of three
// bytes within it. In both cases the loader must still return a whole picture, say something on
// stderr and agree with djpeg pixel for pixel.
TEST_F(JpegReaderTest, DamagedStreamsFinishTheirPictureAsDjpegDoes) {
  std::string jpg = dir_.File("good.jpg");
  ASSERT_EQ(SaveJpegImage(image_.get(), Wide(jpg).c_str(), 75, nullptr), 1);
  std::vector<uint8_t> good = ReadAll(jpg);
  // Header end: the start-of-scan segment.
  size_t sos = 0;
  for (size_t i = 0; i + 3 < good.size(); ++i)
    if (good[i] == 0xFF && good[i + 1] == 0xDA) {
      // The segment length is big-endian and counts its own two bytes but not the marker: a marker
      // at 600 with length 12 puts the first coded byte at 614.
      sos = i + 2 + (size_t(good[i + 2]) << 8 | good[i + 3]);
      break;
    }
  ASSERT_GT(sos, 0u);
  std::vector<uint8_t> cut(good.begin(), good.begin() + long(sos) + 200);
  std::vector<uint8_t> corrupt = good;
  // Three entropy bytes dropped (away from any 0xFF): the scan runs into the
  // end-of-image marker, a "premature end of data segment".
  size_t drop = sos + 100;
  // The window is the three bytes to go and one neighbour on each side: for drop = 700, bytes 699
  // to 703. Removing half of a 0xFF pair could make or destroy a marker, which would be a
  // different kind of damage.
  while (drop + 4 < corrupt.size() &&
         std::find(corrupt.begin() + long(drop) - 1, corrupt.begin() + long(drop) + 4, 0xFF) != corrupt.begin() + long(drop) + 4)
    ++drop;
  corrupt.erase(corrupt.begin() + long(drop), corrupt.begin() + long(drop) + 3);
  for (auto& [name, bytes] : {std::pair<std::string, std::vector<uint8_t>>{"cut.jpg", cut}, {"corrupt.jpg", corrupt}}) {
    std::string path = dir_.File(name);
    WriteAll(path, bytes);
    // djpeg only warns (exit status 2) and writes the whole picture.
    int status = RunTool("djpeg -ppm -outfile '" + dir_.File(name + ".ppm") + "' '" + path + "' 2>/dev/null");
    // RunTool gives a wait status, so the exit code must be taken out before it is compared with
    // 2.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << name;
    ScopedCpuLevel forced(kCpuPlain);
    // Capturing starts just before the decode and ends right after it, so the text can only come
    // from the loader.
    testing::internal::CaptureStderr();
    std::unique_ptr<MemoryImage> decoded(LoadJpegImage(Wide(path).c_str(), 32, nullptr));
    std::string ourErr = testing::internal::GetCapturedStderr();
    ASSERT_NE(decoded, nullptr) << name;
    EXPECT_FALSE(ourErr.empty()) << name;
    // The finished picture is the one djpeg finishes.
    EXPECT_EQ(MaxDifference(*decoded, ReadPpm(dir_.File(name + ".ppm"))), 0) << name;
  }
}

TEST_F(JpegReaderTest, ThumbnailRoadFromABitmap) {
  // The recording writers' road: a 24-bit 480 x 360 bitmap captured, copied
  // (converted to 32 bits, then scaled) to 240 x 180 and saved at quality 50.
  std::vector<uint8_t> rows(480 * 3 * 360);
  for (int y = 0; y < 360; ++y)
    for (int x = 0; x < 480; ++x) {
      uint8_t* p = rows.data() + (size_t(y) * 480 + size_t(x)) * 3;
      p[0] = 40;                     // blue
      p[1] = y < 180 ? 200 : 20;     // green: top half bright
      p[2] = x < 240 ? 220 : 30;     // red: left half bright
    }
  HBITMAP bitmap = CreateDibBitmap(480, 360, 24, rows.data(), 480 * 3);
  ASSERT_NE(bitmap, nullptr);
  std::unique_ptr<MemoryImage> captured(ImageFromBitmap(bitmap));
  // The bitmap goes before the capture is used, so the captured image must not depend on it.
  DeleteObject(bitmap);
  ASSERT_NE(captured, nullptr);
  MemoryImage thumb(240, 180, 32, 0);
  ASSERT_EQ(CopyImage(&thumb, nullptr, captured.get(), nullptr), 1);
  std::string path = dir_.File("road.jpg");
  ASSERT_EQ(SaveJpegImage(&thumb, Wide(path).c_str(), 50, nullptr), 1);
  ASSERT_EQ(RunTool("djpeg -ppm -outfile '" + dir_.File("road.ppm") + "' '" + path + "'"), 0);
  Ppm ppm = ReadPpm(dir_.File("road.ppm"));
  ASSERT_EQ(ppm.width, 240);
  ASSERT_EQ(ppm.height, 180);
  // Channel c counts in PPM order: 0 is red, 1 green, 2 blue.
  auto at = [&](int x, int y, int c) { return int(ppm.rgb[(size_t(y) * 240 + size_t(x)) * 3 + size_t(c)]); };
  // The colour borders fall at x = 120 and y = 90 in the thumbnail. The sampled points lie well
  // away from them, where neither scaling nor coding mixes colours, and 12 leaves room for the
  // loss at quality 50.
  EXPECT_NEAR(at(40, 40, 0), 220, 12);  // top left: red and green bright
  EXPECT_NEAR(at(40, 40, 1), 200, 12);
  // Point (200, 150) comes from around (400, 300) in the bitmap.
  EXPECT_NEAR(at(200, 150, 0), 30, 12);  // bottom right: both dark
  EXPECT_NEAR(at(200, 150, 1), 20, 12);
  EXPECT_NEAR(at(200, 150, 2), 40, 12);
}

// ffmpeg writes a BMP in each pixel format and also reads it back as the reference. Colours lost
// to the palette in pal8 are thus already missing on both sides, and an exact match can be asked
// for.
TEST(BitmapReaderTest, BmpFilesFromFfmpegLoadAndCapture) {
  ScratchDir dir;
  std::string bmp = dir.File("frame.bmp"), raw = dir.File("frame.rgb");
  for (const char* fmt : {"bgr24", "bgra", "pal8"}) {
    ASSERT_EQ(RunTool(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48 -frames:v 1 -pix_fmt ") + fmt +
                      " '" + bmp + "'"),
              0);
    ASSERT_EQ(RunTool("ffmpeg -v error -y -i '" + bmp + "' -f rawvideo -pix_fmt rgb24 '" + raw + "'"), 0);
    HBITMAP bitmap = LoadBitmapFile(bmp.c_str());
    ASSERT_NE(bitmap, nullptr) << fmt;
    std::unique_ptr<MemoryImage> captured(ImageFromBitmap(bitmap));
    DeleteObject(bitmap);
    ASSERT_NE(captured, nullptr) << fmt;
    // Through CopyImage into 32 bits of the same size: ffmpeg's own pixels.
    MemoryImage rgb(64, 48, 32, 0);
    ASSERT_EQ(CopyImage(&rgb, nullptr, captured.get(), nullptr), 1) << fmt;
    std::vector<uint8_t> want = ReadAll(raw);
    // Raw video has no header, so one frame is exactly 64 * 48 * 3 = 9216 bytes.
    ASSERT_EQ(want.size(), 64u * 48 * 3);
    Ppm ppm{64, 48, want};
    EXPECT_EQ(MaxDifference(rgb, ppm), 0) << fmt;
  }
}

}  // namespace
