#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/FakeDiscDevice.h"
#include "support/PassThroughWriter.h"

namespace {

// Mode 1, the DVD-Video disc writer's, opens the device through OpenAlt;
// every other mode through Open.
TEST(SectorDeviceOpen, ModeOneTakesOpenAlt) {
  struct Case {
    uint32_t mode;
    const char* open;
  } cases[] = {{0, "Open"}, {1, "OpenAlt"}, {2, "Open"}, {3, "Open"}, {4, "Open"}, {9, "Open"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto dev = InstallFakeDiscDevice();
    PassThroughWriter w;
    BStr drive(u"X:\\");
    ASSERT_EQ(w.Open(drive.Get(), nullptr, 0, c.mode), S_OK);
    EXPECT_EQ(dev->opens, std::vector<std::string>({c.open}));
    w.Close();
    ClassTable::Instance().Reset();
  }
}

}  // namespace
