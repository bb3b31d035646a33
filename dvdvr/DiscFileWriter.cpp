/*
 * Chooses between two paths at open time: with fileSystem set, calls go to the mounted component,
 * otherwise most of them pass to the FormatWriter base. A derived class clears useSectorPath
 * before OpenFile to get the component. SetRange has to come before the first write, because
 * sizeLimit starts at 0 and WriteRaw answers S_FALSE for any size at or above it. Releasing
 * fileSystem in Close sends later calls back to the base.
 */
#include "dvdvr/DiscFileWriter.h"

#include <string>

namespace {
constexpr uint32_t kClassContext = 7;
}  // namespace

DiscFileWriter::DiscFileWriter() : fileName(u"") {}

DiscFileWriter::~DiscFileWriter() {
  if (fileSystem) {
    fileSystem->CloseHandle(fileHandle);
    fileSystem->Unmount();
  } else {
    FormatWriter::Close();
  }
  ReleaseFileSystem();
}

void DiscFileWriter::ReleaseFileSystem() {
  fileSystem64.Reset();
  fileSystem.Reset();
}

HRESULT DiscFileWriter::Open(BSTR targetText, BSTR folder, uint32_t index, uint32_t mode) {
  return OpenFile(targetText, folder, index, mode);
}

HRESULT DiscFileWriter::OpenFile(BSTR targetText, BSTR folder, uint32_t index, uint32_t mode) {
  if (!useSectorPath) {
    ReleaseFileSystem();
    if (FAILED(CoCreateInstance(CLSID_DiscFileSystem, nullptr, kClassContext, IID_IDiscFileSystem,
                                fileSystem.ReceiveVoid())))
      fileSystem.Reset();
    // The 64-bit interface is optional: without it the file path stays in use and FileSize falls
    // back to 32-bit sizes.
    if (fileSystem && FAILED(fileSystem->QueryInterface(IID_IDiscFileSystem64, fileSystem64.ReceiveVoid())))
      fileSystem64.Reset();
  }
  if (!fileSystem) return FormatWriter::Open(targetText, folder, index, mode);
  driveIndex = index;
  HRESULT hr = fileSystem->Mount(targetText, index);
  if (FAILED(hr)) return hr;
  std::u16string path = std::u16string(targetText ? targetText : u"") + (fileName.Get() ? fileName.Get() : u"");
  BStr p(path.c_str());
  hr = fileSystem->CreateFile(p.Get(), kFileAccessRead | kFileAccessWrite, 0, kOpenAlways, 0, &fileHandle);
  // S_FALSE from CreateFile still counts as an opened file; failures pass through unchanged.
  return hr == S_FALSE ? S_OK : hr;
}

HRESULT DiscFileWriter::Close() {
  if (!fileSystem) return FormatWriter::Close();
  HRESULT closed = fileSystem->CloseHandle(fileHandle);
  HRESULT unmounted = fileSystem->Unmount();
  ReleaseFileSystem();
  // The OR keeps the failure bit if either step failed, but two failures can blend into a code
  // that neither returned, so test it with FAILED.
  return closed | unmounted;
}

HRESULT DiscFileWriter::EndRecording() { return fileSystem ? S_OK : FormatWriter::EndRecording(); }

HRESULT DiscFileWriter::FileSize(uint64_t* size) {
  *size = 0;
  // The sector path reports size 0 with success, so there WriteRaw's limit test trips only while
  // sizeLimit is 0.
  if (!fileSystem) return S_OK;
  if (fileSystem64) return fileSystem64->GetFileSize64(fileHandle, size);
  uint32_t low = 0;
  HRESULT hr = fileSystem->GetFileSize(fileHandle, &low);
  *size = low;
  return hr;
}

HRESULT DiscFileWriter::WriteRaw(const uint8_t* data, uint32_t length, uint32_t flushFirst) {
  HRESULT hr;
  if (fileSystem) {
    uint32_t written = 0;
    hr = fileSystem->WriteFile(fileHandle, data, length, &written);
  } else {
    hr = FormatWriter::Write(data, length, flushFirst);
  }
  uint64_t size = 0;
  HRESULT sized = FileSize(&size);
  // The size is checked after the write: with a limit of 4096 and an empty file, the second
  // 2048-byte write lands but answers S_FALSE, and Write leaves bytesWritten at 2048.
  if (hr != S_OK || sized != S_OK || size >= sizeLimit) return S_FALSE;
  return S_OK;
}

HRESULT DiscFileWriter::Write(const uint8_t* data, uint32_t length, uint32_t flushFirst) {
  HRESULT hr = WriteRaw(data, length, flushFirst);
  if (hr != S_OK) return hr;
  bytesWritten += length;
  return S_OK;
}

HRESULT DiscFileWriter::SetRange(int64_t start, int64_t end) {
  // A start below the file's place would wrap in the unsigned subtraction that follows.
  if (uint64_t(start) < fileLocation) return E_FAIL;
  startOffset = uint64_t(start) - fileLocation;
  HRESULT hr;
  if (fileSystem) {
    hr = fileSystem->SetFileLocation(fileHandle, uint32_t(fileLocation), uint32_t(fileLocation >> 32));
    hr |= fileSystem->SetFilePointer(fileHandle, uint32_t(startOffset), uint32_t(startOffset >> 32), kFileBegin);
  } else {
    hr = FormatWriter::SetRange(start, end);
  }
  int64_t limit = int64_t(uint64_t(end) - fileLocation);
  // An end before fileLocation means no end was given: end 0 with fileLocation 33,554,432 gives a
  // negative limit, so the default applies.
  sizeLimit = limit < 0 ? kDefaultSizeLimit : uint64_t(limit);
  return hr;
}

HRESULT DiscFileWriter::SetDiscMenu(uint32_t option) { return fileSystem ? S_OK : FormatWriter::SetDiscMenu(option); }

HRESULT DiscFileWriter::BeginRecording() { return fileSystem ? S_OK : FormatWriter::BeginRecording(); }

HRESULT DiscFileWriter::GetPosition(uint64_t* out, uint32_t) {
  if (!out) return E_INVALIDARG;
  *out = WritePosition();
  return S_OK;
}

HRESULT DiscFileWriter::Finish() {
  if (!fileSystem) return FormatWriter::Finish();
  uint32_t written = 0;
  HRESULT hr = fileSystem->WriteFile(fileHandle, nullptr, 0, &written);
  uint64_t size = 0;
  HRESULT sized = FileSize(&size);
  // Failures are folded into S_FALSE, which FAILED does not catch; compare with S_OK.
  if (hr != S_OK || sized != S_OK) return S_FALSE;
  return size >= sizeLimit ? S_FALSE : S_OK;
}

HRESULT DiscFileWriter::GetFormatCode(uint32_t* out) {
  if (!out) return E_POINTER;
  *out = kFormatDvdVr;
  return S_OK;
}

HRESULT DiscFileWriter::SetVobAttribute(uint32_t value) {
  // 0xFFFFFFFF becomes -1, the unset value.
  vobAttribute = int32_t(value);
  return S_OK;
}

HRESULT DiscFileWriter::Finalize(uint32_t) { return E_NOTIMPL; }
HRESULT DiscFileWriter::QueryMediaProperty(uint32_t, uint32_t) { return E_NOTIMPL; }
HRESULT DiscFileWriter::Read(uint8_t*, uint32_t, uint32_t*) { return E_NOTIMPL; }
HRESULT DiscFileWriter::SetMaxDuration(uint32_t*) { return E_NOTIMPL; }
HRESULT DiscFileWriter::SetRecordMode(uint32_t*) { return E_NOTIMPL; }
HRESULT DiscFileWriter::SetThumbnailBitmap(HBITMAP) { return E_NOTIMPL; }
