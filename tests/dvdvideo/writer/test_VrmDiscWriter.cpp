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
