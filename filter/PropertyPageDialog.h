// The window of a property page's dialog as the page sees it, and the
// messages and resource records it is described by. A real host shows the
// dialog; HeadlessPageDialog stands in for it in tests and in hosts
// without a screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ComBase.h"
#include "platform/WinTypes.h"

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using INT_PTR = intptr_t;

constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr WORD EN_CHANGE = 0x0300;
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;

// A WM_COMMAND parameter: the control in the low word, the notification in
// the high word.
constexpr WPARAM MakeWParam(WORD low, WORD high) { return WPARAM(low) | WPARAM(high) << 16; }
constexpr WORD LowWord(WPARAM w) { return WORD(w & 0xFFFF); }
constexpr WORD HighWord(WPARAM w) { return WORD((w >> 16) & 0xFFFF); }

// One control of a dialog resource (positions and sizes in dialog units).
struct DialogControl {
  const char* kind;  // "EDIT", "BUTTON" (a group box) ...
  int id;            // -1: a static item nobody addresses
  const char* text;
  int x, y, width, height;
  uint32_t style;
};

// A dialog resource: its identifier, size, font and controls.
struct DialogResource {
  int id;
  int width, height;
  const char* font;
  int pointSize;
  uint32_t style;
  std::vector<DialogControl> controls;
};

class PropertyPageDialog {
 public:
  virtual ~PropertyPageDialog() = default;
  // The text of a control; false for a control the dialog does not have.
  virtual bool SetItemText(int control, const std::string& text) = 0;
  // At most maxChars characters of a control's text ("" for a missing one).
  virtual std::string GetItemText(int control, size_t maxChars) const = 0;
  // A modal message box owned by this dialog; answers the button pressed.
  virtual int ShowMessageBox(const std::string& text, const std::string& caption, UINT type) = 0;
  // Tells the page site that the page's status changed (PROPPAGESTATUS_*).
  virtual void StatusChanged(DWORD flags) = 0;
};

// A property page as its frame drives it: the objects it edits, its dirty
// state and the apply request.
constexpr GUID IID_IPropertyPage = MakeGuid("{B196B28D-BAB4-101A-B69C-00AA00341D07}");

struct IPropertyPage : IUnknown {
  // The objects the page edits; a count of 0 disconnects the page.
  virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
  // S_OK when the page holds changes not applied, S_FALSE otherwise.
  virtual HRESULT IsPageDirty() = 0;
  // Applies the changes of a dirty page; S_OK and nothing done otherwise.
  virtual HRESULT Apply() = 0;

 protected:
  ~IPropertyPage() = default;
};
