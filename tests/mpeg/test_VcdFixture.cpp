// The Video CD pack and system headers our builders write are the bytes
// ffmpeg's VCD multiplexer wrote into the fixture.
#include <gtest/gtest.h>

#include <vector>

#include "FixtureFile.h"
#include "mpeg/MuxParameters.h"
#include "mpeg/PackBuilder.h"
#include "mpeg/PsPrimitives.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kVcdPack = 2324;

TEST(VcdFixture, PackAndSystemHeadersMatchTheBuilders) {
  for (const char* name : {"vcd_ntsc.mpg", "vcd_pal.mpg"}) {
    const Bytes file = ReadFixture(name);
    ASSERT_FALSE(file.empty()) << name;
    ASSERT_EQ(file.size() % kVcdPack, 0u) << name;
    PsStreamInfo streams[2];
    GetMuxParams(0xE0, 0, kMuxVcd, &streams[0], nullptr);
    GetMuxParams(0xC0, 0, kMuxVcd, &streams[1], nullptr);
    int systemHeaders = 0;
    for (size_t off = 0; off < file.size(); off += kVcdPack) {
      const uint8_t* pack = file.data() + off;
      uint64_t scr = 0;
      ReadTimeStamp(pack + 4, &scr);
      uint8_t built[32];
      ASSERT_EQ(BuildVcdPackHeader(built, int64_t(scr)), 12);
      ASSERT_EQ(Bytes(pack, pack + 12), Bytes(built, built + 12)) << name << " pack " << off / kVcdPack;
      if (pack[12] == 0 && pack[13] == 0 && pack[14] == 1 && pack[15] == 0xBB) {
        // the first system header is the video stream's, the second the audio's
        const int index = pack[24] == 0xE0 ? 0 : 1;
        ASSERT_EQ(BuildVcdSystemHeader(built, index, streams), 15);
        EXPECT_EQ(Bytes(pack + 12, pack + 27), Bytes(built, built + 15)) << name << " pack " << off / kVcdPack;
        ++systemHeaders;
      }
    }
    EXPECT_EQ(systemHeaders, 2) << name;
  }
}

}  // namespace
