// A stream's gathered runs are written by a second thread while the caller
// goes on: the file must hold every byte in the order written, rewrites of
// bytes still in flight included, and a failure of a write behind must reach
// the caller.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <iterator>
#include <string>
#include <vector>

#include "components/IStreamStorage.h"
#include "components/StreamStorage.h"
#include "components/WriteBehind.h"
#include "support/ScratchFolder.h"

namespace {

constexpr size_t kPack = 2048;

class StreamWriteBehind : public ::testing::Test {
 protected:
  void SetUp() override {
    ClassTable::Instance().Reset();
    StreamStorage::TestFaults().Reset();
  }
  void TearDown() override { StreamStorage::TestFaults().Reset(); }

  ComPtr<IStream> Create(const char16_t* name) {
    ComPtr<IStreamStorage> storage;
    ComPtr<IStream> stream;
    if (FAILED(CoCreateInstance(CLSID_StreamStorage, nullptr, 7, IID_IStreamStorage,
                                storage.ReceiveVoid())))
      return stream;
    BStr f(AnsiToWide(scratch_.path().c_str()).c_str());
    BStr n(name);
    if (SUCCEEDED(storage->Open(f.Get(), STGM_READWRITE, 0)))
      storage->CreateStream(n.Get(), STGM_CREATE | STGM_READWRITE, 0, 0, stream.Receive());
    return stream;
  }
  std::vector<uint8_t> File(const std::string& name) {
    std::ifstream f(scratch_.path() + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
  }

  ScratchFolder scratch_{"qtx-wb"};
};

TEST_F(StreamWriteBehind, RewritesOfBytesInFlightAndReadsSeeTheLatestBytes) {
  ComPtr<IStream> s = Create(u"VTS_01_1.VOB");
  ASSERT_TRUE(s);
  const size_t packs = 3 * StreamStorage::kGatherSize / kPack + 7;
  const size_t perRun = StreamStorage::kGatherSize / kPack;
  std::vector<uint8_t> pack(kPack);
  std::set<size_t> rewritten;
  for (size_t i = 0; i < packs; ++i) {
    pack.assign(kPack, uint8_t(i));
    ASSERT_EQ(s->Seek(int64_t(i * kPack), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(s->Write(pack.data(), ULONG(kPack), nullptr), S_OK);
    if (i > perRun && i % perRun == 1) {
      // The run just handed over: its first pack is rewritten, as a title's
      // navigation packs are once its cell's end is known.
      const size_t back = i - 1 - perRun;
      rewritten.insert(back);
      pack.assign(kPack, 0xEE);
      ASSERT_EQ(s->Seek(int64_t(back * kPack), STREAM_SEEK_SET, nullptr), S_OK);
      ASSERT_EQ(s->Write(pack.data(), 16, nullptr), S_OK);
      uint8_t seen[2] = {};
      ULONG got = 0;
      ASSERT_EQ(s->Seek(int64_t(back * kPack + 15), STREAM_SEEK_SET, nullptr), S_OK);
      ASSERT_EQ(s->Read(seen, 2, &got), S_OK);
      EXPECT_EQ(seen[0], 0xEE);
      EXPECT_EQ(seen[1], uint8_t(back));
    }
  }
  ASSERT_EQ(s->Commit(STGC_DEFAULT), S_OK);
  s.Reset();
  const std::vector<uint8_t> f = File("VTS_01_1.VOB");
  ASSERT_EQ(f.size(), packs * kPack);
  for (size_t i = 0; i < packs; ++i) {
    EXPECT_EQ(f[i * kPack], rewritten.count(i) ? 0xEE : uint8_t(i)) << i;
    EXPECT_EQ(f[i * kPack + 16], uint8_t(i)) << i;
  }
}

TEST_F(StreamWriteBehind, AFailedWriteBehindReachesTheCaller) {
  const int64_t limit = int64_t(StreamStorage::kGatherSize + StreamStorage::kGatherSize / 2);
  StreamStorage::TestFaults().fileByteLimit = limit;
  ComPtr<IStream> s = Create(u"full.vob");
  ASSERT_TRUE(s);
  std::vector<uint8_t> pack(kPack, 7);
  HRESULT hr = S_OK;
  size_t taken = 0;
  for (size_t i = 0; i < 16 * StreamStorage::kGatherSize / kPack && SUCCEEDED(hr); ++i) {
    hr = s->Write(pack.data(), ULONG(kPack), nullptr);
    if (SUCCEEDED(hr)) ++taken;
  }
  // Refused within the runs the write-behind holds; Commit says so too.
  EXPECT_EQ(hr, STG_E_MEDIUMFULL);
  EXPECT_LE(taken * kPack, size_t(limit) + (WriteBehind::kDepth + 1) * StreamStorage::kGatherSize);
  EXPECT_EQ(s->Commit(STGC_DEFAULT), STG_E_MEDIUMFULL);
  s.Reset();
  const std::vector<uint8_t> f = File("full.vob");
  ASSERT_EQ(f.size(), size_t(limit));
  EXPECT_EQ(f.back(), 7);
}

}  // namespace
