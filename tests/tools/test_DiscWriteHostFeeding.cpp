// How discwrite hands each kind of stream to the writer: the samples a fake
// writer receives through the real filter and input pin.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "components/DriveTable.h"
#include "filter/FormatWriter.h"
#include "filter/ProgressEvent.h"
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
    // Only a Seek with move 0 is noted; after another kind of move the next Call still carries the
    // older offset.
    if (move == 0) lastSeek_ = offset;
    return FormatWriter::Seek(offset, move);
  }
  HRESULT Write(const uint8_t* data, uint32_t length, uint32_t flushFirst) override {
    // A Write without data succeeds but leaves no Call, so an empty calls list means that no bytes
    // came, not that Write was never called.
    if (!data) return S_OK;
    calls.push_back({length, flushFirst != 0, lastSeek_});
    bytes.insert(bytes.end(), data, data + length);
    // Raised after the bytes are stored. The live feed test reads it from another thread during a
    // run; calls and bytes are plain vectors and are read after Record returns.
    received += length;
    return S_OK;
  }
  HRESULT GetFormatCode(uint32_t* out) override {
    *out = format_;
    return S_OK;
  }
  // Finishes at once, as a folder writer does.
  HRESULT Finalize(uint32_t request) override {
    if (request != 0) return S_FALSE;
    ++finalizes;
    if (EventSink()) {
      PostProgress(EventSink(), kStepFinalizeStarted, 0);
      PostProgress(EventSink(), kStepJobDone, 0);
    }
    return S_OK;
  }
  // Static because the factory makes the writers inside Record and the tests hold no pointer to
  // them. The values add up over the writers of a test until they are cleared.
  static int finalizes;
  static std::vector<Call> calls;
  static std::vector<uint8_t> bytes;
  static int opens;
  static std::atomic<size_t> received;  // bytes, for a feeder on another thread

 private:
  uint32_t format_;
  // Kept per writer, so a new one starts at -1, which in a Call means that no Seek with move 0
  // came before the write.
  int64_t lastSeek_ = -1;
};
std::vector<Call> NotingWriter::calls;
std::vector<uint8_t> NotingWriter::bytes;
int NotingWriter::opens = 0;
int NotingWriter::finalizes = 0;
std::atomic<size_t> NotingWriter::received{0};

class HostFeedingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qtx_feed_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    NotingWriter::calls.clear();
    NotingWriter::bytes.clear();
    NotingWriter::opens = 0;
    NotingWriter::finalizes = 0;
    NotingWriter::received = 0;
    DriveTable::Instance().Reset();
    WriterFactory::Instance().Reset();
  }
  void TearDown() override {
    WriterFactory::Instance().Reset();
    DriveTable::Instance().Reset();
    (void)std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // Runs discwrite inside the test process with a NotingWriter registered for kind and returns the
  // exit status; what the host prints to err ends up in messages_. NotingWriter's counts are not
  // cleared here, so a second call in one test adds to them.
  int Record(WriterKind kind, uint32_t format, std::vector<std::string> args) {
    WriterFactory::Instance().Register(kind, [format]() -> std::unique_ptr<FormatWriter> {
      return std::make_unique<NotingWriter>(format);
    });
    std::vector<std::string> all = {"discwrite", "--quiet", "--drive", dir_ + "/" + image_};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<const char*> argv;
    // argv only points into the strings of all, which must be complete by now: a later push_back
    // could move them and leave dangling pointers.
    for (const std::string& a : all) argv.push_back(a.c_str());
    char* text = nullptr;
    size_t size = 0;
    FILE* err = open_memstream(&text, &size);
    int status;
    {
      DiscWriteHost host(err, false);
      status = host.Main(int(argv.size()), argv.data());
    }
    // open_memstream brings text and size up to date only on a flush or close, so the stream is
    // closed before they are read. The caller then frees the buffer.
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
  // The same file was given twice, so the first half of the calls is the first recording and call
  // i is its pack at i * 2048.
  for (size_t i = 0; i < NotingWriter::calls.size() / 2; ++i) {
    const Call& c = NotingWriter::calls[i];
    ASSERT_EQ(c.length, 2048u) << i;
    const uint8_t* p = in.data() + i * 2048;
    // A 14-byte pack header and a system header of 6 + 18 bytes end at 38 = 0x26, where a
    // navigation pack has the start code 00 00 01 BF.
    const bool nav = p[0x26] == 0 && p[0x27] == 0 && p[0x28] == 1 && p[0x29] == 0xBF;
    EXPECT_EQ(c.sync, nav) << "pack " << i;
    syncs += c.sync;
  }
  EXPECT_EQ(syncs, 6u);  // one per VOBU
}

TEST_F(HostFeedingTest, ALiveFeedReachesTheWriterPackByPackAsItArrives) {
  // A producer writes one pack every 10 ms into a named pipe; each pack
  // must reach the writer before the next is written, not when a buffer
  // is full or the feed ends.
  const std::vector<uint8_t> in = ReadFile(kFixtures + "/dvd_ntsc_ac3.mpg");
  const std::string fifo = dir_ + "/live";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  constexpr size_t kPacks = 40;
  std::vector<size_t> late;
  // Opening a FIFO for writing blocks until a reader opens it, so the producer needs its own
  // thread; the host run by Record below is that reader.
  std::thread producer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    for (size_t i = 0; i < kPacks; ++i) {
      if (write(fd, in.data() + i * 2048, 2048) != 2048) break;
      const auto sent = std::chrono::steady_clock::now();
      // Polls until the running total covers this pack, for half a second at most: after i = 2 the
      // writer must have 3 * 2048 = 6144 bytes. A pack that misses the limit goes into late and
      // the feed continues.
      while (NotingWriter::received < (i + 1) * 2048 &&
             std::chrono::steady_clock::now() - sent < std::chrono::milliseconds(500))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (NotingWriter::received < (i + 1) * 2048) late.push_back(i);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(fd);
  });
  const int status =
      Record(WriterKind::DvdVideoDiscWriter, 1, {"--media", "dvd-r", "--format", "dvd-video", fifo});
  // Joined before an ASSERT can leave the test, since destroying a joinable thread ends the
  // process, and before late is read, which the producer fills.
  producer.join();
  ASSERT_EQ(status, 0) << messages_;
  // The message is evaluated only when the check fails, so late[0] is not touched while late is
  // empty.
  EXPECT_TRUE(late.empty()) << late.size() << " packs waited, the first " << late[0];
  EXPECT_EQ(NotingWriter::bytes, std::vector<uint8_t>(in.begin(), in.begin() + kPacks * 2048));
}

TEST_F(HostFeedingTest, DamagedDvdStreamsReachTheWriterAsWholePacksOnly) {
  // The writer sees whole 2048-byte packs, in step with the input's
  // packs, and standard error names each stretch dropped.
  const std::vector<uint8_t> in = ReadFile(kFixtures + "/dvd_ntsc_ac3.mpg");
  const size_t packs = in.size() / 2048;
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    std::vector<size_t> kept;  // input packs the writer must get, in order (padded: ~pack)
    std::string note;
  };
  std::vector<size_t> all(packs);
  for (size_t i = 0; i < packs; ++i) all[i] = i;
  auto without = [&](size_t dropped) {
    std::vector<size_t> v;
    for (size_t i : all)
      if (i != dropped) v.push_back(i);
    return v;
  };
  std::vector<Case> cases;
  cases.push_back({"cut at 2049 bytes", {in.begin(), in.begin() + 2049}, {0}, "dropped 1 byte at byte 2048"});
  cases.push_back({"one byte short", {in.begin(), in.end() - 1}, without(packs - 1),
                   "dropped 2047 bytes at byte " + std::to_string(in.size() - 2048) +
                       " (a pack cut short by the end of the stream)"});
  {
    std::vector<uint8_t> v(in);
    // Pack 5 starts at 5 * 2048 = 10240 and keeps 2048 - 10 = 2038 bytes. ~size_t(5) is far above
    // packs, which is how the comparison below tells a padded pack from a copied one.
    v.erase(v.begin() + 5 * 2048 + 1000, v.begin() + 5 * 2048 + 1010);
    std::vector<size_t> kept = all;
    kept[5] = ~size_t(5);
    cases.push_back({"ten bytes dropped", v, kept,
                     "dropped 2038 bytes at byte 10240 (a pack cut short; a padding pack keeps its sector)"});
  }
  {
    std::vector<uint8_t> v(in);
    // The inserted bytes begin with the pack start code 00 00 01 BA, so a start code alone must
    // not pass for a pack. They sit at 7 * 2048 = 14336.
    v.insert(v.begin() + 7 * 2048, {0x00, 0x00, 0x01, 0xBA, 0x99});
    cases.push_back({"five bytes inserted", v, all, "dropped 5 bytes at byte 14336"});
  }
  for (const Case& c : cases) {
    NotingWriter::calls.clear();
    NotingWriter::bytes.clear();
    const std::string path = dir_ + "/damaged.mpg";
    // The temporary ofstream is destroyed at the end of this statement, which flushes and closes
    // the file before Record reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.stream.data()), c.stream.size());
    ASSERT_EQ(Record(WriterKind::DvdVideoDiscWriter, 1, {"--media", "0x10", "--format", "dvd-video", path}), 0)
        << c.what << messages_;
    EXPECT_NE(messages_.find(c.note), std::string::npos) << c.what << ": " << messages_;
    std::vector<uint8_t> want;
    for (size_t i : c.kept) {
      if (i < packs) {
        want.insert(want.end(), in.begin() + i * 2048, in.begin() + (i + 1) * 2048);
        continue;
      }
      // A padding pack under the pack's own header keeps the pack's sector.
      const size_t padded = ~i;
      want.insert(want.end(), in.begin() + padded * 2048, in.begin() + padded * 2048 + 14);
      // The low three bits of the header's last byte count stuffing bytes; they are zeroed because
      // the padding packet follows the header directly.
      want[want.size() - 1] &= 0xF8;
      // The length 0x07EC is 2028, so 14 header bytes, these 6 and 2028 of 0xFF make 2048 again.
      const uint8_t padding[] = {0x00, 0x00, 0x01, 0xBE, 0x07, 0xEC};
      want.insert(want.end(), padding, padding + 6);
      want.resize(want.size() + 2028, 0xFF);
    }
    EXPECT_TRUE(NotingWriter::bytes == want) << c.what << ": " << NotingWriter::bytes.size() << " bytes";
    for (const Call& call : NotingWriter::calls) EXPECT_EQ(call.length, 2048u) << c.what;
  }
}

TEST_F(HostFeedingTest, FinalizingADriveAloneChoosesItsWriterAndRecordsNothing) {
  ASSERT_EQ(Record(WriterKind::DvdVideoDiscWriter, 1, {"--media", "dvd-r", "--format", "dvd-video", "--finalize"}),
            0)
      << messages_;
  EXPECT_EQ(NotingWriter::opens, 1);
  EXPECT_EQ(NotingWriter::finalizes, 1);
  EXPECT_TRUE(NotingWriter::calls.empty());
}

TEST_F(HostFeedingTest, AFailedInputStillGetsTheOthersRecordedAndFinalized) {
  // The transport stream is refused for dvd-video; the two program streams
  // are recorded, each by a writer of its own, and the disc finalised.
  const std::string ps = kFixtures + "/dvd_ntsc_ac3.mpg", ts = kFixtures + "/ts_mpeg2_mp2.ts";
  // The refused file stands between two good ones, so the run has to go on past the failure and
  // still end with 1. Recordings are numbered from 1, which makes the transport stream number 2.
  EXPECT_EQ(Record(WriterKind::DvdVideoDiscWriter, 1,
                   {"--media", "0x10", "--format", "dvd-video", "--finalize", ps, ts, ps}),
            1);
  EXPECT_NE(messages_.find("recording 2 ('" + ts + "')"), std::string::npos) << messages_;
  EXPECT_EQ(NotingWriter::opens, 2);
  EXPECT_EQ(NotingWriter::bytes.size(), 2 * ReadFile(ps).size());
  EXPECT_EQ(NotingWriter::finalizes, 1);
}

TEST_F(HostFeedingTest, TransportStreamsGoInWholePackets) {
  const std::string input = kFixtures + "/ts_mpeg2_mp2.ts";
  ASSERT_EQ(Record(WriterKind::BdavDiscWriter, 9, {"--media", "0x4000", "--format", "bdav", input}), 0)
      << messages_;
  const std::vector<uint8_t> in = ReadFile(input);
  EXPECT_EQ(NotingWriter::bytes, in);
  // A first byte of 0x47 is a packet's sync byte and means 188-byte packets; otherwise they are
  // taken as 192 bytes, with 4 bytes ahead of the sync byte.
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
  // 253 divides no power of two, so blocks of such a size that were swapped or sent twice would
  // show up as different bytes.
  for (size_t i = 0; i < avi.size(); ++i) avi[i] = uint8_t(i % 253);
  std::memcpy(avi.data(), "RIFF\0\0\0\0AVI LIST", 16);
  const std::string path = dir_ + "/clip.avi";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(avi.data()), avi.size());
  // The run above used disc.img as medium 0x4000; this one asks for 0x2 and gets an image of its
  // own.
  image_ = "cd.img";
  ASSERT_EQ(Record(WriterKind::AviDataDiscWriter, 8,
                   {"--media", "0x2", "--format", "data", "--work", dir_, path}),
            0)
      << messages_;
  EXPECT_EQ(NotingWriter::bytes, avi);
  // Each write must follow a Seek to the number of bytes sent before it: 0 for the first, the
  // first call's length for the second, and so on.
  int64_t offset = 0;
  for (const Call& c : NotingWriter::calls) {
    EXPECT_EQ(c.seek, offset);
    offset += c.length;
  }
}

}  // namespace
