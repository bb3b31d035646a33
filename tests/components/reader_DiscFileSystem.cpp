// The volume the disc file system leaves on an image, as public readers see
// it: libudfread, 7-Zip, udfinfo and, where the test may mount loop
// devices, the kernel's UDF driver.
#include <sys/stat.h>
#include <unistd.h>
#include <udfread/udfread.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "components/DiscFileSystemFixture.h"

namespace {

using Tree = std::map<std::string, std::vector<uint8_t>>;  // path -> content

std::vector<uint8_t> HostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file under a host folder, by its path relative to the folder.
void HostTree(const std::string& root, Tree* out) {
  // Only regular files get an entry, so an empty folder leaves no trace in the comparison. A root
  // that does not exist makes the iterator throw.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file())
      (*out)[std::filesystem::relative(e.path(), root).string()] = HostFile(e.path().string());
}

// Calls itself for each folder. The root is passed as an empty string so that paths come out as
// "/DVD_RTAV/VR_MANGR.IFO"; dropping the first character then gives the same keys HostTree makes.
// A failed ASSERT leaves only the current call, so the caller goes on and the missing files show
// up when the trees are compared.
void UdfReadTree(udfread* udf, const std::string& dir, Tree* out) {
  UDFDIR* d = udfread_opendir(udf, dir.empty() ? "/" : dir.c_str());
  ASSERT_NE(d, nullptr) << dir;
  udfread_dirent entry;
  while (udfread_readdir(d, &entry)) {
    const std::string name = entry.d_name;
    // Following either of these entries would make the recursion run without end.
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    if (entry.d_type == UDF_DT_DIR) {
      UdfReadTree(udf, path, out);
      continue;
    }
    UDFFILE* f = udfread_file_open(udf, path.c_str());
    ASSERT_NE(f, nullptr) << path;
    std::vector<uint8_t> data(size_t(udfread_file_size(f)));
    // An empty file skips the read but still gets its entry below, so a reader that lost
    // VR_STILL.VRO would be noticed.
    if (!data.empty()) {
      EXPECT_EQ(udfread_file_read(f, data.data(), data.size()), ssize_t(data.size())) << path;
    }
    udfread_file_close(f);
    (*out)[path.substr(1)] = std::move(data);
  }
  udfread_closedir(d);
}

class DiscFileSystemReaders : public DiscFileSystemTest {
 protected:
  static constexpr uint32_t kCapacity = 40000;
  static constexpr uint32_t kMovieSector = 16384;

  // A DVD-VR disc as the writers leave it: the movie written by the sector
  // device and declared afterwards, the other files through the file system.
  void SetUp() override {
    DiscFileSystemTest::SetUp();
    AddDrive(kMediaDvdRw, kCapacity);
    expected["DVD_RTAV/VR_MANGR.IFO"] = Pattern(3000, 4);
    // 614500 bytes: 300 whole sectors and 100 bytes of one more. The odd tail shows whether the
    // size is kept in bytes or rounded up to sectors.
    expected["DVD_RTAV/VR_MOVIE.VRO"] = Pattern(300 * kSector + 100, 9);
    // Created further down without a location or a write, so readers must list it with no content.
    expected["DVD_RTAV/VR_STILL.VRO"] = {};
    expected["Extra/Notes \xC3\xA9t\xC3\xA9.txt"] = Pattern(5000, 1);
    auto fs = Formatted(u"QTX_VR");
    // The sectors go to the image before any file entry names them. The calls that follow only
    // describe data already there, so this file never sees a WriteFile.
    DeviceWrite(kMovieSector, expected["DVD_RTAV/VR_MOVIE.VRO"]);
    uint32_t h = 0;
    ASSERT_EQ(Open(fs.Get(), "X:\\DVD_RTAV\\VR_MOVIE.VRO", kOpenAlways, &h), S_OK);
    // The location is a byte address split in two halves: 16384 * 2048 is 33554432, which fits the
    // low half and leaves the high one 0.
    ASSERT_EQ(fs->SetFileLocation(h, kMovieSector * kSector, 0), S_OK);
    ASSERT_EQ(fs->SetFileSize(h, uint32_t(expected["DVD_RTAV/VR_MOVIE.VRO"].size())), S_OK);
    ASSERT_EQ(fs->CloseHandle(h), S_OK);
    WriteFileAt(fs.Get(), "X:\\DVD_RTAV\\VR_MANGR.IFO", 512 * kSector, expected["DVD_RTAV/VR_MANGR.IFO"]);
    ASSERT_EQ(Open(fs.Get(), "X:\\DVD_RTAV\\VR_STILL.VRO", kCreateAlways, &h), S_OK);
    WriteFileAt(fs.Get(), "X:\\Extra\\Notes \xC3\xA9t\xC3\xA9.txt", 1024 * kSector,
                expected["Extra/Notes \xC3\xA9t\xC3\xA9.txt"]);
    // The readers open the image file themselves and not through fs, so the file system is
    // unmounted before any test looks at it.
    ASSERT_EQ(fs->Unmount(), S_OK);
    image = DriveTable::Instance().ImagePath('X');
  }

  Tree expected;
  std::string image;
};

TEST_F(DiscFileSystemReaders, LibUdfReadSeesTheTreeAndTheSectors) {
  udfread* udf = udfread_init();
  ASSERT_NE(udf, nullptr);
  ASSERT_EQ(udfread_open(udf, image.c_str()), 0);
  EXPECT_STREQ(udfread_get_volume_id(udf), "QTX_VR");
  Tree seen;
  UdfReadTree(udf, "", &seen);
  EXPECT_EQ(seen, expected);
  UDFFILE* movie = udfread_file_open(udf, "/DVD_RTAV/VR_MOVIE.VRO");
  ASSERT_NE(movie, nullptr);
  // Equal content does not tell where a file lies. Block 0 must be at sector 16384 and block 299,
  // the last full one, at 16683, the place the device wrote it.
  EXPECT_EQ(udfread_file_lba(movie, 0), kMovieSector);
  EXPECT_EQ(udfread_file_lba(movie, 299), kMovieSector + 299);
  udfread_file_close(movie);
  udfread_close(udf);
}

TEST_F(DiscFileSystemReaders, SevenZipExtractsTheSameFiles) {
  const std::string out = dir + "/7z";
  int status = 0;
  // 7z wants the output folder joined to -o without a space, and -y answers its questions so that
  // the run cannot stop to wait for input.
  const std::string log = RunTool("7z x -y -o'" + out + "' '" + image + "'", &status);
  ASSERT_EQ(status, 0) << log;
  Tree seen;
  HostTree(out, &seen);
  EXPECT_EQ(seen, expected) << log;
}

TEST_F(DiscFileSystemReaders, UdfInfoAcceptsTheVolume) {
  int status = 0;
  const std::string log = RunTool("udfinfo '" + image + "'", &status);
  EXPECT_EQ(status, 0) << log;
  EXPECT_NE(log.find("label=QTX_VR"), std::string::npos) << log;
  EXPECT_NE(log.find("udfrev=1.02"), std::string::npos) << log;
}

TEST_F(DiscFileSystemReaders, TheKernelMountsTheSameTree) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a loop device needs root";
  const std::string mnt = dir + "/mnt";
  ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
  int status = 0;
  const std::string log =
      RunTool("mount -o loop,ro -t udf '" + image + "' '" + mnt + "'", &status);
  // A host without loop devices or the udf driver refuses the mount even to root, so a refusal
  // skips the test instead of failing it.
  if (status != 0) GTEST_SKIP() << "cannot mount a loop device here: " << log;
  Tree seen;
  HostTree(mnt, &seen);
  // The contents are already copied into the tree, so the mount can go before the comparison.
  RunTool("umount '" + mnt + "'", &status);
  EXPECT_EQ(seen, expected);
}

}  // namespace
