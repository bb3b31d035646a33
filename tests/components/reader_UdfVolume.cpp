// A volume laid out as a disc file system over a drive image would be: the
// records in sectors 16-511 with folders embedded in their entries, the
// partition from sector 0, files of several extents and over 4 GiB. udfinfo,
// libudfread and 7z read it.
#include <fcntl.h>
#include <udfread/udfread.h>
#include <unistd.h>

#include <cstring>

#include "components/ComponentsFixture.h"
#include "components/UdfWriter.h"

namespace {

constexpr uint32_t kSector = 2048;

using UdfVolumeReaderTest = ComponentsTest;

TEST_F(UdfVolumeReaderTest, FileSystemLayoutOpensInPublicReaders) {
  UdfTree t;
  t.label = "Recordings";
  t.time = SYSTEMTIME{2026, 12, 0, 27, 12, 0, 0, 0};
  t.AddFile("/DVD_RTAV/VR_MANGR.IFO")->extents = {{512, 3000}};
  // The length is 4294975488 bytes, too large for 32 bits and for a single UDF extent descriptor,
  // though it is given here as one extent.
  t.AddFile("/DVD_RTAV/VR_MOVIE.VRO")->extents = {{1024, (4ull << 30) + 4 * kSector}};  // over 4 GiB
  // The first extent is whole sectors, so the second begins at block 2 of the file. The size is
  // 4096 + 100 bytes.
  t.AddFile("/Two parts.bin")->extents = {{600, 2 * kSector}, {700, 100}};
  t.AddDirectory("/Empty folder");
  UdfWriter::Layout layout;
  layout.recognitionSector = 16;
  // With the partition at sector 0, block numbers inside it equal sectors of the image.
  layout.partitionStart = 0;
  // The volume ends exactly with the movie: sector 1024 plus 2097152 sectors for 4 GiB plus 4.
  layout.volumeSectors = 1024 + (2u << 20) + 4;
  layout.accessType = 4;
  SectorRegions space;
  // The writer may place its records only in sectors 16 to 511; the first file starts at 512.
  space.Add(16, 512 - 16);
  std::vector<UdfWriter::Block> blocks;
  std::string error;
  ASSERT_TRUE(UdfWriter::Write(t, layout, space, &blocks, &error)) << error;

  const std::string image = Path("fs.img");
  const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  for (const auto& b : blocks) {
    // The sum is the sector after the block. Keeping it below 512 shows that no record reaches the
    // file data.
    ASSERT_LT(b.sector + b.data.size() / kSector, 512u);
    ASSERT_EQ(::pwrite(fd, b.data.data(), b.data.size(), off_t(b.sector) * kSector), ssize_t(b.data.size()));
  }
  const char text[] = "the second extent";
  // The terminating null is written too, 18 bytes in all, so the text can be compared as a C
  // string when it is read back.
  ASSERT_EQ(::pwrite(fd, text, sizeof text, off_t(700) * kSector), ssize_t(sizeof text));
  // Grows the image to its full length with a hole, so the movie of over 4 GiB takes no real space
  // and reads as zeros.
  ASSERT_EQ(::ftruncate(fd, off_t(layout.volumeSectors) * kSector), 0);
  ::close(fd);

  int status = -1;
  const std::string info = RunTool("udfinfo '" + image + "'", &status);
  EXPECT_EQ(status, 0) << info;
  EXPECT_NE(info.find("label=Recordings"), std::string::npos) << info;
  EXPECT_NE(info.find("accesstype=overwritable"), std::string::npos) << info;
  EXPECT_NE(info.find("numfiles=3"), std::string::npos) << info;

  udfread* u = udfread_init();
  ASSERT_NE(u, nullptr);
  ASSERT_EQ(udfread_open(u, image.c_str()), 0);
  UDFFILE* movie = udfread_file_open(u, "/DVD_RTAV/VR_MOVIE.VRO");
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(udfread_file_size(movie), int64_t((4ull << 30) + 4 * kSector));
  EXPECT_EQ(udfread_file_lba(movie, 0), 1024u);
  // Block 1 << 21 is the first past 4 GiB; an offset cut to 32 bits would lead back to sector
  // 1024.
  EXPECT_EQ(udfread_file_lba(movie, 1u << 21), 1024u + (1u << 21));
  udfread_file_close(movie);
  UDFFILE* two = udfread_file_open(u, "/Two parts.bin");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(udfread_file_size(two), 2 * kSector + 100);
  EXPECT_EQ(udfread_file_lba(two, 1), 601u);
  // Block 1 still belongs to the extent at 600, while block 2 must jump to 700.
  EXPECT_EQ(udfread_file_lba(two, 2), 700u);
  char back[sizeof text] = {};
  // Byte 4096 is where the second extent starts, so the read returns the text only if the jump
  // between extents is followed.
  ASSERT_EQ(udfread_file_seek(two, 2 * kSector, UDF_SEEK_SET), int64_t(2 * kSector));
  EXPECT_EQ(udfread_file_read(two, back, sizeof back), ssize_t(sizeof back));
  EXPECT_STREQ(back, text);
  udfread_file_close(two);
  UDFDIR* dir = udfread_opendir(u, "/Empty folder");
  // The folder has no files to look for, so opening it is the whole check.
  ASSERT_NE(dir, nullptr);
  udfread_closedir(dir);
  udfread_close(u);

  const std::string listing = RunTool("7z l '" + image + "'");
  EXPECT_NE(listing.find("DVD_RTAV/VR_MANGR.IFO"), std::string::npos) << listing;
  // A size cut to 32 bits would be listed as 8192.
  EXPECT_NE(listing.find("4294975488"), std::string::npos) << listing;  // the movie's size
}

}  // namespace
