/*
 * Records one title as ordinary files in a BDAV folder tree, creating the tree if there is none.
 * Opening loads what is there, picks the new numbers and creates the stream file; samples then
 * pass through the recording table and the analyser into it. Finalising commits the stream before
 * it writes the menu, playlist, clip information and list files, and closing does this for a
 * recording still open. A non-null analyzer_ marks such a recording, and the first stream error
 * stays in streamResult_ and blocks the navigation files.
 */
#include "bdav/BdavFolderWriter.h"

#include "platform/FolderIo.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "bdav/BdavInfoFile.h"
#include "bdav/BdavName.h"
#include "bdav/BdavTreeLoader.h"
#include "filter/WriterFactory.h"
#include "platform/CBaseFilter.h"
#include "platform/MediaInterfaces.h"
#include "platform/WinApi.h"
#include "platform/WinFile.h"

namespace {

// Initialising this constant registers the writer with the factory during static initialisation.
const bool kRegistered = WriterFactory::AddRegistrar([](WriterFactory& f) {
  f.Register(WriterKind::BdavFolderWriter, [] { return std::unique_ptr<FormatWriter>(new BdavFolderWriter()); });
});

std::string Lower(std::string s) {
  // The cast matters for bytes above 127: as negative char values they would be outside the range
  // std::tolower accepts.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

BdavFolderWriter::BdavFolderWriter() : table_(new BdavRecordingTable()) {}

// Destroying the writer finalises a recording that is still open.
BdavFolderWriter::~BdavFolderWriter() { BdavFolderWriter::Close(); }

// Without the analyser and the stream, Write returns S_FALSE and Finalize fails, until the next
// Open makes both again.
void BdavFolderWriter::Reset() {
  analyzer_.reset();
  stream_.Reset();
  thumbnail_.Remove();
  thumbnailWritten_ = false;
  streamResult_ = S_OK;
}

std::string BdavFolderWriter::Resolve(const std::string& path) const {
  // Names are looked up component by component without regard to case, so
  // that a tree made by another recorder is found and never duplicated in
  // another case; a missing one takes the case this writer writes
  // (upper-case folders, lower-case files).
  std::string at = folder_;
  // For "BDAV/menu.tdt1" the first pass takes "BDAV" and the second "menu.tdt1". If the disk has
  // the folder as "bdav", that spelling is used and the second name is looked up inside it.
  // folder_ must end in a slash, as the names are appended directly.
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    bool last = slash == std::string::npos;
    std::string name = path.substr(start, last ? std::string::npos : slash - start);
    // folders of the tree have no dot in their names, files one
    std::string written = name.find('.') == std::string::npos ? Upper(name) : Lower(name);
    at += FolderIo::MatchNoCase(at, written);
    if (last) break;
    at += '/';
    start = slash + 1;
  }
  return at;
}

// S_FALSE means the file is absent, which is normal for a new tree. E_FAIL means it exists but
// cannot be read whole.
HRESULT BdavFolderWriter::ReadTreeFile(const std::string& path, std::vector<uint8_t>* data) const {
  std::string full = Resolve(path);
  if (!Exists(full)) return S_FALSE;
  WinFile f;
  if (!f.Open(full, GENERIC_READ, OPEN_EXISTING)) return E_FAIL;
  int64_t size = f.Size();
  // Checked before the buffer is allocated, so files above 64 MiB are refused rather than loaded.
  if (size < 0 || size > (64 << 20)) return E_FAIL;
  data->assign(size_t(size), 0);
  return size == 0 || f.ReadExact(data->data(), data->size()) ? S_OK : E_FAIL;
}

// Replaces the whole file. The flush is part of the result, so an error that shows up only there
// is reported as well.
HRESULT BdavFolderWriter::WriteFile(const std::string& path, const std::vector<uint8_t>& data) const {
  WinFile f;
  if (!f.Open(Resolve(path), GENERIC_WRITE, CREATE_ALWAYS)) return E_FAIL;
  if (!data.empty() && !f.Write(data.data(), data.size())) return E_FAIL;
  return f.Flush() ? S_OK : E_FAIL;
}

HRESULT BdavFolderWriter::Open(BSTR targetText, BSTR, uint32_t, uint32_t mode) {
  // A recording still open is finalised first, while folder_ and the numbers still belong to it.
  Close();
  ComPtr<IStreamStorage> storage;
  // The storage object is created before the disk is touched, so a failure here leaves no new
  // folders behind.
  if (FAILED(CoCreateInstance(CLSID_StreamStorage, nullptr, 7, IID_IStreamStorage, storage.ReceiveVoid())))
    return E_FAIL;
  std::string t = targetText ? WideToAnsi(targetText) : std::string();
  std::replace(t.begin(), t.end(), '\\', '/');
  if (t.empty()) return E_FAIL;
  if (t.back() != '/') t += '/';
  // Set before the tree is loaded because ReadTreeFile resolves its paths against it; the failure
  // paths below clear it again.
  folder_ = t;
  streamMode_ = mode == 9 ? 1 : 2;

  BdavTreeLoader tree;
  HRESULT hr = tree.Load([this](const std::string& p, std::vector<uint8_t>* d) { return ReadTreeFile(p, d); }, 0);
  if (FAILED(hr)) {
    folder_.clear();
    return hr;
  }
  if (!tree.TreeExists()) {
    // Parents come before children, as each call creates a single level. The results are not
    // tested here: a missing stream folder shows up when the stream is created.
    CreateDirectoryA(t.c_str());
    for (const char* sub : {"BDAV", "BDAV/STREAM", "BDAV/PLAYLIST", "BDAV/CLIPINF"})
      CreateDirectoryA(Resolve(sub).c_str());
  }
  playListNumber_ = tree.PlayListNumber();
  clipNumber_ = tree.ClipNumber();
  playListNumbers_ = tree.PlayListNumbers();
  // The existing playlists keep their order and the new one goes last, as info.bdav is written
  // from this list.
  playListNumbers_.push_back(playListNumber_);
  oldThumbnails_[0] = tree.MenuThumbnails(1);
  oldThumbnails_[1] = tree.MenuThumbnails(2);

  std::string streamFolder = Resolve("BDAV/STREAM") + "/";
  BStr folderText(AnsiToWide(streamFolder.c_str()).c_str());
  std::string name = bdavname::Make(clipNumber_, streamMode_ == 1 ? ".m2ts" : ".dvsd");
  BStr nameText(AnsiToWide(name.c_str()).c_str());
  if (FAILED(storage->Open(folderText.Get(), STGM_READWRITE, 0)) ||
      FAILED(storage->CreateStream(nameText.Get(), STGM_CREATE | STGM_READWRITE, 0, 0, stream_.Receive())) ||
      !stream_) {
    stream_.Reset();
    folder_.clear();
    return E_FAIL;
  }
  table_.reset(new BdavRecordingTable());
  if (!table_->AddEntry(playListNumber_, clipNumber_, 0x10, &entryIndex_)) {
    stream_.Reset();
    folder_.clear();
    return E_FAIL;
  }
  if (streamMode_ == 2) table_->Clip(entryIndex_)->kind = BdavClipRecord::kDv;
  // The analyser is made only after the steps that can fail, so a failed Open leaves nothing for
  // Close to finalise.
  analyzer_.reset(new TsAnalyzer());
  target = BStr(targetText);
  return S_OK;
}

HRESULT BdavFolderWriter::Write(const uint8_t* data, uint32_t length, uint32_t) {
  if (!stream_ || !analyzer_ || !data) return S_FALSE;
  // After one failed write all later samples get the same error, so the stream never continues
  // behind a gap.
  if (FAILED(streamResult_)) return streamResult_;
  const uint8_t* bytes = nullptr;
  const int64_t kept = table_->PrepareSample(entryIndex_, *analyzer_, streamMode_ == 1, data, length, &out_, &bytes);
  if (kept < 0) return S_FALSE;
  const uint32_t count = uint32_t(kept);
  // The table can accept a sample and have nothing to store yet; that is a success.
  if (count == 0) return S_OK;
  ULONG written = 0;
  HRESULT hr = stream_->Write(bytes, count, &written);
  // A short write is turned into a failure, because the clip's packet numbers assume that every
  // kept byte is in the file.
  if (SUCCEEDED(hr) && written != count) hr = E_FAIL;
  if (FAILED(hr)) streamResult_ = hr;
  return FAILED(hr) ? hr : S_OK;
}

HRESULT BdavFolderWriter::WriteThumbnailFiles() {
  // mark.tdt1 stands for all three mark files: when it is there, marks from earlier recordings are
  // left alone.
  if (!Exists(Resolve("BDAV/mark.tdt1"))) {
    std::vector<uint8_t> markIndex;
    if (FAILED(WriteFile("BDAV/mark.tdt1", {})) || FAILED(WriteFile("BDAV/mark.tdt2", {})) ||
        !table_->BuildMarkIndex(&markIndex) || FAILED(WriteFile("BDAV/mark.tidx", markIndex)))
      return E_FAIL;
  }
  // The new thumbnail's record goes behind the old ones, once.
  WinFile tdt1;
  // Opened without truncation, because the old thumbnails stay in this file. It is created empty
  // when missing, even without a new thumbnail.
  if (!tdt1.Open(Resolve("BDAV/menu.tdt1"), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS)) return E_FAIL;
  std::vector<uint8_t> record;
  bool withThumbnail = thumbnail_.Saved() && oldThumbnails_[0].size() < BdavThumbnail::kMaxRecords;
  // Finalize may run during a recording and again from Close. The flag limits the data to one
  // write, while the index below is rebuilt each time from the old records and so gains no
  // duplicate.
  if (withThumbnail && !thumbnailWritten_) {
    if (!thumbnail_.Record(&record) || !tdt1.Seek(int64_t(oldThumbnails_[0].size()) * BdavThumbnail::kRecordSize, FILE_BEGIN) ||
        !tdt1.Write(record.data(), record.size()))
      return E_FAIL;
    thumbnailWritten_ = true;
  }
  tdt1.Close();
  if (FAILED(WriteFile("BDAV/menu.tdt2", {}))) return E_FAIL;

  BdavRecordingTable menu;
  for (int list = 0; list < 2; ++list)
    for (const BdavThumbnailRecord& r : oldThumbnails_[list]) menu.AddThumbnail(list, r);
  // The number counts the old records of both lists, but the data position above uses the first
  // list only: with 2 and 1 the number is 3 and the offset 2 * 16384 = 32768.
  uint16_t number = uint16_t(oldThumbnails_[0].size() + oldThumbnails_[1].size());
  if (withThumbnail) {
    menu.AddThumbnail(0, BdavThumbnailRecord{number, number, thumbnail_.JpegSize(), uint16_t(BdavThumbnail::kWidth),
                                             uint16_t(BdavThumbnail::kHeight)});
    // This must come before Finalize builds the playlist and clip information from the same table.
    table_->SetThumbnailNumber(entryIndex_, number);
  }
  std::vector<uint8_t> menuIndex;
  if (!menu.BuildMenuIndex(&menuIndex)) return E_FAIL;
  return WriteFile("BDAV/menu.tidx", menuIndex);
}

// The recording stays open afterwards: neither the stream nor the analyser is released, so Close
// runs this again and rewrites the files with the final counts.
HRESULT BdavFolderWriter::Finalize(uint32_t) {
  if (!table_ || !analyzer_ || !stream_) return E_FAIL;
  // The stream's bytes held back come first: a clip whose stream is not
  // whole is never listed.
  if (SUCCEEDED(streamResult_)) {
    HRESULT hr = stream_->Commit(STGC_DEFAULT);
    if (FAILED(hr)) streamResult_ = hr;
  }
  if (FAILED(streamResult_)) return streamResult_;
  // The clip's results are fixed here from the analyser's state; the playlist and clip information
  // built below depend on them.
  table_->EndClip(entryIndex_, *analyzer_, analyzer_->GetPacketCount());
  HRESULT hr = WriteThumbnailFiles();
  if (FAILED(hr)) return hr;
  std::vector<uint8_t> playList, clipInfo;
  if (!table_->BuildPlaylist(entryIndex_, &playList) || !table_->BuildClipInfo(entryIndex_, &clipInfo)) return E_FAIL;
  hr = WriteFile(BdavTreeLoader::PlayListPath(playListNumber_), playList);
  if (SUCCEEDED(hr)) hr = WriteFile(BdavTreeLoader::ClipInfoPath(clipNumber_), clipInfo);
  if (FAILED(hr)) return hr;
  // info.bdav last: it lists the new playlist only once its files are there.
  BdavInfoFile info(playListNumbers_, BdavInfoFile::kWriterCode);
  std::vector<uint8_t> infoBytes(info.Size(), 0);
  bytes::Writer w(infoBytes.data(), infoBytes.size());
  if (!info.Write(w)) return E_FAIL;
  // When an earlier step fails this line is not reached, and an existing info.bdav keeps listing
  // just the older playlists.
  return WriteFile("BDAV/info.bdav", infoBytes);
}

HRESULT BdavFolderWriter::Close() {
  HRESULT hr = S_OK;
  if (analyzer_) {
    // Saved before Finalize, which adds a thumbnail only if one is already saved.
    SaveThumbnail();
    hr = Finalize(1);
    // The failure is also sent as an event, which reaches the application even when the destructor
    // makes this call and drops its result.
    if (FAILED(hr) && eventSink) eventSink->NotifyEvent(EC_ERRORABORT, LONG_PTR(hr), 0);
  }
  // Runs after a failed Finalize too, so the writer can be opened again.
  Reset();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT BdavFolderWriter::GetFormatCode(uint32_t* out) {
  if (!out) return E_POINTER;
  *out = streamMode_ == 1 ? 9 : 10;
  return S_OK;
}

HRESULT BdavFolderWriter::SetThumbnailBitmap(HBITMAP bitmap) {
  thumbnail_.SetBitmap(bitmap);
  return S_OK;
}

// S_FALSE only means that no picture was saved; Close ignores it and the title is written without
// a thumbnail.
HRESULT BdavFolderWriter::SaveThumbnail() { return thumbnail_.SaveBitmap() ? S_OK : S_FALSE; }
