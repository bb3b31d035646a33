#include "cdimage/AviDataDiscFixture.h"
#include "components/IDiscDevice.h"
#include "components/IDriveInfo.h"
#include "platform/ByteOrder.h"
#include "platform/Sleeper.h"

namespace {

class AviBurnTest : public AviDataDiscTest {
 protected:
  void SetUp() override {
    AviDataDiscTest::SetUp();
    Sleeper::Instance().SetVirtual(true);
  }
  void AddUsedDrive(uint32_t code, uint32_t capacity = 0) {
    DriveMedium m = DriveMedium::ForCode(code, capacity);
    m.holdsData = true;
    ASSERT_EQ(DriveTable::Instance().AddDrive('X', Path("X.img"), m), S_OK);
  }
  // Forgets the filter, drive X and its image, for the next case of a table.
  void FreshDrive() {
    graph.reset();
    control.Reset();
    unknown.Reset();
    DriveTable::Instance().Reset();
    std::remove(Path("X.img").c_str());
    std::remove(Path("X.img.medium").c_str());
  }
  // The bytes of a file laid out from `sector` on a finished image.
  static std::vector<uint8_t> OnImage(const std::string& image, uint32_t sector, size_t n) {
    return FileBytes(image, uint64_t(sector) * 2048, n);
  }
  static std::vector<LONG> DiscSteps(bool erase) {
    std::vector<LONG> s{kStepJobStarted};
    if (erase) s.insert(s.end(), {kStepEraseStarted, kStepEraseDone});
    s.insert(s.end(), {kStepWriteStarted, kStepWriteDone, kStepFinalizeStarted, kStepFinalizeDone,
                       kStepDiscDone});
    return s;
  }
  std::vector<uint8_t> small = Fixture("avi_mpeg4_small.avi");
  std::vector<uint8_t> mid = Fixture("avi_mpeg4_mp2.avi");
};

// Two recordings on a rewritable CD that holds data (erased first) and a
// second CD queued: one image per disc, each file at its sector, the
// progress as the data-disc table has it, the staged files gone.
TEST_F(AviBurnTest, TwoDiscsOnRewritableCds) {
  AddUsedDrive(kMediaCdRw);
  ASSERT_EQ(
      DriveTable::Instance().QueueMedium('X', Path("second.img"), DriveMedium::ForCode(kMediaCdRw)),
      S_OK);
  Select();
  RecordBySamples(mid);
  RecordByStream(small);
  DriveTable::Instance().EnableCallLog(true);
  ASSERT_EQ(control->StartFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepInsertNextDisc));
  EXPECT_EQ(Writer()->StagedCount(), 1u);
  EXPECT_EQ(Writer()->CountFiles(1), 0u);  // the burnt disc's file is gone
  EXPECT_EQ(Writer()->CountFiles(2), 1u);
  ASSERT_EQ(control->ResumeFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepJobDone));
  ASSERT_TRUE(WaitForIdle());

  std::vector<LONG> expected = DiscSteps(true);
  expected.push_back(kStepInsertNextDisc);
  for (LONG s : DiscSteps(false)) expected.push_back(s);
  expected.push_back(kStepJobDone);
  EXPECT_EQ(MainSteps(), expected);
  // Per sector one WriteProgress between 100 and 0.
  std::vector<LONG> write;
  for (const GraphEvent& e : graph->Events().History())
    if (e.code == kProgressEvent && e.param1 == kStepWriteProgress) write.push_back(LONG(e.param2));
  const size_t sectors = (mid.size() + 2047) / 2048 + (small.size() + 2047) / 2048;
  ASSERT_EQ(write.size(), sectors + 4);  // 100 first, 0 last, on each disc
  EXPECT_EQ(write.front(), 100);
  EXPECT_EQ(write.back(), 0);

  const auto images = DriveTable::Instance().FinishedImages('X');
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(OnImage(images[0], 512, mid.size()), mid);
  EXPECT_EQ(OnImage(images[1], 512, small.size()), small);
  EXPECT_EQ(DriveTable::Instance().CountCalls("IsoImageBuilder.AddFile(\\Movie_01\\Movie_0101.avi"),
            1u);
  EXPECT_EQ(DriveTable::Instance().CountCalls("IsoImageBuilder.AddFile(\\Movie\\Movie01.avi"), 1u);
  EXPECT_EQ(Writer()->StagedCount(), 0u);
  EXPECT_EQ(Writer()->CountFiles(2), 0u);
  // A new job may start now, and the next recording goes to the first folder.
  RecordBySamples(small);
  EXPECT_EQ(Writer()->CountFiles(1), 1u);
}

// A device write failure: Failed, and the staged recordings of the failed
// disc and of the discs after it stay, so that a second Finalize burns them.
TEST_F(AviBurnTest, AFailedDiscKeepsItsRecordingsForAnotherTry) {
  AddUsedDrive(kMediaDvdRw);
  Select(u"Trip");
  RecordBySamples(mid);
  RecordBySamples(small);
  DriveTable::Instance().InjectFailure("DiscDevice.WriteSectors", STG_E_WRITEFAULT, 5);
  ASSERT_EQ(control->StartFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepFailed));
  ASSERT_TRUE(WaitForIdle());
  EXPECT_EQ(StepCount(kStepJobDone), 0);
  EXPECT_EQ(Writer()->StagedCount(), 2u);
  EXPECT_EQ(ReadFile(Writer()->StagedFilePath(1, 0)), mid);
  EXPECT_EQ(ReadFile(Writer()->StagedFilePath(2, 0)), small);

  DriveTable::Instance().ClearFailures();
  ASSERT_EQ(DriveTable::Instance().QueueMedium('X', Path("second.img"),
                                               DriveMedium::ForCode(kMediaDvdPlusRw)),
            S_OK);
  graph->Events().Clear();
  ASSERT_EQ(control->StartFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepInsertNextDisc));
  ASSERT_EQ(control->ResumeFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepJobDone));
  ASSERT_TRUE(WaitForIdle());
  const auto images = DriveTable::Instance().FinishedImages('X');
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(OnImage(images[0], 512, mid.size()), mid);
  EXPECT_EQ(OnImage(images[1], 512, small.size()), small);
  EXPECT_EQ(Writer()->StagedCount(), 0u);
}

// What a failed job of an earlier filter (another run of the host) left in
// the work folder stays there untouched, and is not burnt with a new job's
// recording: the new one goes to the first disc folder that holds nothing.
TEST_F(AviBurnTest, LeftoversOfAnEarlierJobStayOffTheNewDisc) {
  AddDrive(kMediaCdRw);
  Select();
  RecordBySamples(mid);
  RecordBySamples(small);
  const std::string left1 = Writer()->StagedFilePath(1, 0), left2 = Writer()->StagedFilePath(2, 0);
  graph.reset();
  control.Reset();
  unknown.Reset();  // the filter goes with its writer; the staged files stay

  Select();
  RecordBySamples(small);
  ASSERT_EQ(control->StartFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepJobDone));
  ASSERT_TRUE(WaitForIdle());
  const auto images = DriveTable::Instance().FinishedImages('X');
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(OnImage(images[0], 512, small.size()), small);
  // One file on the disc: the volume ends with it.
  const auto pvd = OnImage(images[0], 16, 2048);
  EXPECT_EQ(bytes::GetLe32(pvd.data() + 80), 512 + (small.size() + 2047) / 2048);
  EXPECT_EQ(ReadFile(left1), mid);
  EXPECT_EQ(ReadFile(left2), small);
  EXPECT_EQ(Writer()->CountFiles(3), 0u);
}

// Cancelled while it waits for the second disc: the unburnt recordings
// (folders 2 and 3, not 1 and 2) are deleted.
TEST_F(AviBurnTest, CancellingDeletesTheUnburntRecordings) {
  AddDrive(kMediaCdRw);
  Select();
  RecordBySamples(small);
  RecordBySamples(small);
  RecordBySamples(small);
  ASSERT_EQ(control->StartFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepInsertNextDisc));
  EXPECT_EQ(Writer()->FirstStagedDisc(), 2u);
  // The stop reaches the worker even when no drive information can be had.
  ClassTable::Instance().SetFailure(CLSID_DriveInfo, E_OUTOFMEMORY);
  ASSERT_EQ(control->StopFinalize(), S_OK);
  EXPECT_FALSE(Writer()->Worker().HasWorker());
  EXPECT_EQ(StepCount(kStepCancelled), 1);
  EXPECT_EQ(StepCount(kStepJobDone), 0);
  for (uint32_t d = 1; d <= 3; ++d) EXPECT_EQ(Writer()->CountFiles(d), 0u) << d;
  EXPECT_EQ(Writer()->StagedCount(), 0u);
}

// Releasing the filter while the worker waits for the next disc stops and
// joins the worker before the writer goes.
TEST_F(AviBurnTest, ReleasingTheFilterEndsAWaitingWorker) {
  AddDrive(kMediaCdRw);
  Select();
  RecordBySamples(small);
  RecordBySamples(small);
  ASSERT_EQ(control->StartFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepInsertNextDisc));
  ComPtr<IBaseFilter> keep = BaseFilter();
  graph.reset();
  control.Reset();
  unknown.Reset();
  keep.Reset();
  EXPECT_EQ(DriveTable::Instance().FinishedImages('X').size(), 1u);
}

// Nothing is written to a disc too small for the job, and a staged file
// past 4 GiB counts with its whole size (the low 32 bits would fit). A
// rewritable disc that holds data is not erased for a job it cannot take.
TEST_F(AviBurnTest, TooLargeForTheDiscFailsBeforeWriting) {
  struct Case {
    const char* name;
    uint32_t code;
    uint32_t capacity;
    bool huge;
    bool used;
  };
  const Case cases[] = {
      {"small CD-R", kMediaCdR, 600, false, false},
      {"small DVD-R", kMediaDvdR, 600, false, false},
      {"file past 4 GiB on a CD", kMediaCdRw, 0, true, false},
      {"small CD-RW that holds data", kMediaCdRw, 600, false, true},
      {"small DVD-RW that holds data", kMediaDvdRw, 600, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDrive();
    if (c.used)
      AddUsedDrive(c.code, c.capacity);
    else
      AddDrive(c.code, c.capacity);
    Select();
    RecordBySamples(Fixture("avi_mjpeg_pcm.avi"));  // 173 sectors after the 512 of the image
    if (c.huge) {
      // The multiplexer seeks past 4 GiB after Stop: a sparse file.
      const uint8_t byte = 7;
      ASSERT_EQ(graph->WriteAt((uint64_t(1) << 32) + 999, &byte, 1), S_OK);
    }
    ASSERT_EQ(control->StartFinalize(), S_OK);
    ASSERT_TRUE(WaitForStep(kStepFailed));
    ASSERT_TRUE(WaitForIdle());
    DriveMedium m;
    ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &m));
    EXPECT_EQ(m.RecordedEnd(), 0u);
    EXPECT_EQ(Writer()->StagedCount(), 1u);
    EXPECT_EQ(StepCount(kStepWriteStarted), 0);
    EXPECT_EQ(StepCount(kStepEraseStarted), 0);
    EXPECT_EQ(m.holdsData, c.used);
    Writer()->DeleteStaged();
  }
}

// Every component answer counts: a failure anywhere ends the job with
// Failed before the disc is reported done, and the recording stays staged.
TEST_F(AviBurnTest, EveryFailureEndsTheJob) {
  const char* const operations[] = {"IsoImageBuilder.Build",     "IsoImageBuilder.SetExtent",
                                    "DiscDevice.Open",           "DiscDevice.GetCapacity",
                                    "DiscDevice.CompleteMedium", "DriveInfo.GetMediumInfo"};
  for (const char* op : operations) {
    SCOPED_TRACE(op);
    FreshDrive();
    AddDrive(kMediaDvdRw);
    Select();
    RecordBySamples(small);
    // The first GetMediumInfo is the start request's own.
    DriveTable::Instance().InjectFailure(op, E_FAIL,
                                         std::string(op) == "DriveInfo.GetMediumInfo" ? 2 : 1);
    ASSERT_EQ(control->StartFinalize(), S_OK);
    ASSERT_TRUE(WaitForStep(kStepFailed));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(StepCount(kStepDiscDone), 0);
    EXPECT_EQ(StepCount(kStepJobDone), 0);
    EXPECT_EQ(ReadFile(Writer()->StagedFilePath(1, 0)), small);
    Writer()->DeleteStaged();
  }
}

// A DVD+RW: no formatting for a blank disc, one disc without suffix, and
// the format path with a counter for one that holds data.
TEST_F(AviBurnTest, DvdProcedureFormatsADiscThatHoldsData) {
  AddUsedDrive(kMediaDvdPlusRw);
  Select();
  RecordByStream(mid);
  DriveTable::Instance().EnableCallLog(true);
  ASSERT_EQ(control->StartFinalize(), S_OK);
  ASSERT_TRUE(WaitForStep(kStepJobDone));
  ASSERT_TRUE(WaitForIdle());
  std::vector<LONG> expected = DiscSteps(true);
  expected.push_back(kStepJobDone);
  EXPECT_EQ(MainSteps(), expected);
  std::vector<LONG> erase;
  for (const GraphEvent& e : graph->Events().History())
    if (e.code == kProgressEvent && e.param1 == kStepEraseProgress) erase.push_back(LONG(e.param2));
  EXPECT_EQ(erase, (std::vector<LONG>{1, 2, 3, 100}));
  EXPECT_EQ(DriveTable::Instance().CountCalls("IsoImageBuilder.AddFile(\\Movie\\Movie01.avi"), 1u);
  EXPECT_EQ(DriveTable::Instance().CountCalls("DriveInfo.StartFormat("), 1u);
}

}  // namespace
