// The disc writer's finalising worker on its own thread: the progress
// events of a whole job while the medium is busy closing, a stop request,
// and a device that fails while the file system is written. Threaded: run
// under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "components/DiscReader.h"
#include "dvdvideo/writer/DiscWriterSessions.h"
#include "platform/Sleeper.h"
#include "support/ProgressGraph.h"

namespace {

using Steps = ProgressGraph::Steps;

class FinalizerTest : public DiscWriterSessions, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    DiscWriterSessions::SetUp();
    Sleeper::Instance().SetVirtual(true);
    events_ = std::make_unique<ProgressGraph>();
  }
  void TearDown() override {
    events_.reset();
    Sleeper::Instance().Reset();
    DiscWriterSessions::TearDown();
  }

  // The progress events of a job until JobDone (or 10 s).
  Steps WaitForJob() { return events_->WaitForJob(); }
  Steps Progress() { return events_->Progress(); }
  static Steps Success(uint32_t busy) {
    Steps s = {{kStepFinalizeStarted, 0}, {kStepFinalizeProgress, 0}, {kStepFinalizeProgress, 1},
               {kStepFinalizeProgress, 2}, {kStepFinalizeProgress, 3}};
    for (uint32_t v = 5; v <= 4 + busy; ++v) s.emplace_back(kStepFinalizeProgress, v);
    s.insert(s.end(), {{kStepFinalizeProgress, 100}, {kStepFinalizeDone, 0}, {kStepJobDone, 0}});
    return s;
  }
  // Starts the finalising of the disc as it stands with a new writer.
  void StartFinalize(DvdVideoDiscWriter& w) {
    ASSERT_EQ(OpenWriter(w), S_OK);
    ASSERT_EQ(w.SetEventSink(events_->Sink()), S_OK);
    ASSERT_EQ(w.Finalize(0), S_OK);
  }

  std::unique_ptr<ProgressGraph> events_;
};

TEST_P(FinalizerTest, AJobPostsEveryStepWhileTheMediumIsBusyClosing) {
  const uint32_t busy = 4;
  AddDisc(GetParam(), busy);
  RecordThree();
  DvdVideoDiscWriter w;
  StartFinalize(w);
  EXPECT_EQ(WaitForJob(), Success(busy));
  // The video manager at 2304, after the file system.
  const std::vector<uint8_t> vmg = ImageBytes(2304 * kSector, 12);
  EXPECT_EQ(std::string(vmg.begin(), vmg.end()), "DVDVIDEO-VMG");
  DriveMedium m;
  ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &m));
  EXPECT_EQ(m.sequential, m.complete);
}

TEST_P(FinalizerTest, AStopRequestDuringTheJobCancelsIt) {
  AddDisc(GetParam());
  RecordThree();
  DvdVideoDiscWriter w;
  // The worker's reader is created only once the stop has been asked for.
  std::atomic<bool> entered{false};
  ClassTable::Instance().Register(CLSID_DiscReader, [&](IUnknown* outer, REFIID iid, void** out) {
    entered = true;
    while (!w.Worker().StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return DiscReader::Create(outer, iid, out);
  });
  ASSERT_EQ(w.SetEventSink(events_->Sink()), S_OK);
  DriveTable::Instance().Save('X');
  const std::vector<uint8_t> before = Image();
  ASSERT_EQ(w.Finalize(0), S_OK);
  while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(w.Finalize(1), S_OK);
  const Steps steps = Progress();
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(steps[steps.size() - 2], std::make_pair(LONG_PTR(kStepCancelled), LONG_PTR(0)));
  EXPECT_EQ(steps.back(), std::make_pair(LONG_PTR(kStepJobDone), LONG_PTR(0)));
  EXPECT_EQ(Image(), before);
  // Stopped, the writer may start again.
  EXPECT_EQ(w.Worker().State(), uint32_t(kWorkerIdle));
  EXPECT_EQ(w.Finalize(1), QTX_E_NOTPOSSIBLE);
}

TEST_P(FinalizerTest, ADeviceFailureEndsTheJobAndARetryFinalisesTheDisc) {
  AddDisc(GetParam(), 2);
  RecordThree();
  {
    DvdVideoDiscWriter w;
    ASSERT_EQ(OpenWriter(w), S_OK);
    ASSERT_EQ(w.SetEventSink(events_->Sink()), S_OK);
    // The second write of the job: the one after the file system.
    DriveTable::Instance().InjectFailure("DiscDevice.WriteSectors", E_FAIL, 2);
    ASSERT_EQ(w.Finalize(0), S_OK);
    const Steps steps = WaitForJob();
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps.front(), std::make_pair(LONG_PTR(kStepFinalizeStarted), LONG_PTR(0)));
    EXPECT_EQ(steps[steps.size() - 2], std::make_pair(LONG_PTR(kStepFailed), LONG_PTR(0)));
    for (const auto& s : steps) EXPECT_NE(s.first, kStepFinalizeDone);
  }
  DriveTable::Instance().ClearFailures();
  events_->Graph().Events().Clear();
  DvdVideoDiscWriter again;
  ASSERT_EQ(OpenWriter(again), S_OK);
  EXPECT_EQ(again.Directory().GetTitleSetCount(), 3u);
  ASSERT_EQ(again.SetEventSink(events_->Sink()), S_OK);
  ASSERT_EQ(again.Finalize(0), S_OK);
  EXPECT_EQ(WaitForJob(), Success(2));
}

INSTANTIATE_TEST_SUITE_P(Kinds, FinalizerTest, ::testing::Values(0x10u, 0x20u),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                           return "Media" + std::to_string(i.param);
                         });

}  // namespace
