/*
 * Reads sectors from one of two sources: an image folder opened directly, or the disc in a virtual
 * drive. Opening either is refused while one is open, and Close releases whichever it is. The size
 * and read calls try the folder first and otherwise ask the drive table, using the stored letter.
 * Each operation implemented here reports to the drive table before doing anything else and stops
 * if that fails.
 */
#include "components/DiscReader.h"

#include "components/CallText.h"
#include "components/DriveTable.h"

namespace {

HRESULT CreateReader(IUnknown* outer, REFIID iid, void** out) {
  return DiscReader::Create(outer, iid, out);
}

void RegisterClasses(ClassTable& table) { table.Register(CLSID_DiscReader, CreateReader); }

// The initializer is there for its side effect: it hands over the registrar during static
// initialization, and the value itself is not read.
[[maybe_unused]] const bool registered = ClassTable::AddRegistrar(RegisterClasses);

HRESULT Enter(const char* operation, const std::string& arguments) {
  return DriveTable::Instance().Enter(std::string("DiscReader.") + operation, arguments);
}

}  // namespace

HRESULT DiscReader::Create(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  DiscReader* r = new DiscReader;
  HRESULT hr = r->QueryInterface(iid, out);
  // Drops the creating reference: after a successful query the caller's reference keeps the object
  // alive, and after a failed one the object goes away.
  r->Release();
  return hr;
}

HRESULT DiscReader::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDiscReader) {
    *out = static_cast<IDiscReader*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// driveIndex appears only in the reported arguments; the folder alone selects the image.
HRESULT DiscReader::OpenImage(BSTR folder, uint32_t driveIndex) {
  HRESULT hr = Enter("OpenImage", CallArgs(folder, driveIndex));
  if (FAILED(hr)) return hr;
  if (letter_ || folder_) return QTX_E_NOTPOSSIBLE;
  const std::string text = WideToAnsi(folder);
  if (!ImageFolder::IsDiscFolder(text)) return E_INVALIDARG;
  // Opened through a local pointer, so a failure leaves the reader closed and free for another
  // attempt.
  auto f = std::make_unique<ImageFolder>();
  hr = f->Open(text, false);
  if (FAILED(hr)) return hr;
  folder_ = std::move(f);
  return S_OK;
}

HRESULT DiscReader::Open(BSTR drive, uint32_t driveIndex) {
  HRESULT hr = Enter("Open", CallArgs(drive, driveIndex));
  if (FAILED(hr)) return hr;
  if (letter_ || folder_) return QTX_E_NOTPOSSIBLE;
  DriveTable& table = DriveTable::Instance();
  char letter = 0;
  if (!table.Resolve(WideToAnsi(drive), driveIndex, &letter)) return E_INVALIDARG;
  // The medium is fetched only to prove that a disc is loaded. It is not kept, because later calls
  // ask the table again and so see the medium present at that moment.
  DriveMedium m;
  if (!table.GetMedium(letter, &m)) return E_FAIL;  // no disc loaded
  letter_ = letter;
  return S_OK;
}

// Also succeeds when nothing is open.
HRESULT DiscReader::Close() {
  HRESULT hr = Enter("Close", "");
  if (FAILED(hr)) return hr;
  letter_ = 0;
  folder_.reset();
  return S_OK;
}

// For a drive this is the end of the recorded area, not the capacity of the disc.
HRESULT DiscReader::GetVolumeSectors(uint32_t* sectors) {
  HRESULT hr = Enter("GetVolumeSectors", "");
  if (FAILED(hr)) return hr;
  if (!sectors) return E_POINTER;
  if (folder_) {
    *sectors = folder_->TotalSectors();
    return S_OK;
  }
  DriveMedium m;
  // The same error covers a reader that was never opened and a drive whose disc has since gone.
  if (!letter_ || !DriveTable::Instance().GetMedium(letter_, &m)) return E_UNEXPECTED;
  *sectors = m.RecordedEnd();
  return S_OK;
}

HRESULT DiscReader::GetSectorSize(uint32_t* bytes) {
  HRESULT hr = Enter("GetSectorSize", "");
  if (FAILED(hr)) return hr;
  if (!bytes) return E_POINTER;
  if (folder_) {
    *bytes = ImageFolder::kSectorSize;
    return S_OK;
  }
  DriveMedium m;
  if (!letter_ || !DriveTable::Instance().GetMedium(letter_, &m)) return E_UNEXPECTED;
  *bytes = m.sectorSize;
  return S_OK;
}

// The start is counted in sectors but the length in bytes. A null buffer is accepted only for a
// length of zero.
HRESULT DiscReader::ReadSectors(uint32_t sector, uint32_t byteCount, uint8_t* buffer) {
  HRESULT hr = Enter("ReadSectors", CallArgs(sector, byteCount));
  if (FAILED(hr)) return hr;
  if (!buffer && byteCount) return E_POINTER;
  if (folder_) return folder_->Read(sector, byteCount, buffer);
  if (!letter_) return E_UNEXPECTED;
  return DriveTable::Instance().ReadSectors(letter_, sector, byteCount, buffer);
}
