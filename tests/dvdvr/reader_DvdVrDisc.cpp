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

}  // namespace
