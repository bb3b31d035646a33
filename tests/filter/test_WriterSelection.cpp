/*
 * Checks which writer SetRecordingDrive chooses for a medium, a disc format and a disc state, and
 * what it hands to that writer. Run installs scripted writers and a fake drive component, lets the
 * case adjust them, builds a new filter, sets the host's options and makes the selection last. The
 * tests then read the result from the filter, the writer script and the component's record of
 * calls. The script and drive objects stay shared with the fakes, so a test can change them and
 * select again on the same filter.
 */
#include <gtest/gtest.h>

#include "components/IDriveInfo.h"
#include "filter/DiscWriteBaseFilter.h"
#include "filter/FakeDriveInfo.h"
#include "filter/FilterFixture.h"
#include "filter/ScriptedWriter.h"

namespace {

// Filled by position, so a new field belongs at the end with a default value; inserted earlier, it
// would shift the expectations of the existing rows.
struct Case {
  const char* name;
  uint32_t media, format;
  bool holdsData;
  const char16_t* hostLabel;  // null: none set
  // Runs after media and holdsData have been copied to the fake and before the filter exists; null
  // leaves the fakes as they are.
  std::function<void(FakeDriveConfig&, WriterScript&)> setup;
  // Expected:
  HRESULT hr;
  const char* kind;  // the writer left, or "" for none
  bool folder;       // Open was given the work folder
  // The arguments Open must receive. The mode need not equal the format: format 0 gives mode 2 for
  // VrmDiscWriter, and format 3 gives mode 0 on medium 0x20 but 3 on medium 0x80.
  uint32_t index, mode;
  const char16_t* label;  // u"" for none
  // Looked up one by one in the component's record; neither their order nor their number is
  // compared.
  std::vector<std::string> calls = {};   // component calls that must appear
  std::vector<std::string> absent = {};  // prefixes that must not appear
  uint32_t imageMode = 0;
  uint8_t optionFlag = 1;
};

// Means that no label is expected. It is not a substitute for hostLabel, where null skips
// SetVolumeLabel and an empty string would still set one.
const char16_t* const kNone = u"";

class WriterSelectionTest : public FilterTest {
 protected:
  // Returns the result of the selection alone; the expected fields of the case are not looked at
  // here, so tests outside the table may leave them as fillers.
  HRESULT Run(const Case& c) {
    // Both tables outlast a row, and rows change them (one makes a class fail, one unregisters a
    // writer). They are reset before the fakes go in, so that a row starts from the same
    // registrations.
    ClassTable::Instance().Reset();
    WriterFactory::Instance().Reset();
    script = InstallScriptedWriters();
    drive = InstallFakeDriveInfo();
    drive->mediaCode = c.media;
    drive->holdsData = c.holdsData;
    if (c.setup) c.setup(*drive, *script);
    control.Reset();
    unknown.Reset();
    CreateFilter();
    // The selection happens inside SetRecordingDrive, so whatever it should use must be set before
    // that call. Index 3 comes back as the index given to Open, except for BDAV folder format 10,
    // which expects 0.
    control->SetDriveIndex(3);
    control->SetDiscFormat(c.format);
    control->SetWorkFolder(u"/w/");
    if (c.hostLabel) control->SetVolumeLabel(c.hostLabel);
    // The target is the same for all rows, folder rows included: here the medium is decided by the
    // fake's media code, not by the path.
    return control->SetRecordingDrive(u"X:\\");
  }
  std::shared_ptr<WriterScript> script;
  std::shared_ptr<FakeDriveConfig> drive;
};

// Makes one component operation, named as in the call record, answer hr. The name is captured by
// value because the setup runs long after this function has returned.
auto FailOp(const std::string& op, HRESULT hr = E_FAIL) {
  return [op, hr](FakeDriveConfig& d, WriterScript&) { d.failures[op] = hr; };
}
// Sets the answer of Open for one kind of writer only, so a fallback can be followed: DvdVrWriter
// answers S_FALSE and DvdVideoDiscWriter then opens the same disc.
auto OpenOf(const std::string& kind, HRESULT hr) {
  return [kind, hr](FakeDriveConfig&, WriterScript& s) { s.openByKind[kind] = hr; };
}

// In rows that expect no writer, the folder, index, mode and label are fillers that are never
// compared; the result, component calls and image mode are checked in every row.
TEST_F(WriterSelectionTest, EveryRowOfTheTable) {
  // The first argument of StartFormat is the volume label, so this text fits only rows without a
  // host label; with MINE set, the call reads StartFormat(MINE,769).
  const std::string fmt = "StartFormat(QTX,769)", poll = "PollProgress(500)";
  const std::vector<Case> cases = {
      // DVD-RAM: the recording manager; a blank disc is formatted first.
      {"ram blank", 0x40, 0, false, nullptr, nullptr, S_OK, "VrmDiscWriter", false, 3, 2, u"QTX",
       {fmt, poll}},
      {"ram dvd-video", 0x40, 1, true, nullptr, nullptr, S_OK, "VrmDiscWriter", false, 3, 2,
       u"QTX", {}, {"StartFormat"}, 0, 0},
      {"ram host label", 0x40, 2, false, u"MINE", nullptr, S_OK, "VrmDiscWriter", false, 3, 2,
       u"MINE", {"StartFormat(MINE,769)"}},
      {"ram dvd-vr falls through", 0x40, 3, false, nullptr, nullptr, E_FAIL, "", false, 0, 0,
       kNone},
      {"ram format fails", 0x40, 0, false, nullptr, FailOp("StartFormat"), E_FAIL, "", false, 0,
       0, kNone},
      // DVD+R: write parameters on a blank disc, then the recording manager.
      {"+r blank", 0x100, 0, false, nullptr, nullptr, S_OK, "VrmDiscWriter", false, 3, 2, u"QTX",
       {"SetWriteParameters(0,8,15872)"}},
      {"+r parameters refused", 0x100, 1, false, nullptr, FailOp("SetWriteParameters"), E_FAIL,
       "", false, 0, 0, kNone},
      // DVD-R: DVD-Video by sectors.
      {"-r blank", 0x10, 0, false, nullptr, nullptr, S_OK, "DvdVideoDiscWriter", false, 3, 0,
       u"QTX", {"SetWriteParameters(0,8,12272)"}},
      {"-r appended", 0x10, 1, true, nullptr, nullptr, S_OK, "DvdVideoDiscWriter", false, 3, 1,
       u"QTX", {}, {"SetWriteParameters"}},
      {"-r parameters refused", 0x10, 1, false, nullptr, FailOp("SetWriteParameters"), E_FAIL,
       "", false, 0, 0, kNone},
      {"-r open fails, writer stays", 0x10, 1, true, nullptr,
       OpenOf("DvdVideoDiscWriter", E_ACCESSDENIED), E_ACCESSDENIED, "DvdVideoDiscWriter", false,
       3, 1, u"QTX"},
      // DVD-RW: DVD-VR first, DVD-Video when it refuses the disc (format 0).
      {"-rw dvd-vr", 0x20, 0, true, nullptr, nullptr, S_OK, "DvdVrWriter", false, 3, 0, kNone},
      {"-rw dvd-vr host label", 0x20, 3, true, u"MINE", nullptr, S_OK, "DvdVrWriter", false, 3, 0,
       u"MINE"},
      // A DVD-VR disc the writer refuses (damaged index, full) is no blank
      // for the DVD-Video writer to format.
      {"-rw dvd-vr refused, no writer", 0x20, 0, false, nullptr, OpenOf("DvdVrWriter", E_FAIL),
       E_FAIL, "", false, 0, 0, kNone, {}, {"StartFormat"}},
      {"-rw dvd-vr S_FALSE, dvd-video", 0x20, 0, true, nullptr, OpenOf("DvdVrWriter", S_FALSE),
       S_OK, "DvdVideoDiscWriter", false, 3, 0, u"QTX", {}, {"StartFormat"}},
      {"-rw dvd-vr refused, format 3", 0x20, 3, false, nullptr, OpenOf("DvdVrWriter", E_FAIL),
       E_FAIL, "", false, 0, 0, kNone},
      {"-rw dvd-video", 0x20, 1, false, nullptr, nullptr, S_OK, "DvdVideoDiscWriter", false, 3, 1,
       u"QTX", {fmt}},
      // BD: BDAV onto the disc.
      {"bd blank", 0x4000, 9, false, nullptr, nullptr, S_OK, "BdavDiscWriter", false, 3, 9, u"QTX",
       {fmt}},
      {"bd appended", 0x4000, 0, true, nullptr, nullptr, S_OK, "BdavDiscWriter", false, 3, 0,
       u"QTX", {}, {"StartFormat"}},
      // Folders.
      {"folder dvd-video", 0x400, 1, false, u"MINE", nullptr, S_OK, "DvdVideoFolderWriter", false,
       3, 1, kNone},
      {"folder bdav dv", 0x400, 10, false, nullptr, nullptr, S_OK, "BdavFolderWriter", false, 0,
       10, kNone},
      {"folder format 0", 0x400, 0, false, nullptr, nullptr, E_FAIL, "", false, 0, 0, kNone},
      {"folder open S_FALSE", 0x400, 9, false, nullptr, OpenOf("BdavFolderWriter", S_FALSE),
       S_FALSE, "", false, 0, 0, kNone},
      // DVD+RW: DVD-VR or nothing; DVD-Video on request.
      {"+rw dvd-vr", 0x80, 3, true, u"MINE", nullptr, S_OK, "DvdVrWriter", false, 3, 3, u"MINE"},
      {"+rw dvd-vr refused", 0x80, 0, true, nullptr, OpenOf("DvdVrWriter", E_FAIL), E_FAIL, "",
       false, 0, 0, kNone},
      {"+rw dvd-video", 0x80, 1, false, nullptr, nullptr, S_OK, "DvdVideoDiscWriter", false, 3, 1,
       u"QTX", {fmt}},
      // CD formats.
      {"cd-r blank vcd", 0x2, 4, false, nullptr, nullptr, S_OK, "VcdWriter", false, 3, 4, kNone,
       {"SetWriteParameters(1,13,512)"}},
      {"cd-r vcd label", 0x2, 6, true, u"MINE", nullptr, S_OK, "VcdWriter", false, 3, 6, u"MINE",
       {"GetTrackTable"}},
      {"cd-r parameters refused", 0x2, 6, false, nullptr, FailOp("SetWriteParameters"), S_OK,
       "VcdWriter", true, 3, 6, kNone},
      {"cd-rw reserved track", 0x4, 5, true, nullptr, nullptr, S_OK, "VcdWriter", false, 3, 5,
       kNone},
      {"cd-rw other track", 0x4, 5, true, nullptr,
       [](FakeDriveConfig& d, WriterScript&) { d.trackLength = 0x100; }, E_FAIL, "", false, 0, 0,
       kNone},
      {"cd-rw track table fails", 0x4, 5, true, nullptr, FailOp("GetTrackTable"), E_FAIL, "",
       false, 0, 0, kNone},
      {"dvd medium, vcd", 0x10, 4, false, nullptr, nullptr, E_FAIL, "", false, 0, 0, kNone},
      {"vcd into images", 0x10, 7, false, nullptr,
       [](FakeDriveConfig& d, WriterScript&) { d.directWrite = 0; }, S_OK, "VcdWriter", true, 3,
       7, kNone, {}, {}, 1},
      {"data disc", 0x80, 8, true, nullptr, nullptr, S_OK, "AviDataDiscWriter", true, 3, 8, kNone,
       {}, {}, 1},
      {"data disc without cd writing", 0x2, 8, false, nullptr,
       [](FakeDriveConfig& d, WriterScript&) { d.writeFlags = 1; }, QTX_E_NOTPOSSIBLE, "", false,
       0, 0, kNone},
      {"vcd without cd writer", 0x2, 4, false, nullptr,
       [](FakeDriveConfig& d, WriterScript&) { d.cdWrite = 0; }, QTX_E_NOTPOSSIBLE, "", false, 0,
       0, kNone},
      {"no row, not a cd format", 0x10, 2, false, nullptr, nullptr, E_FAIL, "", false, 0, 0,
       kNone},
      {"unknown medium", 0x8, 1, false, nullptr, nullptr, E_FAIL, "", false, 0, 0, kNone},
      // The component's failures.
      {"no component", 0x10, 1, false, nullptr,
       [](FakeDriveConfig&, WriterScript&) {
         // The row expects E_FAIL, not this code: the reason why the component could not be
         // created does not reach the host.
         ClassTable::Instance().SetFailure(CLSID_DriveInfo, REGDB_E_CLASSNOTREG);
       },
       E_FAIL, "", false, 0, 0, kNone},
      {"attach fails", 0x10, 1, false, nullptr, FailOp("Attach"), E_FAIL, "", false, 0, 0, kNone},
      {"caps fail", 0x10, 1, false, nullptr, FailOp("GetCapabilities"), E_FAIL, "", false, 0, 0,
       kNone},
      {"medium fails", 0x10, 1, false, nullptr, FailOp("GetMediumInfo"), E_FAIL, "", false, 0, 0,
       kNone},
      // A writer that is not built yet.
      {"not built", 0x10, 1, true, nullptr,
       [](FakeDriveConfig&, WriterScript&) {
         // Works because setup runs after the scripted writers were registered; the selection
         // still picks this kind, finds nothing to create and answers E_NOTIMPL.
         WriterFactory::Instance().Unregister(WriterKind::DvdVideoDiscWriter);
       },
       E_NOTIMPL, "", false, 0, 0, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An expectation rather than an assertion, so that one wrong row does not hide the rows after
    // it; the trace above names the row.
    EXPECT_EQ(Run(c), c.hr);
    FormatWriter* w = Filter()->Writer();
    // Checked apart from the result, since a failure does not imply that no writer is left: the
    // DVD-R row whose Open answers E_ACCESSDENIED keeps its writer.
    EXPECT_EQ(w != nullptr, c.kind[0] != 0);
    if (w) {
      EXPECT_EQ(script->kindName, c.kind);
      EXPECT_EQ(script->openTarget, u"X:\\");
      EXPECT_EQ(script->openFolderGiven, c.folder);
      if (c.folder) {
        EXPECT_EQ(script->openFolder, u"/w/");
      }
      EXPECT_EQ(script->openIndex, c.index);
      EXPECT_EQ(script->openMode, c.mode);
      // A null label and an empty one count as the same here, so a row cannot tell which of the
      // two the writer was given.
      const std::u16string label = script->label == u"(null)" ? u"" : script->label;
      EXPECT_EQ(label, std::u16string(c.label));
      EXPECT_EQ(script->optionFlag, c.optionFlag);
    }
    // Also done for rows without a writer: the refused DVD-VR disc must not only fail but leave
    // StartFormat uncalled.
    for (auto& call : c.calls) EXPECT_TRUE(drive->Called(call)) << call;
    for (auto& call : c.absent) EXPECT_FALSE(drive->Called(call)) << call;
    EXPECT_EQ(Filter()->ImageMode(), c.imageMode);
    // The component is released on every way out, detached when attached.
    EXPECT_EQ(drive->live, 0);
    EXPECT_EQ(drive->attached, drive->detached);
  }
}

// A second selection closes and deletes the first writer, whatever the
// medium then says.
// The DVD-VR writer reports a failed index update through the filter's sink,
// which it holds from its selection on.
TEST_F(WriterSelectionTest, DvdVrWriterGetsTheSinkAtSelection) {
  Case c{"", 0x20, 3, true, nullptr, nullptr, S_OK, "", false, 0, 0, kNone};
  ASSERT_EQ(Run(c), S_OK);
  ASSERT_NE(Filter()->Writer(), nullptr);
  // No job has been started at this point, so the sink can only come from the selection itself.
  EXPECT_EQ(Filter()->Writer()->EventSink(), static_cast<CBaseFilter*>(Filter()->BaseFilter()));
}

// The second selection is made to fail at the medium query, which shows that the first writer goes
// even when no successor is found.
TEST_F(WriterSelectionTest, ASecondCallReplacesTheWriter) {
  Case c{"", 0x10, 1, true, nullptr, nullptr, S_OK, "", false, 0, 0, kNone};
  ASSERT_EQ(Run(c), S_OK);
  ASSERT_NE(Filter()->Writer(), nullptr);
  drive->failures["GetMediumInfo"] = E_FAIL;
  EXPECT_EQ(control->SetRecordingDrive(u"X:\\"), E_FAIL);
  EXPECT_EQ(Filter()->Writer(), nullptr);
  EXPECT_EQ(script->destroyed, 1);
  // At least one close is required; further ones are allowed.
  EXPECT_GE(script->Count("Close"), 1);
  BSTR d = nullptr;
  // The drive path survives the failed selection although the writer does not. The string belongs
  // to the caller, who frees it.
  control->GetRecordingDrive(&d);
  EXPECT_EQ(std::u16string(d), u"X:\\");
  SysFreeString(d);
  // A null drive keeps the writer that is there.
  drive->failures.clear();
  ASSERT_EQ(control->SetRecordingDrive(u"X:\\"), S_OK);
  EXPECT_EQ(control->SetRecordingDrive(nullptr), E_FAIL);
  EXPECT_NE(Filter()->Writer(), nullptr);
}

// DVD+R media take the drive's volume exclusively; each selection reopens
// the handle, other media leave it as it is.
TEST_F(WriterSelectionTest, VolumeHandleForDvdPlusR) {
  // The fake component supplies the medium code, yet the volume needs a drive X: as well, which
  // the other tests built on Run do not add.
  AddDrive(kMediaDvdPlusR);
  Case plusR{"", 0x100, 0, true, nullptr, nullptr, S_OK, "", false, 0, 0, kNone};
  ASSERT_EQ(Run(plusR), S_OK);
  ASSERT_NE(Filter()->Volume(), nullptr);
  EXPECT_EQ(Filter()->Volume()->Letter(), 'X');
  ASSERT_EQ(control->SetRecordingDrive(u"X:\\"), S_OK);  // reopened, not refused as held
  EXPECT_NE(Filter()->Volume(), nullptr);
  // With medium 0x10 the selection needs no volume, but the handle from the earlier selection must
  // stay open.
  drive->mediaCode = 0x10;
  ASSERT_EQ(control->SetRecordingDrive(u"X:\\"), S_OK);
  EXPECT_NE(Filter()->Volume(), nullptr);
  // Released with the filter.
  control.Reset();
  // Both references have to go before the filter is destroyed. Opening the volume again then
  // succeeds only if the filter's exclusive hold has ended with it.
  unknown.Reset();
  std::unique_ptr<VolumeHandle> again;
  EXPECT_EQ(VolumeHandle::Open("\\\\.\\X:", &again), S_OK);
}

// With the virtual recorder's own component: a folder target is the folder
// medium, a drive letter the disc in that drive.
TEST_F(FilterTest, SelectionOverTheVirtualRecorder) {
  // Only the writers are scripted here; the drive component is the real one, so the medium follows
  // from the target path and the added drive.
  auto script = InstallScriptedWriters();
  AddDrive(kMediaDvdR);
  CreateFilter();
  control->SetDiscFormat(kFormatDvdVideo);
  const std::u16string folder = AnsiToWide(Path("out").c_str());
  EXPECT_EQ(control->SetRecordingDrive(folder.c_str()), S_OK);
  EXPECT_EQ(script->kindName, "DvdVideoFolderWriter");
  EXPECT_EQ(script->openTarget, folder);
  // Same filter and format as before: only the target changed, and the writer kind must change
  // with it.
  EXPECT_EQ(control->SetRecordingDrive(u"X:\\"), S_OK);
  EXPECT_EQ(script->kindName, "DvdVideoDiscWriter");
  EXPECT_EQ(control->SetRecordingDrive(u"Q:\\"), E_FAIL);  // no such drive
  EXPECT_EQ(Filter()->Writer(), nullptr);
}

}  // namespace
