// The recording-manager writer's finalising worker on its own thread: the
// progress of a job on each medium kind, and JobDone after every failure.
// Threaded: run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "dvdvideo/writer/VrmSessions.h"
#include "platform/Sleeper.h"
#include "support/ProgressGraph.h"

namespace {

using Steps = ProgressGraph::Steps;

class VrmFinishTest : public VrmSessions {
 protected:
  void SetUp() override {
    VrmSessions::SetUp();
    Sleeper::Instance().SetVirtual(true);
    events_ = std::make_unique<ProgressGraph>();
  }
  void TearDown() override {
    events_.reset();
    Sleeper::Instance().Reset();
    VrmSessions::TearDown();
  }
  // A disc of the kind that holds data; closed once with `busy` waits.
  void AddDisc(uint32_t mediaCode, uint32_t busy = 3) {
    DriveMedium m = DriveMedium::ForCode(mediaCode);
    m.holdsData = true;
    m.completeBusyCalls = busy;
    ASSERT_EQ(DriveTable::Instance().AddDrive('X', Path("X.img"), m), S_OK);
  }
  // A writer that opened the disc and closed again, as after a recording,
  // finalises it.
  Steps Finalize() {
    VrmDiscWriter w;
    EXPECT_EQ(OpenWriter(w), S_OK);
    EXPECT_EQ(w.Close(), S_OK);
    EXPECT_EQ(w.SetEventSink(events_->Sink()), S_OK);
    EXPECT_EQ(w.Finalize(0), S_OK);
    events_->WaitForJob();
    // The worker takes no stop request; once it has ended there is nothing
    // to stop.
    EXPECT_EQ(w.Worker().WaitForEnd(), S_OK);
    EXPECT_EQ(w.Finalize(1), QTX_E_NOTPOSSIBLE);
    return Progress();
  }
  Steps Progress() { return events_->Progress(); }
  std::unique_ptr<ProgressGraph> events_;
};

TEST_F(VrmFinishTest, AnAppendableWriteOnceDiscIsClosedWhileTheWorkerReportsProgress) {
  AddDisc(kMediaDvdPlusR, 3);
  const Steps expected = {{kStepFinalizeStarted, 0}, {kStepFinalizeProgress, 0}, {kStepFinalizeProgress, 1},
                          {kStepFinalizeProgress, 2}, {kStepFinalizeProgress, 3}, {kStepFinalizeProgress, 100},
                          {kStepFinalizeDone, 0},    {kStepJobDone, 0}};
  EXPECT_EQ(Finalize(), expected);
  DriveMedium m;
  ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &m));
  EXPECT_TRUE(m.complete);
}

TEST_F(VrmFinishTest, ARewritableDiscNeedsNoClosing) {
  AddDisc(kMediaDvdRam);
  const Steps expected = {{kStepFinalizeProgress, 100}, {kStepFinalizeDone, 0}, {kStepJobDone, 0}};
  EXPECT_EQ(Finalize(), expected);
}

// Whatever fails, Failed and then JobDone end the job.
TEST_F(VrmFinishTest, EveryFailureEndsWithFailedAndJobDone) {
  struct Case {
    const char* what;
    bool started;  // the closing had begun
  };
  for (const Case& c : {Case{"DriveInfo.GetMediumInfo", false}, Case{"create DiscDevice", true},
                        Case{"DiscDevice.Open", true}, Case{"DiscDevice.CompleteMedium", true}}) {
    SCOPED_TRACE(c.what);
    DriveTable::Instance().Reset();
    ClassTable::Instance().Reset();
    events_->Graph().Events().Clear();
    AddDisc(kMediaDvdPlusR);
    const std::string what = c.what;
    VrmDiscWriter w;
    ASSERT_EQ(OpenWriter(w), S_OK);
    ASSERT_EQ(w.Close(), S_OK);
    ASSERT_EQ(w.SetEventSink(events_->Sink()), S_OK);
    if (what == "create DiscDevice") {
      ClassTable::Instance().SetFailure(CLSID_DiscDevice, E_OUTOFMEMORY);
    } else if (what == "DiscDevice.Open") {
      // The writer's own open is over; the worker's is the next.
      DriveTable::Instance().InjectFailure(what, E_FAIL, 1);
    } else {
      DriveTable::Instance().InjectFailure(what, E_FAIL);
    }
    ASSERT_EQ(w.Finalize(0), S_OK);
    for (int i = 0; i < 1000 && (Progress().empty() || Progress().back().first != kStepJobDone); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Steps expected;
    if (c.started) expected = {{kStepFinalizeStarted, 0}, {kStepFinalizeProgress, 0}};
    expected.insert(expected.end(), {{kStepFailed, 0}, {kStepJobDone, 0}});
    EXPECT_EQ(Progress(), expected);
    w.Finalize(1);
    DriveTable::Instance().ClearFailures();
    ClassTable::Instance().SetFailure(CLSID_DiscDevice, S_OK);
  }
}

}  // namespace
