/*
 * Drives the disc-writing filter through its COM interfaces, with a test graph delivering samples
 * to its input pin. FilterStreamTest puts a pass-through writer over an image-backed device and
 * compares the bytes that land. FilterScriptTest swaps in a scripted writer that logs its calls,
 * so that call order, results and locking can be checked. In both, SetRecordingDrive gives the
 * filter its writer, Pause begins a recording and Stop flushes and ends it. The last test covers
 * the library's entry points and what keeps the library from unloading.
 */
#include <gtest/gtest.h>

#include "filter/ClassFactory.h"
#include "filter/DiscWriteBaseFilter.h"
#include "filter/DiscWriteInputPin.h"
#include "filter/DllEntry.h"
#include "filter/FilterFixture.h"
#include "filter/ScriptedWriter.h"
#include "support/PassThroughWriter.h"
#include "support/TestGraph.h"

namespace {

constexpr uint64_t kSector = 2048;
constexpr uint64_t kBlock = 16 * kSector;

// Gives the space a recording takes: whole sectors first, then whole 16-sector blocks, with at
// least one block even for no data. 200017 bytes need 98 sectors, so 7 blocks or 229376 bytes.
uint64_t RoundToBlock(uint64_t bytes) {
  const uint64_t sectors = (bytes + kSector - 1) / kSector;
  return std::max<uint64_t>(1, (sectors + 15) / 16) * kBlock;
}

// ---- streaming into a pass-through writer over the image-backed device ----

class FilterStreamTest : public FilterTest {
 protected:
  // The drive and the writer are registered before the filter exists, and the format is set before
  // the drive because SetRecordingDrive is the call that gives the filter its writer. The graph
  // connects last.
  void SetUp() override {
    FilterTest::SetUp();
    AddDrive(kMediaDvdR);
    RegisterPassThroughWriter(WriterKind::DvdVideoDiscWriter);
    CreateFilter();
    control->SetDiscFormat(kFormatDvdVideo);
    ASSERT_EQ(control->SetRecordingDrive(u"X:\\"), S_OK);
    graph = std::make_unique<TestGraph>(BaseFilter().Get());
    ASSERT_EQ(graph->Connect(), S_OK);
  }
  void TearDown() override {
    graph.reset();
    FilterTest::TearDown();
  }
  std::unique_ptr<TestGraph> graph;
};

// Sample sizes that are not whole sectors, sync flags and one sample over
// the 1 MiB block buffer; two recordings, the second starting at the block
// after the first one's end.
TEST_F(FilterStreamTest, RecordingsLandByteForByteOnWholeBlocks) {
  // The sizes add up to 1649327 bytes, or 806 sectors, which round up to 51 blocks. The second
  // recording therefore starts at byte 1671168.
  const auto first = TestGraph::Pattern(1000 + 3000 + 2048 + (1536 * 1024 + 77) + 5 + 70000 + 333, 1);
  auto s1 = TestGraph::Split(first, {1000, 3000, 2048, 1536 * 1024 + 77, 5, 70000, 333}, {1, 4, 5});
  auto r1 = graph->Record(s1);
  ASSERT_TRUE(r1.Ok());
  for (HRESULT hr : r1.receive) EXPECT_EQ(hr, S_OK);
  const uint64_t start2 = RoundToBlock(first.size());
  uint64_t pos = 0;
  ASSERT_EQ(control->GetWritePosition(&pos), S_OK);
  EXPECT_EQ(pos, start2);

  const auto second = TestGraph::Pattern(200000 + 17, 2);
  // A single size repeats until the data run out, here 48 samples of 4097 bytes and a shorter last
  // one, so sample edges drift across sector edges.
  auto r2 = graph->Record(TestGraph::Split(second, {4097}, {0, 3}));
  ASSERT_TRUE(r2.Ok());
  ASSERT_EQ(control->GetWritePosition(&pos), S_OK);
  EXPECT_EQ(pos, start2 + RoundToBlock(second.size()));

  EXPECT_EQ(ImageBytes(0, first.size()), first);
  EXPECT_EQ(ImageBytes(start2, second.size()), second);
  // The gap after the first recording's last byte up to its block end holds
  // no stray data.
  auto gap = ImageBytes(first.size(), start2 - first.size());
  EXPECT_TRUE(std::all_of(gap.begin(), gap.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(graph->CountOf(EC_USERABORT), 0);
  EXPECT_EQ(graph->CountOf(EC_COMPLETE), 2);
}

// A range end off a buffer boundary: the data up to it land, the first
// refusal posts EC_USERABORT once, every later sample is refused.
TEST_F(FilterStreamTest, ReachingTheRangeEndAbortsOnce) {
  // This is byte 1433700, which lies 100 bytes into sector 700, counted from 0, and inside the
  // 22nd of the 48 samples.
  const uint64_t end = 700 * kSector + 100;
  ASSERT_EQ(control->SetWriteRange(0, int64_t(end)), S_OK);
  const auto data = TestGraph::Pattern(3 << 20, 3);
  auto r = graph->Record(TestGraph::Split(data, {65536}, {}));
  ASSERT_EQ(r.receive.size(), 48u);
  size_t firstRefusal = r.receive.size();
  for (size_t i = 0; i < r.receive.size(); ++i)
    if (r.receive[i] != S_OK) {
      firstRefusal = i;
      break;
    }
  ASSERT_LT(firstRefusal, r.receive.size());
  for (size_t i = firstRefusal; i < r.receive.size(); ++i) EXPECT_EQ(r.receive[i], S_FALSE) << i;
  EXPECT_EQ(graph->CountOf(EC_USERABORT), 1);
  EXPECT_EQ(ImageBytes(0, end), std::vector<uint8_t>(data.begin(), data.begin() + end));
  DriveMedium m;
  ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &m));
  EXPECT_EQ(m.RecordedEnd(), 701u);  // the partial last sector, nothing beyond
}

TEST_F(FilterStreamTest, StreamWritesAndSeeksGoToTheWriter) {
  ComPtr<IStream> stream = graph->InputStream();
  ASSERT_TRUE(stream);
  const auto data = TestGraph::Pattern(5000, 4);
  ULONG written = 0;
  // Outside a recording: a file multiplexer rewrites its header after Stop.
  EXPECT_EQ(stream->Write(data.data(), ULONG(data.size()), &written), S_OK);
  EXPECT_EQ(written, data.size());
  EXPECT_EQ(stream->Write(nullptr, 1, &written), E_POINTER);
  uint64_t now = 1;
  EXPECT_EQ(stream->Seek(0, STREAM_SEEK_CUR, &now), S_OK);
  EXPECT_EQ(now, 0u);  // the device position: nothing flushed yet
  ASSERT_EQ(graph->Stop(), S_OK);
  EXPECT_EQ(ImageBytes(0, data.size()), data);
  // A refused write reports nothing written.
  static_cast<PassThroughWriter*>(Filter()->Writer())->SetAbort();
  // The nonzero start value shows that the call itself sets the count to 0.
  written = 7;
  EXPECT_EQ(stream->Write(data.data(), 10, &written), S_FALSE);
  EXPECT_EQ(written, 0u);
  uint8_t buf[4];
  ULONG n = 9;
  EXPECT_EQ(stream->Read(buf, 4, &n), E_NOTIMPL);
  EXPECT_EQ(n, 0u);
}

// A device that refuses a write stops the recording: EC_USERABORT once and
// every later sample refused.
TEST_F(FilterStreamTest, RefusedDeviceWriteAbortsTheRecording) {
  // The 2 lets the first device write through and fails the next one. Samples of 64 KiB just fill
  // the 1 MiB buffer at first, so the failure surfaces many samples after the first S_OK.
  DriveTable::Instance().InjectFailure("DiscDevice.WriteSectorsStreaming", STG_E_WRITEFAULT, 2);
  const auto data = TestGraph::Pattern(4 << 20, 5);
  auto r = graph->Record(TestGraph::Split(data, {65536}, {}));
  ASSERT_EQ(r.receive.size(), 64u);
  EXPECT_EQ(r.receive.front(), S_OK);
  EXPECT_EQ(r.receive.back(), S_FALSE);
  EXPECT_EQ(graph->CountOf(EC_USERABORT), 1);
  // The first megabyte was written before the refusal.
  EXPECT_EQ(ImageBytes(0, 1 << 20), std::vector<uint8_t>(data.begin(), data.begin() + (1 << 20)));
}

// ---- the filter's side of the protocol, against a scripted writer ----

class FilterScriptTest : public FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    AddDrive(kMediaDvdR);
    script = InstallScriptedWriters();
    CreateFilter();
  }
  // Gives the filter a writer and then clears the log, so that a test sees its own calls and not
  // those made while the writer was set up. A failed assertion here leaves just this helper, and
  // the test body still runs on.
  void Select(uint32_t format = kFormatDvdVideo) {
    control->SetDiscFormat(format);
    control->SetRecordingDrive(u"X:\\");
    ASSERT_NE(Filter()->Writer(), nullptr);
    script->log.clear();
  }
  // Shared ownership lets a test read the log and counters even after the writer has been
  // destroyed.
  std::shared_ptr<WriterScript> script;
};

TEST_F(FilterScriptTest, WriterCallsWithoutWriterFail) {
  uint64_t pos = 0;
  uint32_t code = 0;
  EXPECT_EQ(control->SetWriteRange(0, 100), E_FAIL);
  EXPECT_EQ(control->GetWritePosition(&pos), E_FAIL);
  EXPECT_EQ(control->SetDiscMenu(1), E_FAIL);
  EXPECT_EQ(control->StartFinalize(), E_FAIL);
  EXPECT_EQ(control->StopFinalize(), E_FAIL);
  EXPECT_EQ(control->ResumeFinalize(), E_FAIL);
  EXPECT_EQ(control->GetDiscFormat(&code), E_FAIL);
  EXPECT_EQ(control->SetThumbnailBitmap(nullptr), E_FAIL);
  EXPECT_EQ(control->SetRecordingDrive(nullptr), E_FAIL);
  BSTR drive = nullptr;
  // Reading the drive is the exception: it succeeds without a writer, hands back an empty but
  // non-null BSTR that the caller frees, and accepts a null out pointer.
  EXPECT_EQ(control->GetRecordingDrive(&drive), S_OK);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(SysStringLen(drive), 0u);
  SysFreeString(drive);
  EXPECT_EQ(control->GetRecordingDrive(nullptr), S_OK);
}

TEST_F(FilterScriptTest, WorkFolderGetsATrailingSeparator) {
  const std::string before = Filter()->WorkFolder();
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(before.back(), '/');
  EXPECT_EQ(control->SetWorkFolder(nullptr), E_FAIL);
  EXPECT_EQ(control->SetWorkFolder(u""), E_FAIL);
  EXPECT_EQ(Filter()->WorkFolder(), before);
  // A slash is added unless the path already ends in a slash or backslash, and the wide text is
  // stored as UTF-8: the accented name becomes 5 bytes plus the slash.
  const std::pair<std::u16string, std::string> cases[] = {
      {u"/tmp/work", "/tmp/work/"}, {u"/tmp/work/", "/tmp/work/"}, {u"C:\\work\\", "C:\\work\\"},
      {u"\\\\", "\\\\"}, {u"\u00e9t\u00e9", "\xC3\xA9t\xC3\xA9/"}};
  for (auto& c : cases) {
    EXPECT_EQ(control->SetWorkFolder(c.first.c_str()), S_OK);
    EXPECT_EQ(Filter()->WorkFolder(), c.second);
  }
}

TEST_F(FilterScriptTest, PauseBeginsOneRecordingAndStopEndsIt) {
  Select();
  TestGraph graph(BaseFilter().Get());
  ASSERT_EQ(graph.Connect(), S_OK);
  // Stop without Pause: flushes, but no recording ends.
  ASSERT_EQ(graph.Stop(), S_OK);
  EXPECT_EQ(script->Log(), (std::vector<std::string>{"Finish"}));
  script->log.clear();
  // Two Pause calls give one BeginRecording: the second comes from the running state and continues
  // the same recording. At Stop, Finish has to precede EndRecording so that buffered data are out
  // before the recording is closed.
  ASSERT_EQ(graph.Pause(), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_EQ(graph.Pause(), S_OK);
  ASSERT_EQ(graph.Stop(), S_OK);
  EXPECT_EQ(script->Log(),
            (std::vector<std::string>{"BeginRecording", "Seek(0,1)", "Finish", "EndRecording"}));
}

TEST_F(FilterScriptTest, SamplesOutsideARecording) {
  Select();
  TestGraph graph(BaseFilter().Get());
  ASSERT_EQ(graph.Connect(), S_OK);
  uint8_t data[100] = {};
  GraphDriver::Sample s;
  s.data = data;
  s.length = sizeof data;
  // While stopped: accepted and written nowhere.
  EXPECT_EQ(graph.Deliver(s), S_OK);
  EXPECT_EQ(script->Count("Write"), 0);
  // After Stop ended the recording and the graph is paused again without a
  // new recording: impossible through the graph, so end it by hand.
  ASSERT_EQ(graph.Pause(), S_OK);
  EXPECT_EQ(graph.Deliver(s), S_OK);
  // With the graph paused and no recording open, a sample fails with E_FAIL, unlike in the stopped
  // state, where it is accepted and dropped.
  Filter()->EndRecordingAtStop();  // what Stop does, leaving the graph paused
  EXPECT_EQ(graph.Deliver(s), E_FAIL);
  ASSERT_EQ(graph.Stop(), S_OK);
}

TEST_F(FilterScriptTest, RefusalPostsUserAbortOncePerRecording) {
  Select();
  script->writeResult = S_FALSE;
  TestGraph graph(BaseFilter().Get());
  ASSERT_EQ(graph.Connect(), S_OK);
  uint8_t data[10] = {};
  std::vector<GraphDriver::Sample> samples(3, GraphDriver::Sample{data, sizeof data});
  // The second round shows that the abort state is cleared when a new recording begins. The event
  // count runs on across rounds, hence the comparison with the round number.
  for (int recording = 1; recording <= 2; ++recording) {
    auto r = graph.Record(samples);
    EXPECT_EQ(r.receive, (std::vector<HRESULT>{S_FALSE, S_FALSE, S_FALSE}));
    EXPECT_EQ(graph.CountOf(EC_USERABORT), recording);
  }
  EXPECT_EQ(script->Count("Write"), 2);  // later samples never reach the writer
}

// The seek goes to the writer under the filter lock, so that a writer being
// replaced by SetRecordingDrive is never seeked.
TEST_F(FilterScriptTest, EachSampleSeeksToItsStartUnderTheLock) {
  Select();
  script->watchedLock = Filter()->BaseFilter()->StateLock();
  TestGraph graph(BaseFilter().Get());
  ASSERT_EQ(graph.Connect(), S_OK);
  uint8_t data[64] = {};
  auto r = graph.Record({TestGraph::AtOffset(data, 64, 4096, true)});
  ASSERT_TRUE(r.Ok());
  auto log = script->Log();
  auto it = std::find(log.begin(), log.end(), "Seek(4096,0)");
  ASSERT_NE(it, log.end());
  // The entry right after the seek must be this sample's write. Its second number, 1, reflects the
  // sync flag passed to AtOffset.
  EXPECT_EQ(*(it + 1), "Write(64,1)");
  // Pause's Seek(0,1) and the sample's seek.
  EXPECT_EQ(script->seekUnderLock, (std::vector<bool>{true, true}));
}

// IStream seeks are relative to the writer's device position for every
// origin but STREAM_SEEK_SET; reads go to the writer's Read.
TEST_F(FilterScriptTest, StreamSeekAndRead) {
  Select();
  TestGraph graph(BaseFilter().Get());
  ASSERT_EQ(graph.Connect(), S_OK);
  ComPtr<IStream> stream = graph.InputStream();
  ASSERT_TRUE(stream);
  uint64_t pos = 0;
  // From 100, moving by 50 gives 150, and STREAM_SEEK_END with 10 gives 160 because it too counts
  // from the current position. The writer receives each target as an absolute position with 0 as
  // the second number, where the seek made by Pause passes 1.
  EXPECT_EQ(stream->Seek(100, STREAM_SEEK_SET, &pos), S_OK);
  EXPECT_EQ(pos, 100u);
  EXPECT_EQ(stream->Seek(50, STREAM_SEEK_CUR, &pos), S_OK);
  EXPECT_EQ(pos, 150u);
  EXPECT_EQ(stream->Seek(10, STREAM_SEEK_END, nullptr), S_OK);
  EXPECT_EQ(script->Log(), (std::vector<std::string>{"Seek(100,0)", "Seek(150,0)", "Seek(160,0)"}));
  uint8_t buf[8] = {};
  ULONG n = 0;
  EXPECT_EQ(stream->Read(buf, 8, &n), S_OK);
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(buf[7], 7);
  EXPECT_EQ(stream->Read(nullptr, 8, &n), E_POINTER);
}

TEST_F(FilterScriptTest, NoWriterStreamingIsRefusedCleanly) {
  TestGraph graph(BaseFilter().Get());
  // A missing writer does not stop the pin from connecting; the error shows when a sample or a
  // stream call needs the writer.
  ASSERT_EQ(graph.Connect(), S_OK);
  uint8_t data[64] = {};
  auto r = graph.Record({TestGraph::AtOffset(data, 64, 0)});
  EXPECT_EQ(r.receive, (std::vector<HRESULT>{E_FAIL}));
  ComPtr<IStream> stream = graph.InputStream();
  ASSERT_TRUE(stream);
  ULONG n = 5;
  uint64_t pos = 0;
  EXPECT_EQ(stream->Write(data, 4, &n), E_FAIL);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(stream->Read(data, 4, &n), E_FAIL);
  EXPECT_EQ(stream->Seek(0, STREAM_SEEK_SET, &pos), E_FAIL);
}

// Without a sector device the format code decides; the data-disc writer's
// length comes from the sample times, bounded by the sample's own length.
TEST_F(FilterScriptTest, DispatchWithoutDevice) {
  // For the data disc, stop minus start is the byte count: 100 to 4196 gives 4096, while 0 to
  // 100000 is cut to the sample's 5000 bytes. A stop before the start and missing times give
  // separate errors. The kFormatBdavTs row needs no times and writes the whole sample; the
  // kFormatVcd row fails without reaching the writer.
  struct Case {
    uint32_t format;
    bool times;
    int64_t start, stop;
    HRESULT want;
    std::string write;
  } cases[] = {
      {kFormatAviDataDisc, true, 100, 4196, S_OK, "Write(4096,0)"},
      {kFormatAviDataDisc, true, 0, 100000, S_OK, "Write(5000,0)"},
      {kFormatAviDataDisc, true, 500, 100, E_INVALIDARG, ""},
      {kFormatAviDataDisc, false, 0, 0, VFW_E_SAMPLE_TIME_NOT_SET, ""},
      {kFormatBdavTs, false, 0, 0, S_OK, "Write(5000,0)"},
      {kFormatVcd, false, 0, 0, E_FAIL, ""},
  };
  std::vector<uint8_t> data(5000);
  Select();  // a scripted writer without a sector device
  TestGraph graph(BaseFilter().Get());
  ASSERT_EQ(graph.Connect(), S_OK);
  for (const Case& c : cases) {
    control->SetDiscFormat(c.format);
    script->log.clear();
    GraphDriver::Sample s{data.data(), data.size(), false, c.times, c.start, c.stop};
    auto r = graph.Record({s});
    ASSERT_EQ(r.receive.size(), 1u);
    EXPECT_EQ(r.receive[0], c.want) << c.format << " " << c.start << "-" << c.stop;
    // Count is given a bare call name here and a whole log entry below, so a write of the wrong
    // length passes this check and fails the next.
    EXPECT_EQ(script->Count("Write"), c.write.empty() ? 0 : 1);
    if (!c.write.empty()) {
      EXPECT_EQ(script->Count(c.write), 1) << c.write;
    }
  }
}

TEST_F(FilterScriptTest, PropertySet) {
  ComPtr<IKsPropertySet> props;
  ASSERT_EQ(unknown->QueryInterface(IID_IKsPropertySet, props.ReceiveVoid()), S_OK);
  DWORD support = 0;
  EXPECT_EQ(props->QuerySupported(IID_IUnknown, 2, &support), E_PROP_SET_UNSUPPORTED);
  EXPECT_EQ(props->QuerySupported(kDiscWritePropertySet, 4, &support), E_PROP_ID_UNSUPPORTED);
  EXPECT_EQ(props->QuerySupported(kDiscWritePropertySet, 0, &support), S_OK);
  EXPECT_EQ(support, KSPROPERTY_SUPPORT_SET);
  EXPECT_EQ(props->QuerySupported(kDiscWritePropertySet, 5, nullptr), S_OK);
  uint32_t v = 15;
  uint16_t shortValue = 1;
  struct Case {
    DWORD id;
    void* data;
    DWORD length;
    // Expected results before and after a writer exists. Where both columns hold
    // E_PROP_ID_UNSUPPORTED, E_POINTER or E_INVALIDARG, the arguments are refused whether or not
    // there is a writer. Id 5 with null data gives E_FAIL either way, and with data it gets as far
    // as E_NOTIMPL once a writer is there.
    HRESULT without, with;
  } cases[] = {
      {0, &v, 4, E_PROP_ID_UNSUPPORTED, E_PROP_ID_UNSUPPORTED},
      {2, nullptr, 4, E_POINTER, E_POINTER},
      {3, &shortValue, 2, E_INVALIDARG, E_INVALIDARG},
      {3, &v, 4, E_FAIL, S_OK},
      {2, &v, 4, E_FAIL, S_OK},
      {5, nullptr, 4, E_FAIL, E_FAIL},
      {5, &v, 4, E_FAIL, E_NOTIMPL},
      {4, &v, 4, E_PROP_ID_UNSUPPORTED, E_PROP_ID_UNSUPPORTED},
  };
  for (const Case& c : cases)
    EXPECT_EQ(props->Set(kDiscWritePropertySet, c.id, nullptr, 0, c.data, c.length), c.without)
        << c.id;
  Select();
  for (const Case& c : cases)
    EXPECT_EQ(props->Set(kDiscWritePropertySet, c.id, nullptr, 0, c.data, c.length), c.with)
        << c.id;
  EXPECT_EQ(script->lastValue, 15u);
  EXPECT_EQ(props->Get(kDiscWritePropertySet, 3, nullptr, 0, &v, 4, nullptr),
            E_PROP_ID_UNSUPPORTED);
}

TEST_F(FilterScriptTest, InterfacesAndPages) {
  void* p = nullptr;
  EXPECT_EQ(unknown->QueryInterface(IID_IBaseFilter, nullptr), E_POINTER);
  for (const GUID& iid : {IID_IBaseFilter, IID_IMediaFilter, IID_IPersist, IID_IMediaSeeking,
                          IID_IMediaPosition, IID_ISpecifyPropertyPages}) {
    ASSERT_EQ(unknown->QueryInterface(iid, &p), S_OK) << GuidToString(iid);
    // A successful query adds a reference that must be given back, or the filter would outlive the
    // test. COM interfaces derive from IUnknown, so the pointer can be released through it
    // whichever id was asked for.
    static_cast<IUnknown*>(p)->Release();
  }
  CLSID clsid{};
  ComPtr<IBaseFilter> base = BaseFilter();
  EXPECT_EQ(base->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_DiscWriteFilter);
  ComPtr<IPin> pin;
  ASSERT_EQ(base->FindPin(u"Input", pin.Receive()), S_OK);
  ComPtr<IStream> stream;
  EXPECT_EQ(pin->QueryInterface(IID_IStream, stream.ReceiveVoid()), S_OK);
  ComPtr<ISpecifyPropertyPages> pages;
  ASSERT_EQ(unknown->QueryInterface(IID_ISpecifyPropertyPages, pages.ReceiveVoid()), S_OK);
  CAUUID ids{};
  ASSERT_EQ(pages->GetPages(&ids), S_OK);
  ASSERT_EQ(ids.cElems, 1u);
  EXPECT_EQ(ids.pElems[0], CLSID_DiscWriterPropertyPage);
  CoTaskMemFree(ids.pElems);
}

// Releasing the filter closes and deletes the writer.
TEST_F(FilterScriptTest, ReleaseClosesTheWriter) {
  Select();
  // The filter goes away with its last reference, so the fixture has to drop both of its pointers
  // before the script is read. Close may be logged more than once, but the writer has to be
  // destroyed exactly once.
  control.Reset();
  unknown.Reset();
  EXPECT_GE(script->Count("Close"), 1);
  EXPECT_EQ(script->destroyed, 1);
}

TEST(DllEntry, ClassObjectsAndUnloading) {
  ClassTable::Instance().Reset();
  void* p = nullptr;
  // The filter names this page class in GetPages, but this entry point hands out no factory for
  // it.
  EXPECT_EQ(DllGetClassObject(CLSID_DiscWriterPropertyPage, IID_IClassFactory, &p),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(DllGetClassObject(IID_IUnknown, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_DiscWriteFilter, IID_IClassFactory, factory.ReceiveVoid()),
            S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, filter.ReceiveVoid()), S_OK);
  ComPtr<IUnknown> outerless;
  // Any non-null outer object will do, since the factory refuses aggregation outright.
  IUnknown* fakeOuter = filter.Get();
  EXPECT_EQ(factory->CreateInstance(fakeOuter, IID_IBaseFilter, outerless.ReceiveVoid()),
            CLASS_E_NOAGGREGATION);
  // The lock belongs to the library and not to one factory: it outlives this factory, and a newly
  // fetched one can undo it below.
  factory->LockServer(TRUE);
  factory.Reset();
  filter.Reset();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the lock keeps the library
  ASSERT_EQ(DllGetClassObject(CLSID_DiscWriteFilter, IID_IClassFactory, factory.ReceiveVoid()),
            S_OK);
  factory->LockServer(FALSE);
  factory.Reset();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  EXPECT_EQ(DllRegisterServer(), E_NOTIMPL);
  // The class table serves the same class.
  ComPtr<IDiscWriteControl> c;
  EXPECT_EQ(CoCreateInstance(CLSID_DiscWriteFilter, nullptr, 7, IID_IDiscWriteControl,
                             c.ReceiveVoid()),
            S_OK);
}

}  // namespace
