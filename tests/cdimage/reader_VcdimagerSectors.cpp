// vcdimager's Video CD image against our sector coder: every Form 1 sector
// it writes, rebuilt from its sub-header and user data through a unit, is
// the same 2352 bytes, and so is every Form 2 sector.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "cdimage/CdSectorCoder.h"
#include "cdimage/XaSector.h"
#include "support/CdSectorCheck.h"
#include "support/ScratchFolder.h"

namespace {

constexpr size_t kRaw = CdSectorCoder::kRawSectorSize;

TEST(VcdimagerSectors, Form1SectorsReencodeToTheSameBytes) {
  ScratchFolder scratch("qtx-vcdimager");
  ASSERT_FALSE(scratch.path().empty());
  const std::string bin = scratch.Path("vcd.bin");
  const std::string command = "vcdimager -t vcd2 -c '" + scratch.Path("vcd.cue") + "' -b '" + bin + "' '" +
                              QTX_FIXTURES_DIR "/vcd_ntsc.mpg' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(bin, std::ios::binary);
  const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(image.size(), 0u);
  ASSERT_EQ(image.size() % kRaw, 0u);

  size_t form1 = 0, form2 = 0;
  for (size_t lba = 0; lba < image.size() / kRaw; ++lba) {
    SCOPED_TRACE(lba);
    const uint8_t* theirs = image.data() + lba * kRaw;
    ASSERT_EQ(theirs[15], 2);  // mode 2 throughout
    int form = 0;
    ASSERT_EQ(cdcheck::Check(theirs, uint32_t(lba), &form), "");
    std::vector<uint8_t> unit(XaSector::kUnitSize), ours(kRaw);
    XaSubHeader h;
    ASSERT_TRUE(XaSector::ReadSubHeader(theirs + 16, 4, &h));
    if (form == 1) {
      ++form1;
      ASSERT_TRUE(XaSector::BuildForm1(unit.data(), unit.size(), h, theirs + 24, 2048));
      // The unit's parity is the sector's P and Q as they stand.
      ASSERT_TRUE(std::equal(unit.begin() + XaSector::kPOffset, unit.end(), theirs + CdSectorCoder::kPOffset));
    } else {
      ++form2;
      ASSERT_TRUE(XaSector::BuildForm2(unit.data(), unit.size(), h, theirs + 24, XaSector::kForm2PayloadSize));
    }
    ASSERT_TRUE(XaSector::ToRawSector(unit.data(), unit.size(), uint32_t(lba), ours.data(), ours.size()));
    ASSERT_TRUE(std::equal(ours.begin(), ours.end(), theirs));
  }
  // The file-system track and the MPEG track are both there.
  EXPECT_GT(form1, 100u);
  EXPECT_GT(form2, 100u);
}

}  // namespace
