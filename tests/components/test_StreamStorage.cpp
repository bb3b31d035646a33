/*
 * Drives stream storage through its interfaces, then reads the resulting files with plain file
 * streams, so both the returned codes and the stored bytes are tested. The fixture resets the
 * shared class table and fault settings before a test, and its helper goes from storage object to
 * folder to stream in that order. Tests seek and write through the stream, then commit or release
 * it before they look at the file, because written bytes may still be held in memory until then.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "components/IStreamStorage.h"
#include "components/StreamStorage.h"
#include "support/ScratchFolder.h"

namespace {

// A file that cannot be opened gives an empty vector, so callers check the size before they index
// into it.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

class StreamStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // OpenAndCreateRefuseBadTargets leaves a creation failure set in this singleton and TearDown
    // does not touch it, so the next test depends on this reset.
    ClassTable::Instance().Reset();
    StreamStorage::TestFaults().Reset();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { StreamStorage::TestFaults().Reset(); }

  // Failure shows only as an empty pointer, since the result of CreateStream is dropped. Tests
  // that need the exact code call the storage themselves.
  ComPtr<IStream> Create(const std::string& folder, const char16_t* name, uint32_t mode) {
    ComPtr<IStreamStorage> storage;
    EXPECT_EQ(CoCreateInstance(CLSID_StreamStorage, nullptr, 7, IID_IStreamStorage,
                               storage.ReceiveVoid()),
              S_OK);
    ComPtr<IStream> stream;
    if (!storage) return stream;
    BStr f(AnsiToWide(folder.c_str()).c_str());
    if (FAILED(storage->Open(f.Get(), STGM_READWRITE, 0))) return stream;
    BStr n(name);
    storage->CreateStream(n.Get(), mode, 0, 0, stream.Receive());
    return stream;  // the storage is released here; the stream lives on
  }

  ScratchFolder scratch_{"qtx-ss"};
  // Must stay declared after scratch_, because members are initialised in declaration order and
  // this one reads its path.
  const std::string dir_ = scratch_.path();
};

TEST_F(StreamStorageTest, PositionedWritesLandInTheFileAfterTheStorageIsGone) {
  // The folder is passed with a trailing backslash here, which Open has to accept.
  ComPtr<IStream> s = Create(dir_ + "\\", u"VTS_01_1.VOB", STGM_CREATE | STGM_READWRITE);
  ASSERT_TRUE(s);
  std::vector<uint8_t> a(5000, 0xAA), b(100, 0xBB);
  ULONG written = 0;
  EXPECT_EQ(s->Write(a.data(), ULONG(a.size()), &written), S_OK);
  EXPECT_EQ(written, a.size());
  // A seek back and an overwrite, then a jump past the end (a hole).
  uint64_t pos = 0;
  EXPECT_EQ(s->Seek(10, STREAM_SEEK_SET, &pos), S_OK);
  EXPECT_EQ(pos, 10u);
  EXPECT_EQ(s->Write(b.data(), ULONG(b.size()), nullptr), S_OK);
  EXPECT_EQ(s->Seek(6000, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(s->Write(b.data(), 1, nullptr), S_OK);
  EXPECT_EQ(s->Seek(-1, STREAM_SEEK_SET, nullptr), E_INVALIDARG);
  // Read sees the gathered bytes.
  uint8_t back[4] = {};
  ULONG got = 0;
  // Bytes 8 to 11 straddle the start of the overwrite at 10: back[1] is byte 9, still 0xAA, and
  // back[2] is byte 10, now 0xBB.
  EXPECT_EQ(s->Seek(8, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(s->Read(back, 4, &got), S_OK);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(back[1], 0xAA);
  EXPECT_EQ(back[2], 0xBB);
  STATSTG st;
  EXPECT_EQ(s->Stat(&st, 0), S_OK);
  EXPECT_EQ(st.cbSize, 6001u);
  // There is no Commit in this test, so the release alone has to bring the held bytes into the
  // file.
  s.Reset();

  std::vector<uint8_t> f = ReadFile(dir_ + "/VTS_01_1.VOB");
  ASSERT_EQ(f.size(), 6001u);
  EXPECT_EQ(f[9], 0xAA);
  EXPECT_EQ(f[10], 0xBB);
  EXPECT_EQ(f[109], 0xBB);
  EXPECT_EQ(f[110], 0xAA);
  // Byte 5500 lies in the hole from 5000 to 5999, which reads as zero.
  EXPECT_EQ(f[5500], 0);
  EXPECT_EQ(f[6000], 0xBB);
}

TEST_F(StreamStorageTest, ContiguousPacksAreGatheredIntoFewSystemCalls) {
  ComPtr<IStream> s = Create(dir_, u"x.vob", STGM_CREATE | STGM_READWRITE);
  ASSERT_TRUE(s);
  std::vector<uint8_t> pack(2048);
  const int packs = 4 * 1024;  // 8 MiB
  for (int i = 0; i < packs; ++i) {
    pack[0] = uint8_t(i);
    // The seek goes to where the stream already stands, and must not break up the run being
    // gathered.
    ASSERT_EQ(s->Seek(int64_t(i) * 2048, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(s->Write(pack.data(), 2048, nullptr), S_OK);
  }
  EXPECT_EQ(s->Commit(STGC_DEFAULT), S_OK);
  // One call per pack would make 4096. Nine calls for 8 MiB leave one to spare over runs of 1 MiB.
  EXPECT_LE(StreamStorage::TestFaults().writeCalls.load(), 8u + 1u);
  std::vector<uint8_t> f = ReadFile(dir_ + "/x.vob");
  ASSERT_EQ(f.size(), size_t(packs) * 2048);
  EXPECT_EQ(f[2048 * 4095], uint8_t(4095));
}

TEST_F(StreamStorageTest, AShortWriteFailsTheStreamFromThenOn) {
  // The limit falls inside the second pack: 2048 bytes fit, then only 952 of the next 2048.
  StreamStorage::TestFaults().fileByteLimit = 3000;
  ComPtr<IStream> s = Create(dir_, u"full.vob", STGM_CREATE | STGM_READWRITE);
  ASSERT_TRUE(s);
  std::vector<uint8_t> pack(2048, 1);
  // Held back at first: the failure shows at Commit, and sticks.
  EXPECT_EQ(s->Write(pack.data(), 2048, nullptr), S_OK);
  EXPECT_EQ(s->Write(pack.data(), 2048, nullptr), S_OK);
  EXPECT_EQ(s->Commit(STGC_DEFAULT), STG_E_MEDIUMFULL);
  EXPECT_EQ(s->Write(pack.data(), 2048, nullptr), STG_E_MEDIUMFULL);
  EXPECT_EQ(s->Commit(STGC_DEFAULT), STG_E_MEDIUMFULL);
  // A write of a whole gather buffer or more goes straight to the file.
  ComPtr<IStream> big = Create(dir_, u"big.vob", STGM_CREATE | STGM_READWRITE);
  std::vector<uint8_t> lots(StreamStorage::kGatherSize, 2);
  // The 3000-byte limit still applies, and Write itself reports it without a Commit.
  EXPECT_EQ(big->Write(lots.data(), ULONG(lots.size()), nullptr), STG_E_MEDIUMFULL);
}

TEST_F(StreamStorageTest, OpenAndCreateRefuseBadTargets) {
  ComPtr<IStreamStorage> storage;
  ASSERT_EQ(CoCreateInstance(CLSID_StreamStorage, nullptr, 7, IID_IStreamStorage,
                             storage.ReceiveVoid()),
            S_OK);
  // A non-null start value lets the test see that a failed CreateStream clears the pointer. It is
  // never dereferenced.
  IStream* out = reinterpret_cast<IStream*>(1);
  BStr name(u"a.vob");
  // Before Open there is no folder.
  EXPECT_EQ(storage->CreateStream(name.Get(), STGM_CREATE | STGM_READWRITE, 0, 0, &out),
            E_UNEXPECTED);
  EXPECT_EQ(out, nullptr);
  BStr missing(AnsiToWide((dir_ + "/nope").c_str()).c_str());
  EXPECT_EQ(storage->Open(missing.Get(), STGM_READWRITE, 0), E_FAIL);
  // A regular file is not a folder.
  std::ofstream(dir_ + "/file") << "x";
  BStr file(AnsiToWide((dir_ + "/file").c_str()).c_str());
  EXPECT_EQ(storage->Open(file.Get(), STGM_READWRITE, 0), E_FAIL);
  BStr good(AnsiToWide(dir_.c_str()).c_str());
  ASSERT_EQ(storage->Open(good.Get(), STGM_READWRITE, 0), S_OK);
  for (const char16_t* bad : {u"../escape.vob", u"sub\\x.vob", u"", u".."}) {
    BStr b(bad);
    EXPECT_EQ(storage->CreateStream(b.Get(), STGM_CREATE | STGM_READWRITE, 0, 0, &out),
              E_INVALIDARG);
  }
  // Without STGM_CREATE a missing stream is not made.
  EXPECT_TRUE(FAILED(storage->CreateStream(name.Get(), STGM_READWRITE, 0, 0, &out)));
  // Set last, because from here on the class can no longer be created in this test.
  ClassTable::Instance().SetFailure(CLSID_StreamStorage, E_OUTOFMEMORY);
  ComPtr<IStreamStorage> none;
  EXPECT_EQ(CoCreateInstance(CLSID_StreamStorage, nullptr, 7, IID_IStreamStorage, none.ReceiveVoid()),
            E_OUTOFMEMORY);
}

TEST_F(StreamStorageTest, CreateReusesAnExistingNameOfOtherCaseAndEmptiesIt) {
  std::ofstream(dir_ + "/vts_01_1.vob") << "old contents";
  ComPtr<IStream> s = Create(dir_, u"VTS_01_1.VOB", STGM_CREATE | STGM_READWRITE);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Write("new", 3, nullptr), S_OK);
  s.Reset();
  // Three bytes are left of the former twelve, so the old contents were cut off and not just
  // overwritten at the front.
  EXPECT_EQ(ReadFile(dir_ + "/vts_01_1.vob").size(), 3u);
  struct stat st;
  EXPECT_NE(::stat((dir_ + "/VTS_01_1.VOB").c_str(), &st), 0);
}

}  // namespace
