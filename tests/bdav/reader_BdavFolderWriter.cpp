// A recorded folder tree as public readers see it.
#include <gtest/gtest.h>
#include <libbluray/bluray.h>
#include <libbluray/clpi_data.h>

#include <cstring>

#include "BdavRecording.h"
#include "LibblurayClip.h"
#include "bdav/BdavFolderWriter.h"
#include "support/ScratchFolder.h"

using namespace bdavtest;

TEST(BdavFolderWriterReader, StreamDecodesAndClipFileReads) {
  ScratchFolder dir("bdav-folder");
  {
    // The writer's scope ends before the external tools open the files.
    BdavFolderWriter w;
    ASSERT_EQ(OpenWriter(w, dir.path(), 9), S_OK);
    ASSERT_EQ(Feed(w, ReadAll(Fixture("ts_mpeg2_mp2.ts")), 256 * 188), S_OK);
    ASSERT_EQ(w.Close(), S_OK);
  }
  std::string stream = dir.Path("BDAV/STREAM/00000.m2ts");
  EXPECT_EQ(RunTool("ffmpeg -nostdin -v error -xerror -i " + stream + " -f null -"), "");
  EXPECT_EQ(RunTool("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames "
                    "-of default=nw=1:nk=1 " + stream + " | head -1"),
            "90\n");

  std::vector<uint8_t> clip = ReadAll(dir.Path("BDAV/CLIPINF/00000.clpi"));
  ASSERT_GT(clip.size(), 4u);
  // libbluray parses HDMV clips, so the helper gives it a copy with the type patched, written
  // beside the BDAV tree.
  CLPI_CL* cl = ReadClipAsHdmv(clip, dir.Path("hdmv.clpi"));
  ASSERT_NE(cl, nullptr);
  // A source packet is a 188-byte transport packet behind a 4-byte header, 192 bytes together. The
  // count is widened first so that the product is computed in 64 bits.
  EXPECT_EQ(uint64_t(cl->clip.num_source_packets) * 192, ReadAll(stream).size());
  // Only the video PID has an entry point map, although the program below lists two streams.
  ASSERT_EQ(cl->cpi.num_stream_pid, 1);
  EXPECT_EQ(cl->cpi.entry[0].pid, 0x100);
  EXPECT_EQ(cl->cpi.entry[0].num_ep_fine, 7);
  ASSERT_EQ(cl->program.num_prog, 1);
  EXPECT_EQ(cl->program.progs[0].num_streams, 2);
  // The parsed clip is libbluray's own allocation and goes back through its matching free
  // function.
  bd_free_clpi(cl);
}

TEST(BdavFolderWriterReader, DvClipDecodesToTheInputsFrames) {
  for (const char* name : {"dv_ntsc.dv", "dv_pal.dv"}) {
    // A new folder for each fixture keeps the clip number at 00000 both times.
    ScratchFolder dir("bdav-folder");
    std::vector<uint8_t> dv = ReadAll(Fixture(name));
    {
      BdavFolderWriter w;
      ASSERT_EQ(OpenWriter(w, dir.path(), 10), S_OK);
      // Both fixtures hold ten frames, so a tenth of the file is one whole frame: 120000 bytes for
      // NTSC, 144000 for PAL.
      ASSERT_EQ(Feed(w, dv, dv.size() / 10), S_OK);
      ASSERT_EQ(w.Close(), S_OK);
    }
    std::string stream = dir.Path("BDAV/STREAM/00000.dvsd");
    EXPECT_EQ(RunTool("ffprobe -v error -f dv -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " +
                      stream + " | head -1"),
              "10\n")
        << name;
    EXPECT_EQ(RunTool("ffmpeg -nostdin -v error -xerror -f dv -i " + stream + " -f null -"), "") << name;
  }
}

// djpeg decodes each MENU.TDT1 slot to the 240 x 180 that MENU.TIDX gives.
TEST(BdavFolderWriterReader, ThumbnailSlotsDecode) {
  ScratchFolder dir("bdav-folder");
  std::vector<uint8_t> rows(320 * 240 * 4, 0x80);
  {
    BdavFolderWriter w;
    ASSERT_EQ(OpenWriter(w, dir.path(), 9), S_OK);
    // The bitmap is set while the writer is open, before the stream is fed and Close finishes the
    // recording. Its 4:3 shape matches the 240 x 180 slot.
    w.SetThumbnailBitmap(CreateDibBitmap(320, 240, 32, rows.data()));
    ASSERT_EQ(Feed(w, ReadAll(Fixture("ts_mpeg2_mp2.ts")), 256 * 188), S_OK);
    ASSERT_EQ(w.Close(), S_OK);
  }
  std::vector<uint8_t> tdt1 = ReadAll(dir.Path("BDAV/menu.tdt1"));
  // One recording gives one slot of 16384 bytes, so the whole file can be handed to djpeg as a
  // single JPEG.
  ASSERT_EQ(tdt1.size(), 16384u);
  ASSERT_TRUE(WriteAll(dir.Path("slot.jpg"), tdt1));
  // Only the text header matters, so head cuts off the binary pixels. "P6", a newline, "240 180"
  // and a newline make the 11 characters compared; P6 also means a colour image.
  std::string pnm = RunTool("djpeg -pnm " + dir.Path("slot.jpg") + " | head -c 20");
  EXPECT_EQ(pnm.substr(0, 11), "P6\n240 180\n");
}
