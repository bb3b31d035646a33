// The image of a drive is an ordinary disc image: what the sector device
// wrote opens in public ISO 9660 readers.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "components/ComponentsFixture.h"
#include "components/IDiscReader.h"

namespace {

using DiscImageReaderTest = ComponentsTest;

TEST_F(DiscImageReaderTest, IsoWrittenThroughTheDeviceOpensInIsoinfo) {
  std::filesystem::create_directories(Path("src"));
  std::string text;
  // The text comes to 11890 bytes, so the file covers six sectors and a sector stored out of place
  // would change what isoinfo extracts.
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + " of the recorded file\n";
  std::ofstream(Path("src/HELLO.TXT"), std::ios::binary) << text;
  ASSERT_EQ(std::system(("genisoimage -quiet -V QTXTEST -o '" + Path("src.iso") + "' '" +
                         Path("src") + "'")
                            .c_str()),
            0);
  std::ifstream in(Path("src.iso"), std::ios::binary);
  const std::vector<uint8_t> iso((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(iso.size() % 2048, 0u);

  AddDrive(kMediaDvdPlusRw, 4096);
  auto dev = OpenDevice(u"X:\\");
  ASSERT_TRUE(dev);
  // In blocks of 16 sectors, as the block buffer hands them on.
  const size_t block = 16 * 2048;
  // The size was checked to be whole sectors, so off / 2048 is exact and the shorter last block
  // still ends on a sector boundary.
  for (size_t off = 0; off < iso.size(); off += block) {
    const uint32_t n = uint32_t(std::min(block, iso.size() - off));
    ASSERT_EQ(dev->WriteSectorsStreaming(uint32_t(off / 2048), n, iso.data() + off, 1), S_OK);
  }
  // The session is finished and the device closed before other programs open the image by its
  // path.
  ASSERT_EQ(dev->FinishSession(), S_OK);
  ASSERT_EQ(dev->Close(), S_OK);

  const std::string image = DriveTable::Instance().ImagePath('X');
  EXPECT_NE(RunTool("isoinfo -d -i '" + image + "'").find("Volume id: QTXTEST"), std::string::npos);
  // ISO 9660 names carry a version number, so the file is asked for with ";1".
  EXPECT_EQ(RunTool("isoinfo -i '" + image + "' -x '/HELLO.TXT;1'"), text);

  ComPtr<IDiscReader> r;
  ASSERT_EQ(CoCreateInstance(CLSID_DiscReader, nullptr, 7, IID_IDiscReader, r.ReceiveVoid()), S_OK);
  BStr x(u"X:\\");
  ASSERT_EQ(r->Open(x.Get(), 0), S_OK);
  uint32_t volume = 0;
  ASSERT_EQ(r->GetVolumeSectors(&volume), S_OK);
  // The reader is given the drive, not the image path. The source was written from sector 0
  // without gaps, so its length in sectors is the expected volume.
  EXPECT_EQ(volume, iso.size() / 2048);
}

}  // namespace
