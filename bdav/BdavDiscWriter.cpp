/*
 * Records one title onto a disc in two phases. Opening mounts the volume to read any existing tree
 * and choose numbers and addresses behind its files, then starts the sector device at the stream's
 * address. Samples go through the recording table and the analyser to that device, and closing
 * pads the stream and then writes the navigation files through the file system. A non-null
 * analyzer_ marks a recording in progress, and streamResult_ keeps the first stream failure, which
 * stops the title from being listed.
 */
#include "bdav/BdavDiscWriter.h"

#include <algorithm>
#include <cstring>

#include "bdav/BdavInfoFile.h"
#include "bdav/BdavName.h"
#include "bdav/BdavTreeLoader.h"
#include "components/IDiscFileSystem.h"
#include "filter/WriterFactory.h"
#include "platform/CBaseFilter.h"
#include "platform/MediaInterfaces.h"

namespace {

// The constant is there for its initialiser, which adds the factory entry during static
// initialisation.
const bool kRegistered = WriterFactory::AddRegistrar([](WriterFactory& f) {
  f.Register(WriterKind::BdavDiscWriter, [] { return std::unique_ptr<FormatWriter>(new BdavDiscWriter()); });
});

constexpr uint32_t kSector = 2048;

// The first 32-sector boundary at or after a byte address.
uint64_t AlignedAfter(uint64_t end) {
  // Rounds up twice, to whole sectors and then to 32 of them. An end of 100000 gives 49 sectors,
  // then 64, so 131072; an end already on a boundary stays where it is.
  uint64_t sectors = (end + kSector - 1) / kSector;
  return (sectors + BdavDiscWriter::kAlignSectors - 1) / BdavDiscWriter::kAlignSectors * BdavDiscWriter::kAlignSectors *
         kSector;
}

ComPtr<IDiscFileSystem> NewFileSystem() {
  ComPtr<IDiscFileSystem> fs;
  // The pointer is cleared on failure, so callers need only a null test.
  if (FAILED(CoCreateInstance(CLSID_DiscFileSystem, nullptr, 7, IID_IDiscFileSystem, fs.ReceiveVoid()))) fs.Reset();
  return fs;
}

HRESULT OpenFile(IDiscFileSystem* fs, const std::string& path, uint32_t access, uint32_t disposition, uint32_t* h) {
  BStr p(AnsiToWide(path.c_str()).c_str());
  return fs->CreateFile(p.Get(), access, 0, disposition, 0, h);
}

// The byte range [location, location + size) of a file, false when it does not open.
bool FileExtent(IDiscFileSystem* fs, const std::string& path, uint64_t* end) {
  // Sizes are asked for in 64 bits because a stream can pass 4 GiB. The handle is closed whether
  // or not the queries succeed, and *end means something only when the result is true.
  uint32_t h = 0;
  if (FAILED(OpenFile(fs, path, kFileAccessRead, kOpenExisting, &h))) return false;
  uint64_t location = 0, size = 0;
  ComPtr<IDiscFileSystem64> fs64;
  bool ok = SUCCEEDED(fs->QueryInterface(IID_IDiscFileSystem64, fs64.ReceiveVoid())) &&
            SUCCEEDED(fs64->GetFileSize64(h, &size));
  // An empty file (an empty recording's stream) occupies nothing.
  if (ok && size > 0) ok = SUCCEEDED(fs->GetFileLocation(h, &location));
  fs->CloseHandle(h);
  *end = location + size;
  return ok;
}

}  // namespace

BdavDiscWriter::BdavDiscWriter() : table_(new BdavRecordingTable()) {
  defaultStart = kStreamRegion;
  rangeStart = kStreamRegion;
  blockingFactor = 32;
  sectorSize = kSector;
}

// A recording still open is completed here, navigation files included, so destruction can take as
// long as a normal close.
BdavDiscWriter::~BdavDiscWriter() { BdavDiscWriter::Close(); }

// Dropping the analyser is what marks the writer idle: Write then returns S_FALSE and Close skips
// the navigation files. Close calls this last, because the navigation step still needs the
// analyser, the thumbnail and the byte count.
void BdavDiscWriter::Reset() {
  analyzer_.reset();
  thumbnail_.Remove();
  streamComplete_ = false;
  streamResult_ = S_OK;
  streamBytes_ = 0;
}

// drive_ ends in a backslash once Open has set it, so "E:\" and "BDAV/INFO.BDAV" join to
// "E:\BDAV\INFO.BDAV" with no separator added.
std::string BdavDiscWriter::Path(const std::string& treePath) const {
  std::string p = drive_ + treePath;
  std::replace(p.begin(), p.end(), '/', '\\');
  return p;
}

HRESULT BdavDiscWriter::ReadTree(IDiscFileSystem* fs) {
  BdavTreeLoader tree;
  // The reader tells the loader two cases apart: S_FALSE for a file that does not open, and E_FAIL
  // for one that opens but cannot be read whole.
  auto read = [&](const std::string& path, std::vector<uint8_t>* data) -> HRESULT {
    uint32_t h = 0;
    if (FAILED(OpenFile(fs, Path(path), kFileAccessRead, kOpenExisting, &h))) return S_FALSE;
    uint32_t size = 0, got = 0;
    HRESULT hr = fs->GetFileSize(h, &size);
    // The 64 MiB limit is checked before the buffer is allocated, so a damaged size field cannot
    // demand huge memory.
    if (SUCCEEDED(hr) && size > (64u << 20)) hr = E_FAIL;
    if (SUCCEEDED(hr)) {
      data->assign(size, 0);
      if (size) hr = fs->ReadFile(h, data->data(), size, &got);
      // A short read counts as a failure, since the rest of the buffer would be zeros that the
      // parser takes for file content.
      if (SUCCEEDED(hr) && got != size) hr = E_FAIL;
    }
    fs->CloseHandle(h);
    return FAILED(hr) ? E_FAIL : S_OK;
  };
  HRESULT hr = tree.Load(read, 0);
  if (FAILED(hr)) return hr;
  playListNumber_ = tree.PlayListNumber();
  clipNumber_ = tree.ClipNumber();
  playListNumbers_ = tree.PlayListNumbers();
  oldThumbnails_[0] = tree.MenuThumbnails(1);
  oldThumbnails_[1] = tree.MenuThumbnails(2);
  // New files go behind the largest end of their kind, whichever file of the
  // tree it belongs to; a clip whose stream cannot be found could lie
  // anywhere, so the recording is refused rather than laid over it.
  for (const std::string& p : tree.PlayListPaths()) {
    uint64_t end;
    if (!FileExtent(fs, Path(p), &end)) return E_FAIL;
    playListAddress_ = std::max(playListAddress_, AlignedAfter(end));
  }
  for (const BdavTreeLoader::ClipRef& c : tree.Clips()) {
    uint64_t end;
    if (!FileExtent(fs, Path(BdavTreeLoader::ClipInfoPath(c.clipNumber)), &end)) return E_FAIL;
    clipInfoAddress_ = std::max(clipInfoAddress_, AlignedAfter(end));
    if (!FileExtent(fs, Path(BdavTreeLoader::StreamPath(c.clipNumber, c.codecId)), &end)) return E_FAIL;
    streamAddress_ = std::max(streamAddress_, AlignedAfter(end));
  }
  // Each of the two regions is 8 MiB and files start on 64 KiB boundaries, so at most 128 files
  // fit in one. An address that has reached the next region leaves no room for the new file. The
  // stream address is not tested here, because Open checks it against the end of the disc.
  if (playListAddress_ >= kClipInfoRegion || clipInfoAddress_ >= kStreamRegion) return QTX_E_LIMIT;
  return S_OK;
}

HRESULT BdavDiscWriter::Open(BSTR targetText, BSTR folder, uint32_t index, uint32_t mode) {
  // A set device means a recording is already open; it is left undisturbed.
  if (device) return S_FALSE;
  std::string drive = targetText ? WideToAnsi(targetText) : std::string();
  if (drive.size() < 2 || drive.size() > 3) return E_FAIL;
  // Both "E:" and "E:\" are accepted, and Path relies on the trailing backslash.
  if (drive.size() == 2) drive += '\\';
  drive_ = drive;
  // Mode 9 selects a transport stream and any other value DV. GetFormatCode maps the choice back
  // to 9 or 10.
  streamMode_ = mode == 9 ? 1 : 2;
  driveIndex = index;
  // ReadTree only ever raises these addresses, so they must return to the region starts or an
  // earlier disc's values would carry over.
  playListAddress_ = kPlayListRegion;
  clipInfoAddress_ = kClipInfoRegion;
  streamAddress_ = kStreamRegion;
  playListNumber_ = clipNumber_ = 0;
  playListNumbers_.clear();
  oldThumbnails_[0].clear();
  oldThumbnails_[1].clear();

  ComPtr<IDiscFileSystem> fs = NewFileSystem();
  if (!fs) return E_FAIL;
  BStr d(AnsiToWide(drive_.c_str()).c_str());
  // On an unrecognised volume ReadTree is skipped: the addresses stay at their region starts and
  // both numbers stay 0. The volume is formatted only when the navigation files are written.
  HRESULT hr = fs->Mount(d.Get(), index);
  if (SUCCEEDED(hr)) {
    hr = ReadTree(fs.Get());
    fs->Unmount();
    if (FAILED(hr)) return hr;
  } else if (hr != E_UNRECOGNIZED_VOLUME) {
    // A damaged file system is not formatted over.
    return hr;
  }
  // The file system object is released before the base class opens the sector device on the same
  // drive.
  fs.Reset();
  // The new playlist goes last, behind the existing ones, because this list is later written out
  // whole as INFO.BDAV.
  playListNumbers_.push_back(playListNumber_);

  hr = FormatWriter::Open(targetText, folder, index, mode);
  if (FAILED(hr)) return E_FAIL;
  if (hr != S_OK) return hr;
  defaultStart = streamAddress_;
  position = 0;
  if (FormatWriter::SetRange(int64_t(streamAddress_), kKeepEnd) != S_OK) {
    // The carried-over start lies at or past the end: the disc is full.
    FormatWriter::Close();
    return QTX_E_NOSPACE;
  }
  // Room for 512 sectors, which is 1 MiB with sectors of 2048 bytes.
  hr = AllocateBlockBuffer(uint64_t(sectorSize) * 512);
  if (FAILED(hr)) {
    FormatWriter::Close();
    return hr;
  }
  table_.reset(new BdavRecordingTable());
  if (!table_->AddEntry(playListNumber_, clipNumber_, 0x10, &entryIndex_)) {
    FormatWriter::Close();
    return E_FAIL;
  }
  if (streamMode_ == 2) table_->Clip(entryIndex_)->kind = BdavClipRecord::kDv;
  // Reset clears analyzer_, so it has to run before the new analyser is made. The analyser comes
  // after every step that can fail: a failed Open leaves it null, and Close then writes no
  // navigation files to the disc.
  Reset();
  analyzer_.reset(new TsAnalyzer());
  target = BStr(AnsiToWide(drive_.c_str()).c_str());
  return S_OK;
}

HRESULT BdavDiscWriter::Write(const uint8_t* data, uint32_t length, uint32_t flushFirst) {
  if (!analyzer_ || !table_ || !data || streamComplete_) return S_FALSE;
  const uint8_t* bytes = nullptr;
  // The table decides which bytes are stored and feeds the analyser on the way. A negative result
  // means the sample was refused; zero means it was accepted but has nothing to write yet.
  const int64_t kept = table_->PrepareSample(entryIndex_, *analyzer_, streamMode_ == 1, data, length, &out_, &bytes);
  if (kept == BdavRecordingTable::kNotWholeDvBlocks) return E_FAIL;
  if (kept < 0) return S_FALSE;
  const uint32_t count = uint32_t(kept);
  if (count == 0) return S_OK;
  HRESULT hr = FormatWriter::Write(bytes, count, flushFirst);
  // Only bytes the device took are counted, as this total later gives the stream's file size and
  // its packet count.
  if (hr == S_OK) streamBytes_ += count;
  else if (SUCCEEDED(streamResult_)) streamResult_ = FAILED(hr) ? hr : E_FAIL;
  return hr;
}

// Finish, EndRecording and Close all come through here, and the flag lets only the first call do
// the work. It is set before anything is written, so Write accepts no more samples from then on.
HRESULT BdavDiscWriter::CompleteStream() {
  if (streamComplete_ || !analyzer_) return S_OK;
  streamComplete_ = true;
  // A transport stream ends on a whole aligned unit of null source packets;
  // a DV stream keeps its exact size (the device pads its last sector with zeros).
  if (streamMode_ == 1 && SUCCEEDED(streamResult_)) {
    uint8_t null[TsAnalyzer::kSourcePacketSize];
    // With 33 packets, 6336 bytes, the remainder is 192, and 31 null packets bring the stream to
    // 12288. The loop relies on the stream holding whole source packets; otherwise the remainder
    // would never reach zero.
    while (streamBytes_ % kStreamUnit) {
      analyzer_->MakeNullSourcePacket(null);
      HRESULT hr = FormatWriter::Write(null, sizeof null, 0);
      if (hr != S_OK) {
        streamResult_ = FAILED(hr) ? hr : E_FAIL;
        break;
      }
      streamBytes_ += sizeof null;
    }
  }
  // The base class is finished even after a failed write, but its error is kept only when none
  // came earlier.
  HRESULT hr = FormatWriter::Finish();
  if (FAILED(hr) && SUCCEEDED(streamResult_)) streamResult_ = hr;
  return streamResult_;
}

HRESULT BdavDiscWriter::Finish() { return CompleteStream(); }

HRESULT BdavDiscWriter::EndRecording() {
  // The result can be dropped because streamResult_ holds it: a failed stream is not listed, and
  // Close then returns a failure.
  CompleteStream();
  return Close();
}

HRESULT BdavDiscWriter::WriteTreeFile(IDiscFileSystem* fs, const std::string& path, uint64_t address,
                                      const std::vector<uint8_t>& data, bool pad) const {
  uint32_t h = 0;
  HRESULT hr = OpenFile(fs, Path(path), kFileAccessRead | kFileAccessWrite, kCreateAlways, &h);
  if (FAILED(hr)) return hr;
  std::vector<uint8_t> padded(data);
  // Rounds up to whole sectors with zeros: 2049 bytes become 4096, and empty data stays empty. The
  // padding becomes part of the file's size.
  if (pad) padded.resize((data.size() + kSector - 1) / kSector * kSector, 0);
  // The location is set while the file is still empty, so that the data written below goes to the
  // chosen address.
  hr = fs->SetFileLocation(h, uint32_t(address), uint32_t(address >> 32));
  if (SUCCEEDED(hr)) hr = fs->SetFileSize(h, 0);
  uint32_t written = 0;
  if (SUCCEEDED(hr) && !padded.empty()) hr = fs->WriteFile(h, padded.data(), uint32_t(padded.size()), &written);
  // The handle is closed on failure too. An error from closing is returned only when the earlier
  // steps succeeded.
  HRESULT closed = fs->CloseHandle(h);
  return FAILED(hr) ? hr : closed;
}

// Runs on the thread that Close starts and waits for, so it uses the members without a lock.
// Shared menu and mark files come first, then the title's own files, and INFO.BDAV last.
HRESULT BdavDiscWriter::WriteNavigationFiles() {
  // The count comes from the bytes written, so it includes the null packets added at the end:
  // 12288 bytes are 64 packets. It must precede the building of the playlist and clip information.
  table_->EndClip(entryIndex_, *analyzer_, uint32_t(streamBytes_ / TsAnalyzer::kSourcePacketSize));
  ComPtr<IDiscFileSystem> fs = NewFileSystem();
  if (!fs) return E_FAIL;
  BStr d(AnsiToWide(drive_.c_str()).c_str());
  // The label is used only when the volume has to be formatted here.
  BStr label(VolumeLabel() && VolumeLabel()[0] ? VolumeLabel() : u"QTX_BD");
  if (FAILED(fs->Mount(d.Get(), driveIndex)) && FAILED(fs->Format(d.Get(), label.Get(), kFormatBd, driveIndex)))
    return E_FAIL;
  HRESULT result = S_OK;
  // Keeps the first failure and lets later steps carry on. It returns whether the step succeeded,
  // so calls can be chained with &&.
  auto note = [&](HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    return SUCCEEDED(hr);
  };

  uint32_t h = 0;
  // MARK.TDT1 stands for the whole set of mark files: when it exists, none of them is touched, and
  // an older recording's marks survive.
  if (SUCCEEDED(OpenFile(fs.Get(), Path("BDAV/MARK.TDT1"), kFileAccessRead, kOpenExisting, &h))) {
    fs->CloseHandle(h);
  } else {
    std::vector<uint8_t> markIndex;
    table_->BuildMarkIndex(&markIndex);
    for (const char* empty : {"BDAV/MARK.TDT1", "BDAV/MARK.TDT2"}) {
      if (note(OpenFile(fs.Get(), Path(empty), kFileAccessRead | kFileAccessWrite, kCreateAlways, &h))) fs->CloseHandle(h);
    }
    note(WriteTreeFile(fs.Get(), "BDAV/MARK.TIDX", kMarkIndexAddress, markIndex, true));
    if (SUCCEEDED(OpenFile(fs.Get(), Path("BDAV/MENU.TDT2"), kFileAccessRead | kFileAccessWrite, kCreateAlways, &h)))
      fs->CloseHandle(h);
  }

  // The menu thumbnail: one 16 KiB record behind the old ones, while they fit
  // before the playlist region.
  BdavRecordingTable menu;
  // A separate table collects the menu index, old records first, so that the new one is added
  // behind them.
  for (int list = 0; list < 2; ++list)
    for (const BdavThumbnailRecord& r : oldThumbnails_[list]) menu.AddThumbnail(list, r);
  // The new number is the count of old records in both lists, while the position in MENU.TDT1
  // depends on the first list alone. With 3 and 1 old records the number is 4 and the record
  // starts at 3 * 16384 = 49152.
  uint16_t number = uint16_t(oldThumbnails_[0].size() + oldThumbnails_[1].size());
  std::vector<uint8_t> record;
  // The open disposition keeps an existing MENU.TDT1, whose old records must remain. The file is
  // not opened at all when there is no thumbnail to add.
  if (thumbnail_.Saved() && oldThumbnails_[0].size() < BdavThumbnail::kMaxRecords && thumbnail_.Record(&record) &&
      note(OpenFile(fs.Get(), Path("BDAV/MENU.TDT1"), kFileAccessRead | kFileAccessWrite, kOpenAlways, &h))) {
    uint32_t written = 0;
    bool ok = note(fs->SetFileLocation(h, uint32_t(kMenuDataAddress), 0)) &&
              note(fs->SetFilePointer(h, uint32_t(oldThumbnails_[0].size() * BdavThumbnail::kRecordSize), 0, kFileBegin)) &&
              note(fs->WriteFile(h, record.data(), uint32_t(record.size()), &written));
    fs->CloseHandle(h);
    // The index names the thumbnail only after its data is written. The number has to reach table_
    // before the playlist and clip information are built from it below.
    if (ok) {
      menu.AddThumbnail(0, BdavThumbnailRecord{number, number, thumbnail_.JpegSize(), uint16_t(BdavThumbnail::kWidth),
                                               uint16_t(BdavThumbnail::kHeight)});
      table_->SetThumbnailNumber(entryIndex_, number);
    }
  }
  std::vector<uint8_t> menuIndex;
  menu.BuildMenuIndex(&menuIndex);
  note(WriteTreeFile(fs.Get(), "BDAV/MENU.TIDX", kMenuIndexAddress, menuIndex, true));

  // The recording's own files; INFO.BDAV lists it only when all of them are there.
  std::vector<uint8_t> playList, clipInfo;
  bool listed = SUCCEEDED(streamResult_) && table_->BuildPlaylist(entryIndex_, &playList) &&
                table_->BuildClipInfo(entryIndex_, &clipInfo);
  // Unpadded sizes are enough for this test: the addresses and region ends lie on sector
  // boundaries, so padding cannot carry a file across one.
  if (listed && (playListAddress_ + playList.size() > kClipInfoRegion || clipInfoAddress_ + clipInfo.size() > kStreamRegion)) {
    note(QTX_E_LIMIT);
    listed = false;
  }
  // Each step needs the one before it, so after a failure no further file of this title is
  // written.
  listed = listed && note(WriteTreeFile(fs.Get(), BdavTreeLoader::PlayListPath(playListNumber_), playListAddress_, playList, true));
  listed = listed && note(WriteTreeFile(fs.Get(), BdavTreeLoader::ClipInfoPath(clipNumber_), clipInfoAddress_, clipInfo, true));
  if (listed) {
    std::string stream = BdavTreeLoader::StreamPath(clipNumber_, streamMode_ == 1 ? "M2TS" : "DVSD");
    ComPtr<IDiscFileSystem64> fs64;
    listed = note(OpenFile(fs.Get(), Path(stream), kFileAccessRead | kFileAccessWrite, kCreateAlways, &h));
    if (listed) {
      // The stream's sectors are on the disc already; the entry only names them, in 64 bits.
      listed = note(fs->SetFileLocation(h, uint32_t(streamAddress_), uint32_t(streamAddress_ >> 32))) &&
               note(fs->QueryInterface(IID_IDiscFileSystem64, fs64.ReceiveVoid())) &&
               note(fs64->SetFileSize64(h, uint32_t(streamBytes_), uint32_t(streamBytes_ >> 32)));
      // The close comes first in the expression so that it also runs when an earlier step has
      // failed.
      listed = note(fs->CloseHandle(h)) && listed;
    }
  }
  // INFO.BDAV is replaced only at this point, so after a failure above the disc keeps its former
  // list and the older titles stay reachable.
  if (listed) {
    BdavInfoFile info(playListNumbers_, BdavInfoFile::kWriterCode);
    std::vector<uint8_t> infoBytes(info.Size(), 0);
    bytes::Writer w(infoBytes.data(), infoBytes.size());
    listed = info.Write(w) && note(WriteTreeFile(fs.Get(), "BDAV/INFO.BDAV", kInfoAddress, infoBytes, true));
  }
  // A stream failure or a failed build has not been noted so far; this makes sure an unlisted
  // title is reported, without replacing a more exact error.
  if (!listed) note(E_FAIL);
  note(fs->Unmount());
  return result;
}

HRESULT BdavDiscWriter::Finalize(uint32_t request) {
  // Close joins the thread itself, so this normally just returns the result of the last close.
  if (request == 1) {
    if (thread_.joinable()) thread_.join();
    return threadResult_;
  }
  // The navigation files describe a finished title: they are written when
  // the writer closes, never beside a recording.
  return QTX_E_NOTPOSSIBLE;
}

// Without an analyser there is nothing to write, so a repeated call only releases resources. The
// stream must be complete before the thread starts, because the navigation files depend on its
// final length and result.
HRESULT BdavDiscWriter::Close() {
  HRESULT hr = S_OK;
  if (analyzer_) {
    CompleteStream();
    // The bitmap is saved before the thread starts, since the navigation step adds a thumbnail
    // only if one has been saved.
    if (discMenu_) SaveThumbnail();
    threadResult_ = S_OK;
    thread_ = std::thread([this] { threadResult_ = WriteNavigationFiles(); });
    // The wait follows at once, so the caller is blocked until the files are written and
    // threadResult_ can be read without a lock.
    thread_.join();
    hr = threadResult_;
    if (FAILED(hr) && eventSink) eventSink->NotifyEvent(EC_ERRORABORT, LONG_PTR(hr), 0);
  }
  FreeBlockBuffer();
  FormatWriter::Close();
  Reset();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT BdavDiscWriter::SetDiscMenu(uint32_t value) {
  discMenu_ = value;
  return S_OK;
}

HRESULT BdavDiscWriter::GetFormatCode(uint32_t* out) {
  if (!out) return E_POINTER;
  *out = streamMode_ == 1 ? 9 : 10;
  return S_OK;
}

HRESULT BdavDiscWriter::SetThumbnailBitmap(HBITMAP bitmap) {
  thumbnail_.SetBitmap(bitmap);
  return S_OK;
}

// S_FALSE says that no thumbnail was saved, which is not an error for the recording.
HRESULT BdavDiscWriter::SaveThumbnail() { return thumbnail_.SaveBitmap() ? S_OK : S_FALSE; }
