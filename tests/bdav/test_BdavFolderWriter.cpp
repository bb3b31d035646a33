/*
 * Records fixture streams into scratch folders with BdavFolderWriter, then reads the resulting
 * BDAV tree back from disk and checks it through the navigation parsers. Record runs one whole
 * recording, from open through feed to Close, with a writer that is gone afterwards, so a later
 * recording can learn its number from the tree alone. Tree holds nothing but the root and re-reads
 * the files on each call. Tests that must act between opening and closing, to set a thumbnail or
 * break a file, drive the writer themselves.
 */
#include "bdav/BdavFolderWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "BdavModels.h"
#include "BdavRecording.h"
#include "bdav/BdavClipInfoDvsd.h"
#include "bdav/BdavClipInfoM2ts.h"
#include "bdav/BdavInfoFile.h"
#include "bdav/BdavPlayListFile.h"
#include "bdav/BdavThumbnailIndex.h"
#include "support/ScratchFolder.h"

using namespace bdavtest;
namespace fs = std::filesystem;

namespace {

struct Tree {
  std::string root;
  std::string File(const std::string& p) const { return root + "/BDAV/" + p; }
  // Reads info.bdav afresh, so it shows the state on disk at the moment of the call. A file that
  // is missing or does not parse must show up as an empty list, which differs from the {0}
  // expected after one recording.
  std::vector<uint32_t> PlayLists() const {
    std::vector<uint8_t> d = ReadAll(File("info.bdav"));
    BdavInfoFile f;
    std::vector<uint32_t> out;
    if (!Parse(f, d, d.size())) return out;
    for (size_t i = 0; i < f.PlayListCount(); ++i) {
      uint32_t n = 0;
      f.PlayListNumber(i, &n);
      out.push_back(n);
    }
    return out;
  }
  // EXPECT_TRUE is used because gtest's ASSERT macros need a void function. After a parse failure
  // the object is still returned, so check the item count before indexing where a failure is
  // plausible.
  BdavPlayListFile PlayList(uint32_t n) const {
    std::vector<uint8_t> d = ReadAll(File("PLAYLIST/" + bdavname(n, ".rpls")));
    BdavPlayListFile p;
    EXPECT_TRUE(Parse(p, d, d.size())) << n;
    return p;
  }
  // Pads to five digits, as the tree's file names need: 7 with ".rpls" gives "00007.rpls".
  static std::string bdavname(uint32_t n, const char* suffix) {
    char b[32];
    std::snprintf(b, sizeof b, "%05u%s", n, suffix);
    return b;
  }
};

// Loaded once and shared by reference. Tests that record it twice rely on the input being
// identical.
const std::vector<uint8_t>& Mpeg2() {
  static const std::vector<uint8_t> d = ReadAll(Fixture("ts_mpeg2_mp2.ts"));
  return d;
}

// The ASSERTs leave just this helper on failure; the calling test runs on. Format 9 is used here
// for transport and source packets, 10 for DV.
void Record(const std::string& root, const std::vector<uint8_t>& data, size_t sample, uint32_t format = 9) {
  BdavFolderWriter w;
  ASSERT_EQ(OpenWriter(w, root, format), S_OK);
  ASSERT_EQ(Feed(w, data, sample), S_OK);
  ASSERT_EQ(w.Close(), S_OK);
}

}  // namespace

TEST(BdavFolderWriter, NewTreeFromOneRecording) {
  ScratchFolder dir("bdav-folder");
  Tree t{dir.Path("Rec")};
  // 256 * 188 = 48128 bytes, so a full sample ends on a transport packet boundary.
  Record(t.root, Mpeg2(), 256 * 188);
  for (const char* f : {"STREAM/00000.m2ts", "PLAYLIST/00000.rpls", "CLIPINF/00000.clpi", "info.bdav", "menu.tidx",
                        "menu.tdt1", "menu.tdt2", "mark.tidx", "mark.tdt1", "mark.tdt2"})
    EXPECT_TRUE(fs::exists(t.File(f))) << f;
  EXPECT_EQ(t.PlayLists(), std::vector<uint32_t>{0});
  uint64_t streamBytes = fs::file_size(t.File("STREAM/00000.m2ts"));
  EXPECT_EQ(streamBytes % 192, 0u);  // exactly the source packets, no padding
  std::vector<uint8_t> clip = ReadAll(t.File("CLIPINF/00000.clpi"));
  BdavClipInfoM2ts info(0);
  ASSERT_TRUE(Parse(info, clip, clip.size()));
  // The clip file must count exactly the packets in the stream file, at 192 bytes each.
  EXPECT_EQ(uint64_t(info.PacketCount()) * 192, streamBytes);
  ASSERT_EQ(info.Programs().size(), 1u);
  EXPECT_EQ(info.Programs()[0].streams.size(), 2u);
  EXPECT_EQ(info.EpMap()[0].fine.size(), 7u);
  BdavPlayListFile p = t.PlayList(0);
  ASSERT_EQ(p.Items().size(), 1u);
  EXPECT_EQ(p.Items()[0].clipNumber, 0u);
  // 44 bytes is an index without entries: a 40-byte header and a four-byte length of zero.
  EXPECT_EQ(fs::file_size(t.File("mark.tidx")), 44u);
}

// MPEG-2, then an empty recording, then MPEG-2 again, each by a new writer:
// three clips, earlier streams untouched, each playlist naming its own clip.
TEST(BdavFolderWriter, RecordingsAppendWithTheirOwnNumbers) {
  // Four recordings are made, the second without data and the third from the H.264 fixture, giving
  // numbers 0 to 3. An empty recording still uses up its number and gets a playlist and clip file.
  ScratchFolder dir("bdav-folder");
  Tree t{dir.path()};
  Record(t.root, Mpeg2(), 256 * 188);
  std::vector<uint8_t> first = ReadAll(t.File("STREAM/00000.m2ts"));
  Record(t.root, {}, 256 * 188);
  Record(t.root, ReadAll(Fixture("ts_h264_ac3.ts")), 256 * 188);
  Record(t.root, Mpeg2(), 256 * 188);
  EXPECT_EQ(t.PlayLists(), (std::vector<uint32_t>{0, 1, 2, 3}));
  for (uint32_t n = 0; n < 4; ++n) {
    BdavPlayListFile p = t.PlayList(n);
    ASSERT_EQ(p.Items().size(), 1u) << n;
    EXPECT_EQ(p.Items()[0].clipNumber, n);
    EXPECT_TRUE(fs::exists(t.File("CLIPINF/" + Tree::bdavname(n, ".clpi")))) << n;
  }
  EXPECT_EQ(ReadAll(t.File("STREAM/00000.m2ts")), first);
  // The same input gives the same stream bytes under another number, so neither the clip number
  // nor the time of recording may enter the stream.
  EXPECT_EQ(ReadAll(t.File("STREAM/00003.m2ts")), first);
  EXPECT_EQ(fs::file_size(t.File("STREAM/00001.m2ts")), 0u);
}

// A 192-byte stream's last sample of 47 packets (9024 bytes) is read as
// source packets, not as 48 transport packets.
TEST(BdavFolderWriter, SourcePacketsInAnySampleLength) {
  ScratchFolder dir("bdav-folder");
  std::vector<uint8_t> m2ts = ReadAll(Fixture("ts_mpeg2_mp2.m2ts"));
  Record(dir.Path("a"), m2ts, 256 * 192);
  // 47 * 192 = 9024 = 48 * 188, so the length alone cannot tell the packet size, whereas the 49152
  // bytes used for "a" divide by 192 but not by 188.
  Record(dir.Path("b"), m2ts, 47 * 192);
  EXPECT_EQ(ReadAll(dir.Path("a/BDAV/STREAM/00000.m2ts")), ReadAll(dir.Path("b/BDAV/STREAM/00000.m2ts")));
  // Equality would also hold for two empty outputs, so the size must come to more than nine tenths
  // of the input.
  EXPECT_GT(fs::file_size(dir.Path("a/BDAV/STREAM/00000.m2ts")), m2ts.size() * 9 / 10);
}

TEST(BdavFolderWriter, DvClipKeepsTheExactBytes) {
  ScratchFolder dir("bdav-folder");
  Tree t{dir.path()};
  std::vector<uint8_t> dv = ReadAll(Fixture("dv_pal.dv"));
  Record(t.root, dv, 144000, 10);
  EXPECT_EQ(ReadAll(t.File("STREAM/00000.dvsd")), dv);
  std::vector<uint8_t> clip = ReadAll(t.File("CLIPINF/00000.clpi"));
  BdavClipInfoDvsd info(0);
  ASSERT_TRUE(Parse(info, clip, clip.size()));
  EXPECT_EQ(info.SystemFlags(), BdavClipInfoDvsd::kSystem625);
  ASSERT_EQ(info.TimeMap().size(), 1u);
  EXPECT_EQ(info.TimeMap()[0].frames, 10u);
  // A 625-line frame lasts 3600 ticks of 90 kHz, and playlists count at 45 kHz: 10 frames end at
  // 18000.
  EXPECT_EQ(t.PlayList(0).Items()[0].outTime, 10u * 3600 / 2);
}

TEST(BdavFolderWriter, RefusesSamplesOfNoWholePackets) {
  ScratchFolder dir("bdav-folder");
  BdavFolderWriter ts, dv;
  ASSERT_EQ(OpenWriter(ts, dir.Path("ts"), 9), S_OK);
  // 190 is a multiple of neither 188 nor 192, and 81 is one more than an 80-byte DV block. S_FALSE
  // is a success code that FAILED() does not catch, hence the exact comparison.
  EXPECT_EQ(ts.Write(Mpeg2().data(), 190, 0), S_FALSE);
  ASSERT_EQ(OpenWriter(dv, dir.Path("dv"), 10), S_OK);
  std::vector<uint8_t> block(81, 0);
  EXPECT_EQ(dv.Write(block.data(), 81, 0), S_FALSE);
  uint32_t code;
  ts.GetFormatCode(&code);
  EXPECT_EQ(code, 9u);
  dv.GetFormatCode(&code);
  EXPECT_EQ(code, 10u);
}

// A navigation file that cannot be written makes Close fail, and info.bdav
// goes on listing only what was written before.
TEST(BdavFolderWriter, FailedNavigationFileLeavesTheTreeAsBefore) {
  ScratchFolder dir("bdav-folder");
  Tree t{dir.path()};
  Record(t.root, Mpeg2(), 256 * 188);
  std::vector<uint8_t> info = ReadAll(t.File("info.bdav"));
  BdavFolderWriter w;
  ASSERT_EQ(OpenWriter(w, t.root, 9), S_OK);
  ASSERT_EQ(Feed(w, Mpeg2(), 256 * 188), S_OK);
  // Made after opening and feeding, so that the recording gets that far and the failure falls in
  // Close. The number is 1 because the first recording took 0.
  fs::create_directory(t.File("CLIPINF/00001.clpi"));  // the clip file's name is taken by a folder
  EXPECT_TRUE(FAILED(w.Close()));
  EXPECT_EQ(ReadAll(t.File("info.bdav")), info);
  EXPECT_EQ(t.PlayLists(), std::vector<uint32_t>{0});
}

// A tree of another case is found and appended to, not duplicated.
TEST(BdavFolderWriter, FindsTheTreeInAnyCase) {
  ScratchFolder dir("bdav-folder");
  Tree t{dir.path()};
  Record(t.root, Mpeg2(), 256 * 188);
  // Needs a case-sensitive file system; elsewhere the later check that "info.bdav" is absent could
  // not hold.
  fs::rename(t.File("info.bdav"), t.File("INFO.BDAV"));
  fs::rename(t.File("PLAYLIST/00000.rpls"), t.File("PLAYLIST/00000.RPLS"));
  Record(t.root, Mpeg2(), 256 * 188);
  EXPECT_FALSE(fs::exists(t.File("info.bdav")));
  // Read directly because Tree::PlayLists opens the lower-case name.
  std::vector<uint8_t> d = ReadAll(t.File("INFO.BDAV"));
  BdavInfoFile f;
  ASSERT_TRUE(Parse(f, d, d.size()));
  EXPECT_EQ(f.PlayListCount(), 2u);
  EXPECT_TRUE(fs::exists(t.File("STREAM/00001.m2ts")));
}

// The stream's failure shows before any navigation file lists the clip.
TEST(BdavFolderWriter, StreamFailureIsReportedAndNotListed) {
  ScratchFolder dir("bdav-folder");
  Tree t{dir.path()};
  fs::create_directories(t.File("STREAM"));
  // On Linux, writes to /dev/full fail with "no space left". The link goes in before opening,
  // under the name the first recording will use.
  fs::create_symlink("/dev/full", t.File("STREAM/00000.m2ts"));
  BdavFolderWriter w;
  ASSERT_EQ(OpenWriter(w, t.root, 9), S_OK);
  HRESULT fed = Feed(w, Mpeg2(), 256 * 188);
  HRESULT closed = w.Close();
  EXPECT_TRUE(FAILED(fed) || FAILED(closed));
  // Buffering may delay the write error until Close, and a failure already seen in Feed must not
  // let Close succeed.
  EXPECT_TRUE(FAILED(closed));
  EXPECT_FALSE(fs::exists(t.File("info.bdav")));
  EXPECT_FALSE(fs::exists(t.File("PLAYLIST/00000.rpls")));
}

// Playlist and clip numbers are 16 bits in the files.
TEST(BdavFolderWriter, RefusesNumbersPast65535) {
  ScratchFolder dir("bdav-folder");
  Tree t{dir.path()};
  fs::create_directories(t.File("PLAYLIST"));
  fs::create_directories(t.File("CLIPINF"));
  // Playlist 65535 makes the next number 65536, which does not fit 16 bits. Clip 7 would leave
  // room for clip 8, so the playlist number is what forces the refusal.
  ASSERT_TRUE(WriteAll(t.File("info.bdav"), Bytes(BdavInfoFile({65535}, 0x10))));
  BdavPlayListFile p(65535);
  p.Build(7, TsClip({{900000, 0}}), 1, BdavPlayListFile::kNoThumbnail);
  ASSERT_TRUE(WriteAll(t.File("PLAYLIST/65535.rpls"), Bytes(p)));
  ASSERT_TRUE(WriteAll(t.File("CLIPINF/00007.clpi"), Bytes(BdavClipInfoM2ts(7, TsClip({{900000, 0}})))));
  BdavFolderWriter w;
  EXPECT_EQ(OpenWriter(w, t.root, 9), QTX_E_LIMIT);
  // The refusal must come before a stream file is created for clip 8.
  EXPECT_FALSE(fs::exists(t.File("STREAM/00008.m2ts")));
}

// The menu thumbnail: one 16 KiB slot of MENU.TDT1 holding a 240 x 180 JPEG,
// named by MENU.TIDX and the playlist's mark.
TEST(BdavFolderWriter, MenuThumbnail) {
  ScratchFolder dir("bdav-folder");
  Tree t{dir.path()};
  std::vector<uint8_t> rows(320 * 240 * 4);
  // A slow ramp that wraps about every 630 bytes (i = 100 gives 1300 >> 5 = 40), so its JPEG stays
  // small enough for a slot.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 13 >> 5);
  for (int n = 0; n < 2; ++n) {
    BdavFolderWriter w;
    ASSERT_EQ(OpenWriter(w, t.root, 9), S_OK);
    // The bitmap belongs to one recording, so each new writer is given it again. 320 x 240 shrinks
    // by 3/4 to 240 x 180.
    w.SetThumbnailBitmap(CreateDibBitmap(320, 240, 32, rows.data()));
    ASSERT_EQ(Feed(w, Mpeg2(), 256 * 188), S_OK);
    ASSERT_EQ(w.Finalize(0), S_OK);  // before Close: no thumbnail yet
    ASSERT_EQ(w.Close(), S_OK);
  }
  std::vector<uint8_t> tdt1 = ReadAll(t.File("menu.tdt1"));
  // Slots have a fixed size whatever the JPEG's length: two make 32768 bytes, and picture n starts
  // at n * 16384.
  ASSERT_EQ(tdt1.size(), 2u * 16384);
  std::vector<uint8_t> tidx = ReadAll(t.File("menu.tidx"));
  BdavThumbnailIndex index;
  ASSERT_TRUE(Parse(index, tidx, tidx.size()));
  ASSERT_EQ(index.Table(1).size(), 2u);
  for (uint16_t n = 0; n < 2; ++n) {
    const BdavThumbnailRecord& e = index.Table(1)[n];
    EXPECT_EQ(e.firstNumber, n);
    EXPECT_EQ(e.width, 240);
    EXPECT_EQ(e.height, 180);
    ASSERT_LE(e.dataSize, 16384u);
    EXPECT_EQ(tdt1[n * 16384], 0xFF);
    EXPECT_EQ(tdt1[n * 16384 + 1], 0xD8);  // a JPEG
    EXPECT_EQ(t.PlayList(n).Marks()[0].thumbnail, n);
    EXPECT_EQ(t.PlayList(n).Marks()[0].type, 2);
  }
}

// A thumbnail is refused when its JPEG would not fit its 16 KiB record, or
// when MENU.TDT1 already holds the 480 records that fit before the playlists.
TEST(BdavFolderWriter, ThumbnailLimits) {
  // Already at the final size, so no scaling can smooth the noise and make it compress better.
  std::vector<uint8_t> noise(240 * 180 * 4);  // unscaled noise codes to more than 16 KiB
  uint32_t x = 12345;
  // Takes the top byte because the low bits of such a generator repeat quickly. The fixed seed
  // makes every run code the same picture.
  for (uint8_t& b : noise) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  // One flat colour codes to a small JPEG, leaving the record count as the reason for refusal.
  std::vector<uint8_t> flat(320 * 240 * 4, 0x40);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* pixels;
    int32_t width, height;
    size_t oldEntries;
  } cases[] = {
      {.name = "JPEG over 16 KiB", .pixels = &noise, .width = 240, .height = 180, .oldEntries = 0},
      {.name = "480 records present", .pixels = &flat, .width = 320, .height = 240, .oldEntries = 480},
  };
  for (const Case& c : cases) {
    ScratchFolder dir("bdav-folder");
    Tree t{dir.path()};
    Record(t.root, Mpeg2(), 256 * 188);
    std::vector<BdavThumbnailRecord> old(c.oldEntries, BdavThumbnailRecord{1, 1, 100, 240, 180});
    // Replaces the index left by the first recording. The 480 records have no pictures behind
    // them, so menu.tdt1 stays empty unless the writer adds one.
    ASSERT_TRUE(WriteAll(t.File("menu.tidx"), Bytes(BdavThumbnailIndex(old, {}, 16))));
    BdavFolderWriter w;
    ASSERT_EQ(OpenWriter(w, t.root, 9), S_OK);
    w.SetThumbnailBitmap(CreateDibBitmap(c.width, c.height, 32, c.pixels->data()));
    ASSERT_EQ(Feed(w, Mpeg2(), 256 * 188), S_OK);
    // A refused thumbnail does not cost the recording: Close succeeds and playlist 1 is written.
    ASSERT_EQ(w.Close(), S_OK) << c.name;
    EXPECT_EQ(fs::file_size(t.File("menu.tdt1")), 0u) << c.name;
    std::vector<uint8_t> tidx = ReadAll(t.File("menu.tidx"));
    // 72 bytes precede the 12-byte records, so 480 of them make 5832 bytes; without records the
    // short 44-byte form is kept.
    EXPECT_EQ(tidx.size(), c.oldEntries ? 72 + 12 * c.oldEntries : 44) << c.name;
    EXPECT_EQ(t.PlayList(1).Marks()[0].type, 5) << c.name;  // no thumbnail named
  }
}
