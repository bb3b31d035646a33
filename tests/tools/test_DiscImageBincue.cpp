// discimage bincue: a CD drive image as a .bin of 2352-byte sectors and its
// cue sheet, every sector checked by the independent sector check.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cdimage/XaSector.h"
#include "components/DriveMedium.h"
#include "support/CdSectorCheck.h"
#include "support/RecorderTest.h"
#include "tools/DiscImageTestDisc.h"
#include "tools/discimage/BinCueExport.h"

namespace {

using discimage_test::MakeTestDisc;
using discimage_test::RunProgram;
using discimage_test::TestDisc;

constexpr size_t kRaw = 2352;
constexpr size_t kUnit = 2332;

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
  const auto v = ReadAll(path);
  return std::string(v.begin(), v.end());
}

class DiscImageBincueTest : public RecorderTest {
 protected:
  DiscImageBincueTest() : RecorderTest("qtx-bincue") {}
};

TEST_F(DiscImageBincueTest, ExportsEverySectorOfTheDisc) {
  // A closed disc ends with the link sectors of its last track; a disc whose
  // MPEG track is still open ends with that track's last sector.
  struct Case {
    const char* name;
    bool closed;
    uint32_t end;  // sectors in the .bin
  } cases[] = {
      {"closed", true, TestDisc::kTrackStart + 30 + 40 + 152},
      {"track 2 open", false, TestDisc::kTrackStart + 30 + 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = Path(std::string(c.name) + ".img");
    TestDisc disc;
    MakeTestDisc(image, ReadAll(QTX_FIXTURES_DIR "/vcd_ntsc.mpg"), 40, c.closed, &disc);
    const std::string side = ReadText(image + ".medium");
    std::filesystem::create_directories(Path("out"));
    const std::string bin = Path("out/disc.bin");
    const auto r = RunProgram(DISCIMAGE_PATH, {"bincue", image, bin});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(ReadText(image + ".medium"), side);  // the disc is left as it was

    const auto raw = ReadAll(bin);
    ASSERT_EQ(raw.size(), size_t(c.end) * kRaw);
    for (uint32_t lba = 0; lba < c.end; ++lba) {
      SCOPED_TRACE(lba);
      const uint8_t* s = raw.data() + size_t(lba) * kRaw;
      int form = 0;
      ASSERT_EQ(cdcheck::Check(s, lba, &form), "");
      auto unit = disc.units.find(lba);
      if (unit != disc.units.end()) {
        // The unit as recorded: sub-header and data, and for Form 1 its
        // parity, which is the sector's.
        const auto& u = unit->second;
        ASSERT_EQ(form, lba < TestDisc::kFileSystemSectors ? 1 : 2);
        ASSERT_TRUE(std::equal(u.begin(), u.begin() + (form == 1 ? 2056 : 2332), s + 16));
        if (form == 1) {
          ASSERT_TRUE(std::equal(u.begin() + 2056, u.end(), s + 2076));
        }
        continue;
      }
      // A link sector: an empty Form 2 sector of the track it belongs to
      // (the run-out of track 1, then the pre-gap of track 2).
      std::vector<uint8_t> empty(XaSector::kUnitSize);
      XaSector::BuildEmpty(empty.data(), empty.size(), lba < TestDisc::kTrackStart - 150 ? 1 : 2);
      ASSERT_TRUE(std::equal(empty.begin(), empty.end(), s + 16));
    }
    EXPECT_EQ(ReadText(Path("out/disc.cue")),
              "FILE \"disc.bin\" BINARY\n"
              "  TRACK 01 MODE2/2352\n"
              "    INDEX 01 00:00:00\n"
              "  TRACK 02 MODE2/2352\n"
              "    INDEX 00 00:06:64\n"
              "    INDEX 01 00:08:64\n");
    EXPECT_FALSE(std::filesystem::exists(bin + ".part"));
  }
}

TEST_F(DiscImageBincueTest, UsageErrorsAndFailuresEndWithAMessageAndTheirStatus) {
  TestDisc disc;
  const std::string image = Path("vcd.img");
  MakeTestDisc(image, {}, 4, true, &disc);
  // Drive images the export refuses: a DVD, a data CD, a blank CD, a broken
  // side file, an image without one.
  auto save = [&](const std::string& name, uint32_t code, uint32_t firstWrite) {
    ASSERT_EQ(DriveTable::Instance().AddDrive('W', Path(name), DriveMedium::ForCode(code, 4096)), S_OK);
    if (firstWrite) {
      std::vector<uint8_t> data(firstWrite, 7);
      ASSERT_EQ(DriveTable::Instance().WriteSectors('W', 0, firstWrite, data.data()), S_OK);
    }
    DriveTable::Instance().Reset();
  };
  save("dvd.img", kMediaDvdR, 2048);
  save("data.img", kMediaCdR, 2048);
  save("blank.img", kMediaCdR, 0);
  std::ofstream(Path("broken.img")) << "x";
  std::ofstream(Path("broken.img.medium")) << "qtx-medium 1\nmedia-code 2\n";
  std::ofstream(Path("plain.img")) << "not a drive image";
  // An image emptied behind its side file's back (a failed copy, say).
  std::ofstream(Path("emptied.img"));
  const std::string listed = ReadText(image + ".medium");
  std::ofstream(Path("emptied.img.medium")) << listed;
  // One cut short of its last sector.
  const std::vector<uint8_t> whole = ReadAll(image);
  ASSERT_GT(whole.size(), size_t(kUnit));
  std::ofstream(Path("cut.img"), std::ios::binary)
      .write(reinterpret_cast<const char*>(whole.data()), std::streamsize(whole.size() - kUnit));
  std::ofstream(Path("cut.img.medium")) << listed;

  const std::string out = Path("out.bin");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{}, 2, "discimage: no command given"},
      {{"frob"}, 2, "unknown command 'frob'"},
      {{"bincue", image}, 2, "bincue: expected IMAGE OUT.bin"},
      {{"bincue", "--fast", image, out}, 2, "unknown option '--fast'"},
      {{"bincue", image, Path("dir/")}, 2, "names no file"},
      {{"bincue", image, image}, 2, "would replace the image or its side file"},
      {{"bincue", image, Path("vcd.img.medium")}, 2, "would replace the image"},
      {{"bincue", image, Path("a\"b.bin")}, 2, "a cue sheet cannot name the file"},
      {{"--help"}, 0, "Usage: discimage COMMAND ARGS..."},
      {{"bincue", "--help"}, 0, "Usage: discimage bincue IMAGE OUT.bin"},
      {{"bincue", Path("missing.img"), out}, 1, "missing.img: no such image"},
      {{"bincue", Path("plain.img"), out}, 1, "no side file"},
      {{"bincue", Path("broken.img"), out}, 1, "is malformed"},
      {{"bincue", Path("dvd.img"), out}, 1, "media code 0x10 is not a CD"},
      {{"bincue", Path("data.img"), out}, 1, "only Mode 2 images (2332-byte sectors) export"},
      {{"bincue", Path("blank.img"), out}, 1, "blank.img: the disc holds no tracks"},
      {{"bincue", Path("emptied.img"), out}, 1, "the image is empty, but its side file"},
      {{"bincue", Path("cut.img"), out}, 1, "the image is cut short"},
      {{"bincue", image, Path("no/such/folder/out.bin")}, 1, "cannot create"},
  };
  // Files of the output's names stay as they were when the export fails.
  std::ofstream(out) << "keep";
  std::ofstream(Path("out.cue")) << "keep too";
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    const auto r = RunProgram(DISCIMAGE_PATH, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(ReadText(out), "keep");
    EXPECT_EQ(ReadText(Path("out.cue")), "keep too");
    EXPECT_FALSE(std::filesystem::exists(out + ".part"));
  }
  // Nothing the export read was changed.
  EXPECT_EQ(ReadText(Path("emptied.img.medium")), listed);
  // The same names are replaced by a successful export.
  ASSERT_EQ(RunProgram(DISCIMAGE_PATH, {"bincue", image, out}).status, 0);
  EXPECT_EQ(ReadAll(out).size(), size_t(TestDisc::kTrackStart + 30 + 4 + 152) * kRaw);
}

TEST(BinCueExport, CueNamesAndPregaps) {
  struct NameCase {
    const char* bin;
    const char* cue;
  } names[] = {{"a/disc.bin", "a/disc.cue"}, {"DISC.BIN", "DISC.cue"}, {"disc", "disc.cue"},
               {"disc.img", "disc.img.cue"}, {"a/.bin", "a/.bin.cue"}};
  for (const NameCase& n : names) EXPECT_EQ(BinCueExport::CuePath(n.bin), n.cue) << n.bin;

  // Tracks laid out by hand: without room for 150 sectors after the
  // previous track's start, a track has no pre-gap.
  DriveMedium m = DriveMedium::ForCode(kMediaCdR, 20000);
  m.sectorSize = 2332;
  m.tracks = {{0, 100, false}, {100, 200, false}, {300, 1000, false}};
  m.nextWritable = m.openTrackStart = 1300;
  std::vector<BinCueExport::Track> tracks;
  std::string error;
  ASSERT_TRUE(BinCueExport::TracksOf(m, &tracks, &error)) << error;
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_EQ(tracks[1].pregapStart, 100u);
  EXPECT_EQ(tracks[2].pregapStart, 150u);
  EXPECT_EQ(BinCueExport::CueSheet("x.bin", tracks),
            "FILE \"x.bin\" BINARY\n"
            "  TRACK 01 MODE2/2352\n"
            "    INDEX 01 00:00:00\n"
            "  TRACK 02 MODE2/2352\n"
            "    INDEX 01 00:01:25\n"
            "  TRACK 03 MODE2/2352\n"
            "    INDEX 00 00:02:00\n"
            "    INDEX 01 00:04:00\n");
  // A disc past the last address a sector header can carry.
  m.tracks = {{0, 449851, false}};
  m.capacity = m.nextWritable = m.openTrackStart = 449851;
  EXPECT_FALSE(BinCueExport::TracksOf(m, &tracks, &error));
  EXPECT_EQ(error, "the disc runs past the last CD address 99:59:74");
}

}  // namespace
