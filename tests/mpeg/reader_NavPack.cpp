// A navigation pack built from our builders, read back by libdvdread.
#include <dvdread/nav_read.h>
#include <gtest/gtest.h>

#include <vector>

#include "NavPackAssembly.h"
#include "support/DvdReadLogger.h"

namespace {

// Fills a NavPackInfo, has AssembleNavPack turn it into a pack and compares what libdvdread
// decodes with the input. Most values differ from each other, so two swapped fields would show.
// The 42 search entries go out in the order next video, 19 forward, next VOBU, previous VOBU, 19
// backward, previous video, which is why fwda[18] sits at index 19 and bwda[0] at 22.
TEST(NavPackReader, LibdvdreadGivesBackTheBuiltFields) {
  std::vector<uint32_t> search(42, kVobuSearchNone);
  search[0] = 0x3FFFFFFF;             // next video: none
  search[19] = 0x80000000u | 45;      // fwda[18]: +1 unit
  search[20] = 0x80000000u | 45;      // next VOBU
  search[21] = 0x80000000u | 30;      // previous VOBU
  search[22] = 0x80000000u | 30;      // bwda[0]
  NavPackInfo info;
  info.vobuStartTime = 93003;
  info.vobuEndTime = 93003 + 15015;
  info.sequenceEndTime = 0;
  // Three seconds and 12 frames of 3003 ticks: the reader must give second 0x03 and frame 0x12 in
  // BCD, with the rate bits 0xC0 on top.
  info.cellElapsedTime = 90000 * 3 + 3003 * 12;
  info.logicalBlockNumber = 4321;
  info.frameRateCode = kNavFrameRate30;
  info.vobVideoStartTime = 3003;
  info.vobVideoEndTime = 900900;
  info.vobNumber = 1;
  info.cellNumber = 3;
  info.scr = 80000;
  info.vobuEndAddress = 44;
  info.referenceEndAddress[0] = 8;
  info.referenceEndAddress[1] = 15;
  info.referenceEndAddress[2] = 21;
  info.referenceCount = 3;
  info.audioSyncOffset[0] = 2;
  info.audioSyncOffset[1] = 0x8003;
  info.audioSyncCount = 2;
  info.vobuSearch = search.data();
  info.vobuSearchCount = 42;
  std::vector<uint8_t> pack = AssembleNavPack(info, 80000);
  ASSERT_EQ(pack.size(), 2048u);

  pci_t pci;
  dsi_t dsi;
  DvdReadLogger::ExpectSilent([&] {
    // The readers want the data behind the substream byte. The PCI packet starts at byte 38, and 6
    // header bytes plus that byte lead to 45 (0x2D); its length of 980 puts the DSI packet at 1024
    // and its data at 1031 (0x407).
    navRead_PCI(&pci, pack.data() + 0x2D);
    navRead_DSI(&dsi, pack.data() + 0x407);
  });
  EXPECT_EQ(pci.pci_gi.nv_pck_lbn, 4321u);
  EXPECT_EQ(pci.pci_gi.vobu_s_ptm, 93003u);
  EXPECT_EQ(pci.pci_gi.vobu_e_ptm, 108018u);
  EXPECT_EQ(pci.pci_gi.vobu_se_e_ptm, 0u);
  EXPECT_EQ(pci.pci_gi.e_eltm.hour, 0x00);
  EXPECT_EQ(pci.pci_gi.e_eltm.minute, 0x00);
  EXPECT_EQ(pci.pci_gi.e_eltm.second, 0x03);
  EXPECT_EQ(pci.pci_gi.e_eltm.frame_u, 0xC0 | 0x12);
  EXPECT_EQ(pci.hli.hl_gi.hli_ss, 0);

  EXPECT_EQ(dsi.dsi_gi.nv_pck_scr, 80000u);
  EXPECT_EQ(dsi.dsi_gi.nv_pck_lbn, 4321u);
  EXPECT_EQ(dsi.dsi_gi.vobu_ea, 44u);
  EXPECT_EQ(dsi.dsi_gi.vobu_1stref_ea, 8u);
  EXPECT_EQ(dsi.dsi_gi.vobu_2ndref_ea, 15u);
  EXPECT_EQ(dsi.dsi_gi.vobu_3rdref_ea, 21u);
  EXPECT_EQ(dsi.dsi_gi.vobu_vob_idn, 1);
  EXPECT_EQ(dsi.dsi_gi.vobu_c_idn, 3);
  EXPECT_EQ(dsi.dsi_gi.c_eltm.second, 0x03);
  EXPECT_EQ(dsi.dsi_gi.c_eltm.frame_u, 0xC0 | 0x12);
  EXPECT_EQ(dsi.sml_pbi.vob_v_s_s_ptm, 3003u);
  EXPECT_EQ(dsi.sml_pbi.vob_v_e_e_ptm, 900900u);
  EXPECT_EQ(dsi.vobu_sri.next_video, 0x3FFFFFFFu);
  EXPECT_EQ(dsi.vobu_sri.fwda[18], 0x80000000u | 45);
  // Search entry 1 was left at its initial value, so the first forward entry reads back as none.
  EXPECT_EQ(dsi.vobu_sri.fwda[0], kVobuSearchNone);
  EXPECT_EQ(dsi.vobu_sri.next_vobu, 0x80000000u | 45);
  EXPECT_EQ(dsi.vobu_sri.prev_vobu, 0x80000000u | 30);
  EXPECT_EQ(dsi.vobu_sri.bwda[0], 0x80000000u | 30);
  EXPECT_EQ(dsi.vobu_sri.prev_video, kVobuSearchNone);
  EXPECT_EQ(dsi.synci.a_synca[0], 2);
  EXPECT_EQ(dsi.synci.a_synca[1], 0x8003);
  // audioSyncCount is 2, so the third stream's entry must be zero.
  EXPECT_EQ(dsi.synci.a_synca[2], 0);
}

}  // namespace
