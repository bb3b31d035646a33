/*
 * Shows the filter's drive letter, follows the user's edits and sends a changed letter back as a
 * root path. SetObjects binds the page to the filter's control interface, WM_INITDIALOG fills the
 * edit control from it, and each real edit marks the page dirty until Apply. Two flags gate the
 * way back: dirty_ lets Apply run at all, changed_ lets it call SetRecordingDrive. driveText_ is
 * the page's own copy of the text, against which edits are compared.
 */
#include "filter/DiscWriterPropertyPage.h"

#include <new>

namespace {

// Window styles of the resource records.
constexpr uint32_t WS_CHILD = 0x40000000u;
constexpr uint32_t WS_BORDER = 0x00800000u;
constexpr uint32_t WS_TABSTOP = 0x00010000u;
constexpr uint32_t ES_CENTER = 0x0001u;
constexpr uint32_t ES_AUTOHSCROLL = 0x0080u;
constexpr uint32_t BS_GROUPBOX = 0x0007u;

const DialogResource kDialog{kPageDialogId,
                             228,
                             128,
                             "MS Sans Serif",
                             8,
                             WS_CHILD,
                             {
                                 {"EDIT", kDriveEditId, "", 105, 27, 17, 14,
                                  WS_BORDER | WS_TABSTOP | ES_CENTER | ES_AUTOHSCROLL},
                                 {"BUTTON", -1, "Recording Drive", 41, 17, 144, 30, BS_GROUPBOX},
                             }};

}  // namespace

CUnknown* DiscWriterPropertyPage::CreateInstance(IUnknown* outer, HRESULT* phr) {
  auto* page = new (std::nothrow) DiscWriterPropertyPage(outer, phr);
  if (phr) *phr = page ? S_OK : E_OUTOFMEMORY;
  return page;
}

DiscWriterPropertyPage::DiscWriterPropertyPage(IUnknown* outer, HRESULT* phr)
    : CUnknown("Quillotrex Disc Writer Property", outer, phr) {}

DiscWriterPropertyPage::~DiscWriterPropertyPage() {
  // The page owns one reference on the control interface and the text; SysFreeString accepts null,
  // so only the interface needs a test.
  if (control_) control_->Release();
  SysFreeString(driveText_);
}

const DialogResource& DiscWriterPropertyPage::Dialog() { return kDialog; }

const char* DiscWriterPropertyPage::String(int id) {
  switch (id) {
    case kStringPageTitle:
      return "Setting";
    case kStringSetDriveFailed:
      return "Failed to Set the Recording Drive!";
    case kStringMessageCaption:
      return "QTX Disc Writer";
    default:
      return "";
  }
}

HRESULT DiscWriterPropertyPage::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT DiscWriterPropertyPage::SetObjects(ULONG count, IUnknown** objects) {
  if (count == 0) return OnDisconnect();
  if (!objects) return E_POINTER;
  // The old object goes before the new one is tried, so a null objects[0] leaves the page without
  // a control interface, not with the previous one. Further objects are ignored.
  OnDisconnect();
  return OnConnect(objects[0]);
}

HRESULT DiscWriterPropertyPage::IsPageDirty() { return dirty_ ? S_OK : S_FALSE; }

HRESULT DiscWriterPropertyPage::Apply() {
  if (!dirty_) return S_OK;
  HRESULT hr = OnApplyChanges();
  // A failure keeps the page dirty, so that a later Apply tries again; without a control interface
  // OnApplyChanges fails this way.
  if (SUCCEEDED(hr)) dirty_ = false;
  return hr;
}

HRESULT DiscWriterPropertyPage::OnConnect(IUnknown* object) {
  if (!object) return E_POINTER;
  if (control_) {
    control_->Release();
    control_ = nullptr;
  }
  void* p = nullptr;
  // The reference from QueryInterface is kept until disconnect or destruction. An object without
  // the interface still connects with S_OK, and control_ stays null.
  if (SUCCEEDED(object->QueryInterface(IID_IDiscWriteControl, &p)))
    control_ = static_cast<IDiscWriteControl*>(p);
  return S_OK;
}

HRESULT DiscWriterPropertyPage::OnDisconnect() {
  if (control_) {
    control_->Release();
    control_ = nullptr;
  }
  return S_OK;
}

void DiscWriterPropertyPage::SetDirty() {
  // Set before the frame is told, so that a frame asking IsPageDirty in reply gets S_OK.
  dirty_ = true;
  if (dialogWindow_) dialogWindow_->StatusChanged(PROPPAGESTATUS_DIRTY);
}

INT_PTR DiscWriterPropertyPage::OnReceiveMessage(PropertyPageDialog* window, UINT message,
                                                 WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    if (control_ && window) {
      dialogWindow_ = window;
      BSTR drive = nullptr;
      control_->GetRecordingDrive(&drive);
      // Only the first character is shown: a drive "D:\" becomes "D".
      std::string letter = WideToAnsi(drive).substr(0, 1);
      SysFreeString(drive);
      // driveText_ must hold the letter before SetItemText: filling an edit control raises
      // EN_CHANGE, and the handler below would otherwise take it for a user's edit and mark the
      // page dirty.
      SysFreeString(driveText_);
      std::u16string wide = AnsiToWide(letter.c_str());
      driveText_ = SysAllocString(wide.c_str());
      window->SetItemText(kDriveEditId, letter);
    }
    return 1;
  }
  if (message == WM_COMMAND && LowWord(wparam) == kDriveEditId) {
    if (HighWord(wparam) == EN_CHANGE && window) {
      std::string text = window->GetItemText(kDriveEditId, kDriveEditMaxChars);
      if (text != WideToAnsi(driveText_)) {
        SysFreeString(driveText_);
        std::u16string wide = AnsiToWide(text.c_str());
        driveText_ = SysAllocString(wide.c_str());
        changed_ = true;
        SetDirty();
      }
    }
    return 1;
  }
  return 0;  // the default window procedure
}

HRESULT DiscWriterPropertyPage::OnApplyChanges() {
  if (!control_) return E_POINTER;
  if (changed_) {
    // The letter becomes a root path, "E" giving "E:\"; a null driveText_ counts as empty text.
    std::u16string drive = std::u16string(driveText_ ? driveText_ : u"") + u":\\";
    if (FAILED(control_->SetRecordingDrive(drive.c_str()))) {
      // After a refusal the filter gets null and driveText_ becomes empty, while the edit control
      // keeps its text. Deleting a refused "Q" then equals driveText_ and changes nothing; typing
      // "Q" again differs and counts as a new edit. The method still returns S_OK, so Apply clears
      // dirty_.
      control_->SetRecordingDrive(nullptr);
      SysFreeString(driveText_);
      driveText_ = SysAllocString(u"");
      if (dialogWindow_)
        dialogWindow_->ShowMessageBox(String(kStringSetDriveFailed), String(kStringMessageCaption),
                                      MB_ICONEXCLAMATION);
    }
    changed_ = false;
  }
  return S_OK;
}
