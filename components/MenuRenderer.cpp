/*
 * Collects menu pages as templates, spreads their title buttons over button pages and writes a
 * chosen page out as an MPEG program stream. Setup calls change the template added last, while
 * queries and rendering read the one picked by the output index, so a page must be added before
 * its layout, mode and items. The paging rule lives in one helper that the counts, the button
 * queries, the mask and the rendered page share, which keeps button numbers and drawn frames in
 * step. Rendering gathers the page content, composes frame and mask, then encodes and multiplexes
 * until the result fits the pack budget.
 */
#include "components/MenuRenderer.h"

#include <algorithm>

#include "components/IDiscReader.h"
#include "components/MenuRendererMux.h"
#include "components/MenuRendererVideo.h"
#include "platform/WinFile.h"

namespace {

HRESULT CreateRenderer(IUnknown* outer, REFIID iid, void** out) { return MenuRenderer::Create(outer, iid, out); }

void RegisterClasses(ClassTable& table) { table.Register(CLSID_MenuRenderer, CreateRenderer); }

// Only the side effect matters: initialising this constant hands RegisterClasses to the class
// table during static initialisation.
[[maybe_unused]] const bool registered = ClassTable::AddRegistrar(RegisterClasses);

// How much of a title is read for its first picture.
constexpr uint32_t kThumbnailBytes = 512 * 1024;
constexpr uint32_t kSectorSize = 2048;
// A whole number of sectors that divides kThumbnailBytes evenly: 32,768 bytes, so 16 reads make up
// the 512 KB.
constexpr uint32_t kReadChunk = 16 * kSectorSize;
// Quantiser scales tried, finest first, until the page fits.
constexpr int kFirstQuantiser = 2;
constexpr int kLastQuantiser = 31;

// Layout rectangles exclude their right and bottom edges, button rectangles include them: left
// 100, right 200 becomes 100 to 199.
MenuRect Inclusive(const MenuRect& r) { return MenuRect{r.left, r.top, r.right - 1, r.bottom - 1}; }

std::string Text(BSTR s) { return s ? WideToAnsi(s) : std::string(); }

// An estimate of the sub-picture packs of a mask, coded as the menu writer
// codes it: 2-bit runs from line 2, each field line on a byte boundary.
uint32_t SubpicturePacks(const BITMAPINFOHEADER& header, const std::vector<uint8_t>& pixels) {
  // A negative height marks a top-down bitmap; only its size matters here.
  const int32_t w = header.biWidth, h = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  const size_t stride = (size_t(w) + 3) / 4 * 4;
  size_t bytes = 4 + 24;
  for (int32_t y = 2; y < h; ++y) {
    const uint8_t* row = pixels.data() + size_t(y) * stride;
    size_t nibbles = 0;
    int32_t run = 1;
    for (int32_t x = 1; x <= w; ++x) {
      // A run ends where the value changes or at the row's end, which x == w stands for without
      // reading past the row.
      if (x < w && row[x] == row[x - 1]) {
        ++run;
        continue;
      }
      // One code holds at most 255 pixels. A uniform row of 720 gives two codes of 255, then 210
      // at the row's end: 12 nibbles, 6 bytes.
      for (; run > 255; run -= 255) nibbles += 4;
      // A longer run needs a longer code: 1 nibble up to 3 pixels, 2 up to 15, 3 up to 63, else 4.
      // The run that reaches the row's end takes 4 whatever its length.
      nibbles += run >= 64 || x == w ? 4 : run >= 16 ? 3 : run >= 4 ? 2 : 1;
      run = 1;
    }
    bytes += (nibbles + 1) / 2;
  }
  // The first pack has room for 2016 bytes, each later one for 2024. A uniform 720 x 480 mask
  // takes 28 + 478 * 6 = 2896 bytes, so 2 packs.
  return bytes <= 2016 ? 1 : uint32_t(2 + (bytes - 2017) / 2024);
}

}  // namespace

HRESULT MenuRenderer::Create(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  MenuRenderer* r = new MenuRenderer;
  HRESULT hr = r->QueryInterface(iid, out);
  // QueryInterface has taken the caller's reference by now; dropping the creation reference leaves
  // the caller as owner, or gives the object up when the interface is not supported.
  r->Release();
  return hr;
}

HRESULT MenuRenderer::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // IUnknown is answered through IMenuRenderer whichever interface is asked, because COM identity
  // needs one and the same pointer each time.
  if (iid == IID_IUnknown || iid == IID_IMenuRenderer) *out = static_cast<IMenuRenderer*>(this);
  else if (iid == IID_IMenuRendererSetup) *out = static_cast<IMenuRendererSetup*>(this);
  else if (iid == IID_IMenuRendererPage) *out = static_cast<IMenuRendererPage*>(this);
  else if (iid == IID_IMenuRendererOutput) *out = static_cast<IMenuRendererOutput*>(this);
  else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

// The template that setup calls change. The pointer goes stale when AddPage grows the vector, so
// it is fetched anew in each call.
MenuRenderer::Template* MenuRenderer::Current() { return templates_.empty() ? nullptr : &templates_.back(); }

MenuRenderer::Template* MenuRenderer::Selected() {
  return output_ < templates_.size() ? &templates_[output_] : nullptr;
}

HRESULT MenuRenderer::Configure(uint32_t, uint32_t, uint32_t) { return S_OK; }

// Bars only further AddPage calls; items, layouts and rendering still work on the templates that
// exist.
HRESULT MenuRenderer::Close() {
  closed_ = true;
  return S_OK;
}

HRESULT MenuRenderer::AddPage(uint32_t* value, uint32_t) {
  if (closed_) return E_FAIL;
  templates_.emplace_back();
  // The index handed back is the one SetOutputIndex takes; a caller that does not need it may pass
  // null.
  if (value) *value = uint32_t(templates_.size() - 1);
  return S_OK;
}

HRESULT MenuRenderer::SetOutputIndex(const uint32_t* index, uint32_t) {
  if (!index) return E_POINTER;
  // Stored before the check: after an index out of range, Selected returns null and the page
  // queries fail until the index names a template.
  output_ = *index;
  return output_ < templates_.size() ? S_OK : E_INVALIDARG;
}

HRESULT MenuRenderer::GetOutputCount(uint32_t* count) {
  if (!count) return E_POINTER;
  *count = uint32_t(templates_.size());
  return S_OK;
}

HRESULT MenuRenderer::SetLayout(const MenuLayout* layout) {
  Template* t = Current();
  // The count must not be zero because GetPageCount divides by it.
  if (!t || !layout || layout->count == 0 || !layout->first || !layout->second) return E_INVALIDARG;
  // Both arrays are copied and have the same length: slot i places a title's picture by first[i]
  // and its text by second[i]. The count is also the number of titles per button page.
  t->first.assign(layout->first, layout->first + layout->count);
  t->second.assign(layout->second, layout->second + layout->count);
  return S_OK;
}

HRESULT MenuRenderer::SetVideoMode(uint32_t mode) {
  Template* t = Current();
  if (!t || (mode != kMenuVideoNtsc && mode != kMenuVideoPal)) return E_INVALIDARG;
  t->mode = mode;
  return S_OK;
}

HRESULT MenuRenderer::AddItem(MenuItem* item, uint32_t) {
  Template* t = Current();
  // The current number of title buttons as position means append; without a template Insert
  // refuses the call.
  return Insert(t ? t->buttons.size() : 0, item);
}

HRESULT MenuRenderer::InsertItem(uint32_t position, MenuItem* item, uint32_t) { return Insert(position, item); }

// The position counts title buttons only and is ignored for backgrounds and pictures. A later
// background replaces the earlier one, while pictures add up.
HRESULT MenuRenderer::Insert(size_t position, MenuItem* item) {
  Template* t = Current();
  if (!t || !item || !item->source) return E_INVALIDARG;
  switch (item->type) {
    case kMenuItemBackground:
      t->background = Text(item->source->path);
      return S_OK;
    case kMenuItemPicture:
      // The kind decides whether PageButtons makes the picture a button; it comes from the
      // navigation record when there is one, else from the item's value.
      t->pictures.push_back(Picture{Text(item->source->path), item->rect,
                                    item->navigation ? item->navigation->kind : item->value});
      return S_OK;
    case kMenuItemTitleButton: {
      Button b;
      b.handle = nextHandle_++;
      b.source = *item->source;
      // The string belongs to the caller, so the copied pointer is cleared and the text is kept in
      // sourcePath instead.
      b.source.path = nullptr;
      b.sourcePath = Text(item->source->path);
      b.text = item->text ? Text(item->text->text) : std::string();
      // A position past the end is clamped and appends. Inserting moves later titles to other
      // slots or pages, but their handles stay.
      t->buttons.insert(t->buttons.begin() + std::min(position, t->buttons.size()), b);
      // The caller learns the handle here; GetButton reports it as the identifier and
      // GetItemObject accepts it.
      item->value = b.handle;
      return S_OK;
    }
    default:
      return E_INVALIDARG;
  }
}

// Looks through the buttons of all templates, not just the selected one. A known handle yields the
// renderer's own IUnknown, with a reference the caller must release.
HRESULT MenuRenderer::GetItemObject(uint32_t handle, IUnknown** object, uint32_t) {
  if (!object) return E_POINTER;
  *object = nullptr;
  for (const Template& t : templates_)
    for (const Button& b : t.buttons)
      if (b.handle == handle) return QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
  return E_INVALIDARG;
}

HRESULT MenuRenderer::GetPageCount(uint32_t* count) {
  if (!count) return E_POINTER;
  const Template* t = Selected();
  // Without a layout there is no number of titles per page, so the count fails rather than
  // dividing by zero.
  if (!t || t->first.empty()) return E_FAIL;
  // Rounds up: with 6 slots, 12 titles give 11 / 6 + 1 = 2 pages and 13 give 3. No titles still
  // give one page, which can show the background and pictures.
  const size_t per = t->first.size();
  *count = t->buttons.empty() ? 1 : uint32_t((t->buttons.size() - 1) / per + 1);
  return S_OK;
}

// Replaces the contents of both lists. Entry i of titles belongs to entry i of buttons; navigation
// buttons follow without a title. False means no usable template or a page out of range.
bool MenuRenderer::PageButtons(uint32_t page, std::vector<PageButton>* buttons, std::vector<const Button*>* titles) {
  uint32_t pages = 0;
  if (FAILED(GetPageCount(&pages)) || page >= pages) return false;
  const Template& t = *Selected();
  const size_t per = t.first.size();
  buttons->clear();
  if (titles) titles->clear();
  // Title buttons first, in layout order, then the navigation pictures.
  for (size_t i = page * per; i < t.buttons.size() && i < (page + 1) * per; ++i) {
    // Slots restart on each page: with 6 per page, title 8 is on page 1 and uses slot 2.
    buttons->push_back(PageButton{t.buttons[i].handle, Inclusive(t.first[i - page * per])});
    if (titles) titles->push_back(&t.buttons[i]);
  }
  // Navigation buttons appear on every page, the first and last included, with their kind as
  // identifier. Pictures of another kind are drawn but cannot be selected.
  for (const Picture& p : t.pictures)
    if (p.kind == kMenuNavPrevious || p.kind == kMenuNavNext) buttons->push_back(PageButton{p.kind, Inclusive(p.rect)});
  return true;
}

HRESULT MenuRenderer::GetButtonCount(uint32_t page, uint32_t* count) {
  if (!count) return E_POINTER;
  std::vector<PageButton> buttons;
  if (!PageButtons(page, &buttons, nullptr)) return E_INVALIDARG;
  *count = uint32_t(buttons.size());
  return S_OK;
}

HRESULT MenuRenderer::GetButton(uint32_t page, uint32_t index, uint32_t* identifier, MenuRect* rect) {
  if (!identifier || !rect) return E_POINTER;
  std::vector<PageButton> buttons;
  if (!PageButtons(page, &buttons, nullptr) || index >= buttons.size()) return E_INVALIDARG;
  *identifier = buttons[index].id;
  *rect = buttons[index].rect;
  return S_OK;
}

// Null makes the frame composer paint a plain area, so an unreadable title does not fail the page.
std::unique_ptr<MemoryImage> MenuRenderer::Thumbnail(const Button& b) {
  if (b.source.kind == kMenuSourcePicture) return nullptr;  // drawn as a plain frame
  std::vector<uint8_t> data;
  if (b.source.kind == kMenuSourceDisc) {
    ComPtr<IDiscReader> reader;
    if (FAILED(CoCreateInstance(CLSID_DiscReader, nullptr, 7, IID_IDiscReader, reader.ReceiveVoid()))) return nullptr;
    const std::u16string drive = AnsiToWide(b.sourcePath.c_str());
    BStr bdrive(drive.c_str());
    if (FAILED(reader->Open(bdrive.Get(), 0))) return nullptr;
    // Rounds down to a sector: byte 5000 lies in sector 2, so reading starts at byte 4096.
    const uint64_t sector = b.source.thumbnailByte / kSectorSize;
    if (sector <= UINT32_MAX) {
      std::vector<uint8_t> chunk(kReadChunk);
      // As much of the title's start as the disc holds, in whole chunks.
      for (uint32_t done = 0; done < kThumbnailBytes; done += kReadChunk) {
        // The first failed read ends the loop, and the chunks before it are still decoded.
        if (FAILED(reader->ReadSectors(uint32_t(sector + done / kSectorSize), kReadChunk, chunk.data()))) break;
        data.insert(data.end(), chunk.begin(), chunk.end());
      }
    }
    reader->Close();
  } else {
    WinFile file;
    if (!file.Open(b.sourcePath, GENERIC_READ, OPEN_EXISTING)) return nullptr;
    // Masking off the top bit keeps the signed offset from turning negative.
    if (!file.Seek(int64_t(b.source.thumbnailByte & INT64_MAX), FILE_BEGIN)) return nullptr;
    data.resize(kThumbnailBytes);
    size_t got = 0;
    if (!file.Read(data.data(), data.size(), &got)) return nullptr;
    // A file that ends early gives fewer bytes; the unread tail must not reach the decoder.
    data.resize(got);
  }
  return MenuRendererVideo::DecodeFirstPicture(data.data(), data.size());
}

// Appends to the lists in content, so callers pass a fresh one. Without thumbnails no title source
// is opened, which is enough for the mask.
bool MenuRenderer::Content(uint32_t page, bool withThumbnails, MenuPageContent* content) {
  std::vector<PageButton> buttons;
  std::vector<const Button*> titles;
  if (!PageButtons(page, &buttons, &titles)) return false;
  const Template& t = *Selected();
  content->height = t.mode == kMenuVideoPal ? 576 : 480;
  content->background = t.background;
  for (const Picture& p : t.pictures) content->pictures.push_back({p.path, p.rect});
  for (const PageButton& b : buttons) content->buttons.push_back(b.rect);
  if (withThumbnails) {
    // PageButtons returns at most one title per layout slot, so i is a valid index into both first
    // and second.
    for (size_t i = 0; i < titles.size(); ++i) {
      if (!titles[i]->text.empty()) content->texts.push_back({titles[i]->text, t.second[i]});
      MenuPageContent::Thumbnail thumb;
      thumb.rect = t.first[i];
      if (titles[i]->source.kind == kMenuSourcePicture) {
        // A picture source is drawn as it is (the disc picture of the first page).
        content->pictures.push_back({titles[i]->sourcePath, t.first[i]});
        continue;
      }
      thumb.image = Thumbnail(*titles[i]);
      content->thumbnails.push_back(std::move(thumb));
    }
  }
  return true;
}

// The returned pointers lead into members: they hold until the next GetPageBitmap call or the
// renderer's end, and the caller must not free them.
HRESULT MenuRenderer::GetPageBitmap(uint32_t page, const BITMAPINFOHEADER** header, const uint8_t** pixels) {
  if (!header || !pixels) return E_POINTER;
  MenuPageContent content;
  if (!Content(page, false, &content)) return E_INVALIDARG;
  MenuRendererPicture::ComposeMask(content, &maskHeader_, &maskPixels_);
  *header = &maskHeader_;
  *pixels = maskPixels_.data();
  return S_OK;
}

HRESULT MenuRenderer::RenderPage(uint32_t page, LPCWSTR path) {
  if (!path) return E_POINTER;
  MenuPageContent content;
  if (!Content(page, true, &content)) return E_INVALIDARG;
  const bool pal = content.height == 576;
  std::unique_ptr<MemoryImage> frame = MenuRendererPicture::ComposeFrame(content);
  if (!frame) return E_OUTOFMEMORY;
  BITMAPINFOHEADER maskHeader;
  std::vector<uint8_t> mask;
  // Kept in locals, so that rendering leaves a bitmap handed out by GetPageBitmap unchanged.
  MenuRendererPicture::ComposeMask(content, &maskHeader, &mask);
  // The sub-picture is only reserved for, not written here. If it needs 2 packs, 78 remain for the
  // navigation pack and the video together.
  const uint32_t budget = kPageBudget - SubpicturePacks(maskHeader, mask);
  // The finest quantiser whose page, with the mask's sub-picture, fits.
  std::vector<uint8_t> packs;
  bool fits = false;
  // Each round encodes the same frame more coarsely. The loop stops before packs is overwritten
  // again, so it holds the stream that fitted.
  for (int q = kFirstQuantiser; q <= kLastQuantiser && !fits; ++q) {
    MenuRendererVideo::Encoded video;
    if (!MenuRendererVideo::EncodeStill(frame.get(), pal, q, &video)) return E_FAIL;
    fits = MenuRendererMux::Multiplex(video, pal, &packs) <= budget;
  }
  // Checked before the file is opened, so a page that never fits leaves an existing file
  // untouched.
  if (!fits) return E_FAIL;
  WinFile file;
  if (!file.Open(WideToAnsi(path), GENERIC_WRITE, CREATE_ALWAYS) || !file.Write(packs.data(), packs.size()))
    return E_FAIL;
  return file.Flush() ? S_OK : E_FAIL;
}
