// The Video CD writer's finalising worker through the filter: the progress
// events of device and image mode, disc after disc, resume and cancel, and
// the failures that end a job. Threaded: run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "cdimage/VcdWriter.h"
#include "components/DriveInfo.h"
#include "filter/FilterFixture.h"
#include "filter/FinalizeWorker.h"
#include "support/TestGraph.h"

namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The recorder's drive component with the answers of a drive that is less
// careful: a track count past the 100 records of the table, and a blanking
// progress without a total.
class CarelessDriveInfo : public IDriveInfo, public RefCounted {
 public:
  CarelessDriveInfo() { DriveInfo::Create(nullptr, IID_IDriveInfo, real_.ReceiveVoid()); }
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDriveInfo) {
      *out = static_cast<IDriveInfo*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }
  HRESULT Attach(uint32_t i) override { return real_->Attach(i); }
  HRESULT Detach() override { return real_->Detach(); }
  HRESULT GetCapabilities(BSTR d, uint8_t* r) override { return real_->GetCapabilities(d, r); }
  HRESULT GetMediumInfo(BSTR d, uint8_t* r) override { return real_->GetMediumInfo(d, r); }
  HRESULT SetWriteParameters(BSTR d, uint32_t a, uint32_t b, uint32_t c) override {
    return real_->SetWriteParameters(d, a, b, c);
  }
  HRESULT GetTrackTable(BSTR d, uint32_t* count, uint8_t* table) override {
    HRESULT hr = real_->GetTrackTable(d, count, table);
    if (SUCCEEDED(hr) && *count > 2) *count = 150;
    return hr;
  }
  HRESULT FinishMedium(BSTR d, uint32_t f) override { return real_->FinishMedium(d, f); }
  HRESULT StartBlank(BSTR d, uint32_t f) override { return real_->StartBlank(d, f); }
  HRESULT StartFormat(BSTR d, BSTR l, uint32_t f) override { return real_->StartFormat(d, l, f); }
  HRESULT PollProgress(BSTR d, uint32_t w, uint32_t* done, uint32_t* total) override {
    HRESULT hr = real_->PollProgress(d, w, done, total);
    if (done) *done = 7;
    if (total) *total = 0;
    return hr;
  }

 private:
  ComPtr<IDriveInfo> real_;
};

void InstallCarelessDriveInfo() {
  ClassTable::Instance().Register(CLSID_DriveInfo, [](IUnknown*, REFIID iid, void** out) {
    auto* d = new CarelessDriveInfo();
    HRESULT hr = d->QueryInterface(iid, out);
    d->Release();
    return hr;
  });
}

class VcdFinalizeTest : public FilterTest {
 protected:
  void TearDown() override {
    control.Reset();
    unknown.Reset();
    graph.reset();
    FilterTest::TearDown();
  }
  void Make(const DriveMedium& medium, bool imageMode, uint32_t format = kFormatVcd,
            const std::string& image = "X.img", const char16_t* label = nullptr) {
    Sleeper::Instance().SetVirtual(true);
    ASSERT_EQ(DriveTable::Instance().AddDrive('X', Path(image), medium), S_OK);
    DriveTable::Instance().EnableCallLog(true);
    CreateFilter();
    ASSERT_EQ(control->SetDiscFormat(format), S_OK);
    ASSERT_EQ(control->SetWorkFolder(AnsiToWide(dir.c_str()).c_str()), S_OK);
    if (imageMode) {
      ASSERT_EQ(control->SetImageMode(1), S_OK);
    }
    if (label) {
      ASSERT_EQ(control->SetVolumeLabel(label), S_OK);
    }
    ASSERT_EQ(control->SetRecordingDrive(u"X:\\"), S_OK);
    graph = std::make_unique<TestGraph>(BaseFilter().Get());
    ASSERT_EQ(graph->Connect(), S_OK);
  }
  void Record(uint32_t seed, size_t bytes = 40 * 2324 + 1000) {
    const std::vector<uint8_t> data = TestGraph::Pattern(bytes, seed);
    ASSERT_TRUE(graph->Record(TestGraph::Split(data, {4096})).Ok());
  }
  VcdWriter* Writer() { return static_cast<VcdWriter*>(Filter()->Writer()); }
  std::vector<LONG> Steps() {
    std::vector<LONG> s;
    for (auto& e : graph->Events().History())
      if (e.code == kProgressEvent) s.push_back(LONG(e.param1));
    return s;
  }
  int Count(ProgressStep step) {
    int n = 0;
    for (LONG s : Steps()) n += s == step;
    return n;
  }
  bool WaitForStep(ProgressStep step, int count = 1) {
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(1ms))
      if (Count(step) >= count) return true;
    return false;
  }
  bool WaitForEnd() {
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(1ms))
      if (!Writer()->Worker().HasWorker()) return true;
    return false;
  }
  // The steps without the per-sector and per-wait progress values.
  std::vector<LONG> Outline() {
    std::vector<LONG> out;
    for (LONG s : Steps())
      if (out.empty() || s != out.back() || (s != kStepWriteProgress && s != kStepFinalizeProgress)) out.push_back(s);
    return out;
  }
  // The ISO 9660 volume identifier of a finished CD image (Mode 2 units).
  std::string VolumeId(const std::string& image) {
    std::vector<uint8_t> bytes = ReadFile(image);
    const size_t at = 16 * 2332 + 8 + 40;
    if (bytes.size() < at + 32) return "";
    std::string id(bytes.begin() + at, bytes.begin() + at + 32);
    return id.substr(0, id.find_last_not_of(' ') + 1);
  }
  std::unique_ptr<TestGraph> graph;
};

TEST_F(VcdFinalizeTest, DeviceModeOneRecording) {
  Make(DriveMedium::ForCode(kMediaCdR), false);
  Record(1);
  ASSERT_EQ(control->StartFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepJobDone));
  ASSERT_TRUE(WaitForEnd());
  const std::vector<LONG> expected = {kStepFinalizeStarted, kStepFinalizeProgress, kStepFinalizeDone,
                                      kStepDiscDone, kStepJobDone};
  EXPECT_EQ(Outline(), expected);
  EXPECT_EQ(Writer()->Worker().State(), kWorkerIdle);
  EXPECT_EQ(Writer()->RecordingCount(), 0u);
  EXPECT_EQ(VolumeId(Path("X.img")), "VCD");
}

TEST_F(VcdFinalizeTest, ImageModeTwoDiscsWithResume) {
  Make(DriveMedium::ForCode(kMediaCdR), true, kFormatSvcd);
  Record(1);
  Record(2);
  ASSERT_EQ(DriveTable::Instance().QueueMedium('X', Path("second.img"), DriveMedium::ForCode(kMediaCdR)), S_OK);
  ASSERT_EQ(control->StartFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepInsertNextDisc));
  EXPECT_EQ(Writer()->Worker().State(), kWorkerWaitingForDisc);
  EXPECT_EQ(control->ResumeFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepJobDone));
  ASSERT_TRUE(WaitForEnd());
  const std::vector<LONG> disc = {kStepJobStarted,      kStepWriteStarted,     kStepWriteProgress,
                                  kStepWriteDone,       kStepFinalizeStarted,  kStepFinalizeProgress,
                                  kStepFinalizeDone,    kStepDiscDone};
  std::vector<LONG> expected = disc;
  expected.push_back(kStepInsertNextDisc);
  expected.insert(expected.end(), disc.begin(), disc.end());
  expected.push_back(kStepJobDone);
  EXPECT_EQ(Outline(), expected);
  // Write progress: 100 first, 0 last.
  std::vector<LONG> values;
  for (auto& e : graph->Events().History())
    if (e.code == kProgressEvent && e.param1 == kStepWriteProgress) values.push_back(LONG(e.param2));
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values.front(), 100);
  EXPECT_EQ(values.back(), 0);
  const auto finished = DriveTable::Instance().FinishedImages('X');
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_EQ(VolumeId(finished[0]), "SVCD");
  EXPECT_EQ(VolumeId(finished[1]), "SVCD_01");
}

// A label that fills the 32 characters of the volume identifier gives way
// to the disc number, so that the discs of a set keep names of their own.
TEST_F(VcdFinalizeTest, LongLabelKeepsTheDiscNumber) {
  Make(DriveMedium::ForCode(kMediaCdR), true, kFormatVcd, "X.img", u"Holiday at the seaside, August 2026");
  Record(1);
  Record(2);
  ASSERT_EQ(DriveTable::Instance().QueueMedium('X', Path("second.img"), DriveMedium::ForCode(kMediaCdR)), S_OK);
  ASSERT_EQ(control->StartFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepInsertNextDisc));
  EXPECT_EQ(control->ResumeFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepJobDone));
  ASSERT_TRUE(WaitForEnd());
  const auto finished = DriveTable::Instance().FinishedImages('X');
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_EQ(VolumeId(finished[0]), "HOLIDAY_AT_THE_SEASIDE__AUGUST_2");
  EXPECT_EQ(VolumeId(finished[1]), "HOLIDAY_AT_THE_SEASIDE__AUGUS_01");
}

TEST_F(VcdFinalizeTest, StopWhileWaitingForTheNextDisc) {
  Make(DriveMedium::ForCode(kMediaCdR), true);
  Record(1);
  Record(2);
  ASSERT_EQ(control->StartFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepInsertNextDisc));
  EXPECT_EQ(control->StopFinalize(), S_OK);
  EXPECT_EQ(Count(kStepCancelled), 1);
  EXPECT_EQ(Count(kStepJobDone), 0);
  EXPECT_FALSE(Writer()->Worker().HasWorker());
  EXPECT_EQ(Writer()->RecordingCount(), 0u);
}

// A rewritable disc that keeps its data through the erase is put aside; the
// next disc takes the same recording, without a suffix, and nothing of the
// first disc's set-up stays open.
TEST_F(VcdFinalizeTest, DiscNotBlankAsksForAnotherDisc) {
  DriveMedium used = DriveMedium::ForCode(kMediaCdRw);
  ASSERT_EQ(DriveTable::Instance().AddDrive('Y', Path("used.img"), used), S_OK);
  Make(DriveMedium::ForCode(kMediaCdRw), true);
  Record(1);
  // Something on the disc, and an erase that does not start.
  uint8_t unit[2332] = {};
  {
    DriveMedium m;
    ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &m));
    ASSERT_EQ(DriveTable::Instance().WriteSectors('X', 0, sizeof unit, unit), S_OK);
  }
  DriveTable::Instance().InjectFailure("DriveInfo.StartBlank", E_FAIL, 1);
  ASSERT_EQ(DriveTable::Instance().QueueMedium('X', Path("fresh.img"), DriveMedium::ForCode(kMediaCdRw)), S_OK);
  DriveTable::Instance().ClearCallLog();
  ASSERT_EQ(control->StartFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepInsertNextDisc));
  EXPECT_EQ(Count(kStepDiscNotBlank), 1);
  EXPECT_EQ(Count(kStepWriteStarted), 0);
  EXPECT_EQ(control->ResumeFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepJobDone));
  ASSERT_TRUE(WaitForEnd());
  const std::vector<LONG> head = {kStepEraseStarted, kStepDiscNotBlank, kStepInsertNextDisc, kStepJobStarted};
  const std::vector<LONG> outline = Outline();
  ASSERT_GE(outline.size(), head.size());
  EXPECT_EQ(std::vector<LONG>(outline.begin(), outline.begin() + 4), head);
  const auto finished = DriveTable::Instance().FinishedImages('X');
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_EQ(VolumeId(finished[1]), "VCD");
  auto& t = DriveTable::Instance();
  EXPECT_EQ(t.CountCalls("DiscDevice.Open("), t.CountCalls("DiscDevice.Close("));
  EXPECT_EQ(t.CountCalls("DriveInfo.Attach("), t.CountCalls("DriveInfo.Detach("));
}

// Every failure of a sector write, a read, closing the disc or room on the
// disc ends the job with Failed, and no disc counts as done.
TEST_F(VcdFinalizeTest, FailuresEndTheJob) {
  struct Case {
    const char* name;
    const char* operation;
    uint32_t nth;
    uint32_t capacity;
  } cases[] = {
      {"file-system sector", "DiscDevice.WriteSectors", 7, 0},
      {"track sector", "DiscDevice.WriteSectors", 600, 0},
      {"image read", "DiscReader.ReadSectors", 3, 0},
      {"closing", "DiscDevice.CompleteMedium", 1, 0},
      {"capacity", nullptr, 0, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Make(DriveMedium::ForCode(kMediaCdR, c.capacity), true, kFormatVcd, std::string(c.name) + ".img");
    Record(1);
    if (c.operation) DriveTable::Instance().InjectFailure(c.operation, E_FAIL, c.nth);
    DriveTable::Instance().ClearCallLog();
    ASSERT_EQ(control->StartFinalize(), S_OK);
    ASSERT_TRUE(WaitForStep(kStepFailed));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Count(kStepDiscDone), 0);
    EXPECT_EQ(Count(kStepJobDone), 0);
    EXPECT_EQ(Writer()->RecordingCount(), 0u);
    if (!c.operation) {
      EXPECT_EQ(DriveTable::Instance().CountCalls("DiscDevice.WriteSectors("), 0u);
    }
  }
}

// An image folder whose track files are gone gives no disc without them.
TEST_F(VcdFinalizeTest, MissingImageTracksFail) {
  Make(DriveMedium::ForCode(kMediaCdR), true);
  Record(1);
  ASSERT_EQ(std::remove((dir + "/DISC_1/HDImage/HDImage00.raw").c_str()), 0);
  ASSERT_EQ(control->StartFinalize(), S_OK);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(Count(kStepFailed), 1);
  EXPECT_EQ(Count(kStepDiscDone), 0);
  EXPECT_EQ(DriveTable::Instance().CountCalls("DiscDevice.WriteSectors("), 0u);
}

// The stop request is handled before anything else: a drive component that
// cannot be created does not keep the worker alive.
TEST_F(VcdFinalizeTest, StopWithoutDriveInfoStillEndsTheWorker) {
  Make(DriveMedium::ForCode(kMediaCdR), true);
  Record(1);
  Record(2);
  ASSERT_EQ(control->StartFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepInsertNextDisc));
  ClassTable::Instance().SetFailure(CLSID_DriveInfo, E_OUTOFMEMORY);
  EXPECT_EQ(Writer()->Finalize(1), S_OK);
  EXPECT_FALSE(Writer()->Worker().HasWorker());
  EXPECT_EQ(Count(kStepCancelled), 1);
}

TEST_F(VcdFinalizeTest, StartNeedsARecordingAndASuitableDisc) {
  Make(DriveMedium::ForCode(kMediaCdR), true);
  EXPECT_EQ(control->StartFinalize(), QTX_E_NOTPOSSIBLE);  // nothing recorded
  Record(1);
  EXPECT_EQ(Writer()->Finalize(3), QTX_E_NOTPOSSIBLE);
  EXPECT_EQ(Writer()->Finalize(1), QTX_E_NOTPOSSIBLE);
  ASSERT_EQ(control->StartFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepJobDone));
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(control->StartFinalize(), QTX_E_NOTPOSSIBLE);  // the disc is done
}

// A drive whose track count runs past its table and whose erase reports
// no total: the table is read only as far as it goes, and the progress
// stays a percentage.
TEST_F(VcdFinalizeTest, CarelessDriveAnswersStayInRange) {
  DriveMedium used = DriveMedium::ForCode(kMediaCdRw);
  Make(used, true);
  Record(1);
  uint8_t unit[2332] = {};
  ASSERT_EQ(DriveTable::Instance().WriteSectors('X', 0, sizeof unit, unit), S_OK);
  ASSERT_EQ(DriveTable::Instance().CloseTrack('X', 1), S_OK);
  ASSERT_EQ(DriveTable::Instance().WriteSectors('X', 1000, sizeof unit, unit), S_OK);
  ASSERT_EQ(DriveTable::Instance().CloseTrack('X', 2), S_OK);
  InstallCarelessDriveInfo();
  ASSERT_EQ(control->StartFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepJobDone));
  ASSERT_TRUE(WaitForEnd());
  int erase = 0;
  for (auto& e : graph->Events().History())
    if (e.code == kProgressEvent && e.param1 == kStepEraseProgress) {
      ++erase;
      EXPECT_LE(e.param2, 100);
      EXPECT_GE(e.param2, 0);
    }
  EXPECT_GT(erase, 1);

  // Device mode on a disc with its tracks: the count is cut to the table.
  TearDown();
  SetUp();
  Make(DriveMedium::ForCode(kMediaCdR), false, kFormatVcd, "device.img");
  Record(2);
  InstallCarelessDriveInfo();
  ASSERT_EQ(control->StartFinalize(), S_OK);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(Count(kStepJobDone) + Count(kStepFailed), 1);
}

}  // namespace
