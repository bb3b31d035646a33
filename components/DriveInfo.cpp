/*
 * Describes a drive and its medium in fixed-layout byte records, and passes write settings,
 * finishing, erasing and progress queries on to the drive table. An operation first reports itself
 * to the table, then turns the drive string or the attached index into a drive letter, and finally
 * acts on that letter. The object's own state is just the attachment; everything about the disc is
 * fetched anew on each call. Only the capability and medium queries have a separate case for
 * folder targets.
 */
#include "components/DriveInfo.h"

#include <cstring>

#include "components/CallText.h"
#include "components/DriveTable.h"
#include "platform/ByteOrder.h"

namespace {

HRESULT CreateDriveInfo(IUnknown* outer, REFIID iid, void** out) {
  return DriveInfo::Create(outer, iid, out);
}

void RegisterClasses(ClassTable& table) { table.Register(CLSID_DriveInfo, CreateDriveInfo); }

[[maybe_unused]] const bool registered = ClassTable::AddRegistrar(RegisterClasses);

// Gives the table the qualified operation name and its arguments. A failure code from here ends
// the call before any parameter is checked.
HRESULT Enter(const char* operation, const std::string& arguments) {
  return DriveTable::Instance().Enter(std::string("DriveInfo.") + operation, arguments);
}

}  // namespace

HRESULT DriveInfo::Create(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  DriveInfo* d = new DriveInfo;
  HRESULT hr = d->QueryInterface(iid, out);
  d->Release();
  return hr;
}

// The two interfaces are separate bases, so each needs its own cast. IUnknown is always answered
// through IDriveInfo, because COM clients compare that pointer to tell whether two interfaces
// belong to one object.
HRESULT DriveInfo::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDriveInfo) {
    *out = static_cast<IDriveInfo*>(this);
  } else if (iid == IID_IDriveInfoEx) {
    *out = static_cast<IDriveInfoEx*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

// An empty string is not a folder: it stands for the attached index. The null argument asks the
// parser for its verdict alone.
bool DriveInfo::IsFolderTarget(BSTR drive) {
  const std::string text = WideToAnsi(drive);
  return !text.empty() && !DriveTable::ParseDriveString(text, nullptr);
}

bool DriveInfo::DriveOf(BSTR drive, char* letter) const {
  const std::string text = WideToAnsi(drive);
  // An empty string needs a prior Attach. A named drive works without one, though driveIndex_ is
  // still passed along, holding 0 or the index last attached.
  if (text.empty() && !attached_) return false;
  return DriveTable::Instance().Resolve(text, driveIndex_, letter);
}

// A second Attach simply replaces the index.
HRESULT DriveInfo::Attach(uint32_t driveIndex) {
  HRESULT hr = Enter("Attach", CallArgs(driveIndex));
  if (FAILED(hr)) return hr;
  // Binding never fails: a folder target needs no drive behind the index.
  attached_ = true;
  driveIndex_ = driveIndex;
  return S_OK;
}

HRESULT DriveInfo::Detach() {
  HRESULT hr = Enter("Detach", "");
  if (FAILED(hr)) return hr;
  // The index keeps its value; clearing the flag is enough to stop empty strings from resolving.
  attached_ = false;
  return S_OK;
}

// Three cases succeed: a drive that resolves, a folder with a drive behind the attached index, and
// a folder without one, which reports the default-constructed capabilities. The caller's buffer
// must hold kCapabilitiesRecordSize bytes, and it stays untouched on failure.
HRESULT DriveInfo::GetCapabilities(BSTR drive, uint8_t* record) {
  HRESULT hr = Enter("GetCapabilities", CallArgs(drive));
  if (FAILED(hr)) return hr;
  if (!record) return E_POINTER;
  DriveTable& table = DriveTable::Instance();
  DriveTable::Caps caps;
  char letter = 0;
  if (DriveOf(drive, &letter)) {
    table.GetCaps(letter, &caps);
  } else if (!IsFolderTarget(drive)) {
    return E_INVALIDARG;
  } else if (attached_ && table.Resolve("", driveIndex_, &letter)) {
    // A folder target reports the drive of the attached index, if any.
    table.GetCaps(letter, &caps);
  }
  // Bytes that no field below covers read as zero.
  std::memset(record, 0, kCapabilitiesRecordSize);
  bytes::PutLe32(record + kCapsWriteFlagsOffset, caps.writeFlags);
  bytes::PutLe32(record + kCapsCdWriteOffset, caps.cdWrite);
  bytes::PutLe32(record + kCapsDirectWriteOffset, caps.directWrite);
  return S_OK;
}

HRESULT DriveInfo::GetMediumInfo(BSTR drive, uint8_t* record) {
  HRESULT hr = Enter("GetMediumInfo", CallArgs(drive));
  if (FAILED(hr)) return hr;
  if (!record) return E_POINTER;
  // Cleared before the drive is resolved, so a bad drive or an empty one leaves zeros rather than
  // old contents.
  std::memset(record, 0, kMediumRecordSize);
  // Tested before any drive lookup, since a folder needs neither a drive nor a disc. Only the
  // media code is written: 0x400 is stored little-endian as 00 04 00 00.
  if (IsFolderTarget(drive)) {
    bytes::PutLe32(record + kMediumCodeOffset, kMediaFolder);
    return S_OK;
  }
  char letter = 0;
  if (!DriveOf(drive, &letter)) return E_INVALIDARG;
  DriveMedium m;
  if (!DriveTable::Instance().GetMedium(letter, &m)) return E_FAIL;  // no disc loaded
  bytes::PutLe32(record + kMediumCodeOffset, m.mediaCode);
  bytes::PutLe32(record + kMediumHoldsDataOffset, m.holdsData ? 1 : 0);
  bytes::PutLe32(record + kMediumStatusOffset, m.Status());
  bytes::PutLe32(record + kMediumCapacityOffset, m.capacity);
  bytes::PutLe32(record + kMediumNextWritableOffset, m.nextWritable);
  bytes::PutLe32(record + kMediumSectorSizeOffset, m.sectorSize);
  return S_OK;
}

HRESULT DriveInfo::SetWriteParameters(BSTR drive, uint32_t writeType, uint32_t blockType,
                                      uint32_t count) {
  HRESULT hr = Enter("SetWriteParameters", CallArgs(drive, writeType, blockType, count));
  if (FAILED(hr)) return hr;
  char letter = 0;
  if (!DriveOf(drive, &letter)) return E_INVALIDARG;
  return DriveTable::Instance().SetWriteParameters(letter, writeType, blockType, count);
}

// Both pointers are required, so the count cannot be asked for alone. The table buffer needs room
// for kTrackTableMaxRecords records, the limit passed to the fill.
HRESULT DriveInfo::GetTrackTable(BSTR drive, uint32_t* count, uint8_t* table) {
  HRESULT hr = Enter("GetTrackTable", CallArgs(drive));
  if (FAILED(hr)) return hr;
  if (!count || !table) return E_POINTER;
  char letter = 0;
  if (!DriveOf(drive, &letter)) return E_INVALIDARG;
  DriveMedium m;
  if (!DriveTable::Instance().GetMedium(letter, &m)) return E_FAIL;
  *count = m.FillTrackTable(table, kTrackTableMaxRecords);
  return S_OK;
}

// The flag is reported but does not change how the medium is finished.
HRESULT DriveInfo::FinishMedium(BSTR drive, uint32_t flag) {
  HRESULT hr = Enter("FinishMedium", CallArgs(drive, flag));
  if (FAILED(hr)) return hr;
  char letter = 0;
  if (!DriveOf(drive, &letter)) return E_INVALIDARG;
  return DriveTable::Instance().FinishMedium(letter);
}

HRESULT DriveInfo::StartBlank(BSTR drive, uint32_t flag) {
  HRESULT hr = Enter("StartBlank", CallArgs(drive, flag));
  if (FAILED(hr)) return hr;
  char letter = 0;
  if (!DriveOf(drive, &letter)) return E_INVALIDARG;
  // Blanking and formatting share one table call; false selects blanking here and true selects
  // formatting in StartFormat. The call starts the work, and PollProgress asks how far it has got.
  return DriveTable::Instance().StartErase(letter, false);
}

// The label and flags go into the reported arguments only; the erase request carries just the
// drive letter.
HRESULT DriveInfo::StartFormat(BSTR drive, BSTR label, uint32_t flags) {
  HRESULT hr = Enter("StartFormat", CallArgs(drive, label, flags));
  if (FAILED(hr)) return hr;
  char letter = 0;
  if (!DriveOf(drive, &letter)) return E_INVALIDARG;
  return DriveTable::Instance().StartErase(letter, true);
}

// waitMs is reported but not handed to the table, so this method adds no wait of its own.
HRESULT DriveInfo::PollProgress(BSTR drive, uint32_t waitMs, uint32_t* done, uint32_t* total) {
  HRESULT hr = Enter("PollProgress", CallArgs(drive, waitMs));
  if (FAILED(hr)) return hr;
  char letter = 0;
  if (!DriveOf(drive, &letter)) return E_INVALIDARG;
  return DriveTable::Instance().PollProgress(letter, done, total);
}

// Addresses the drive by the same rule as the other operations, so an empty string needs Attach
// here too.
HRESULT DriveInfo::ApplyProperty(BSTR drive, uint32_t value) {
  HRESULT hr = Enter("ApplyProperty", CallArgs(drive, value));
  if (FAILED(hr)) return hr;
  char letter = 0;
  if (!DriveOf(drive, &letter)) return E_INVALIDARG;
  return DriveTable::Instance().ApplyProperty(letter, value);
}
