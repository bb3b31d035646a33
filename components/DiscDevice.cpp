/*
 * Sends sector-level calls to one of two targets: a drive of the shared DriveTable, or an
 * ImageFolder that the device owns. OpenTarget makes the choice, and open_, letter_ and folder_
 * record it: an open device has either a nonzero letter_ or a folder_. The later calls pass
 * through Enter or Begin, which log them and may return an injected failure, and then branch on
 * folder_. Drive properties are read from the table on every call, so nothing about the medium is
 * cached here. Close, or the destructor if Close was not called, saves the drive and ends the use
 * of the target.
 */
#include "components/DiscDevice.h"

#include "components/CallText.h"
#include "components/DriveTable.h"

namespace {

constexpr uint32_t kImageBlockingFactor = 16;

HRESULT CreateDevice(IUnknown* outer, REFIID iid, void** out) {
  return DiscDevice::Create(false, outer, iid, out);
}
HRESULT CreateDeviceAlt(IUnknown* outer, REFIID iid, void** out) {
  return DiscDevice::Create(true, outer, iid, out);
}

void RegisterClasses(ClassTable& table) {
  table.Register(CLSID_DiscDevice, CreateDevice);
  table.Register(CLSID_DiscDeviceAlt, CreateDeviceAlt);
}

// The variable exists for its initialiser, which hands RegisterClasses to the class table during
// static initialisation; nothing reads the value.
[[maybe_unused]] const bool registered = ClassTable::AddRegistrar(RegisterClasses);

}  // namespace

DiscDevice::DiscDevice(bool alt) : name_(alt ? "DiscDeviceAlt" : "DiscDevice") {}

// Saves a drive that was released without Close. Close clears open_ and letter_, so a closed
// device is not saved a second time here.
DiscDevice::~DiscDevice() {
  if (open_ && letter_) DriveTable::Instance().Save(letter_);
}

HRESULT DiscDevice::Create(bool alt, IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  // The creation reference is dropped whatever QueryInterface returns. On success the caller's
  // reference keeps the device alive; on failure this Release destroys it and *out stays null.
  DiscDevice* d = new DiscDevice(alt);
  HRESULT hr = d->QueryInterface(iid, out);
  d->Release();
  return hr;
}

HRESULT DiscDevice::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // Both interface bases derive from IUnknown, so the cast must name one of them. IUnknown is
  // answered through IDiscDevice every time, because COM compares these pointers to tell whether
  // two interfaces belong to one object.
  if (iid == IID_IUnknown || iid == IID_IDiscDevice) {
    *out = static_cast<IDiscDevice*>(this);
  } else if (iid == IID_IDiscDeviceEx) {
    *out = static_cast<IDiscDeviceEx*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT DiscDevice::Enter(const char* operation, const std::string& arguments) {
  return DriveTable::Instance().Enter(name_ + "." + operation, arguments);
}

// The order decides which error a caller sees: the injected failure first, then E_POINTER, then
// E_UNEXPECTED. The call is logged even when it is then refused.
HRESULT DiscDevice::Begin(const char* operation, const std::string& arguments,
                          bool pointersGiven) {
  HRESULT hr = Enter(operation, arguments);
  if (FAILED(hr)) return hr;
  if (!pointersGiven) return E_POINTER;
  return open_ ? S_OK : E_UNEXPECTED;
}

bool DiscDevice::Medium(DriveMedium* m) const {
  return DriveTable::Instance().GetMedium(letter_, m);
}

HRESULT DiscDevice::OpenTarget(BSTR target, uint32_t driveIndex) {
  if (open_) return QTX_E_NOTPOSSIBLE;
  DriveTable& table = DriveTable::Instance();
  const std::string text = WideToAnsi(target);
  // An empty target or a drive string goes to the drive table, where driveIndex takes part in the
  // lookup. Other text has to name a disc folder, and driveIndex is then ignored.
  if (text.empty() || DriveTable::ParseDriveString(text, nullptr)) {
    char letter = 0;
    if (!table.Resolve(text, driveIndex, &letter)) return E_INVALIDARG;
    DriveMedium m;
    if (!table.GetMedium(letter, &m)) return E_FAIL;  // no disc in the drive
    // The members change only after the medium was found, so a failed open leaves the device
    // closed and ready for another try.
    letter_ = letter;
    open_ = true;
    return S_OK;
  }
  if (!ImageFolder::IsDiscFolder(text)) return E_INVALIDARG;
  // The folder is opened through a local pointer and moved into folder_ only on success; a
  // leftover folder_ would switch the other methods to image mode.
  auto folder = std::make_unique<ImageFolder>();
  HRESULT hr = folder->Open(text, true);
  if (FAILED(hr)) return hr;
  folder_ = std::move(folder);
  letter_ = 0;
  open_ = true;
  return S_OK;
}

HRESULT DiscDevice::Open(BSTR target, uint32_t driveIndex) {
  HRESULT hr = Enter("Open", CallArgs(target, driveIndex));
  return FAILED(hr) ? hr : OpenTarget(target, driveIndex);
}

HRESULT DiscDevice::OpenAlt(BSTR target, uint32_t driveIndex) {
  HRESULT hr = Enter("OpenAlt", CallArgs(target, driveIndex));
  return FAILED(hr) ? hr : OpenTarget(target, driveIndex);
}

HRESULT DiscDevice::GetGeometry(uint32_t* sectorSize, uint32_t* blockingFactor) {
  HRESULT hr = Begin("GetGeometry", "", sectorSize && blockingFactor);
  if (FAILED(hr)) return hr;
  if (folder_) {
    *sectorSize = ImageFolder::kSectorSize;
    *blockingFactor = kImageBlockingFactor;
    return S_OK;
  }
  DriveMedium m;
  if (!Medium(&m)) return E_FAIL;
  *sectorSize = m.sectorSize;
  *blockingFactor = m.blockingFactor;
  return S_OK;
}

HRESULT DiscDevice::GetCapacity(uint32_t* sectors) {
  HRESULT hr = Begin("GetCapacity", "", sectors != nullptr);
  if (FAILED(hr)) return hr;
  if (folder_) {
    *sectors = DriveTable::Instance().ImageFolderCapacity();
    return S_OK;
  }
  DriveMedium m;
  if (!Medium(&m)) return E_FAIL;
  *sectors = m.capacity;
  return S_OK;
}

HRESULT DiscDevice::GetNextWritable(uint32_t* sector) {
  HRESULT hr = Begin("GetNextWritable", "", sector != nullptr);
  if (FAILED(hr)) return hr;
  if (folder_) {
    *sector = folder_->NextWritable();
    return S_OK;
  }
  DriveMedium m;
  if (!Medium(&m)) return E_FAIL;
  *sector = m.nextWritable;
  return S_OK;
}

HRESULT DiscDevice::SetWriteSize(uint32_t sectors) {
  HRESULT hr = Begin("SetWriteSize", CallArgs(sectors));
  if (FAILED(hr)) return hr;
  writeSize_ = sectors;
  return S_OK;
}

HRESULT DiscDevice::FinishSession() {
  HRESULT hr = Begin("FinishSession", "");
  if (FAILED(hr)) return hr;
  // An image folder has no separate session step: finishing the session closes the track just as
  // CloseTrack does, with the same capacity as limit.
  if (folder_) return folder_->CloseTrack(DriveTable::Instance().ImageFolderCapacity());
  return DriveTable::Instance().FinishSession(letter_);
}

HRESULT DiscDevice::GetTargetKind(GUID* kind) {
  HRESULT hr = Begin("GetTargetKind", "", kind != nullptr);
  if (FAILED(hr)) return hr;
  if (folder_) {
    *kind = GUID_NULL;
    return S_OK;
  }
  DriveMedium m;
  if (!Medium(&m)) return E_FAIL;
  *kind = m.targetKind;
  return S_OK;
}

HRESULT DiscDevice::CompleteMedium(uint32_t flag) {
  HRESULT hr = Begin("CompleteMedium", CallArgs(flag));
  if (FAILED(hr)) return hr;
  if (folder_) return S_OK;
  return DriveTable::Instance().CompleteMedium(letter_, flag);
}

HRESULT DiscDevice::CloseTrack(uint32_t kind, uint32_t track, uint32_t reserved) {
  HRESULT hr = Begin("CloseTrack", CallArgs(kind, track, reserved));
  if (FAILED(hr)) return hr;
  // In image mode the track number is not passed on. kind and reserved reach only the call log in
  // either mode.
  if (folder_) return folder_->CloseTrack(DriveTable::Instance().ImageFolderCapacity());
  return DriveTable::Instance().CloseTrack(letter_, track);
}

HRESULT DiscDevice::Wait(uint32_t milliseconds) {
  HRESULT hr = Begin("Wait", CallArgs(milliseconds));
  if (FAILED(hr)) return hr;
  if (folder_) return S_OK;
  return DriveTable::Instance().Wait(letter_);
}

// Shared by both write calls, which use Enter and not Begin, so the open and pointer checks are
// made here. A null pointer is accepted when byteCount is 0.
HRESULT DiscDevice::Write(uint32_t sector, uint32_t byteCount, const uint8_t* data) {
  if (!open_) return E_UNEXPECTED;
  if (!data && byteCount) return E_POINTER;
  if (folder_) {
    // Rounds up to whole sectors: kSectorSize + 1 bytes count as 2. The 64-bit type keeps both the
    // rounding and the sum with sector below from wrapping near the top of the 32-bit range.
    const uint64_t sectors = (uint64_t(byteCount) + ImageFolder::kSectorSize - 1) / ImageFolder::kSectorSize;
    if (sector + sectors > DriveTable::Instance().ImageFolderCapacity()) return QTX_E_NOSPACE;
    return folder_->Write(sector, byteCount, data);
  }
  return DriveTable::Instance().WriteSectors(letter_, sector, byteCount, data);
}

HRESULT DiscDevice::WriteSectors(uint32_t sector, uint32_t byteCount, const uint8_t* data) {
  HRESULT hr = Enter("WriteSectors", CallArgs(sector, byteCount));
  return FAILED(hr) ? hr : Write(sector, byteCount, data);
}

HRESULT DiscDevice::WriteSectorsStreaming(uint32_t sector, uint32_t byteCount, const uint8_t* data,
                                          uint32_t flag) {
  HRESULT hr = Enter("WriteSectorsStreaming", CallArgs(sector, byteCount, flag));
  // The virtual recorder takes streamed writes at once: they have completed
  // when the call returns.
  return FAILED(hr) ? hr : Write(sector, byteCount, data);
}

HRESULT DiscDevice::Close() {
  HRESULT hr = Enter("Close", "");
  if (FAILED(hr)) return hr;
  // Saving must come before letter_ is cleared, since the letter names the drive to save. Closing
  // a device that is not open succeeds and saves nothing.
  if (open_ && letter_) DriveTable::Instance().Save(letter_);
  open_ = false;
  letter_ = 0;
  folder_.reset();
  return S_OK;
}

HRESULT DiscDevice::SetWriteParameters(BSTR target, uint32_t writeType, uint32_t blockType,
                                       uint32_t sectors) {
  HRESULT hr = Enter("SetWriteParameters", CallArgs(target, writeType, blockType, sectors));
  if (FAILED(hr)) return hr;
  if (folder_) return S_OK;
  DriveTable& table = DriveTable::Instance();
  // The open drive is the default and a non-empty target overrides it, so a drive can be set up
  // before Open. With neither, letter stays 0 and the call is refused.
  char letter = letter_;
  const std::string text = WideToAnsi(target);
  if (!text.empty() && !table.Resolve(text, 0, &letter)) return E_INVALIDARG;
  if (!letter) return E_UNEXPECTED;
  return table.SetWriteParameters(letter, writeType, blockType, sectors);
}
