// The upstream thread streams samples and IStream writes while the host
// pauses, runs, stops and moves the range: the pin's calls hold the receive
// lock and then the filter lock, the host's state changes the filter lock,
// so the writer never sees two threads at once. Threaded: run under
// ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "filter/FilterFixture.h"
#include "support/PassThroughWriter.h"
#include "support/TestGraph.h"

namespace {

TEST_F(FilterTest, StreamingWhileTheHostStopsAndMovesTheRange) {
  AddDrive(kMediaDvdR);
  RegisterPassThroughWriter(WriterKind::DvdVideoDiscWriter);
  CreateFilter();
  control->SetDiscFormat(kFormatDvdVideo);
  ASSERT_EQ(control->SetRecordingDrive(u"X:\\"), S_OK);
  auto graph = std::make_unique<TestGraph>(BaseFilter().Get());
  ASSERT_EQ(graph->Connect(), S_OK);
  ComPtr<IStream> stream = graph->InputStream();
  ASSERT_TRUE(stream);

  const auto data = TestGraph::Pattern(3000, 9);
  std::atomic<bool> done{false}, ended{false};
  std::atomic<int> delivered{0};
  std::thread upstream([&] {
    // Bounded, so that a slow host cannot make the image grow without end.
    for (int i = 0; i < 20000 && !done.load(); ++i) {
      GraphDriver::Sample s{data.data(), 1000 + size_t(i % 3) * 1000, i % 4 == 0};
      const HRESULT hr = graph->Deliver(s);
      // Accepted, refused at the range end, or between recordings.
      EXPECT_TRUE(hr == S_OK || hr == S_FALSE || hr == E_FAIL) << std::hex << hr;
      uint64_t at = 0;
      EXPECT_EQ(stream->Seek(0, STREAM_SEEK_CUR, &at), S_OK);
      ULONG written = 0;
      const HRESULT w = stream->Write(data.data(), 100, &written);
      EXPECT_TRUE((w == S_OK && written == 100) || (w == S_FALSE && written == 0)) << std::hex << w;
      ++delivered;
    }
    ended = true;
  });
  // Each state lasts until the upstream thread has delivered in it.
  auto letUpstreamDeliver = [&] {
    for (int seen = delivered.load(); delivered.load() == seen && !ended.load();)
      std::this_thread::yield();
  };
  for (int round = 0; round < 50; ++round) {
    EXPECT_EQ(graph->Pause(), S_OK);
    EXPECT_EQ(graph->Run(), S_OK);
    letUpstreamDeliver();
    // Refused once the recordings have moved the start past that end.
    const HRESULT range = control->SetWriteRange(-1, int64_t(8 + round % 5) << 20);
    EXPECT_TRUE(range == S_OK || range == E_INVALIDARG) << std::hex << range;
    letUpstreamDeliver();
    EXPECT_EQ(graph->Stop(), S_OK);
    letUpstreamDeliver();
  }
  done = true;
  upstream.join();
  // A recording ends on a whole block.
  ASSERT_EQ(graph->Pause(), S_OK);
  ASSERT_EQ(graph->Stop(), S_OK);
  uint64_t pos = 1;
  ASSERT_EQ(control->GetWritePosition(&pos), S_OK);
  EXPECT_EQ(pos % (16 * 2048), 0u);
  graph.reset();
}

}  // namespace
