// How discwrite hands each kind of stream to the writer: the samples a fake
// writer receives through the real filter and input pin.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "components/DriveTable.h"
#include "filter/FormatWriter.h"
#include "filter/WriterFactory.h"
#include "tools/discwrite/DiscWriteHost.h"

namespace {

struct Call {
  uint32_t length;
  bool sync;
  int64_t seek;  // the sample's start time handed to Seek before the write
};

// Takes the samples on the sector session (so the filter hands it every
// sample) and notes what it was given.
class NotingWriter : public FormatWriter {
 public:
  explicit NotingWriter(uint32_t format) : format_(format) {}
  HRESULT Open(BSTR t, BSTR folder, uint32_t index, uint32_t mode) override {
    ++opens;
    return FormatWriter::Open(t, folder, index, mode);
  }
  HRESULT Seek(int64_t offset, uint32_t move) override {
    if (move == 0) lastSeek_ = offset;
    return FormatWriter::Seek(offset, move);
  }
  HRESULT Write(const uint8_t* data, uint32_t length, uint32_t flushFirst) override {
    if (!data) return S_OK;
    calls.push_back({length, flushFirst != 0, lastSeek_});
    bytes.insert(bytes.end(), data, data + length);
    return S_OK;
  }
  HRESULT GetFormatCode(uint32_t* out) override {
    *out = format_;
    return S_OK;
  }
  static std::vector<Call> calls;
  static std::vector<uint8_t> bytes;
  static int opens;

 private:
  uint32_t format_;
  int64_t lastSeek_ = -1;
};
std::vector<Call> NotingWriter::calls;
std::vector<uint8_t> NotingWriter::bytes;
int NotingWriter::opens = 0;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

class HostFeedingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qtx_feed_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    NotingWriter::calls.clear();
    NotingWriter::bytes.clear();
    NotingWriter::opens = 0;
    DriveTable::Instance().Reset();
    WriterFactory::Instance().Reset();
  }
  void TearDown() override {
    WriterFactory::Instance().Reset();
    DriveTable::Instance().Reset();
    (void)std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  int Record(WriterKind kind, uint32_t format, std::vector<std::string> args) {
    WriterFactory::Instance().Register(kind, [format]() -> std::unique_ptr<FormatWriter> {
      return std::make_unique<NotingWriter>(format);
    });
    std::vector<std::string> all = {"discwrite", "--quiet", "--drive", dir_ + "/" + image_};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<const char*> argv;
    for (const std::string& a : all) argv.push_back(a.c_str());
    char* text = nullptr;
    size_t size = 0;
    FILE* err = open_memstream(&text, &size);
    int status;
    {
      DiscWriteHost host(err, false);
      status = host.Main(int(argv.size()), argv.data());
    }
    std::fclose(err);
    messages_.assign(text, size);
    free(text);
    return status;
  }

  std::string dir_, messages_, image_ = "disc.img";
};

const std::string kFixtures = QTX_FIXTURES_DIR;

TEST_F(HostFeedingTest, ProgramStreamsGoPackByPackWithNavigationPacksAsSyncSamples) {
  const std::string input = kFixtures + "/dvd_ntsc_ac3.mpg";
  ASSERT_EQ(Record(WriterKind::DvdVideoDiscWriter, 1,
                   {"--media", "0x10", "--format", "dvd-video", input, input}),
            0)
      << messages_;
  const std::vector<uint8_t> in = ReadFile(input);
  // Each input is a recording of its own, with a new writer for it.
  EXPECT_EQ(NotingWriter::opens, 2);
  ASSERT_EQ(NotingWriter::bytes.size(), 2 * in.size());
  EXPECT_TRUE(std::equal(in.begin(), in.end(), NotingWriter::bytes.begin()));
  size_t syncs = 0;
  for (size_t i = 0; i < NotingWriter::calls.size() / 2; ++i) {
    const Call& c = NotingWriter::calls[i];
    ASSERT_EQ(c.length, 2048u) << i;
    const uint8_t* p = in.data() + i * 2048;
    const bool nav = p[0x26] == 0 && p[0x27] == 0 && p[0x28] == 1 && p[0x29] == 0xBF;
    EXPECT_EQ(c.sync, nav) << "pack " << i;
    syncs += c.sync;
  }
  EXPECT_EQ(syncs, 6u);  // one per VOBU
}

TEST_F(HostFeedingTest, TransportStreamsGoInWholePackets) {
  const std::string input = kFixtures + "/ts_mpeg2_mp2.ts";
  ASSERT_EQ(Record(WriterKind::BdavDiscWriter, 9, {"--media", "0x4000", "--format", "bdav", input}), 0)
      << messages_;
  const std::vector<uint8_t> in = ReadFile(input);
  EXPECT_EQ(NotingWriter::bytes, in);
  const uint32_t packet = in[0] == 0x47 ? 188 : 192;
  for (const Call& c : NotingWriter::calls) EXPECT_EQ(c.length % packet, 0u) << c.length;
}

TEST_F(HostFeedingTest, DvGoesInWholeBlocksAndAviWithOffsetsAsTimes) {
  const std::string dv = kFixtures + "/dv_pal.dv";
  ASSERT_EQ(Record(WriterKind::BdavDiscWriter, 10, {"--media", "0x4000", "--format", "bdav-dv", dv}), 0)
      << messages_;
  EXPECT_EQ(NotingWriter::bytes, ReadFile(dv));
  for (const Call& c : NotingWriter::calls) EXPECT_EQ(c.length, 144000u);

  NotingWriter::calls.clear();
  NotingWriter::bytes.clear();
  std::vector<uint8_t> avi(200000);
  for (size_t i = 0; i < avi.size(); ++i) avi[i] = uint8_t(i % 253);
  std::memcpy(avi.data(), "RIFF\0\0\0\0AVI LIST", 16);
  const std::string path = dir_ + "/clip.avi";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(avi.data()), avi.size());
  image_ = "cd.img";
  ASSERT_EQ(Record(WriterKind::AviDataDiscWriter, 8,
                   {"--media", "0x2", "--format", "data", "--work", dir_, path}),
            0)
      << messages_;
  EXPECT_EQ(NotingWriter::bytes, avi);
  int64_t offset = 0;
  for (const Call& c : NotingWriter::calls) {
    EXPECT_EQ(c.seek, offset);
    offset += c.length;
  }
}

}  // namespace
