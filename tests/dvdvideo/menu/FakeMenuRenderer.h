// A scripted menu renderer for the menu writer's unit tests: pages, their
// rendered packs, buttons and masks come from the test; every call is logged.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "components/IMenuRenderer.h"
#include "mpeg/PsPrimitives.h"
#include "platform/ByteOrder.h"

struct FakeButton {
  uint32_t id = 0;
  MenuRect rect;
};

// One scripted page. The flags make RenderPage or GetPageBitmap fail for this page alone.
struct FakePage {
  std::vector<std::vector<uint8_t>> packs;  // the rendered program stream
  std::vector<FakeButton> buttons;
  bool renderFails = false;
  bool bitmapFails = false;
};

// A 2,048-byte MPEG-2 pack with SCR base `scr`: a navigation pack (system
// header, PCI at 38, DSI at 1,024) or a pack holding one padding packet.
inline std::vector<uint8_t> FakePack(uint64_t scr, bool nav, uint32_t vobuStart = 0) {
  std::vector<uint8_t> p(2048, 0);
  const uint8_t head[] = {0x00, 0x00, 0x01, 0xBA};
  std::copy(head, head + 4, p.begin());
  WriteScr(p.data() + 4, scr, 0);
  p[10] = 0x01;
  p[11] = 0x89;
  p[12] = 0xC3;
  p[13] = 0xF8;
  if (!nav) {
    // The padding length 0x07EC is 2,028: 14 bytes of pack header, 6 of packet header and 2,028 of
    // padding make 2,048.
    const uint8_t pad[] = {0x00, 0x00, 0x01, 0xBE, 0x07, 0xEC};
    std::copy(pad, pad + 6, p.begin() + 14);
    std::fill(p.begin() + 20, p.end(), 0xFF);
    return p;
  }
  // Length 0x12 is 18, so the system header ends at 14 + 6 + 18 = 38, where the PCI packet starts.
  const uint8_t sys[] = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x12};
  std::copy(sys, sys + 6, p.begin() + 14);
  // 0x03D4 is 980: 38 + 6 + 980 = 1,024, where the DSI packet starts. Its 0x03FA, 1,018, then
  // fills the pack to 2,048. The lengths and offsets must change together.
  const uint8_t pci[] = {0x00, 0x00, 0x01, 0xBF, 0x03, 0xD4, 0x00};
  std::copy(pci, pci + 7, p.begin() + 38);
  const uint8_t dsi[] = {0x00, 0x00, 0x01, 0xBF, 0x03, 0xFA, 0x01};
  std::copy(dsi, dsi + 7, p.begin() + 1024);
  bytes::PutBe32(p.data() + 57, vobuStart);
  // The 42 VOBU search entries, 234 bytes into the DSI data that starts at 1,031; 0x3FFFFFFF says
  // that there is no such VOBU.
  for (int e = 0; e < 42; ++e) bytes::PutBe32(p.data() + 1265 + 4 * e, 0x3FFFFFFF);
  return p;
}

// One object answers for all four interfaces, so they share state: SetOutputIndex picks the output
// whose pages the page count, rendering, bitmap and button calls then use. The test fills
// `outputs` beforehand and reads `log` and the item vectors afterwards.
class FakeMenuRenderer final : public IMenuRenderer,
                               public IMenuRendererSetup,
                               public IMenuRendererPage,
                               public IMenuRendererOutput {
 public:
  // Entries stand in call order. Plain queries such as GetPageCount and GetButton add none.
  std::vector<std::string> log;
  std::vector<std::vector<FakePage>> outputs;  // by output index
  // This and the three vectors below are filled together, so one index names the same item in
  // each.
  std::vector<MenuItem> items;
  std::vector<std::string> itemPaths;  // source path of each item
  std::vector<std::string> itemTexts;
  std::vector<uint32_t> itemSourceKinds;
  BITMAPINFOHEADER header;
  std::vector<uint8_t> pixels;
  uint32_t nextHandle = 0x100;
  HRESULT addItemResult = S_OK;
  // With 2, the first two calls fail and the third succeeds.
  int failAddPages = 0;  // this many AddPage calls fail first
  int refs = 1;
  uint32_t current = 0;

  FakeMenuRenderer() {
    // A 720 x 480 mask, all background: one end-of-line code a line.
    header.biSize = 40;
    header.biWidth = 720;
    // A negative height means rows run from the top down.
    header.biHeight = -480;
    header.biPlanes = 1;
    header.biBitCount = 8;
    pixels.assign(720 * 480, 0);
  }

  // IUnknown is answered with the IMenuRenderer pointer, so that it is the same one each time.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IMenuRenderer) *out = static_cast<IMenuRenderer*>(this);
    else if (iid == IID_IMenuRendererSetup) *out = static_cast<IMenuRendererSetup*>(this);
    else if (iid == IID_IMenuRendererPage) *out = static_cast<IMenuRendererPage*>(this);
    else if (iid == IID_IMenuRendererOutput) *out = static_cast<IMenuRendererOutput*>(this);
    else return E_NOINTERFACE;
    ++refs;
    return S_OK;
  }
  ULONG AddRef() override { return ULONG(++refs); }
  ULONG Release() override { return ULONG(--refs); }  // the test owns the object

  HRESULT AddItem(MenuItem* item, uint32_t) override { return Add(item, "AddItem"); }
  // The position is only logged; the item still goes to the end of `items`.
  HRESULT InsertItem(uint32_t position, MenuItem* item, uint32_t) override {
    return Add(item, "InsertItem " + std::to_string(position));
  }
  HRESULT SetLayout(const MenuLayout* layout) override {
    log.push_back("SetLayout " + std::to_string(layout->count) + " " + std::to_string(layout->first[0].left) + "," +
                  std::to_string(layout->first[0].top));
    return S_OK;
  }
  HRESULT SetVideoMode(uint32_t mode) override {
    log.push_back("SetVideoMode " + std::to_string(mode));
    return S_OK;
  }
  HRESULT GetPageCount(uint32_t* count) override {
    *count = current < outputs.size() ? uint32_t(outputs[current].size()) : 0;
    return S_OK;
  }
  // Logged before the checks, so failed attempts show up too. The packs are written back to back;
  // a page without packs gives an empty file and S_OK.
  HRESULT RenderPage(uint32_t page, LPCWSTR path) override {
    log.push_back("RenderPage " + std::to_string(page));
    FakePage* p = Page(page);
    if (!p || p->renderFails) return E_FAIL;
    FILE* f = fopen(WideToAnsi(path).c_str(), "wb");
    if (!f) return E_FAIL;
    for (const auto& pack : p->packs) fwrite(pack.data(), 1, pack.size(), f);
    fclose(f);
    return S_OK;
  }
  HRESULT GetPageBitmap(uint32_t page, const BITMAPINFOHEADER** h, const uint8_t** px) override {
    FakePage* p = Page(page);
    if (!p || p->bitmapFails) return E_FAIL;
    *h = &header;
    *px = pixels.data();
    return S_OK;
  }
  // Hands out the fake itself for whichever item is asked, with a reference counted for the
  // caller.
  HRESULT GetItemObject(uint32_t, IUnknown** object, uint32_t) override {
    *object = static_cast<IMenuRenderer*>(this);
    ++refs;
    return S_OK;
  }
  HRESULT GetButtonCount(uint32_t page, uint32_t* count) override {
    FakePage* p = Page(page);
    *count = p ? uint32_t(p->buttons.size()) : 0;
    return p ? S_OK : E_FAIL;
  }
  HRESULT GetButton(uint32_t page, uint32_t index, uint32_t* id, MenuRect* rect) override {
    FakePage* p = Page(page);
    if (!p || index >= p->buttons.size()) return E_FAIL;
    *id = p->buttons[index].id;
    *rect = p->buttons[index].rect;
    return S_OK;
  }
  HRESULT Configure(uint32_t a, uint32_t c, uint32_t b) override {
    log.push_back("Configure " + std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(b));
    return S_OK;
  }
  HRESULT Close() override {
    log.push_back("Close");
    return S_OK;
  }
  HRESULT AddPage(uint32_t* value, uint32_t) override {
    log.push_back("AddPage");
    *value = 0;
    return failAddPages-- > 0 ? E_FAIL : S_OK;
  }
  // The index is not checked: past the outputs, Page() answers null and the page count is 0.
  HRESULT SetOutputIndex(const uint32_t* index, uint32_t) override {
    log.push_back("SetOutputIndex " + std::to_string(*index));
    current = *index;
    return S_OK;
  }
  HRESULT GetOutputCount(uint32_t* count) override {
    *count = uint32_t(outputs.size());
    return S_OK;
  }

 private:
  FakePage* Page(uint32_t page) {
    if (current >= outputs.size() || page >= outputs[current].size()) return nullptr;
    return &outputs[current][page];
  }
  // A refused item is logged but not stored. A title button gets its handle before the copy, so
  // the caller's item and the stored one agree, from 0x100 upwards.
  HRESULT Add(MenuItem* item, const std::string& what) {
    log.push_back(what + " type " + std::to_string(item->type));
    if (FAILED(addItemResult)) return addItemResult;
    if (item->type == kMenuItemTitleButton) item->value = nextHandle++;
    items.push_back(*item);
    // The copied item holds only pointers to its source and text, so the strings are saved here
    // for checks after the call.
    itemPaths.push_back(item->source && item->source->path ? WideToAnsi(item->source->path) : std::string("(null)"));
    itemTexts.push_back(item->text && item->text->text ? WideToAnsi(item->text->text) : std::string());
    // 99 marks an item without a source.
    itemSourceKinds.push_back(item->source ? item->source->kind : 99);
    return S_OK;
  }
};
