/*
 * Sets up menu pages in a COM renderer, then turns each rendered page into one VOB of a single
 * output file. Create must succeed before AddButton or BuildMenuVob can work, and the order of
 * handles_ decides which title a button jumps to. For each page, the renderer writes an MPEG file,
 * a first pass finds its navigation packs, and a second copies the packs while patching addresses,
 * clocks and highlights. The subpicture's packs go in after each navigation pack, and padding
 * fills the page up to a multiple of kPagePackMultiple packs.
 */
#include "dvdvideo/menu/MenuBuilder.h"

#include <cstring>
#include <memory>
#include <vector>

#include "dvdvideo/menu/SubpictureEncoder.h"
#include "mpeg/PsPrimitives.h"
#include "platform/ByteOrder.h"
#include "platform/ModuleFolder.h"
#include "platform/TempFolder.h"
#include "platform/WinApi.h"
#include "platform/WinFile.h"

namespace {

// Both tables keep the same order, because the setup methods pick rectangles by index: 0 and 1 lay
// out the first page, 2 is "previous", 3 is "next", and 4-6 and 7-9 are the two columns of three
// on the button pages.
constexpr MenuRect kNtscRects[10] = {
    {180, 68, 320, 414},  {280, 68, 420, 158},  {180, 0, 320, 32},    {180, 448, 320, 480}, {180, 64, 320, 160},
    {180, 192, 320, 288}, {180, 320, 320, 416}, {375, 64, 515, 160},  {375, 192, 515, 288}, {375, 320, 515, 416},
};
constexpr MenuRect kPalRects[10] = {
    {180, 116, 320, 462}, {280, 116, 420, 216}, {180, 0, 320, 40},    {180, 536, 320, 576}, {180, 80, 320, 192},
    {180, 232, 320, 344}, {180, 384, 320, 496}, {375, 80, 515, 192},  {375, 232, 515, 344}, {375, 384, 515, 496},
};

constexpr const char* kBackgroundBitmap = "background.bmp";
constexpr const char* kNtscDiscBitmap = "disc_ntsc.bmp";
constexpr const char* kPalDiscBitmap = "disc_pal.bmp";
constexpr const char* kEmptyBitmap = "empty.bmp";

constexpr size_t kPackSize = 2048;
constexpr int kPackHeaderSize = 14;
constexpr int kScrOffset = 4;
// One pack at the DVD mux rate of 10.08 Mbit/s lasts 147 ticks of 90 kHz.
constexpr uint64_t kPackTicks = 147;
// The menu's fixed pack header: MPEG-2, SCR 0, mux rate 25,200, no stuffing.
constexpr uint8_t kPackHeader[kPackHeaderSize] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04,
                                                   0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};

// Navigation pack layout: PCI packet at 38 with its data from 45, DSI packet
// at 1,024 with its data from 1,031.
constexpr size_t kPciPacketOffset = 0x26;
constexpr size_t kDsiPacketOffset = 0x400;
// The two lengths make the packets fill the pack: 38 + 6 + 980 = 1,024, where the DSI packet
// starts, and 1,024 + 6 + 1,018 = 2,048.
constexpr uint16_t kPciPacketLength = 0x3D4;
constexpr uint16_t kDsiPacketLength = 0x3FA;
constexpr size_t kPciLbn = 45;
constexpr size_t kVobuStartPtm = 57;
constexpr size_t kVobuEndPtm = 61;
constexpr size_t kHli = 141;
constexpr size_t kDsiLbn = 1035;
constexpr size_t kVobuEa = 1039;
constexpr size_t kVobuRefEa[3] = {1043, 1047, 1051};
constexpr size_t kVobuVobIdn = 1055;
constexpr size_t kVobuCellByte = 1057;
constexpr size_t kVobVideoEndPtm = 1079;
constexpr size_t kVobuSri = 1265;
constexpr int kVobuSriEntries = 42;
// The low 30 bits of a search entry are a distance in sectors; the top two are flags that must
// survive a change of distance.
constexpr uint32_t kSriOffsetMask = 0x3FFFFFFF;

// Highlight information, offsets from its start.
constexpr size_t kHliButtons = 46;
constexpr size_t kHliButtonSize = 18;
constexpr size_t kHliSize = 694;
constexpr size_t kButtonCommand = 10;

constexpr uint32_t kSubpictureColours = 0x33330F00;
constexpr uint8_t kSelectionColour[4] = {0x00, 0x00, 0x0A, 0x00};
constexpr uint8_t kActionColour[4] = {0x11, 0x11, 0x0A, 0x00};

// Starting corner for the nearest-button search, far enough out that a button within the picture
// always beats it.
constexpr int32_t kFarAway = 20479;

BStr MakeBStr(const std::string& text) {
  const std::u16string wide = AnsiToWide(text.c_str());
  return BStr(wide.c_str());
}

const MenuRect& RectAt(int32_t pal, int index) { return pal ? kPalRects[index] : kNtscRects[index]; }

// The comparison is strict, so of two candidates at the same distance the one met first stays.
// From {180,192,320,288}, centre (250,240), the rectangle {180,64,320,160} has centre (250,112)
// and a squared distance of 16,384.
bool IsNearerCentre(const MenuRect& current, const MenuRect& best, const MenuRect& candidate) {
  // Centres and squared distances in 64 bits: a rectangle from the renderer
  // may lie anywhere, and the sentinel far out.
  auto centre = [](int32_t a, int32_t b) { return (int64_t(a) + b) / 2; };
  const int64_t cx = centre(current.left, current.right), cy = centre(current.top, current.bottom);
  const int64_t bx = centre(best.left, best.right) - cx, by = centre(best.top, best.bottom) - cy;
  const int64_t dx = centre(candidate.left, candidate.right) - cx, dy = centre(candidate.top, candidate.bottom) - cy;
  return dx * dx + dy * dy < bx * bx + by * by;
}

// The packet after the pack header and, with skipSystemHeader, after a
// system header; null when it does not lie inside the pack.
const uint8_t* FirstPacketAfterHeaders(const uint8_t* pack, bool skipSystemHeader) {
  // An MPEG-2 pack header is 14 bytes plus the stuffing counted in the low three bits of byte 13;
  // the other form, MPEG-1, has a fixed 12 bytes.
  size_t offset = (pack[4] & 0xC0) == 0x40 ? size_t(kPackHeaderSize) + (pack[13] & 7) : 12;
  if (offset + 6 > kPackSize) return nullptr;
  const uint8_t* p = pack + offset;
  if (skipSystemHeader && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBB) {
    offset += PesPacketLength(p);
    // Seven bytes rather than six, since IsNavPack also reads the byte after the packet's start
    // code and length.
    if (offset + 7 > kPackSize) return nullptr;
    p = pack + offset;
  }
  return p;
}

bool IsMpeg2Pack(const uint8_t* pack) {
  return pack[0] == 0 && pack[1] == 0 && pack[2] == 1 && pack[3] == 0xBA && (pack[4] & 0xC0) == 0x40;
}

bool IsNavPack(const uint8_t* pack) {
  if (!IsMpeg2Pack(pack)) return false;
  const uint8_t* p = FirstPacketAfterHeaders(pack, true);
  if (!p || p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xBF) return false;
  // This accepts more sub-stream bytes than HasStandardNavLayout, which wants 0 here. A pack with
  // one of the others still counts as a navigation pack, and FindNavPacks then refuses the page
  // instead of copying the pack unpatched.
  return p[6] == 0x00 || p[6] == 0x50 || p[6] == 0x02 || p[6] == 0x04 || p[6] == 0x08;
}

// The fields are written at fixed offsets: only the standard layout of a
// navigation pack (system header, PCI at 38, DSI at 1,024) takes them.
bool HasStandardNavLayout(const uint8_t* pack) {
  const uint8_t* pci = pack + kPciPacketOffset;
  const uint8_t* dsi = pack + kDsiPacketOffset;
  return pci[3] == 0xBF && bytes::GetBe16(pci + 4) == kPciPacketLength && pci[6] == 0 && dsi[0] == 0 &&
         dsi[1] == 0 && dsi[2] == 1 && dsi[3] == 0xBF && bytes::GetBe16(dsi + 4) == kDsiPacketLength && dsi[6] == 1;
}

// Rounds up to a multiple of n, which must not be 0: 33 with n = 16 gives 48 / 16 * 16 = 48, and
// 32 stays 32.
uint32_t RoundUp(uint32_t v, uint32_t n) { return (v + n - 1) / n * n; }

}  // namespace

// What one BuildMenuVob call carries from page to page.
struct MenuBuilder::VobState {
  WinFile* output = nullptr;
  std::string renderPath;
  SubpictureEncoder encoder;
  uint8_t pack[kPackSize] = {};
  uint8_t subpicturePack[kPackSize] = {};
  uint8_t paddingPack[kPackSize] = {};
  uint32_t packCount = 0;
  uint16_t vobNumber = 1;
  // One video frame in 90 kHz ticks: 3,003 for NTSC, and BuildMenuVob sets 3,600 for PAL.
  // endOffset is twelve of them, 36,036 or 43,200.
  uint64_t frame = 3003;
  uint64_t endOffset = 36036;
  // The renderer supplies both pointers for the page in hand; nothing here frees them, and
  // RenderOnePage replaces them for the next page.
  const BITMAPINFOHEADER* header = nullptr;
  const uint8_t* pixels = nullptr;
};

MenuBuilder::~MenuBuilder() { Release(); }

HRESULT MenuBuilder::Create(LPCWSTR firstBackground, LPCWSTR secondBackground, uint32_t setupA, uint32_t setupB,
                            int32_t pal, uint32_t setupC) {
  // A second call keeps the existing renderer and its pages, and its arguments are ignored.
  if (renderer_) return S_FALSE;
  HRESULT hr = CoCreateInstance(CLSID_MenuRenderer, nullptr, 7, IID_IMenuRenderer, reinterpret_cast<void**>(&renderer_));
  if (FAILED(hr)) {
    renderer_ = nullptr;
    return hr;
  }
  // Each successful query holds its own reference, so a failure part of the way through goes to
  // ReleaseInterfaces, which skips the pointers still null.
  hr = renderer_->QueryInterface(IID_IMenuRendererSetup, reinterpret_cast<void**>(&setup_));
  if (SUCCEEDED(hr)) hr = renderer_->QueryInterface(IID_IMenuRendererPage, reinterpret_cast<void**>(&page_));
  if (SUCCEEDED(hr)) hr = renderer_->QueryInterface(IID_IMenuRendererOutput, reinterpret_cast<void**>(&output_));
  if (FAILED(hr)) {
    ReleaseInterfaces();
    return hr;
  }
  // Must be set before the setup methods run, because they choose rectangles, video mode and
  // bitmaps by it.
  pal_ = pal;
  hr = setup_->Configure(setupA, setupC, setupB);
  if (FAILED(hr)) {
    ReleaseInterfaces();
    return hr;
  }
  SetupFirstPage(firstBackground);
  return SetupButtonPages(secondBackground);
}

HRESULT MenuBuilder::SetupFirstPage(LPCWSTR firstBackground) {
  uint32_t value = 0;
  HRESULT hr = output_->AddPage(&value, 0);
  if (FAILED(hr)) return hr;
  const MenuLayout layout{1, 1, &RectAt(pal_, 0), &RectAt(pal_, 1), 0};
  renderer_->SetLayout(&layout);
  renderer_->SetVideoMode(pal_ ? kMenuVideoPal : kMenuVideoNtsc);
  // A background that cannot be found or added is no reason to fail: the stock bitmap takes its
  // place.
  if (FAILED(SetBackground(firstBackground))) SetDefaultBackground();
  const BStr disc = MakeBStr(ModuleFolder::File(pal_ ? kPalDiscBitmap : kNtscDiscBitmap));
  // Added through AddButtonItem and not AddButton, so the disc picture gets no entry in handles_
  // and does not shift the title numbers.
  AddButtonItem(kMenuSourcePicture, disc.Get(), nullptr, kMenuNoFirstByte, 0, 0, 0);
  AddPicture(ModuleFolder::File(kEmptyBitmap), RectAt(pal_, 3), kMenuNavNext);
  return S_OK;
}

HRESULT MenuBuilder::SetupButtonPages(LPCWSTR secondBackground) {
  uint32_t value = 0;
  HRESULT hr = output_->AddPage(&value, 0);
  if (FAILED(hr)) return hr;
  // The layout only points at these arrays, so they have to outlive the SetLayout call.
  const MenuRect first[3] = {RectAt(pal_, 4), RectAt(pal_, 5), RectAt(pal_, 6)};
  const MenuRect second[3] = {RectAt(pal_, 7), RectAt(pal_, 8), RectAt(pal_, 9)};
  const MenuLayout layout{1, 3, first, second, 0};
  renderer_->SetLayout(&layout);
  renderer_->SetVideoMode(pal_ ? kMenuVideoPal : kMenuVideoNtsc);
  if (FAILED(SetBackground(secondBackground))) SetDefaultBackground();
  AddPicture(ModuleFolder::File(kEmptyBitmap), RectAt(pal_, 2), kMenuNavPrevious);
  AddPicture(ModuleFolder::File(kEmptyBitmap), RectAt(pal_, 3), kMenuNavNext);
  return hr;
}

// The field need not end in a zero byte: the scan stops at the first zero or after size bytes,
// whichever comes first. A null field gives an empty name.
std::u16string MenuBuilder::BitmapNameFromField(const uint8_t* field, size_t size) {
  if (!field) return {};
  size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  const std::string text(reinterpret_cast<const char*>(field), n);
  return AnsiToWide(text.c_str());
}

std::string MenuBuilder::MenuBitmapFile(LPCWSTR path) {
  if (!path) return {};
  std::string text = WideToAnsi(path);
  // Only the last path component is kept, so "C:\menus\blue.bmp" is looked up as "blue.bmp" in the
  // module's folder. The colon counts as a separator so that "C:blue.bmp" loses its drive as well.
  // Nothing left, a dot name or a missing file gives an empty string, which SetBackground reports
  // as E_FAIL.
  const size_t slash = text.find_last_of("/\\:");
  if (slash != std::string::npos) text = text.substr(slash + 1);
  if (text.empty() || text == "." || text == "..") return {};
  const std::string file = ModuleFolder::File(text);
  if (file.empty() || GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) return {};
  return file;
}

HRESULT MenuBuilder::SetBackground(LPCWSTR path) {
  // A background named on the disc is only looked for among the menu
  // bitmaps: the name comes from outside and must not reach other files.
  const std::string file = MenuBitmapFile(path);
  if (file.empty()) return E_FAIL;
  const BStr bpath = MakeBStr(file);
  // The item points at the source and the source at the string, all of them locals, so these
  // pointers hold only until this method returns.
  MenuSource source;
  source.kind = kMenuSourcePicture;
  source.path = bpath.Get();
  source.firstByte = kMenuNoFirstByte;
  MenuItem item;
  item.type = kMenuItemBackground;
  item.rect = MenuRect{0, 0, 720, pal_ ? 576 : 480};
  item.source = &source;
  return renderer_->AddItem(&item, 0);
}

HRESULT MenuBuilder::SetDefaultBackground() {
  const BStr path = MakeBStr(ModuleFolder::File(kBackgroundBitmap));
  // The full path passes through MenuBitmapFile too, which cuts it to its file name and finds it
  // in the module's folder again.
  return SetBackground(path.Get());
}

HRESULT MenuBuilder::AddPicture(const std::string& path, const MenuRect& rect, uint32_t kind) {
  const BStr bpath = MakeBStr(path);
  MenuSource source;
  source.kind = kMenuSourcePicture;
  source.path = bpath.Get();
  source.firstByte = kMenuNoFirstByte;
  const MenuNavigation navigation{1, kind};
  MenuItem item;
  item.type = kMenuItemPicture;
  // The navigation kind doubles as the item's value; WriteHighlight compares button ids with these
  // same kinds to tell navigation buttons from title buttons.
  item.value = kind;
  item.rect = rect;
  item.source = &source;
  item.navigation = &navigation;
  return renderer_->AddItem(&item, 0);
}

uint32_t MenuBuilder::AddButtonItem(uint32_t sourceKind, LPCWSTR path, LPCWSTR text, uint64_t first, uint64_t last,
                                    uint64_t thumbnail, uint32_t insertBefore) {
  const BStr bpath(path);
  const BStr btext(text);
  MenuSource source;
  source.kind = sourceKind;
  source.path = bpath.Get();
  source.firstByte = first;
  source.lastByte = last;
  source.thumbnailByte = thumbnail;
  MenuText textRecord;
  textRecord.text = btext.Get();
  MenuItem item;
  item.type = kMenuItemTitleButton;
  item.source = &source;
  item.text = &textRecord;
  // insertBefore is a 1-based position and 0 means append, while InsertItem counts from 0: a value
  // of 3 becomes index 2. The handle comes back in item.value, and 0 stands for failure.
  const HRESULT hr = insertBefore == 0 ? renderer_->AddItem(&item, 0) : renderer_->InsertItem(insertBefore - 1, &item, 0);
  return SUCCEEDED(hr) ? item.value : 0;
}

HRESULT MenuBuilder::AddButton(uint32_t insertBefore, LPCWSTR sourcePath, LPCWSTR text, uint64_t firstByte,
                               uint64_t lastByte, uint64_t thumbnailByte, uint32_t /*reserved*/,
                               IUnknown** objectOut) {
  if (!renderer_) return E_FAIL;
  uint32_t kind = kMenuSourcePicture;
  // Declared outside the branch because path may point into it until AddButtonItem has run.
  BStr emptyBitmap;
  LPCWSTR path = sourcePath;
  if (sourcePath) {
    const size_t length = WideLength(sourcePath);
    // A source of one to three characters, such as "D:\", is taken as a disc; any other length is
    // a file. A null source becomes a button showing the empty bitmap.
    kind = length >= 1 && length <= 3 ? kMenuSourceDisc : kMenuSourceFile;
    const uint32_t one = 1;
    output_->SetOutputIndex(&one, 0);
  } else {
    emptyBitmap = MakeBStr(ModuleFolder::File(kEmptyBitmap));
    path = emptyBitmap.Get();
  }
  const uint32_t handle = AddButtonItem(kind, path, text, firstByte, lastByte, thumbnailByte, insertBefore);
  if (handle == 0) return E_FAIL;
  // The object is an extra: if it cannot be obtained, the button still stands and the call
  // succeeds. QueryInterface gives the caller a reference of its own before the local one is
  // released.
  if (objectOut) {
    IUnknown* object = nullptr;
    if (SUCCEEDED(renderer_->GetItemObject(handle, &object, 0)) && object) {
      object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(objectOut));
      object->Release();
    }
  }
  const bool inFront = GetHandleAt(insertBefore) != 0;
  if (count_ < kMaxHandles) {
    if (inFront) {
      // Keeps the list in menu order by opening a gap. With three handles and insertBefore 2, the
      // two at indexes 1 and 2 move to 2 and 3, and the new one goes to index 1.
      memmove(handles_ + insertBefore, handles_ + insertBefore - 1, (count_ - (insertBefore - 1)) * sizeof handles_[0]);
      handles_[insertBefore - 1] = handle;
    } else {
      handles_[count_] = handle;
    }
    ++count_;
  }
  return S_OK;
}

// Positions count from 1, so 0 can mean "no such button". A successful lookup also moves cursor_.
uint32_t MenuBuilder::GetHandleAt(uint32_t position) {
  if (position < 1 || position > count_) return 0;
  cursor_ = position;
  return handles_[position - 1];
}

// Returns the 1-based position, which WriteHighlight uses directly as the title number, or 0 when
// the handle is not in the list.
uint32_t MenuBuilder::IndexOfHandle(uint32_t handle) {
  for (uint32_t i = 0; i < count_; ++i) {
    if (handles_[i] == handle) {
      cursor_ = i + 1;
      return i + 1;
    }
  }
  return 0;
}

// Clearing the pointers makes a repeated call do nothing, which matters because the destructor
// calls Release again after an explicit one.
void MenuBuilder::ReleaseInterfaces() {
  if (output_) output_->Release();
  if (page_) page_->Release();
  if (setup_) setup_->Release();
  if (renderer_) renderer_->Release();
  output_ = nullptr;
  page_ = nullptr;
  setup_ = nullptr;
  renderer_ = nullptr;
}

HRESULT MenuBuilder::Release() {
  // The page must be closed while its interface is still held, so this comes before the references
  // are dropped.
  if (page_) page_->Close();
  ReleaseInterfaces();
  return 0;
}

HRESULT MenuBuilder::BuildMenuVob(const std::string& outputPath) {
  if (outputPath.empty() || !renderer_ || !output_) return E_FAIL;
  // The rendered pages go to a folder of our own, never to a name beside
  // the output that someone else could have made first.
  TempFolder scratch("qtxmenu");
  if (!scratch.valid()) return E_FAIL;
  WinFile output;
  // CREATE_NEW fails when the output already exists, and this return comes before the deletion
  // below, so an existing file is left alone.
  if (!output.Open(outputPath, GENERIC_WRITE, CREATE_NEW)) return E_FAIL;
  auto state = std::make_unique<VobState>();
  state->output = &output;
  state->renderPath = scratch.File("page.mpg");
  state->frame = pal_ ? 3600 : 3003;
  state->endOffset = 12 * state->frame;
  memcpy(state->pack, kPackHeader, kPackHeaderSize);
  memcpy(state->subpicturePack, kPackHeader, kPackHeaderSize);
  memcpy(state->paddingPack, kPackHeader, kPackHeaderSize);
  // The padding packet's length 0x07EC is 2,028, what remains of 2,048 bytes after the 14-byte
  // pack header and this 6-byte packet header.
  const uint8_t paddingHead[6] = {0x00, 0x00, 0x01, 0xBE, 0x07, 0xEC};
  memcpy(state->paddingPack + kPackHeaderSize, paddingHead, 6);
  memset(state->paddingPack + kPackHeaderSize + 6, 0xFF, kPackSize - kPackHeaderSize - 6);
  state->encoder.Reset();

  uint32_t outputs = 0;
  bool ok = SUCCEEDED(output_->GetOutputCount(&outputs)) && outputs > 0;
  for (uint32_t pass = 0; ok && pass < outputs; ++pass) {
    output_->SetOutputIndex(&pass, 0);
    uint32_t pages = 0;
    ok = SUCCEEDED(renderer_->GetPageCount(&pages)) && pages > 0;
    // A page left out would shift every later VOB number against the menu's
    // program chains, so one failed page drops the whole menu.
    for (uint32_t page = 0; ok && page < pages; ++page) ok = WritePage(*state, pass, page);
  }
  if (ok) ok = output.Flush();
  // Closed before the deletion, since Windows will not normally delete a file that is still open.
  output.Close();
  if (!ok) {
    DeleteFileA(outputPath.c_str());
    return E_FAIL;
  }
  return S_OK;
}

bool MenuBuilder::WritePage(VobState& s, uint32_t pass, uint32_t page) {
  WinFile input;
  uint32_t rendered = 0;
  std::vector<uint32_t> navIndex;
  if (!RenderOnePage(s, page, &input, &rendered) || !FindNavPacks(s, input, rendered, &navIndex)) return false;
  // The number of subpicture packs, k, has to be known before the first pack is written: every
  // navigation pack states where its VOBU ends, and that depends on the packs inserted.
  const uint32_t k = uint32_t(s.encoder.BuildSpu(s.header, s.pixels, kSubpictureColours, 0, 0, true, 0));
  const uint32_t pageStart = s.packCount;
  const uint32_t pagePacks = RoundUp(rendered + uint32_t(navIndex.size()) * k, kPagePackMultiple);
  // Each earlier navigation pack has pushed this one back by k packs. With navigation packs at 0
  // and 10 and k = 2, they land at 0 and 12 from the page's start, and the first VOBU's end
  // address is 12 - 0 - 1 = 11.
  auto outputPosition = [&](size_t nav) { return pageStart + navIndex[nav] + uint32_t(nav) * k; };

  uint32_t inserted = 0;
  uint64_t lastBase = 0, lastExtension = 0;
  size_t nav = 0;
  for (uint32_t i = 0; i < rendered; ++i) {
    if (!input.ReadExact(s.pack, kPackSize)) return false;
    const bool isNav = nav < navIndex.size() && navIndex[nav] == i;
    uint64_t startTime = 0;
    if (isNav) {
      const uint32_t here = outputPosition(nav);
      // The last VOBU runs to the end of the page's padding, so the padding belongs to it.
      const uint32_t next = nav + 1 < navIndex.size() ? outputPosition(nav + 1) : pageStart + pagePacks;
      startTime = bytes::GetBe32(s.pack + kVobuStartPtm);
      FillNavPack(s, s.pack, pass, page, here, next - here - 1, k);
      ++nav;
    }
    uint64_t base = 0, extension = 0;
    ReadPackScr(s.pack + kScrOffset, &base, &extension);
    // Each inserted pack takes 147 ticks of the stream's clock, so later packs move back by that
    // much: with k = 2, those after the first navigation pack are stamped 294 ticks later. The
    // count grows only after the navigation pack is written, so that pack keeps the shift of the
    // earlier VOBUs.
    base += kPackTicks * inserted;
    WritePackScr(s.pack + kScrOffset, base, extension);
    if (!s.output->Write(s.pack, kPackSize)) return false;
    ++s.packCount;
    lastBase = base;
    lastExtension = extension;
    if (!isNav) continue;
    if (!WriteSubpicturePacks(s, startTime, base, extension, k)) return false;
    inserted += k;
  }
  // Every page ends on a multiple of kPagePackMultiple and the first starts at 0, so padding the
  // file's total pack count stops exactly at pageStart + pagePacks, the end already written into
  // the last navigation pack.
  for (uint64_t n = 1; s.packCount % kPagePackMultiple != 0; ++n) {
    WritePackScr(s.paddingPack + kScrOffset, lastBase + kPackTicks * n, lastExtension);
    if (!s.output->Write(s.paddingPack, kPackSize)) return false;
    ++s.packCount;
  }
  ++s.vobNumber;
  return true;
}

bool MenuBuilder::RenderOnePage(VobState& s, uint32_t page, WinFile* input, uint32_t* rendered) {
  const BStr renderPath = MakeBStr(s.renderPath);
  // Pages share one scratch file name, so a page must be fully copied before the next is rendered.
  // The bitmap fetched next is what the subpicture is encoded from.
  if (FAILED(renderer_->RenderPage(page, renderPath.Get()))) return false;
  if (FAILED(renderer_->GetPageBitmap(page, &s.header, &s.pixels))) return false;
  uint32_t buttons = 0;
  // The highlight counts two buttons that are not numerically selectable;
  // fewer would leave that count negative, more do not fit its table.
  if (FAILED(renderer_->GetButtonCount(page, &buttons)) || buttons < kMinPageButtons || buttons > kMaxPageButtons)
    return false;
  if (!input->Open(s.renderPath, GENERIC_READ, OPEN_EXISTING)) return false;
  const int64_t size = input->Size();
  // Only whole packs are accepted, and the pack count is capped at half the 32-bit range before it
  // is narrowed.
  if (size <= 0 || size % int64_t(kPackSize) != 0 || size / int64_t(kPackSize) > int64_t(UINT32_MAX / 2)) return false;
  *rendered = uint32_t(size / int64_t(kPackSize));
  return true;
}

// Where the navigation packs are, so that each one's VOBU end address can be
// given before the packs after it are written. Every pack must be an MPEG-2
// pack, since each one's clock is re-stamped.
bool MenuBuilder::FindNavPacks(VobState& s, WinFile& input, uint32_t rendered, std::vector<uint32_t>* navIndex) {
  for (uint32_t i = 0; i < rendered; ++i) {
    if (!input.ReadExact(s.pack, kPackSize) || !IsMpeg2Pack(s.pack)) return false;
    if (IsNavPack(s.pack)) {
      if (!HasStandardNavLayout(s.pack)) return false;
      navIndex->push_back(i);
    }
  }
  // A page without a navigation pack is refused, as its highlight and subpicture would have
  // nowhere to go. The file is rewound because WritePage reads the same packs again from the
  // start.
  return !navIndex->empty() && input.Seek(0, FILE_BEGIN);
}

bool MenuBuilder::WriteSubpicturePacks(VobState& s, uint64_t startTime, uint64_t navBase, uint64_t navExtension,
                                       uint32_t k) {
  // From 90 kHz ticks with rounding: 90,000 ticks give 10,000,000 units, one second, and 3,003
  // give 333,667.
  const uint64_t time = (startTime * 1000 + 5) / 9;  // 100 ns units
  for (uint32_t m = 1; m <= k; ++m) {
    if (!s.encoder.NextPack(s.subpicturePack, time)) return false;
    // Byte 21 holds the packet's flags, with the top bit set when a presentation time follows at
    // byte 23; packs without one keep their bytes untouched.
    if (s.subpicturePack[21] & 0x80) {
      // Shown from the frame nearest the page's start.
      uint64_t pts = 0;
      ReadTimeStamp(s.subpicturePack + 23, &pts);
      // Adding half a frame before dividing rounds to the nearest frame. With 3,003 ticks a frame,
      // a time of 7,000 becomes 8,501 / 3,003 = 2 frames, or 6,006.
      pts = (pts + s.frame / 2) / s.frame * s.frame;
      WriteTimeStamp(s.subpicturePack + 23, pts);
      s.subpicturePack[23] |= kPtsOnlyPrefix;
    }
    // The packs follow their navigation pack at steps of 147 ticks, which fills exactly the gap
    // that WritePage opens by shifting the later packs.
    WritePackScr(s.subpicturePack + kScrOffset, navBase + kPackTicks * m, navExtension);
    if (!s.output->Write(s.subpicturePack, kPackSize)) return false;
    ++s.packCount;
  }
  // The unit must be used up exactly by its k packs.
  return !s.encoder.NextPack(s.subpicturePack, time);
}

// Expects a pack that passed HasStandardNavLayout, since it writes at fixed offsets. lbn counts
// packs from the start of the output, while vobuEnd and the reference-picture ends count from this
// pack.
void MenuBuilder::FillNavPack(VobState& s, uint8_t* pack, uint32_t pass, uint32_t page, uint32_t lbn,
                              uint32_t vobuEnd, uint32_t k) {
  const uint32_t start = bytes::GetBe32(pack + kVobuStartPtm);
  const uint32_t end = uint32_t(start + s.endOffset);
  bytes::PutBe32(pack + kPciLbn, lbn);
  bytes::PutBe32(pack + kVobuEndPtm, end);
  bytes::PutBe32(pack + kDsiLbn, lbn);
  bytes::PutBe32(pack + kVobuEa, vobuEnd);
  for (size_t offset : kVobuRefEa) {
    const uint32_t ref = bytes::GetBe32(pack + offset);
    // The reference pictures lie behind the inserted packs, so their ends move by k: 5 becomes 7
    // with k = 2. Zero means there is no such picture and must stay zero.
    if (ref != 0) bytes::PutBe32(pack + offset, ref + k);
  }
  bytes::PutBe16(pack + kVobuVobIdn, s.vobNumber);
  pack[kVobuCellByte] = 1;
  bytes::PutBe32(pack + kVobVideoEndPtm, end);
  for (int e = 0; e < kVobuSriEntries; ++e) {
    uint8_t* p = pack + kVobuSri + 4 * e;
    const uint32_t entry = bytes::GetBe32(p);
    // A distance of all ones marks an entry with no VOBU to go to; adding k would turn it into a
    // bogus address.
    if ((entry & kSriOffsetMask) == kSriOffsetMask) continue;
    bytes::PutBe32(p, (entry & ~kSriOffsetMask) | ((entry + k) & kSriOffsetMask));
  }
  WriteHighlight(pass, page, start, pack + kHli);
}

void MenuBuilder::WriteHighlight(uint32_t pass, uint32_t page, uint32_t startTime, uint8_t* hli) {
  uint32_t count = 0;
  renderer_->GetButtonCount(page, &count);
  if (count > kMaxPageButtons) count = kMaxPageButtons;
  hli[1] = uint8_t((hli[1] & ~0x03) | 0x01);  // HLI_SS: highlight present, new
  bytes::PutBe32(hli + 2, startTime);
  // All ones in these times mean that the highlight has no set end and the buttons stay
  // selectable.
  bytes::PutBe32(hli + 6, 0xFFFFFFFF);
  bytes::PutBe32(hli + 10, 0xFFFFFFFF);
  hli[14] = uint8_t((hli[14] & ~0x37) | 0x10);  // one button group, display type 0
  hli[15] = uint8_t(hli[15] & ~0x77);
  hli[16] = 0;
  hli[17] = uint8_t((hli[17] & 0xC0) | count);
  // The two navigation buttons are left out of the numerically selectable ones: five buttons give
  // 3. The masks here keep the reserved upper bits as rendered.
  hli[18] = uint8_t((hli[18] & 0xC0) | (count >= 2 ? count - 2 : 0));
  hli[20] &= 0xC0;
  hli[21] &= 0xC0;
  // The three colour schemes are filled alike, each with four bytes for a selected button and four
  // for an activated one.
  for (int g = 0; g < 3; ++g) {
    memcpy(hli + 22 + 8 * g, kSelectionColour, 4);
    memcpy(hli + 26 + 8 * g, kActionColour, 4);
  }
  const int32_t lastLine = pal_ ? 574 : 479;
  for (uint32_t b = 0; b < count; ++b) {
    uint32_t id = 0;
    MenuRect r;
    // A button the renderer does not return is skipped, and its entry keeps the bytes it had in
    // the rendered pack.
    if (renderer_->GetButton(page, b, &id, &r) != S_OK) continue;
    uint8_t* e = hli + kHliButtons + kHliButtonSize * b;
    const uint32_t xs = uint32_t(r.left) & 0x3FF;
    const uint32_t xe = uint32_t(r.right) & 0x3FF;
    const uint32_t ys = uint32_t(r.top < 2 ? 2 : r.top) & 0x3FF;
    const uint32_t ye = uint32_t(r.bottom > lastLine ? lastLine : r.bottom) & 0x3FF;
    const bool navigation = id == kMenuNavPrevious || id == kMenuNavNext;
    // The 10-bit coordinates straddle bytes: left 180 (0x0B4) and right 320 (0x140) give 0x4B,
    // 0x41, 0x40 when the reserved bits are 0. The leading 0x40 selects colour scheme 1.
    e[0] = uint8_t(0x40 | (xs >> 4));
    e[1] = uint8_t(((xs & 0x0F) << 4) | (e[1] & 0x0C) | (xe >> 8));
    e[2] = uint8_t(xe);
    // The top bits here are the auto-action mode, so a navigation button acts as soon as it is
    // selected, while a title button waits to be activated.
    e[3] = uint8_t((navigation ? 0x40 : 0x00) | (ys >> 4));
    e[4] = uint8_t(((ys & 0x0F) << 4) | (e[4] & 0x0C) | (ye >> 8));
    e[5] = uint8_t(ye);
    e[6] = uint8_t((e[6] & 0xC0) | FindButtonAbove(page, b + 1));
    e[7] = uint8_t((e[7] & 0xC0) | FindButtonBelow(page, b + 1));
    // Left and right lead back to the button itself, so only up and down move the selection.
    e[8] = uint8_t((e[8] & 0xC0) | (b + 1));
    e[9] = uint8_t((e[9] & 0xC0) | (b + 1));
    uint8_t* c = e + kButtonCommand;
    // The first pass never looks up titles, so its buttons get link commands. On later passes a
    // handle's place in handles_ is the title number, the third handle giving JumpTT 3.
    const uint32_t title = pass != 0 ? IndexOfHandle(id) : 0;
    if (title >= 1) {
      c[0] = uint8_t((c[0] & 0x0F) | 0x30);  // JumpTT
      c[1] = uint8_t((c[1] & 0xF0) | 0x02);
      c[5] = uint8_t(title);
    } else {
      c[0] = uint8_t((c[0] & 0x1F) | 0x20);  // Link, with the button to highlight
      c[1] = uint8_t((c[1] & 0xF0) | 0x01);
      if (id == kMenuNavNext) {
        // The button to highlight sits in the upper six bits of this byte, so button 1 is 1 << 2 =
        // 0x04 and button 3 is 0x0C.
        c[6] = 0x04;  // button 1
        c[7] = 0x06;  // LinkNextPG
      } else if (id == kMenuNavPrevious) {
        c[6] = page > 0 ? 0x0C : 0x04;  // button 3, or 1 on the first page
        c[7] = 0x07;                    // LinkPrevPG
      } else {
        c[6] = 0x04;
        c[7] = 0x05;  // LinkTopPG
      }
    }
  }
  static_assert(kHliButtons + kHliButtonSize * kMaxPageButtons == kHliSize, "the button table fills the highlight");
}

uint32_t MenuBuilder::FindButtonAbove(uint32_t page, uint32_t n) { return FindButtonVertical(page, n, true); }

uint32_t MenuBuilder::FindButtonBelow(uint32_t page, uint32_t n) { return FindButtonVertical(page, n, false); }

// Takes and returns 1-based button numbers. With no button in that direction, or when the current
// one cannot be read, it answers n itself, so the selection stays put.
uint32_t MenuBuilder::FindButtonVertical(uint32_t page, uint32_t n, bool above) {
  uint32_t count = 0;
  uint32_t id = 0;
  MenuRect current;
  renderer_->GetButtonCount(page, &count);
  if (count == 0 || renderer_->GetButton(page, n - 1, &id, &current) != S_OK) return n;
  MenuRect best{kFarAway, kFarAway, kFarAway, kFarAway};
  uint32_t answer = n;
  for (uint32_t c = 0; c < count; ++c) {
    MenuRect r;
    if (renderer_->GetButton(page, c, &id, &r) != S_OK) continue;
    // Only a button wholly beyond the current one's edge qualifies; neighbours in the same row
    // overlap it vertically and are passed over. From {180,192,320,288} going up, both
    // {180,64,320,160} and {375,64,515,160} qualify, and the first wins because its centre is
    // straight above.
    const bool beyond = above ? r.bottom < current.top : r.top > current.bottom;
    if (beyond && IsNearerCentre(current, best, r)) {
      best = r;
      answer = c + 1;
    }
  }
  return answer;
}
