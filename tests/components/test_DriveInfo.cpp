#include <algorithm>
#include <filesystem>

#include "components/ComponentsFixture.h"
#include "platform/ByteOrder.h"

namespace {

using DriveInfoTest = ComponentsTest;

struct TrackRow {
  uint32_t start, word16, length;
};

std::vector<TrackRow> Tracks(IDriveInfo* info, const char16_t* drive) {
  std::vector<uint8_t> table(kTrackTableMaxRecords * kTrackRecordSize, 0xEE);
  uint32_t count = 0;
  BStr d(drive);
  EXPECT_EQ(info->GetTrackTable(d.Get(), &count, table.data()), S_OK);
  std::vector<TrackRow> rows;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* r = table.data() + i * kTrackRecordSize;
    EXPECT_EQ(bytes::GetLe32(r + kTrackNumberOffset), i + 1);
    rows.push_back({bytes::GetLe32(r + kTrackStartOffset), bytes::GetLe32(r + kTrackWord16Offset),
                    bytes::GetLe32(r + kTrackLengthOffset)});
  }
  return rows;
}

TEST_F(DriveInfoTest, MediumRecordAndCapabilities) {
  AddDrive(kMediaDvdR, 4096);
  DriveTable::Caps caps;
  caps.directWrite = 0;
  ASSERT_EQ(DriveTable::Instance().SetCapabilities('X', caps), S_OK);
  auto info = NewDriveInfo();
  ASSERT_TRUE(info);
  BStr x(u"X:\\");
  uint8_t rec[kMediumRecordSize];
  ASSERT_EQ(info->GetMediumInfo(x.Get(), rec), S_OK);
  EXPECT_EQ(bytes::GetLe32(rec + kMediumCodeOffset), kMediaDvdR);
  EXPECT_EQ(bytes::GetLe32(rec + kMediumHoldsDataOffset), 0u);
  EXPECT_EQ(bytes::GetLe32(rec + kMediumStatusOffset), kMediumStatusBlank);
  EXPECT_EQ(bytes::GetLe32(rec + kMediumCapacityOffset), 4096u);

  uint8_t c[kCapabilitiesRecordSize];
  ASSERT_EQ(info->GetCapabilities(x.Get(), c), S_OK);
  EXPECT_NE(bytes::GetLe32(c + kCapsWriteFlagsOffset) & 6, 0u);
  EXPECT_NE(bytes::GetLe32(c + kCapsCdWriteOffset), 0u);
  EXPECT_EQ(bytes::GetLe32(c + kCapsDirectWriteOffset), 0u);

  // A folder target is media 0x400; an unknown drive fails.
  for (const char16_t* folder : {u"/tmp/out/", u"C:\\work\\dvd"}) {
    BStr f(folder);
    ASSERT_EQ(info->GetMediumInfo(f.Get(), rec), S_OK);
    EXPECT_EQ(bytes::GetLe32(rec + kMediumCodeOffset), kMediaFolder);
    EXPECT_EQ(bytes::GetLe32(rec + kMediumHoldsDataOffset), 0u);
  }
  BStr q(u"Q:\\");
  EXPECT_TRUE(FAILED(info->GetMediumInfo(q.Get(), rec)));
  EXPECT_EQ(info->GetMediumInfo(x.Get(), nullptr), E_POINTER);
  EXPECT_EQ(info->Detach(), S_OK);
}

TEST_F(DriveInfoTest, DvdMinusRTracksAcrossTwoRecordings) {
  // The DVD-Video disc writer's road on a write-once DVD: a reserved area
  // for the file system, then per recording a reserved IFO area and the
  // title's track.
  AddDrive(kMediaDvdR, 100000);
  auto info = NewDriveInfo();
  auto dev = OpenDevice(u"X:\\");
  ASSERT_TRUE(info && dev);
  BStr x(u"X:\\");
  ASSERT_EQ(info->SetWriteParameters(x.Get(), 0, 8, 0x2FF0), S_OK);
  auto rows = Tracks(info.Get(), u"X:\\");
  ASSERT_EQ(rows.size(), 2u);  // a new disc
  EXPECT_EQ(rows[0].start, 0u);
  EXPECT_EQ(rows[0].length, 0x2FF0u);
  EXPECT_EQ(rows[0].word16, 0u);
  EXPECT_EQ(rows[1].word16, 0x3000u);

  const auto vob = Pattern(64 * 2048, 2);
  const auto tmp = Pattern(16 * 2048, 8);
  uint32_t first = 0x3000;
  for (int recording = 0; recording < 2; ++recording) {
    uint32_t next = 0;
    ASSERT_EQ(dev->GetNextWritable(&next), S_OK);
    ASSERT_EQ(next, first);
    ASSERT_EQ(info->SetWriteParameters(x.Get(), 0, 8, 0xF0), S_OK);
    ASSERT_EQ(dev->GetNextWritable(&next), S_OK);
    ASSERT_EQ(next, first + 256);  // the VOB right after the IFO area
    ASSERT_EQ(dev->WriteSectorsStreaming(next, uint32_t(vob.size()), vob.data(), 1), S_OK);
    ASSERT_EQ(dev->FinishSession(), S_OK);
    // Back into the reserved area: the temporary VMGI 32 sectors before the VOB.
    ASSERT_EQ(dev->WriteSectors(first + 224, uint32_t(tmp.size()), tmp.data()), S_OK);
    ASSERT_EQ(dev->FinishSession(), S_OK);  // nothing new: no empty track
    first += 256 + 64 + 16;
  }
  rows = Tracks(info.Get(), u"X:\\");
  ASSERT_EQ(rows.size(), 6u);
  // The third writer finds the second temporary VMGI at the end of the
  // third-last track.
  const TrackRow& ifo = rows[rows.size() - 3];
  EXPECT_EQ(ifo.start + ifo.length - 16, 0x3000u + 336 + 224);
  EXPECT_EQ(rows[4].length, 64u);
  EXPECT_EQ(rows[5].start, first);
  EXPECT_EQ(rows[5].word16, first);
  // An open track that holds data takes no reservation.
  ASSERT_EQ(dev->WriteSectors(first, 2048, vob.data()), S_OK);
  EXPECT_EQ(info->SetWriteParameters(x.Get(), 0, 8, 0xF0), QTX_E_NOTPOSSIBLE);
}

TEST_F(DriveInfoTest, CdTracksCloseWithRunOutAndPregap) {
  // The Video CD road on a drive: the reserved file-system track, then one
  // track-at-once track per recording, closed with CloseTrack or
  // FinishSession. A closed track's length takes in its 2 run-out and the
  // next track's 150 pre-gap sectors (the finalising worker gives each MPEG
  // file its length less 152); the next track starts behind them. Word 16:
  // the untouched reservation and the closed tracks answer 0, the open track
  // the next writable sector.
  struct Recording {
    uint32_t sectors;
    bool finishSession;  // else CloseTrack(1, track, 0)
  };
  struct Case {
    const char* name;
    uint32_t capacity;
    std::vector<Recording> recordings;
    std::vector<TrackRow> rows;  // the closed tracks; the open record follows
  } cases[] = {
      {"one recording", 20000,
       {{10, false}},
       {{0, 0, 0x200}, {664, 0, 162}}},
      {"two recordings", 20000,
       {{10, false}, {7, true}},
       {{0, 0, 0x200}, {664, 0, 162}, {826, 0, 159}}},
      {"three recordings", 20000,
       {{10, true}, {7, false}, {3, false}},
       {{0, 0, 0x200}, {664, 0, 162}, {826, 0, 159}, {985, 0, 155}}},
      // Near the end of the disc the link is cut at the capacity, and so is
      // the track's length.
      {"up to the capacity", 1000,
       {{300, false}},
       {{0, 0, 0x200}, {664, 0, 336}}},
  };
  const auto data = Pattern(300 * 2332, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriveTable::Instance().Reset();
    std::filesystem::remove(Path("X.img"));
    std::filesystem::remove(Path("X.img.medium"));
    AddDrive(kMediaCdR, c.capacity);
    auto info = NewDriveInfo();
    BStr x(u"X:\\");
    ASSERT_EQ(info->SetWriteParameters(x.Get(), 1, 13, 0x200), S_OK);
    auto dev = OpenDevice(u"X:\\");
    ASSERT_TRUE(dev);
    uint32_t size = 0, factor = 0, next = 0;
    ASSERT_EQ(dev->GetGeometry(&size, &factor), S_OK);
    EXPECT_EQ(size, 2332u);  // Mode 2 sectors for the Video CD
    auto rows = Tracks(info.Get(), u"X:\\");
    ASSERT_EQ(rows.size(), 2u);  // the Video CD writer's track number 2
    uint32_t track = 2;
    for (const Recording& r : c.recordings) {
      ASSERT_EQ(dev->GetNextWritable(&next), S_OK);
      ASSERT_EQ(dev->WriteSectorsStreaming(next, r.sectors * 2332, data.data(), 1), S_OK);
      ASSERT_EQ(r.finishSession ? dev->FinishSession() : dev->CloseTrack(1, track, 0), S_OK);
      ++track;
    }
    ASSERT_EQ(dev->GetNextWritable(&next), S_OK);
    rows = Tracks(info.Get(), u"X:\\");
    ASSERT_EQ(rows.size(), c.rows.size() + 1);
    for (size_t i = 0; i < c.rows.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(rows[i].start, c.rows[i].start);
      EXPECT_EQ(rows[i].word16, c.rows[i].word16);
      EXPECT_EQ(rows[i].length, c.rows[i].length);
    }
    const TrackRow& last = c.rows.back();
    const TrackRow& open = rows.back();
    EXPECT_EQ(open.start, std::min(c.capacity, last.start + last.length));
    EXPECT_EQ(open.start, next);
    EXPECT_EQ(open.word16, next);
    EXPECT_EQ(open.length, c.capacity - next);
    EXPECT_EQ(dev->CloseTrack(1, 9, 0), E_INVALIDARG);
    // The file-system track is written last, into its reservation; closing
    // it changes no start or length.
    ASSERT_EQ(dev->WriteSectors(0, 2332, data.data()), S_OK);
    ASSERT_EQ(dev->CloseTrack(1, 1, 0), S_OK);
    rows = Tracks(info.Get(), u"X:\\");
    ASSERT_EQ(rows.size(), c.rows.size() + 1);
    EXPECT_EQ(rows[0].start, 0u);
    EXPECT_EQ(rows[0].word16, 0u);  // closed
    EXPECT_EQ(rows[0].length, 0x200u);
    // The side file of the closed disc reads back in a later run.
    ASSERT_EQ(dev->Close(), S_OK);
    DriveMedium before;
    ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &before));
    DriveTable::Instance().Reset();
    ASSERT_EQ(DriveTable::Instance().AddDrive('X', Path("X.img"), DriveMedium::ForCode(kMediaCdR)), S_OK);
    DriveMedium after;
    ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &after));
    EXPECT_EQ(after.ToText(), before.ToText());
  }
}

TEST_F(DriveInfoTest, TrackWordSixteenTellsWhereEachTrackGoesOn) {
  // Word 16 of a track record: a reserved track answers its start plus the
  // sectors written from its start, a closed track 0, the open track the
  // medium's next writable sector. The CD writers tell a used first track
  // from a fresh one by it.
  struct Case {
    const char* what;
    uint32_t written;  // sectors written at the start of the reserved track 1
    bool close;        // CloseTrack(1, 1, 0) afterwards
    uint32_t expected;
  };
  const Case cases[] = {
      {"fresh reserved track", 0, false, 0},
      {"partly written reserved track", 100, false, 100},
      {"full reserved track", 0x200, false, 0x200},
      {"closed track", 0x200, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshDrive();
    AddDrive(kMediaCdR, 20000);
    auto info = NewDriveInfo();
    BStr x(u"X:\\");
    ASSERT_EQ(info->SetWriteParameters(x.Get(), 1, 13, 0x200), S_OK);
    auto dev = OpenDevice(u"X:\\");
    ASSERT_TRUE(dev);
    // A track recorded after the reservation, as the Video CD writer does.
    const auto t = Pattern(0x200 * 2332, 4);
    ASSERT_EQ(dev->WriteSectors(0x200 + 152, 10 * 2332, t.data()), S_OK);
    ASSERT_EQ(dev->CloseTrack(1, 2, 0), S_OK);
    if (c.written) {
      ASSERT_EQ(dev->WriteSectors(0, c.written * 2332, t.data()), S_OK);
    }
    // A stray sector further into the track is not a run from its start.
    ASSERT_EQ(dev->WriteSectors(0x1F0, 2332, t.data()), S_OK);
    if (c.close) {
      ASSERT_EQ(dev->CloseTrack(1, 1, 0), S_OK);
    }
    const auto rows = Tracks(info.Get(), u"X:\\");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].word16, c.expected);
    EXPECT_EQ(rows[1].word16, 0u);  // the closed MPEG track
    uint32_t next = 0;
    ASSERT_EQ(dev->GetNextWritable(&next), S_OK);
    EXPECT_EQ(rows[2].start, 0x200u + 152 + 10 + 152);
    EXPECT_EQ(rows[2].word16, next);  // the open track
  }
  // A reserved track further in answers its own start while untouched.
  FreshDrive();
  AddDrive(kMediaDvdR, 100000);
  auto info = NewDriveInfo();
  BStr x(u"X:\\");
  ASSERT_EQ(info->SetWriteParameters(x.Get(), 0, 8, 0x2FF0), S_OK);
  ASSERT_EQ(info->SetWriteParameters(x.Get(), 0, 8, 0xF0), S_OK);
  const auto rows = Tracks(info.Get(), u"X:\\");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].word16, 0u);
  EXPECT_EQ(rows[1].start, 0x3000u);
  EXPECT_EQ(rows[1].word16, 0x3000u);
  EXPECT_EQ(rows[2].word16, 0x3000u + 0xF0 + 16);
}

TEST_F(DriveInfoTest, EraseAndFormatEndByFailingPolls) {
  struct Case {
    uint32_t media;
    bool format;
    HRESULT start;
  } cases[] = {
      {kMediaCdRw, false, S_OK},
      {kMediaDvdRw, true, S_OK},
      {kMediaDvdPlusRw, true, S_OK},
      {kMediaBd, true, S_OK},
      {kMediaCdR, false, QTX_E_NOTPOSSIBLE},
      {kMediaDvdR, true, QTX_E_NOTPOSSIBLE},
      {kMediaDvdRw, false, QTX_E_NOTPOSSIBLE},  // blanking is for CDs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.media);
    DriveTable::Instance().Reset();
    std::filesystem::remove(Path("X.img"));
    std::filesystem::remove(Path("X.img.medium"));
    AddDrive(c.media, 4096);
    ASSERT_EQ(DriveTable::Instance().SetProgressSteps('X', 4), S_OK);
    auto dev = OpenDevice(u"X:\\");
    const auto a = Pattern(2048, 1);
    ASSERT_EQ(dev->WriteSectors(0, 2048, a.data()), S_OK);
    ASSERT_EQ(dev->Close(), S_OK);
    auto info = NewDriveInfo();
    BStr x(u"X:\\"), label(u"QTX");
    HRESULT hr = c.format ? info->StartFormat(x.Get(), label.Get(), 0x301) : info->StartBlank(x.Get(), 1);
    EXPECT_EQ(hr, c.start);
    uint32_t done = 0, total = 0;
    int polls = 0;
    while (SUCCEEDED(info->PollProgress(x.Get(), 500, &done, &total))) {
      ++polls;
      ASSERT_LE(done, total);
      ASSERT_LT(polls, 100);
    }
    uint8_t rec[kMediumRecordSize];
    ASSERT_EQ(info->GetMediumInfo(x.Get(), rec), S_OK);
    if (SUCCEEDED(c.start)) {
      EXPECT_EQ(polls, 4);
      EXPECT_EQ(done, total);
      EXPECT_EQ(bytes::GetLe32(rec + kMediumHoldsDataOffset), 0u);
      // The poll without done and total pointers, as writer selection
      // calls it, fails as well once it has ended.
      EXPECT_TRUE(FAILED(info->PollProgress(x.Get(), 500, nullptr, nullptr)));
    } else {
      EXPECT_EQ(polls, 0);
      EXPECT_EQ(bytes::GetLe32(rec + kMediumHoldsDataOffset), 1u);
    }
  }
}

TEST_F(DriveInfoTest, FinishMediumLoadsTheNextQueuedDisc) {
  AddDrive(kMediaCdRw, 4096);
  DriveTable& table = DriveTable::Instance();
  ASSERT_EQ(table.QueueMedium('X', Path("second.img"), DriveMedium::ForCode(kMediaCdR, 2048)), S_OK);
  auto info = NewDriveInfo();
  BStr x(u"X:\\");
  {
    auto dev = OpenDevice(u"X:\\");
    const auto a = Pattern(2048, 1);
    ASSERT_EQ(dev->WriteSectors(0, 2048, a.data()), S_OK);
    ASSERT_EQ(dev->Close(), S_OK);
  }
  ASSERT_EQ(info->FinishMedium(x.Get(), 1), S_OK);
  uint8_t rec[kMediumRecordSize];
  ASSERT_EQ(info->GetMediumInfo(x.Get(), rec), S_OK);
  EXPECT_EQ(bytes::GetLe32(rec + kMediumCodeOffset), kMediaCdR);
  EXPECT_EQ(bytes::GetLe32(rec + kMediumHoldsDataOffset), 0u);
  EXPECT_EQ(table.ImagePath('X'), Path("second.img"));
  ASSERT_EQ(info->FinishMedium(x.Get(), 1), S_OK);
  // Nothing queued: the drive is empty until the host loads a disc.
  EXPECT_TRUE(FAILED(info->GetMediumInfo(x.Get(), rec)));
  EXPECT_EQ(table.FinishedImages('X'), (std::vector<std::string>{Path("X.img"), Path("second.img")}));
  ASSERT_EQ(table.LoadMedium('X', Path("third.img"), DriveMedium::ForCode(kMediaCdR)), S_OK);
  EXPECT_EQ(info->GetMediumInfo(x.Get(), rec), S_OK);
}

TEST_F(DriveInfoTest, DriveIndexServesAnEmptyDriveString) {
  AddDrive(kMediaDvdRam, 4096, 'E');
  AddDrive(kMediaBd, 4096, 'F');
  ComPtr<IDriveInfo> info;
  ASSERT_EQ(CoCreateInstance(CLSID_DriveInfo, nullptr, 7, IID_IDriveInfo, info.ReceiveVoid()), S_OK);
  uint8_t rec[kMediumRecordSize];
  EXPECT_TRUE(FAILED(info->GetMediumInfo(nullptr, rec)));  // not attached
  ASSERT_EQ(info->Attach(1), S_OK);
  ASSERT_EQ(info->GetMediumInfo(nullptr, rec), S_OK);
  EXPECT_EQ(bytes::GetLe32(rec + kMediumCodeOffset), kMediaBd);
  BStr e(u"e:");
  ASSERT_EQ(info->GetMediumInfo(e.Get(), rec), S_OK);
  EXPECT_EQ(bytes::GetLe32(rec + kMediumCodeOffset), kMediaDvdRam);

  ComPtr<IDriveInfoEx> ex;
  ASSERT_EQ(info->QueryInterface(IID_IDriveInfoEx, ex.ReceiveVoid()), S_OK);
  ASSERT_EQ(ex->ApplyProperty(e.Get(), 3), S_OK);
  DriveMedium m;
  ASSERT_TRUE(DriveTable::Instance().GetMedium('E', &m));
  EXPECT_EQ(m.property, 3u);
}

}  // namespace
