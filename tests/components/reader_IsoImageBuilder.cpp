// Images built by IsoImageBuilder, checked by the public readers: isoinfo
// and iso-info for ISO 9660, Joliet and CD-ROM XA; udfinfo, libdvdread and
// libudfread for the UDF bridge of a DVD-Video disc.
#include <dvdread/dvd_reader.h>
#include <dvdread/dvd_udf.h>
#include <fcntl.h>
#include <udfread/udfread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "components/ComponentsFixture.h"
#include "components/IIsoImageBuilder.h"

namespace {

constexpr uint32_t kSector = 2048;

// The size is 64 bits wide for the sums in MakeImage, but the extent takes it as 32 bits, so a
// file has to stay under 4 GiB.
struct File {
  std::string path;  // as the writers give it, with backslashes
  uint32_t kind;
  uint32_t start;
  uint64_t bytes;
};

// Widens byte by byte, which holds for ASCII only: a character of several UTF-8 bytes would become
// several wrong units.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// MakeImage returns an empty path only when the builder cannot be created, which is why the tests
// check for that first. Later failures are recorded, but the image is still written and its path
// returned.
class IsoImageReaderTest : public ComponentsTest {
 protected:
  // Builds the file system and writes a sparse image: the built sectors at
  // 0, then the first and last sector of every file marked with its path.
  std::string MakeImage(const std::string& name, uint32_t flags, const std::string& label, uint32_t sectors,
                        const std::vector<std::string>& dirs, const std::vector<File>& files) {
    ComPtr<IIsoImageBuilder> b;
    EXPECT_EQ(CoCreateInstance(CLSID_IsoImageBuilder, nullptr, 7, IID_IIsoImageBuilder, b.ReceiveVoid()), S_OK);
    if (!b) return std::string();
    BStr l(Wide(label).c_str());
    EXPECT_EQ(b->Init(flags, l.Get(), sectors), S_OK);
    for (const std::string& d : dirs) {
      BStr p(Wide(d).c_str());
      EXPECT_EQ(b->AddDirectory(p.Get()), S_OK) << d;
    }
    uint64_t end = 0;
    for (const File& f : files) {
      BStr p(Wide(f.path).c_str());
      EXPECT_EQ(b->AddFile(p.Get(), f.kind), S_OK) << f.path;
      // Each file is handed over as a single extent, even the one over 1 GiB.
      const IsoExtent e{f.start, uint32_t(f.bytes), 1};
      EXPECT_EQ(b->SetExtent(p.Get(), 1, &e), S_OK) << f.path;
      // Files need not come in disc order, so the farthest end is kept. The product is made in 64
      // bits because byte addresses can pass 4 GiB.
      end = std::max<uint64_t>(end, uint64_t(f.start) * kSector + f.bytes);
    }
    // Build receives no buffer size, so the buffer must already match the kind of volume that the
    // flags select.
    const uint32_t built = flags == kIsoFlagsDvdVideo ? kIsoDvdVideoSectors : kIsoCdSectors;
    std::vector<uint8_t> image(size_t(built) * kSector, 0);
    EXPECT_EQ(b->Build(image.data()), S_OK);
    const std::string path = Path(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, image.data(), image.size(), 0), ssize_t(image.size()));
    for (const File& f : files) {
      std::vector<uint8_t> mark(kSector, 0);
      // The path ends with a null and zeros fill the sector, so a test can read the start of an
      // extracted file back as a C string.
      std::snprintf(reinterpret_cast<char*>(mark.data()), kSector, "%s", f.path.c_str());
      // Taking one byte off first keeps a file of exactly 2048 bytes in its first sector, while
      // 5000 bytes from sector 512 end in 514. An empty file has no last byte, so its start sector
      // is used.
      const uint64_t last = f.start + (f.bytes ? (f.bytes - 1) / kSector : 0);
      EXPECT_EQ(::pwrite(fd, mark.data(), kSector, off_t(uint64_t(f.start) * kSector)), ssize_t(kSector));
      EXPECT_EQ(::pwrite(fd, mark.data(), kSector, off_t(last * kSector)), ssize_t(kSector));
    }
    // The device writes whole sectors: the image ends with the last one.
    end = (end + kSector - 1) / kSector * kSector;
    // The file grows to the larger of the two sizes. The CD images are longer than their files
    // need, while the DVD files run far past the 20000 sectors given. The added part is a hole
    // that reads as zeros.
    EXPECT_EQ(::ftruncate(fd, off_t(std::max<uint64_t>(end, uint64_t(sectors) * kSector))), 0);
    ::close(fd);
    return path;
  }

  // isoinfo's listing names each file at its sector: "[  12544 00]  VTS_01_1.VOB;1".
  static void ExpectListed(const std::string& listing, const std::string& name, uint32_t sector) {
    bool found = false;
    size_t pos = 0;
    while (!found && pos < listing.size()) {
      size_t end = listing.find('\n', pos);
      // The last line may lack a newline. It is then cut at the end of the text, and the next
      // position lies past the end, which stops the loop.
      if (end == std::string::npos) end = listing.size();
      const std::string line = listing.substr(pos, end - pos);
      pos = end + 1;
      // Headings and blank lines have no bracket pair and are passed over.
      const size_t open = line.find('['), close = line.find(']');
      if (open == std::string::npos || close == std::string::npos || close < open) continue;
      std::string tail = line.substr(close + 1);
      tail.erase(0, tail.find_first_not_of(' '));
      // On an empty tail the search gives npos, and npos + 1 wraps to 0, so the erase is harmless.
      tail.erase(tail.find_last_not_of(' ') + 1);
      // Skips the spaces that pad the number and stops at the one before the "00", so only the
      // sector is read.
      unsigned long at = std::strtoul(line.c_str() + open + 1, nullptr, 10);
      found = tail == name && at == sector;
    }
    EXPECT_TRUE(found) << name << " at " << sector << " in\n" << listing;
  }
};

// A DVD-Video disc as the finalising worker lays it out, with a title VOB
// split into two parts and a file over 1 GiB.
std::vector<File> DvdFiles() {
  // The title files lie end to end: part 1 has 0x7FF00 sectors and part 2 has 0x100, so the BUP
  // starts 0x80000 sectors after part 1 and BIG.BIN 8 sectors later. Part 1 stays 256 sectors
  // below 1 GiB. Moving one file means moving those behind it and the volume size in the test.
  return {
      {"\\VIDEO_TS\\VIDEO_TS.IFO", 0, 0x900, 0x6000},
      {"\\VIDEO_TS\\VIDEO_TS.BUP", 0, 0x950, 0x6000},
      {"\\VIDEO_TS\\VTS_01_0.IFO", 0, 12288, 8 * kSector},
      {"\\VIDEO_TS\\VTS_01_1.VOB", 0, 12544, 0x7FF00ull * kSector},
      {"\\VIDEO_TS\\VTS_01_2.VOB", 0, 12544 + 0x7FF00, 0x100 * kSector},
      {"\\VIDEO_TS\\VTS_01_0.BUP", 0, 12544 + 0x80000, 8 * kSector},
      {"\\EXTRA\\BIG.BIN", 0, 12544 + 0x80008, (1ull << 30) + 3 * kSector + 5},
  };
}

TEST_F(IsoImageReaderTest, DvdVideoBridgeOpensInEveryReader) {
  const std::vector<File> files = DvdFiles();
  const std::string image = MakeImage("dvd.iso", kIsoFlagsDvdVideo, "MY DVD", 20000, {"\\AUDIO_TS"}, files);
  ASSERT_FALSE(image.empty());
  // BIG.BIN takes 524288 sectors for its 1 GiB, 3 more, and 1 for the last 5 bytes: 524292 in all.
  // The volume thus ends at 1061132.
  const uint32_t volume = 12544 + 0x80008 + 524292;  // the last extent's end: more than the 20000 given

  const std::string listing = RunTool("isoinfo -l -i '" + image + "'");
  for (const File& f : files) ExpectListed(listing, f.path.substr(f.path.rfind('\\') + 1) + ";1", f.start);
  EXPECT_NE(RunTool("isoinfo -d -i '" + image + "'").find("Volume size is: " + std::to_string(volume)),
            std::string::npos);

  int status = -1;
  const std::string info = RunTool("udfinfo '" + image + "'", &status);
  EXPECT_EQ(status, 0) << info;
  // The single anchor is the one thing it warns about.
  size_t warnings = 0;
  for (size_t at = info.find("Warning:"); at != std::string::npos; at = info.find("Warning:", at + 1)) ++warnings;
  EXPECT_EQ(warnings, 1u) << info;
  EXPECT_NE(info.find("Anchor Volume Descriptor Pointer not found"), std::string::npos) << info;
  EXPECT_NE(info.find("label=MY DVD"), std::string::npos) << info;
  EXPECT_NE(info.find("udfrev=1.02"), std::string::npos) << info;
  EXPECT_NE(info.find("numfiles=7"), std::string::npos) << info;
  EXPECT_NE(info.find("numdirs=4"), std::string::npos) << info;  // the root, AUDIO_TS, VIDEO_TS, EXTRA

  // libdvdread finds each title file at its sector with its size...
  dvd_reader_t* dvd = DVDOpen(image.c_str());
  ASSERT_NE(dvd, nullptr);
  for (const File& f : files) {
    // A UDF extent length has 30 bits, so a file of 1 GiB or more needs several descriptors. Part
    // 1 of the title, at 1073217536 bytes, is still checked here; BIG.BIN is left to libudfread
    // below.
    if (f.bytes > (1u << 30) - kSector) continue;  // its descriptors say no more than one extent
    std::string p = f.path;
    std::replace(p.begin(), p.end(), '\\', '/');
    uint32_t size = 0;
    EXPECT_EQ(UDFFindFile(dvd, p.c_str(), &size), f.start) << p;
    EXPECT_EQ(size, f.bytes) << p;
  }
  // ... and opens the disc's files as a player does.
  dvd_stat_t st;
  // Title 0 stands for the VIDEO_TS files and title 1 for the VTS_01 set.
  ASSERT_EQ(DVDFileStat(dvd, 0, DVD_READ_INFO_FILE, &st), 0);
  EXPECT_EQ(st.size, 0x6000);
  ASSERT_EQ(DVDFileStat(dvd, 0, DVD_READ_INFO_BACKUP_FILE, &st), 0);
  EXPECT_EQ(st.size, 0x6000);
  ASSERT_EQ(DVDFileStat(dvd, 1, DVD_READ_INFO_FILE, &st), 0);
  EXPECT_EQ(st.size, 8 * kSector);
  ASSERT_EQ(DVDFileStat(dvd, 1, DVD_READ_TITLE_VOBS, &st), 0);
  // The library finds the parts by their numbered names, so both VOBs must turn up under one title
  // with their own sizes.
  EXPECT_EQ(st.nr_parts, 2);
  EXPECT_EQ(st.parts_size[0], off_t(0x7FF00) * kSector);
  EXPECT_EQ(st.parts_size[1], off_t(0x100) * kSector);
  DVDClose(dvd);

  // libudfread: every file at its sector, the big one's blocks in order.
  udfread* u = udfread_init();
  ASSERT_NE(u, nullptr);
  ASSERT_EQ(udfread_open(u, image.c_str()), 0);
  EXPECT_STREQ(udfread_get_volume_id(u), "MY DVD");
  for (const File& f : files) {
    std::string p = f.path;
    std::replace(p.begin(), p.end(), '\\', '/');
    UDFFILE* file = udfread_file_open(u, p.c_str());
    ASSERT_NE(file, nullptr) << p;
    EXPECT_EQ(udfread_file_size(file), int64_t(f.bytes)) << p;
    EXPECT_EQ(udfread_file_lba(file, 0), f.start) << p;
    // Block 1 << 19 is the first one past 1 GiB, where a second descriptor must already be in use.
    // The last block is 524291, as (bytes - 1) / 2048 gives. Both must continue the run from the
    // start sector.
    if (f.bytes > (1u << 30)) {
      EXPECT_EQ(udfread_file_lba(file, 1u << 19), f.start + (1u << 19));
      const uint32_t last = uint32_t((f.bytes - 1) / kSector);
      EXPECT_EQ(udfread_file_lba(file, last), f.start + last);
    }
    udfread_file_close(file);
  }
  udfread_close(u);
}

TEST_F(IsoImageReaderTest, VideoCdIsACdXaVolumeWithFormTwoTracks) {
  // LOT.VCD fills 32 sectors from 152, so PSD.VCD follows at 184. The second track starts at 1968,
  // leaving a gap behind the 1000 sectors of the first.
  const std::vector<File> files = {
      {"\\VCD\\INFO.VCD", 4, 150, 2048},        {"\\VCD\\ENTRIES.VCD", 4, 151, 2048},
      {"\\VCD\\LOT.VCD", 4, 152, 65536},        {"\\VCD\\PSD.VCD", 4, 184, 4096},
      {"\\MPEGAV\\AVSEQ01.DAT", 8, 664, 1000 * 2048}, {"\\MPEGAV\\AVSEQ02.DAT", 8, 664 + 1152 + 152, 500 * 2048},
  };
  const std::string image = MakeImage("vcd.iso", kIsoFlagsCd, "VCD", 333748,
                                      {"\\EXT", "\\SEGMENT", "\\CDDA", "\\CDI", "\\KARAOKE"}, files);
  ASSERT_FALSE(image.empty());
  // ISO 9660 puts the primary volume descriptor in sector 16. Its system identifier starts at byte
  // 8, and the XA signature lies at byte 1024, in the area left to applications.
  const auto pvd = FileBytes(image, 16 * kSector, kSector);
  ASSERT_EQ(pvd.size(), kSector);
  EXPECT_EQ(std::string(pvd.begin() + 1024, pvd.begin() + 1032), "CD-XA001");
  EXPECT_EQ(std::string(pvd.begin() + 8, pvd.begin() + 25), "CD-RTOS CD-BRIDGE");

  const std::string listing = RunTool("isoinfo -l -i '" + image + "'");
  for (const File& f : files) ExpectListed(listing, f.path.substr(f.path.rfind('\\') + 1) + ";1", f.start);
  // The volume ends with the last file, at 1968 + 500 = 2468, and not at the 333748 sectors passed
  // to Init.
  EXPECT_NE(RunTool("isoinfo -d -i '" + image + "'").find("Volume size is: " + std::to_string(664 + 1152 + 152 + 500)),
            std::string::npos);
  // iso-info shows the XA attributes: Form 2 on the tracks, Form 1 on the
  // descriptor files.
  const std::string xa = RunTool("iso-info --no-header -l '" + image + "'");
  // iso-info prints names in lower case, unlike isoinfo above, so they are looked up that way.
  for (const std::string& line : {std::string("avseq01.dat"), std::string("avseq02.dat")}) {
    const size_t at = xa.find(line);
    ASSERT_NE(at, std::string::npos) << xa;
    const size_t start = xa.rfind('\n', at);
    // The attributes stand before the name, so the row is cut from the last newline up to the
    // name. With no newline before it, npos + 1 wraps to 0 and the row starts at the beginning of
    // the output.
    const std::string row = xa.substr(start + 1, at - start - 1);
    EXPECT_NE(row.find("---2"), std::string::npos) << row;
  }
  {
    const size_t at = xa.find("info.vcd");
    ASSERT_NE(at, std::string::npos);
    const std::string row = xa.substr(xa.rfind('\n', at) + 1, at - xa.rfind('\n', at) - 1);
    EXPECT_NE(row.find("---1"), std::string::npos) << row;
  }
}

TEST_F(IsoImageReaderTest, DataDiscListsItsLongNamesThroughJoliet) {
  // The files are packed: 5000 bytes take sectors 512 to 514, and 3000 bytes take 515 and 516. The
  // empty file is placed at 517 and adds nothing, so 517 is also the volume size expected below.
  const std::vector<File> files = {
      {"\\Movie_01\\Movie_0101.avi", 0, 512, 5000},
      {"\\Movie_01\\Movie_0102.avi", 0, 515, 3000},
      {"\\Movie_01\\A recording with a long name.avi", 0, 517, 0},
  };
  const std::string image = MakeImage("data.iso", kIsoFlagsCd, "Movie_01", 333748, {}, files);
  ASSERT_FALSE(image.empty());
  const std::string joliet = RunTool("isoinfo -J -l -i '" + image + "'");
  EXPECT_NE(joliet.find("Directory listing of /Movie_01/"), std::string::npos) << joliet;
  ExpectListed(joliet, "Movie_0101.avi;1", 512);
  ExpectListed(joliet, "Movie_0102.avi;1", 515);
  // This file holds no data, so only its name is checked and not a sector.
  EXPECT_NE(joliet.find("A recording with a long name.avi"), std::string::npos) << joliet;
  // The primary tree holds level 2 names.
  const std::string plain = RunTool("isoinfo -l -i '" + image + "'");
  ExpectListed(plain, "MOVIE_0101.AVI;1", 512);
  EXPECT_NE(RunTool("isoinfo -d -i '" + image + "'").find("Volume size is: 517"), std::string::npos);
  const std::string copy = Path("copy.avi");
  RunTool("isoinfo -J -i '" + image + "' -x '/Movie_01/Movie_0102.avi;1' > '" + copy + "'");
  // Asks for more than the 3000 bytes of the file, so a copy padded to whole sectors would fail
  // the size check.
  const auto bytes = FileBytes(copy, 0, 4000);
  ASSERT_EQ(bytes.size(), 3000u);
  // The string stops at the first null, which leaves just the mark MakeImage put in the file's
  // first sector.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), "\\Movie_01\\Movie_0102.avi");
}

}  // namespace
