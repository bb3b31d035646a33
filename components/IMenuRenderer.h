// The menu renderer: pages of a DVD thumbnail menu (a background, title
// buttons with thumbnails, navigation pictures) drawn as MPEG-2 program
// streams with one navigation pack per page, and each page's button mask.
//
// The records below carry the fields of the renderer's item, source, text,
// layout and navigation records by name; 64-bit byte offsets stay whole.
#pragma once

#include <cstdint>

#include "platform/Bitmap.h"
#include "platform/ComBase.h"

constexpr GUID CLSID_MenuRenderer = MakeGuid("{29260C2B-516C-4E36-BE3C-6AB7E6AC2A33}");
constexpr GUID IID_IMenuRenderer = MakeGuid("{586E7684-9BA1-4C0D-9EAD-535549F94EE0}");
constexpr GUID IID_IMenuRendererSetup = MakeGuid("{8830419F-91CC-446D-8A8D-DD4386E807A6}");
constexpr GUID IID_IMenuRendererPage = MakeGuid("{7D8DDCBC-7B33-450B-BC11-34B0277E70C3}");
constexpr GUID IID_IMenuRendererOutput = MakeGuid("{13A2D996-ED6F-4E13-B29B-776BC5C403C7}");

// Video modes of SetVideoMode.
constexpr uint32_t kMenuVideoNtsc = 10;  // 720 x 480
constexpr uint32_t kMenuVideoPal = 11;   // 720 x 576

// Item types.
constexpr uint32_t kMenuItemTitleButton = 0;
constexpr uint32_t kMenuItemBackground = 1;
constexpr uint32_t kMenuItemPicture = 3;

// Source kinds.
constexpr uint32_t kMenuSourceDisc = 0;     // a disc in a drive ("X:\")
constexpr uint32_t kMenuSourceFile = 1;     // a program-stream file
constexpr uint32_t kMenuSourcePicture = 2;  // a BMP file

// Navigation picture kinds: 2 leads to the previous page, 5 to the next.
// They are also the button identifiers GetButton answers for them, so a
// title button's handle is never 0, 2 or 5.
constexpr uint32_t kMenuNavPrevious = 2;
constexpr uint32_t kMenuNavNext = 5;

// The first byte of a background or picture source.
constexpr uint64_t kMenuNoFirstByte = ~uint64_t(0);

struct MenuRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// The current page's layout: count entries, each a rectangle of the first
// list (the thumbnail) and one of the second (the text).
struct MenuLayout {
  uint32_t version = 1;
  uint32_t count = 0;
  const MenuRect* first = nullptr;
  const MenuRect* second = nullptr;
  uint32_t reserved = 0;
};

struct MenuSource {
  uint32_t kind = 0;
  BSTR path = nullptr;
  uint64_t firstByte = 0;
  uint64_t lastByte = 0;
  uint64_t thumbnailByte = 0;
};

struct MenuText {
  BSTR text = nullptr;
};

struct MenuNavigation {
  uint32_t version = 1;
  uint32_t kind = 0;
};

struct MenuItem {
  uint32_t type = 0;
  // Title button: the new item's handle, set by the renderer. Picture: the
  // navigation kind.
  uint32_t value = 0;
  MenuRect rect;  // background and picture; title buttons follow the layout
  const MenuSource* source = nullptr;
  const MenuText* text = nullptr;              // title button only
  const MenuNavigation* navigation = nullptr;  // picture only
};

struct IMenuRenderer : IUnknown {
  // Appends an item to the current page (title buttons: to the button pages).
  virtual HRESULT AddItem(MenuItem* item, uint32_t reserved) = 0;
  // As AddItem, placing the title button before the one at position (from 0).
  virtual HRESULT InsertItem(uint32_t position, MenuItem* item, uint32_t reserved) = 0;
  virtual HRESULT SetLayout(const MenuLayout* layout) = 0;
  virtual HRESULT SetVideoMode(uint32_t mode) = 0;
  // Pages of the current output (SetOutputIndex).
  virtual HRESULT GetPageCount(uint32_t* count) = 0;
  // Writes the page as an MPEG-2 program stream to exactly that path (a
  // file already there is replaced).
  virtual HRESULT RenderPage(uint32_t page, LPCWSTR path) = 0;
  // The page's button mask: 8 bits a pixel, values in coding order background,
  // a spare value, the button frames. Both stay the renderer's, valid until
  // the next GetPageBitmap or RenderPage.
  virtual HRESULT GetPageBitmap(uint32_t page, const BITMAPINFOHEADER** header, const uint8_t** pixels) = 0;
  virtual HRESULT GetItemObject(uint32_t handle, IUnknown** object, uint32_t reserved) = 0;
  // Buttons of the page, navigation pictures included.
  virtual HRESULT GetButtonCount(uint32_t page, uint32_t* count) = 0;
  // S_OK when the button exists; identifier: a title button's handle or a
  // navigation picture's kind.
  virtual HRESULT GetButton(uint32_t page, uint32_t index, uint32_t* identifier, MenuRect* rect) = 0;

 protected:
  ~IMenuRenderer() = default;
};

struct IMenuRendererSetup : IUnknown {
  virtual HRESULT Configure(uint32_t a, uint32_t c, uint32_t b) = 0;

 protected:
  ~IMenuRendererSetup() = default;
};

struct IMenuRendererPage : IUnknown {
  virtual HRESULT Close() = 0;

 protected:
  ~IMenuRendererPage() = default;
};

struct IMenuRendererOutput : IUnknown {
  // Starts a page template that the following layout and items belong to.
  virtual HRESULT AddPage(uint32_t* value, uint32_t reserved) = 0;
  // Chooses the output (0 the first page alone, 1 the button pages).
  virtual HRESULT SetOutputIndex(const uint32_t* index, uint32_t reserved) = 0;
  virtual HRESULT GetOutputCount(uint32_t* count) = 0;

 protected:
  ~IMenuRendererOutput() = default;
};
