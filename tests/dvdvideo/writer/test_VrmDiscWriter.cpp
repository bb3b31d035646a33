// The recording-manager writer on a virtual rewritable disc: recordings,
// their records, refused discs and the faults of the close.
#include <gtest/gtest.h>

#include "dvdvideo/writer/VrmSessions.h"

namespace {

class VrmWriterTest : public VrmSessions {};

TEST_F(VrmWriterTest, Smoke) {
  AddDrive(kMediaDvdRam);
  Session s = Record("dvd_ntsc_ac3.mpg");
  EXPECT_EQ(s.open, S_OK);
  EXPECT_EQ(s.write, S_OK);
  EXPECT_EQ(s.end, S_OK);
  Session t = Record("dvd_ntsc_mp2.mpg");
  EXPECT_EQ(t.open, S_OK);
  EXPECT_EQ(t.end, S_OK);
  VrmManager m;
  ASSERT_TRUE(ReadManager(&m));
  EXPECT_EQ(m.GetRecordCount(), 3u);
}

}  // namespace
namespace {
TEST_F(VrmWriterTest, Explore) {
  AddDrive(kMediaDvdRam);
  ASSERT_EQ(Record("dvd_ntsc_long.mpg").end, S_OK);
  ASSERT_EQ(Record("dvd_ntsc_mp2.mpg").end, S_OK);
  {
    VrmDiscWriter w;
    ASSERT_EQ(OpenWriter(w), S_OK);
    for (uint32_t id = 1; id <= 5; ++id)
      if (w.TitleSet(1).Cells().IsUsed(id))
        printf("cell %u: %u..%u\n", id, w.TitleSet(1).Cells().GetFirstSector(id), w.TitleSet(1).Cells().GetLastSector(id));
  }
  SetNextWritable(16384 + 16);
  ASSERT_EQ(Record("dvd_ntsc_ac3.mpg").end, S_OK);
  VrmDiscWriter w;
  ASSERT_EQ(OpenWriter(w), S_OK);
  for (uint32_t id = 1; id <= 5; ++id)
    if (w.TitleSet(1).Cells().IsUsed(id))
      printf("cell %u: %u..%u\n", id, w.TitleSet(1).Cells().GetFirstSector(id), w.TitleSet(1).Cells().GetLastSector(id));
  VrmManager& m = w.Manager();
  for (uint32_t t = 1; t <= m.GetRecordCount(); ++t) {
    uint32_t a = 0, b = 0;
    m.GetTitleSectorRange(t, &a, &b);
    printf("title %u kind %u %u..%u: %s\n", t, m.GetTitleKind(t), a, b, w.MakeButtonText(t).c_str());
  }
  DriveTable::Instance().Save('X');
  system(("lsdvd -x '" + DriveTable::Instance().ImagePath('X') + "' 2>&1 | head -60; cp " + DriveTable::Instance().ImagePath('X') + " /tmp/vrm.img").c_str());
}
}
