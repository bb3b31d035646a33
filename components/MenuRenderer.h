// The menu renderer stand-in: page templates with their layouts and items,
// title buttons spread over as many button pages as they need, pages drawn
// by MenuRendererPicture, encoded by MenuRendererVideo and multiplexed by
// MenuRendererMux.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/IMenuRenderer.h"
#include "components/MenuRendererPicture.h"

class MenuRenderer final : public IMenuRenderer,
                           public IMenuRendererSetup,
                           public IMenuRendererPage,
                           public IMenuRendererOutput,
                           public RefCounted {
 public:
  // A page with its sub-picture packs must fit this many packs.
  static constexpr uint32_t kPageBudget = 80;
  // Title-button handles count from here: never 0, nor the navigation kinds 2 and 5.
  static constexpr uint32_t kFirstHandle = 16;

  static HRESULT Create(IUnknown* outer, REFIID iid, void** out);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  HRESULT AddItem(MenuItem* item, uint32_t reserved) override;
  HRESULT InsertItem(uint32_t position, MenuItem* item, uint32_t reserved) override;
  HRESULT SetLayout(const MenuLayout* layout) override;
  HRESULT SetVideoMode(uint32_t mode) override;
  HRESULT GetPageCount(uint32_t* count) override;
  HRESULT RenderPage(uint32_t page, LPCWSTR path) override;
  HRESULT GetPageBitmap(uint32_t page, const BITMAPINFOHEADER** header, const uint8_t** pixels) override;
  HRESULT GetItemObject(uint32_t handle, IUnknown** object, uint32_t reserved) override;
  HRESULT GetButtonCount(uint32_t page, uint32_t* count) override;
  HRESULT GetButton(uint32_t page, uint32_t index, uint32_t* identifier, MenuRect* rect) override;

  HRESULT Configure(uint32_t a, uint32_t c, uint32_t b) override;
  HRESULT Close() override;

  HRESULT AddPage(uint32_t* value, uint32_t reserved) override;
  HRESULT SetOutputIndex(const uint32_t* index, uint32_t reserved) override;
  HRESULT GetOutputCount(uint32_t* count) override;

 private:
  struct Button {
    uint32_t handle = 0;
    MenuSource source;  // the path is kept in sourcePath
    std::string sourcePath;
    std::string text;
  };
  struct Picture {
    std::string path;
    MenuRect rect;
    uint32_t kind = 0;
  };
  struct Template {
    std::vector<MenuRect> first;
    std::vector<MenuRect> second;
    uint32_t mode = kMenuVideoNtsc;
    std::string background;
    std::vector<Picture> pictures;
    std::vector<Button> buttons;
  };
  struct PageButton {
    uint32_t id = 0;
    MenuRect rect;  // inclusive
  };

  Template* Current();
  Template* Selected();
  HRESULT Insert(size_t position, MenuItem* item);
  bool PageButtons(uint32_t page, std::vector<PageButton>* buttons, std::vector<const Button*>* titles);
  bool Content(uint32_t page, bool withThumbnails, MenuPageContent* content);
  std::unique_ptr<MemoryImage> Thumbnail(const Button& button);

  std::vector<Template> templates_;
  uint32_t output_ = 0;
  uint32_t nextHandle_ = kFirstHandle;
  bool closed_ = false;
  BITMAPINFOHEADER maskHeader_;
  std::vector<uint8_t> maskPixels_;
};
