// Public readers on recorded DVD-VR discs: 7z extracts VR_MOVIE.VRO from the
// image's UDF file system, the extracted file equals the image bytes at the
// file's location, and ffmpeg decodes its video without an error message,
// every frame of the inputs but those of each recording's dropped last VOBU.
// (The audio is not held to -xerror: an input whose audio frames straddle
// VOBUs leaves a cut frame before the dropped VOBU, as ffmpeg reports for
// the input itself cut there.)
#include <gtest/gtest.h>

#include <fstream>

#include "mpeg/NavPackPatcher.h"
#include "dvdvr/DvdVrDisc.h"

namespace {

class DvdVrReaderTest : public DvdVrDiscTest {
 protected:
  void WriteFile(const std::string& path, const std::vector<uint8_t>& b, size_t n) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(n));
  }
  // Video frames ffmpeg decodes from the file, with what it printed.
  int Frames(const std::string& path, std::string* errors) {
    int status = -1;
    *errors = RunTool("ffmpeg -nostdin -xerror -v error -i '" + path + "' -map 0:v -f null - ", &status);
    if (status != 0) return -1;
    std::string crc = RunTool("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v:0 -f framecrc - ");
    int frames = 0;
    for (size_t at = 0; at < crc.size(); at = crc.find('\n', at) + 1) {
      if (crc[at] != '#' && crc[at] != '\n') ++frames;
      if (crc.find('\n', at) == std::string::npos) break;
    }
    return frames;
  }
  // Frames of the stream up to its last navigation pack.
  int FramesBeforeLastVobu(const std::vector<uint8_t>& s, const std::string& name) {
    size_t last = 0;
    for (size_t at = 0; at + 2048 <= s.size(); at += 2048) {
      if (NavPackPatcher::IsNavPack(s.data() + at, 2048)) last = at;
    }
    WriteFile(Path(name), s, last);
    std::string errors;
    return Frames(Path(name), &errors);
  }
};

TEST_F(DvdVrReaderTest, FfmpegDecodesTheMovieFileThat7zExtracts) {
  FormatDvdVr();
  const auto ac3 = Fixture("dvd_ntsc_ac3.mpg"), mp2 = Fixture("dvd_ntsc_mp2.mpg");
  ASSERT_EQ(Record(ac3).close, S_OK);
  ASSERT_EQ(Record(mp2).close, S_OK);
  DriveTable::Instance().RemoveDrive('X');  // the image as a later reader finds it
  const std::string image = Path("X.img"), vro = Path("VR_MOVIE.VRO");
  int status = -1;
  RunTool("cd '" + dir + "' && 7z e -y '" + image + "' DVD_RTAV/VR_MOVIE.VRO >/dev/null", &status);
  ASSERT_EQ(status, 0);
  std::vector<uint8_t> extracted = FileBytes(vro, 0, 64u << 20);
  ASSERT_FALSE(extracted.empty());
  EXPECT_EQ(FileBytes(image, DvdVrWriter::kMovieAreaStart, extracted.size()), extracted);
  std::string errors;
  int frames = Frames(vro, &errors);
  EXPECT_EQ(errors, "");
  const int expected = FramesBeforeLastVobu(ac3, "ac3.mpg") + FramesBeforeLastVobu(mp2, "mp2.mpg");
  EXPECT_GT(expected, 0);
  EXPECT_EQ(frames, expected);
}

TEST_F(DvdVrReaderTest, FfmpegDecodesARecordingMadeBySectors) {
  FormatDvdVr();
  ASSERT_EQ(DriveTable::Instance().SetVolumeFlags('X', kVolumeWriteBySectors), S_OK);
  const auto ac3 = Fixture("dvd_ntsc_ac3.mpg");
  ASSERT_EQ(Record(ac3).close, S_OK);
  DriveTable::Instance().RemoveDrive('X');
  const std::string image = Path("X.img"), vro = Path("VR_MOVIE.VRO");
  int status = -1;
  RunTool("cd '" + dir + "' && 7z e -y '" + image + "' DVD_RTAV/VR_MOVIE.VRO >/dev/null", &status);
  ASSERT_EQ(status, 0);
  std::vector<uint8_t> extracted = FileBytes(vro, 0, 64u << 20);
  ASSERT_FALSE(extracted.empty());
  EXPECT_EQ(FileBytes(image, DvdVrWriter::kMovieAreaStart, extracted.size()), extracted);
  std::string errors;
  EXPECT_EQ(Frames(vro, &errors), FramesBeforeLastVobu(ac3, "ac3.mpg"));
  EXPECT_EQ(errors, "");
}

TEST_F(DvdVrReaderTest, AStreamStraightFromFfmpegsDvdMultiplexer) {
  // Its navigation packs blank, its picture 16:9, its audio mono.
  const std::string input = Path("muxed.mpg");
  int status = -1;
  RunTool("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i "
          "sine=sample_rate=48000 -t 3 -target ntsc-dvd -aspect 16:9 -b:v 800k -ac 1 -c:a ac3 -b:a 96k '" +
              input + "'",
          &status);
  ASSERT_EQ(status, 0);
  const std::vector<uint8_t> stream = FileBytes(input, 0, 64u << 20);
  FormatDvdVr();
  ASSERT_EQ(Record(stream).close, S_OK);
  const size_t firstVob = DiscFile("VR_MOVIE.VRO").size();
  ASSERT_EQ(Record(Fixture("dvd_ntsc_ac3.mpg")).close, S_OK) << "an NTSC disc";
  const std::vector<uint8_t> ifo = DiscFile("VR_MANGR.IFO");
  ASSERT_GE(ifo.size(), 2048u);
  bytes::Reader r(ifo.data(), ifo.size());
  const uint32_t movie = r.Be32At(256);
  ASSERT_EQ(r.U8At(movie + 3), 2u) << "two stream records";
  const uint16_t video = r.Be16At(movie + 8);
  EXPECT_EQ(video >> 12 & 3, 0) << "NTSC";
  EXPECT_EQ(video >> 10 & 3, 1) << "16:9";
  EXPECT_EQ(r.U8At(movie + 8 + 5) & 0x0F, 0) << "one channel";
  // The first VOB lasts as long as the stream's video up to its last VOBU.
  const uint32_t vobi = movie + r.Be32At(movie + 8 + 120 + 2);
  const uint32_t ticks = r.Be32At(vobi + 15) - r.Be32At(vobi + 9);
  const int frames = FramesBeforeLastVobu(stream, "cut.mpg");
  EXPECT_EQ(ticks, uint32_t(frames) * 3003u);
  ASSERT_TRUE(r.ok());
  DriveTable::Instance().RemoveDrive('X');
  const std::string vro = Path("VR_MOVIE.VRO");
  RunTool("cd '" + dir + "' && 7z e -y '" + Path("X.img") + "' DVD_RTAV/VR_MOVIE.VRO >/dev/null", &status);
  ASSERT_EQ(status, 0);
  // Its VOB decodes whole (ffmpeg drops a picture where the next VOB's
  // clock starts anew, as it does for the inputs one after the other).
  const std::vector<uint8_t> extracted = FileBytes(vro, 0, 64u << 20);
  ASSERT_GE(extracted.size(), firstVob);
  WriteFile(Path("vob1.mpg"), extracted, firstVob);
  std::string errors;
  EXPECT_EQ(Frames(Path("vob1.mpg"), &errors), frames);
  EXPECT_EQ(errors, "");
}

}  // namespace
