// libbluray reads our clip information files.
#include <gtest/gtest.h>
#include <libbluray/bluray.h>
#include <libbluray/clpi_data.h>

#include <cstring>

#include "BdavModels.h"
#include "BdavTestSupport.h"
#include "LibblurayClip.h"
#include "bdav/BdavClipInfoM2ts.h"
#include "support/ScratchFolder.h"

using namespace bdavtest;

// Builds a clip whose entry points need several coarse entries, writes it out, and compares what
// libbluray parsed with the values put in.
TEST(BdavClipInfoReader, LibblurayReadsTheClipFile) {
  // entry points half a second apart, then ones 2^20 ticks and 2^17 packets apart
  std::vector<std::pair<uint64_t, uint32_t>> eps;
  // Starting at 2^32 makes the times need 33 bits, so a lost top bit would show.
  for (uint32_t i = 0; i < 20; ++i) eps.emplace_back(0x100000000ull + 45045ull * i, 700 * i);
  eps.emplace_back(eps.back().first + (1 << 20) + 4096, eps.back().second + 100);
  // Packet 13400 + 131072 + 3 = 144475 no longer fits the 17 bits a fine entry holds.
  eps.emplace_back(eps.back().first + 45045, eps.back().second + (1 << 17) + 3);
  eps.emplace_back(eps.back().first + 45045, eps.back().second + 900);
  BdavClipRecord clip = TsClip(eps, 400000);

  std::vector<uint8_t> d = Bytes(BdavClipInfoM2ts(1, clip));
  // Bytes answers an empty buffer when writing fails or does not fill the announced size.
  ASSERT_FALSE(d.empty());
  ScratchFolder dir("bdav-clpi");
  CLPI_CL* cl = ReadClipAsHdmv(d, dir.Path("00001.clpi"));
  ASSERT_NE(cl, nullptr);
  EXPECT_EQ(cl->clip.num_source_packets, 400000u);
  EXPECT_EQ(cl->clip.ts_recording_rate, 3375001u);
  EXPECT_STREQ(cl->clip.ts_type_info.format_id, "TSHV");
  ASSERT_EQ(cl->sequence.num_atc_seq, 1);
  ASSERT_EQ(cl->sequence.atc_seq[0].num_stc_seq, 1);
  EXPECT_EQ(cl->sequence.atc_seq[0].stc_seq[0].pcr_pid, 0x100);
  // The file stores these times in 32 bits at half the resolution, so 2^32 is expected as 2^31.
  EXPECT_EQ(cl->sequence.atc_seq[0].stc_seq[0].presentation_start_time, uint32_t(eps.front().first / 2));
  EXPECT_EQ(cl->sequence.atc_seq[0].stc_seq[0].presentation_end_time, uint32_t(eps.back().first / 2));
  ASSERT_EQ(cl->program.num_prog, 1);
  const CLPI_PROG& prog = cl->program.progs[0];
  EXPECT_EQ(prog.program_map_pid, 0x1000);
  ASSERT_EQ(prog.num_streams, 2);
  EXPECT_EQ(prog.streams[0].pid, 0x100);
  EXPECT_EQ(prog.streams[0].coding_type, 2);
  EXPECT_EQ(prog.streams[0].format, 1);
  EXPECT_EQ(prog.streams[0].rate, 4);
  EXPECT_EQ(prog.streams[0].aspect, 2);
  EXPECT_EQ(prog.streams[1].pid, 0x101);
  EXPECT_EQ(prog.streams[1].coding_type, 3);
  EXPECT_EQ(prog.streams[1].format, 3);
  EXPECT_EQ(prog.streams[1].rate, 1);

  ASSERT_EQ(cl->cpi.num_stream_pid, 1);
  const CLPI_EP_MAP_ENTRY& ep = cl->cpi.entry[0];
  EXPECT_EQ(ep.pid, 0x100);
  EXPECT_EQ(ep.ep_stream_type, 1);
  ASSERT_EQ(ep.num_ep_fine, int(eps.size()));
  for (int i = 0, k = 0; i < ep.num_ep_fine; ++i) {
    while (k + 1 < ep.num_ep_coarse && ep.coarse[k + 1].ref_ep_fine_id <= i) ++k;
    // The coarse part's lowest bit overlaps the fine part's highest, so it is masked out. The fine
    // part counts steps of 512 ticks: the second entry, 2^32 + 45045, comes back as 2^32 + 87 *
    // 512 = 2^32 + 44544.
    uint64_t pts = (uint64_t(ep.coarse[k].pts_ep & ~0x01) << 19) + (uint64_t(ep.fine[i].pts_ep) << 9);
    // The coarse entry gives the bits above the low 17 and the fine entry the rest: 144475 is
    // 131072 + 13403.
    uint32_t spn = (ep.coarse[k].spn_ep & ~0x1FFFFu) + uint32_t(ep.fine[i].spn_ep);
    EXPECT_EQ(pts, eps[size_t(i)].first & ~0x1FFull) << i;
    EXPECT_EQ(spn, eps[size_t(i)].second) << i;
    EXPECT_EQ(ep.fine[i].i_end_position_offset, 1) << i;
  }
  bd_free_clpi(cl);
}
