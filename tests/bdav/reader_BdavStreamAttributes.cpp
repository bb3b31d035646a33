// The coding attributes and entry points a recorded clip carries for the
// streams users bring: SD and HD MPEG-2, H.264, AC-3, MPEG and AAC audio,
// E-AC-3 and DTS of BD streams, several audio streams. Inputs are made by
// ffmpeg; libbluray reads the clip file (type patched to "HDMV"), and our
// parser reads what libbluray does not know (AAC). The play item spans the
// whole recording.
#include <gtest/gtest.h>
#include <libbluray/bluray.h>
#include <libbluray/clpi_data.h>

#include <cstring>

#include "BdavModels.h"
#include "BdavRecording.h"
#include "LibblurayClip.h"
#include "bdav/BdavClipInfoM2ts.h"
#include "bdav/BdavFolderWriter.h"
#include "platform/ByteOrder.h"
#include "support/ScratchFolder.h"

using namespace bdavtest;

namespace {

struct Coding {
  uint8_t type, format, rate, aspect;  // audio: format = presentation type, rate = sampling frequency
};

struct Case {
  const char* name;
  const char* ffmpeg;  // inputs and codecs, written as MPEG-TS
  std::vector<Coding> streams;
  size_t packetSize = 188;
};

}  // namespace

TEST(BdavStreamAttributesReader, CodingFieldsEntryPointsAndLengthOfEachInput) {
  const Case cases[] = {
      {"720p59.94 MPEG-2, AC-3 5.1",
       "-f lavfi -i testsrc2=size=1280x720:rate=60000/1001 -f lavfi -i sine=r=48000 -t 1 -c:v mpeg2video "
       "-g 15 -c:a ac3 -ac 6",
       {{0x02, 5, 7, 3}, {0x81, 6, 1, 0}}},
      {"1080i H.264, MPEG audio mono",
       "-f lavfi -i testsrc2=size=1920x1080:rate=30000/1001 -f lavfi -i sine=r=48000 -t 1 -c:v libx264 "
       "-preset ultrafast -g 10 -flags +ilme+ildct -c:a mp2 -ac 1",
       {{0x1B, 4, 4, 3}, {0x03, 1, 1, 0}}},
      {"576i MPEG-2 16:9, AC-3 stereo and mono at 44.1 kHz",
       "-f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=r=48000 -f lavfi -i sine=r=44100 -t 1 "
       "-map 0 -map 1 -map 2 -c:v mpeg2video -g 12 -flags +ilme+ildct -aspect 16:9 -c:a ac3 -ac:a:0 2 "
       "-ac:a:1 1",
       {{0x02, 2, 3, 3}, {0x81, 3, 1, 0}, {0x81, 1, 2, 0}}},
      {"480p23.976 H.264 4:3, AAC stereo",
       "-f lavfi -i testsrc2=size=720x480:rate=24000/1001 -f lavfi -i sine=r=48000 -t 1 -c:v libx264 "
       "-preset ultrafast -g 6 -aspect 4:3 -c:a aac -ac 2",
       {{0x1B, 3, 1, 2}, {0x0F, 3, 1, 0}}},
      {"M2TS: 480i MPEG-2, E-AC-3 5.1 and DTS stereo",
       "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i sine=r=48000 -t 1 -map 0 -map 1 -map 1 "
       "-c:v mpeg2video -g 10 -flags +ilme+ildct -c:a:0 eac3 -ac:a:0 6 -c:a:1 dca -strict -2 -ac:a:1 2 "
       "-mpegts_m2ts_mode 1",
       {{0x02, 1, 4, 2}, {0x84, 6, 1, 0}, {0x82, 3, 1, 0}},
       192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir("bdav-attributes");
    std::string input = dir.Path("in.ts");
    ASSERT_EQ(RunTool("ffmpeg -nostdin -v error -y " + std::string(c.ffmpeg) + " -f mpegts " + input), "");
    {
      BdavFolderWriter w;
      ASSERT_EQ(OpenWriter(w, dir.path(), 9), S_OK);
      ASSERT_EQ(Feed(w, ReadAll(input), 256 * c.packetSize), S_OK);
      ASSERT_EQ(w.Close(), S_OK);
    }
    std::vector<uint8_t> clip = ReadAll(dir.Path("BDAV/CLIPINF/00000.clpi"));
    BdavClipInfoM2ts ours(0);
    ASSERT_TRUE(Parse(ours, clip, clip.size()));
    ASSERT_GT(clip.size(), 4u);
    CLPI_CL* cl = ReadClipAsHdmv(clip, dir.Path("hdmv.clpi"));
    ASSERT_NE(cl, nullptr);
    ASSERT_EQ(cl->program.num_prog, 1);
    const CLPI_PROG& prog = cl->program.progs[0];
    ASSERT_EQ(prog.num_streams, int(c.streams.size()));
    for (size_t i = 0; i < c.streams.size(); ++i) {
      const Coding& want = c.streams[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(prog.streams[i].coding_type, want.type);
      uint8_t format = prog.streams[i].format, rate = prog.streams[i].rate, aspect = prog.streams[i].aspect;
      if (want.type == 0x0F) {  // AAC: libbluray skips its fields
        uint16_t pid = 0;
        BdavClipRecord::StreamCoding coding;
        ASSERT_TRUE(ours.GetStream(uint32_t(i), &pid, &coding));
        format = coding.presentationType;
        rate = coding.samplingFrequency;
      }
      EXPECT_EQ(format, want.format);
      EXPECT_EQ(rate, want.rate);
      if (want.type == 0x02 || want.type == 0x1B) {
        EXPECT_EQ(aspect, want.aspect);
      }
    }
    // entry points of the video stream, H.264 too: several in the second
    ASSERT_EQ(cl->cpi.num_stream_pid, 1);
    EXPECT_EQ(cl->cpi.entry[0].pid, prog.streams[0].pid);
    EXPECT_GE(cl->cpi.entry[0].num_ep_fine, 2);
    // The play item and the STC sequence last the second of pictures, to
    // the end of the last one, not only to the last entry point.
    std::vector<uint8_t> pl = ReadAll(dir.Path("BDAV/PLAYLIST/00000.rpls"));
    ASSERT_GE(pl.size(), 0x1000u + 32);
    uint32_t in = bytes::GetBe32(pl.data() + 0x1000 + 10 + 14), out = bytes::GetBe32(pl.data() + 0x1000 + 10 + 18);
    EXPECT_NEAR(double(out - in) / 45000, 1.0, 0.05);
    ASSERT_EQ(cl->sequence.num_atc_seq, 1);
    ASSERT_EQ(cl->sequence.atc_seq[0].num_stc_seq, 1);
    EXPECT_EQ(cl->sequence.atc_seq[0].stc_seq[0].presentation_start_time, in);
    EXPECT_EQ(cl->sequence.atc_seq[0].stc_seq[0].presentation_end_time, out);
    bd_free_clpi(cl);
  }
}

// Two recordings joined into one stream, the second's time stamps starting
// over: each part becomes an STC sequence of its own with a play item of its
// own length, so that neither is lost to the other's times.
TEST(BdavStreamAttributesReader, JoinedStreamsGetAnStcSequenceAndPlayItemEach) {
  ScratchFolder dir("bdav-joined");
  std::string part = dir.Path("part.ts");
  ASSERT_EQ(RunTool("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=352x240:rate=30000/1001 -f lavfi -i "
                    "sine=r=48000 -t 2 -c:v mpeg2video -g 10 -c:a mp2 -f mpegts " + part),
            "");
  std::vector<uint8_t> one = ReadAll(part), joined = one;
  joined.insert(joined.end(), one.begin(), one.end());
  {
    BdavFolderWriter w;
    ASSERT_EQ(OpenWriter(w, dir.path(), 9), S_OK);
    ASSERT_EQ(Feed(w, joined, 256 * 188), S_OK);
    ASSERT_EQ(w.Close(), S_OK);
  }
  std::vector<uint8_t> clip = ReadAll(dir.Path("BDAV/CLIPINF/00000.clpi"));
  ASSERT_GT(clip.size(), 4u);
  CLPI_CL* cl = ReadClipAsHdmv(clip, dir.Path("hdmv.clpi"));
  ASSERT_NE(cl, nullptr);
  ASSERT_EQ(cl->sequence.num_atc_seq, 1);
  ASSERT_EQ(cl->sequence.atc_seq[0].num_stc_seq, 2);
  const CLPI_STC_SEQ* stc = cl->sequence.atc_seq[0].stc_seq;
  EXPECT_EQ(stc[0].spn_stc_start, 0u);
  EXPECT_GT(stc[1].spn_stc_start, cl->clip.num_source_packets / 3);
  EXPECT_LT(stc[1].spn_stc_start, cl->clip.num_source_packets * 2 / 3);

  std::vector<uint8_t> pl = ReadAll(dir.Path("BDAV/PLAYLIST/00000.rpls"));
  ASSERT_GE(pl.size(), 0x1000u + 10 + 44);
  ASSERT_EQ(bytes::GetBe16(pl.data() + 0x1000 + 6), 2);
  for (int i = 0; i < 2; ++i) {
    const uint8_t* item = pl.data() + 0x1000 + 10 + 22 * i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(item) + 2, 9), "00000M2TS") << i;
    EXPECT_EQ(item[13], i);  // STC id
    uint32_t in = bytes::GetBe32(item + 14), out = bytes::GetBe32(item + 18);
    EXPECT_EQ(in, stc[i].presentation_start_time) << i;
    EXPECT_EQ(out, stc[i].presentation_end_time) << i;
    EXPECT_NEAR(double(out - in) / 45000, 2.0, 0.05) << i;
  }
  bd_free_clpi(cl);
}

// DV of 50 Mbit/s carries each frame in two DIF channels: the clip counts
// frames, not channels, so its time map and play item match the stream.
TEST(BdavStreamAttributesReader, TwoChannelDvCountsItsFrames) {
  ScratchFolder dir("bdav-dv50");
  std::string input = dir.Path("in.dv");
  ASSERT_EQ(RunTool("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -t 1 "
                    "-c:v dvvideo -pix_fmt yuv422p -f dv " + input),
            "");
  std::string frames = RunTool("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " +
                               input + " | head -1");
  std::vector<uint8_t> dv = ReadAll(input);
  ASSERT_EQ(dv.size(), std::stoul(frames) * 240000);
  {
    BdavFolderWriter w;
    ASSERT_EQ(OpenWriter(w, dir.path(), 10), S_OK);
    ASSERT_EQ(Feed(w, dv, 240000), S_OK);
    ASSERT_EQ(w.Close(), S_OK);
  }
  std::vector<uint8_t> clip = ReadAll(dir.Path("BDAV/CLIPINF/00000.clpi"));
  ASSERT_EQ(clip.size(), 74u);
  EXPECT_EQ(bytes::GetBe32(clip.data() + 58), std::stoul(frames));  // the time map's frame count
  EXPECT_EQ(bytes::GetBe32(clip.data() + 66), 0u);                  // no incomplete frame
  std::vector<uint8_t> pl = ReadAll(dir.Path("BDAV/PLAYLIST/00000.rpls"));
  ASSERT_GE(pl.size(), 0x1000u + 32);
  EXPECT_EQ(bytes::GetBe32(pl.data() + 0x1000 + 10 + 18), std::stoul(frames) * 3003 / 2);
}
