// The property page that picks the filter's recording drive by its letter.
// Its dialog (resource 101) holds one edit control for the letter inside a
// group box; applying a changed letter calls SetRecordingDrive.
#pragma once

#include "filter/IDiscWriteControl.h"
#include "filter/PropertyPageDialog.h"
#include "platform/CUnknown.h"

// The page's resources.
constexpr int kPageDialogId = 101;
constexpr int kDriveEditId = 1000;
constexpr int kStringPageTitle = 1;
constexpr int kStringSetDriveFailed = 2;
constexpr int kStringMessageCaption = 3;
constexpr size_t kDriveEditMaxChars = 260;

class DiscWriterPropertyPage : public CUnknown, public IPropertyPage {
 public:
  // The creation function of the class factory: a new page (no reference
  // taken), or null with *phr E_OUTOFMEMORY.
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

  DiscWriterPropertyPage(IUnknown* outer, HRESULT* phr);
  ~DiscWriterPropertyPage() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // IPropertyPage
  HRESULT SetObjects(ULONG count, IUnknown** objects) override;
  HRESULT IsPageDirty() override;
  HRESULT Apply() override;

  // The page's own handlers of the frame's calls.
  HRESULT OnConnect(IUnknown* object);
  HRESULT OnDisconnect();
  INT_PTR OnReceiveMessage(PropertyPageDialog* window, UINT message, WPARAM wparam, LPARAM lparam);
  HRESULT OnApplyChanges();

  // Dialog 101 and the string table.
  static const DialogResource& Dialog();
  // The text of string id, or "" for one the table does not hold.
  static const char* String(int id);

 private:
  void SetDirty();

  PropertyPageDialog* dialogWindow_ = nullptr;
  IDiscWriteControl* control_ = nullptr;
  BSTR driveText_ = nullptr;
  bool changed_ = false;
  bool dirty_ = false;  // the frame's dirty flag
};
