#include "cdimage/AviDataDiscWriter.h"

#include <cstdio>
#include <memory>

#include "cdimage/AviDataDiscBurner.h"
#include "components/IDriveInfo.h"
#include "filter/DirectoryPath.h"
#include "filter/WriterFactory.h"
#include "platform/ByteOrder.h"
#include "platform/WinApi.h"

namespace {

const bool kRegistered = WriterFactory::AddRegistrar([](WriterFactory& f) {
  f.Register(WriterKind::AviDataDiscWriter,
             [] { return std::unique_ptr<FormatWriter>(new AviDataDiscWriter()); });
});

constexpr size_t kMaxFolderLength = 259;

}  // namespace

AviDataDiscWriter::AviDataDiscWriter() {
  (void)kRegistered;
  sectorSize = 2048;
  blockingFactor = 1;
}

AviDataDiscWriter::~AviDataDiscWriter() {
  worker_.Shutdown();
  stagingFile_.Close();
}

std::string AviDataDiscWriter::DiscFolder(uint32_t discNumber) const {
  char name[32];
  std::snprintf(name, sizeof name, "DISC_%u/HDImage/", unsigned(discNumber));
  return stagingFolder_ + name;
}

std::string AviDataDiscWriter::StagedFilePath(uint32_t discNumber, uint32_t k) const {
  char name[24];
  std::snprintf(name, sizeof name, "tmp%02u.avi", unsigned(k));
  return DiscFolder(discNumber) + name;
}

uint32_t AviDataDiscWriter::CountFiles(uint32_t discNumber) const {
  uint32_t k = 0;
  while (GetFileAttributesA(StagedFilePath(discNumber, k).c_str()) != INVALID_FILE_ATTRIBUTES) ++k;
  return k;
}

bool AviDataDiscWriter::StagedFileSize(uint32_t discNumber, uint32_t k, uint64_t* size) const {
  WinFile file;
  if (!file.Open(StagedFilePath(discNumber, k), GENERIC_READ, OPEN_EXISTING)) return false;
  const int64_t n = file.Size();
  if (n < 0) return false;
  *size = uint64_t(n);
  return true;
}

void AviDataDiscWriter::DeleteDiscFiles(uint32_t discNumber) {
  const uint32_t count = CountFiles(discNumber);
  for (uint32_t k = 0; k < count; ++k) DeleteFileA(StagedFilePath(discNumber, k).c_str());
}

void AviDataDiscWriter::DiscBurnt() {
  if (stagedCount_ == 0) return;
  DeleteDiscFiles(firstDisc_);
  ++firstDisc_;
  --stagedCount_;
  if (stagedCount_ == 0) firstDisc_ = 1;
}

void AviDataDiscWriter::DeleteStaged() {
  for (uint32_t d = 0; d < stagedCount_; ++d) DeleteDiscFiles(firstDisc_ + d);
  stagedCount_ = 0;
  firstDisc_ = 1;
}

HRESULT AviDataDiscWriter::Open(BSTR targetDrive, BSTR folder, uint32_t index, uint32_t) {
  if (stagingFile_.IsOpen()) return E_FAIL;
  const std::u16string drive = targetDrive ? targetDrive : u"";
  if (drive.size() != 2 && drive.size() != 3) return E_FAIL;
  std::string staging = WideToAnsi(folder);
  if (staging.empty()) return E_FAIL;
  if (staging.back() != '/') staging += '/';
  if (staging.size() > kMaxFolderLength) return E_FAIL;
  target = BStr(drive.size() == 2 ? (drive + u"\\").c_str() : drive.c_str());
  driveIndex = index;
  sectorSize = 2048;
  blockingFactor = 1;
  stagingFolder_ = staging;
  return S_OK;
}

HRESULT AviDataDiscWriter::Close() {
  worker_.Shutdown();
  DropFailedRecording();
  stagingFile_.Close();
  return S_OK;
}

void AviDataDiscWriter::DropFailedRecording() {
  if (!writeFailed_) return;
  // A file that a write was refused for (a full disk) is cut short: burnt,
  // it would be a broken AVI on a disc that reports success. It goes, and
  // frees its room for the next recording.
  writeFailed_ = false;
  stagingFile_.Close();
  DeleteFileA(stagingPath_.c_str());
  if (counted_) --stagedCount_;
  counted_ = false;
}

HRESULT AviDataDiscWriter::BeginRecording() {
  DropFailedRecording();
  stagingFile_.Close();
  counted_ = false;
  if (stagingFolder_.empty()) return E_FAIL;
  // Files an earlier job left in the work folder (a burn that failed, a run
  // that did not finalise) are no part of this job: burnt beside its own,
  // they would be on its discs or make them too full. A new job starts at
  // the first disc folder that holds none.
  if (stagedCount_ == 0)
    while (CountFiles(firstDisc_) > 0) ++firstDisc_;
  // The new recording's folder follows the staged ones.
  const uint32_t disc = firstDisc_ + stagedCount_;
  if (!CreateDirectoryPath(DiscFolder(disc).c_str())) return E_FAIL;
  stagingPath_ = StagedFilePath(disc, CountFiles(disc));
  if (!stagingFile_.Open(stagingPath_, GENERIC_READ | GENERIC_WRITE, CREATE_NEW)) return E_FAIL;
  sectorSize = 2048;
  blockingFactor = 1;
  return S_OK;
}

HRESULT AviDataDiscWriter::EndRecording() {
  // Without its file (BeginRecording failed) there is no recording to burn.
  if (!stagingFile_.IsOpen() || counted_) return S_OK;
  ++stagedCount_;
  counted_ = true;
  DropFailedRecording();
  return S_OK;
}

HRESULT AviDataDiscWriter::Write(const uint8_t* data, uint32_t length, uint32_t) {
  if (!stagingFile_.IsOpen()) return S_FALSE;
  if (length && !data) return E_POINTER;
  // A write the file refuses (a full disk) would leave the AVI short: the
  // answer 1 stops the recording.
  if (stagingFile_.Write(data, length)) return S_OK;
  writeFailed_ = true;
  return S_FALSE;
}

HRESULT AviDataDiscWriter::Read(uint8_t* out, uint32_t count, uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (!stagingFile_.IsOpen()) return E_FAIL;
  if (count && !out) return E_POINTER;
  size_t n = 0;
  if (!stagingFile_.Read(out, count, &n)) return E_FAIL;
  if (bytesRead) *bytesRead = uint32_t(n);
  return S_OK;
}

HRESULT AviDataDiscWriter::Seek(int64_t offset, uint32_t) {
  if (!stagingFile_.IsOpen()) return E_FAIL;
  return stagingFile_.Seek(offset, FILE_BEGIN) ? S_OK : E_FAIL;
}

HRESULT AviDataDiscWriter::GetPosition(uint64_t* out, uint32_t) {
  if (!stagingFile_.IsOpen()) return E_FAIL;
  if (!out) return S_OK;
  const int64_t p = stagingFile_.Position();
  if (p < 0) return E_FAIL;
  *out = uint64_t(p);
  return S_OK;
}

HRESULT AviDataDiscWriter::Finish() { return S_OK; }

HRESULT AviDataDiscWriter::GetFormatCode(uint32_t* out) {
  if (!out) return E_POINTER;
  *out = kFormatAviDataDisc;
  return S_OK;
}

HRESULT AviDataDiscWriter::Finalize(uint32_t request) {
  // A stop needs nothing of the drive: it always reaches the worker.
  if (request == 1) return worker_.Stop();
  if (request != 0) return QTX_E_NOTPOSSIBLE;

  ComPtr<IDriveInfo> info;
  if (FAILED(CoCreateInstance(CLSID_DriveInfo, nullptr, CLSCTX_INPROC_SERVER, IID_IDriveInfo,
                              info.ReceiveVoid())))
    return E_FAIL;
  uint8_t medium[kMediumRecordSize] = {};
  info->Attach(driveIndex);
  HRESULT hr = info->GetMediumInfo(target.Get(), medium);
  info->Detach();
  if (FAILED(hr)) return QTX_E_NOTPOSSIBLE;
  const uint32_t code = bytes::GetLe32(medium + kMediumCodeOffset);
  const bool blank = bytes::GetLe32(medium + kMediumHoldsDataOffset) == 0;
  AviDataDiscBurner::Procedure procedure;
  if (code == kMediaCdRw || (code == kMediaCdR && blank))
    procedure = AviDataDiscBurner::Procedure::Cd;
  else if (code == kMediaDvdRw || code == kMediaDvdRam || code == kMediaDvdPlusRw ||
           ((code == kMediaDvdR || code == kMediaDvdPlusR) && blank))
    procedure = AviDataDiscBurner::Procedure::Dvd;
  else
    return QTX_E_NOTPOSSIBLE;

  if (worker_.State() == kWorkerWaitingForDisc) return worker_.Resume();
  if (worker_.State() == kWorkerIdle && !worker_.HasWorker()) DropFailedRecording();
  const bool canStart = target.Get() && stagedCount_ >= 1 && EventSink();
  if (!canStart || worker_.HasWorker() || worker_.State() != kWorkerIdle) return QTX_E_NOTPOSSIBLE;
  stagingFile_.Close();
  return worker_.Start(EventSink(), [this, procedure](FinalizeWorker& w) {
    AviDataDiscBurner(*this, procedure).Run(w);
  });
}
