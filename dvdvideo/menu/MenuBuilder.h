// The thumbnail menu of a DVD-Video disc, assembled through the menu
// renderer: a first page with the disc picture, button pages with one
// title button per recorded title, and the menu VOB built from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/IMenuRenderer.h"

class WinFile;

class MenuBuilder {
 public:
  static constexpr uint32_t kMaxHandles = 100;
  // A menu page holds the two navigation pictures and at most 34 title
  // buttons: the highlight's button table has 36 entries.
  static constexpr uint32_t kMinPageButtons = 2;
  static constexpr uint32_t kMaxPageButtons = 36;
  static constexpr uint32_t kPagePackMultiple = 80;

  MenuBuilder() = default;
  MenuBuilder(const MenuBuilder&) = delete;
  MenuBuilder& operator=(const MenuBuilder&) = delete;
  ~MenuBuilder();

  // Creates the renderer and sets up the first page and the button pages.
  // Background paths may be null; only their file name counts, looked up in
  // the menu-bitmap folder. S_FALSE (nothing changed) when already created.
  HRESULT Create(LPCWSTR firstBackground, LPCWSTR secondBackground, uint32_t setupA, uint32_t setupB, int32_t pal,
                 uint32_t setupC);
  // Adds a title button. insertBefore: a position from 1, 0 appends. A source
  // path of 1 to 3 characters is a drive, any other a file; null gives the
  // empty bitmap. Bytes are absolute byte offsets of the title.
  HRESULT AddButton(uint32_t insertBefore, LPCWSTR sourcePath, LPCWSTR text, uint64_t firstByte, uint64_t lastByte,
                    uint64_t thumbnailByte, uint32_t reserved, IUnknown** objectOut);
  // Drops the renderer's interfaces; the handle list stays. Answers 0.
  HRESULT Release();

  // Writes the menu VOB to outputPath, which must not exist yet (it is
  // created exclusively). Every page must render; otherwise E_FAIL and the
  // file is removed, so that no menu with missing pages reaches the disc.
  HRESULT BuildMenuVob(const std::string& outputPath);

  // The handle at a position from 1, 0 outside 1..count.
  uint32_t GetHandleAt(uint32_t position);
  // The position from 1 of a handle, 0 when absent.
  uint32_t IndexOfHandle(uint32_t handle);
  uint32_t count() const { return count_; }
  bool created() const { return renderer_ != nullptr; }

  // A menu bitmap name from a fixed-size field that need not be terminated:
  // the text up to the first zero byte within the field.
  static std::u16string BitmapNameFromField(const uint8_t* field, size_t size);
  // The file in the menu-bitmap folder that a background path names (only
  // its last component counts); empty when it names none.
  static std::string MenuBitmapFile(LPCWSTR path);

 private:
  struct VobState;

  HRESULT SetupFirstPage(LPCWSTR firstBackground);
  HRESULT SetupButtonPages(LPCWSTR secondBackground);
  uint32_t AddButtonItem(uint32_t sourceKind, LPCWSTR path, LPCWSTR text, uint64_t first, uint64_t last,
                         uint64_t thumbnail, uint32_t insertBefore);
  HRESULT SetBackground(LPCWSTR path);
  HRESULT SetDefaultBackground();
  HRESULT AddPicture(const std::string& path, const MenuRect& rect, uint32_t kind);
  void ReleaseInterfaces();

  bool WritePage(VobState& state, uint32_t pass, uint32_t page);
  bool RenderOnePage(VobState& state, uint32_t page, WinFile* input, uint32_t* rendered);
  bool FindNavPacks(VobState& state, WinFile& input, uint32_t rendered, std::vector<uint32_t>* navIndex);
  bool WriteSubpicturePacks(VobState& state, uint64_t startTime, uint64_t navBase, uint64_t navExtension, uint32_t k);
  void FillNavPack(VobState& state, uint8_t* pack, uint32_t pass, uint32_t page, uint32_t lbn, uint32_t vobuEnd,
                   uint32_t k);
  void WriteHighlight(uint32_t pass, uint32_t page, uint32_t startTime, uint8_t* hli);
  uint32_t FindButtonAbove(uint32_t page, uint32_t n);
  uint32_t FindButtonBelow(uint32_t page, uint32_t n);
  uint32_t FindButtonVertical(uint32_t page, uint32_t n, bool above);

  IMenuRenderer* renderer_ = nullptr;
  IMenuRendererSetup* setup_ = nullptr;
  IMenuRendererPage* page_ = nullptr;
  IMenuRendererOutput* output_ = nullptr;
  uint32_t handles_[kMaxHandles] = {};
  uint32_t cursor_ = 0;
  uint32_t count_ = 0;
  int32_t pal_ = 0;
};
