/*
 * Drives the menu renderer through its COM interfaces and checks the page counts, button
 * rectangles, mask bitmaps and MPEG files it gives back. A helper struct holds two interfaces of
 * one renderer object, and most tests build their menu with it in a fixed order: output and layout
 * first, then navigation pictures, then buttons. Reading back depends on the output selected last,
 * so tests select one before they query or render. The last test needs no COM object and feeds
 * whole, cut and meaningless bytes to the static video functions.
 */
#include "components/MenuRenderer.h"
#include "components/MenuRendererMux.h"
#include "components/MenuRendererVideo.h"
#include "imaging/Fills.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/ModuleFolder.h"
#include "support/ScratchFolder.h"

namespace {

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct Renderer {
  ComPtr<IMenuRenderer> main;
  ComPtr<IMenuRendererOutput> output;
  Renderer() {
    EXPECT_EQ(CoCreateInstance(CLSID_MenuRenderer, nullptr, 7, IID_IMenuRenderer, main.ReceiveVoid()), S_OK);
    if (main) main->QueryInterface(IID_IMenuRendererOutput, output.ReceiveVoid());
  }
  // Opens a new output, so the layout and the items added afterwards belong to it. A failing
  // ASSERT leaves only this helper; the calling test runs on.
  void Page(uint32_t count, const MenuRect* first, const MenuRect* second) {
    uint32_t v = 0;
    ASSERT_EQ(output->AddPage(&v, 0), S_OK);
    const MenuLayout layout{1, count, first, second, 0};
    ASSERT_EQ(main->SetLayout(&layout), S_OK);
    ASSERT_EQ(main->SetVideoMode(kMenuVideoNtsc), S_OK);
  }
  void Picture(uint32_t kind, MenuRect rect) {
    // The item points at these locals, so its source and navigation pointers are valid only until
    // this method returns.
    MenuSource source;
    source.kind = kMenuSourcePicture;
    MenuNavigation nav{1, kind};
    MenuItem item;
    item.type = kMenuItemPicture;
    item.value = kind;
    item.rect = rect;
    item.source = &source;
    item.navigation = &nav;
    ASSERT_EQ(main->AddItem(&item, 0), S_OK);
  }
  uint32_t Button(uint32_t sourceKind = kMenuSourcePicture) {
    MenuSource source;
    source.kind = sourceKind;
    MenuItem item;
    item.type = kMenuItemTitleButton;
    item.source = &source;
    EXPECT_EQ(main->AddItem(&item, 0), S_OK);
    // AddItem writes the new button's handle into the item, which is how callers learn it.
    return item.value;
  }
  // Also leaves the output selected, which is why some tests call it and ignore the count.
  uint32_t Pages(uint32_t out) {
    output->SetOutputIndex(&out, 0);
    uint32_t n = 0;
    EXPECT_EQ(main->GetPageCount(&n), S_OK);
    return n;
  }
};

// Right and bottom lie one past the last pixel: 320 and 160 here are read back as 319 and 159.
const MenuRect kFirst[3] = {{180, 64, 320, 160}, {180, 192, 320, 288}, {180, 320, 320, 416}};
const MenuRect kSecond[3] = {{375, 64, 515, 160}, {375, 192, 515, 288}, {375, 320, 515, 416}};

TEST(MenuRenderer, PagesOutputsAndHandles) {
  Renderer r;
  r.Page(1, kFirst, kSecond);
  const uint32_t disc = r.Button();
  r.Picture(kMenuNavNext, {180, 448, 320, 480});
  r.Page(3, kFirst, kSecond);
  r.Picture(kMenuNavPrevious, {180, 0, 320, 32});
  r.Picture(kMenuNavNext, {180, 448, 320, 480});
  uint32_t outputs = 0;
  ASSERT_EQ(r.output->GetOutputCount(&outputs), S_OK);
  EXPECT_EQ(outputs, 2u);
  EXPECT_EQ(r.Pages(0), 1u);
  EXPECT_EQ(r.Pages(1), 1u);  // no titles yet: one page with the navigation pictures
  std::vector<uint32_t> handles{disc};
  for (int n = 1; n <= 7; ++n) {
    handles.push_back(r.Button());
    // Three buttons fill a page: title 3 still gives 1, title 4 gives 2 and title 7 gives 3. The
    // disc button sits on the other output and does not count.
    EXPECT_EQ(r.Pages(1), uint32_t((n - 1) / 3 + 1)) << n;
  }
  for (uint32_t h : handles) {
    EXPECT_NE(h, 0u);
    EXPECT_NE(h, kMenuNavPrevious);
    EXPECT_NE(h, kMenuNavNext);
  }
  // Sorting puts equal handles side by side for the duplicate check. It also makes back() the
  // largest handle, so the later comparison with it expects the seventh title, added last, to have
  // the highest one.
  std::sort(handles.begin(), handles.end());
  EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end());
  // The last button page: its one title, then both navigation pictures.
  uint32_t count = 0, id = 0;
  MenuRect rect;
  ASSERT_EQ(r.main->GetButtonCount(2, &count), S_OK);
  EXPECT_EQ(count, 3u);
  ASSERT_EQ(r.main->GetButton(2, 0, &id, &rect), S_OK);
  EXPECT_EQ(id, handles.back());
  EXPECT_EQ(rect.right, 319);
  EXPECT_EQ(rect.bottom, 159);
  ASSERT_EQ(r.main->GetButton(2, 1, &id, &rect), S_OK);
  EXPECT_EQ(id, kMenuNavPrevious);
  // Both indices count from 0, so button 3 of three and page 3 of three are the first ones out of
  // range.
  EXPECT_NE(r.main->GetButton(2, 3, &id, &rect), S_OK);
  EXPECT_NE(r.main->GetButtonCount(3, &count), S_OK);
  r.Pages(0);
  ASSERT_EQ(r.main->GetButtonCount(0, &count), S_OK);
  // The disc button and its next picture.
  EXPECT_EQ(count, 2u);
}

TEST(MenuRenderer, MaskValuesComeInCodingOrder) {
  Renderer r;
  r.Page(3, kFirst, kSecond);
  r.Picture(kMenuNavPrevious, {180, 0, 320, 32});
  r.Picture(kMenuNavNext, {180, 448, 320, 480});
  r.Button();
  r.Pages(0);
  const BITMAPINFOHEADER* h = nullptr;
  const uint8_t* px = nullptr;
  ASSERT_EQ(r.main->GetPageBitmap(0, &h, &px), S_OK);
  ASSERT_EQ(h->biWidth, 720);
  // A negative height means the top row comes first, so y * 720 + x addresses a pixel directly;
  // 720 is a multiple of 4 and needs no row padding.
  ASSERT_EQ(h->biHeight, -480);
  ASSERT_EQ(h->biBitCount, 8);
  // From line 2 on: background first, the spare value next, then frames.
  std::vector<uint8_t> order;
  for (int y = 2; y < 480; ++y)
    for (int x = 0; x < 720; ++x) {
      const uint8_t v = px[size_t(y) * 720 + x];
      // Keeps each value once, in the order a top-to-bottom, left-to-right scan first meets it.
      if (std::find(order.begin(), order.end(), v) == order.end()) order.push_back(v);
    }
  EXPECT_EQ(order, (std::vector<uint8_t>{0, 1, 2}));
  EXPECT_EQ(px[size_t(64) * 720 + 180], 2);   // the title's frame
  EXPECT_EQ(px[size_t(100) * 720 + 250], 0);  // inside it
  EXPECT_EQ(px[size_t(479) * 720 + 319], 2);  // the next picture's frame
  EXPECT_NE(r.main->GetPageBitmap(1, &h, &px), S_OK);
}

TEST(MenuRenderer, RenderPageWritesThatPathOnly) {
  ScratchFolder work("qtx-menurender");
  Renderer r;
  r.Page(3, kFirst, kSecond);
  r.Picture(kMenuNavPrevious, {180, 0, 320, 32});
  r.Picture(kMenuNavNext, {180, 448, 320, 480});
  r.Button(kMenuSourceFile);  // a file that cannot be read: a plain frame
  r.Pages(0);
  const std::string path = work.Path("page.mpg");
  // The temporary stream closes at the end of this statement, so the old content is on disk before
  // the render replaces it.
  std::ofstream(path) << "an older file";
  const std::u16string wide = AnsiToWide(path.c_str());
  ASSERT_EQ(r.main->RenderPage(0, wide.c_str()), S_OK);
  const std::vector<uint8_t> page = ReadAll(path);
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page.size() % 2048, 0u);
  EXPECT_LE(page.size() / 2048, 75u);
  // One navigation pack, first, in the standard layout.
  const uint8_t navStart[] = {0x00, 0x00, 0x01, 0xBF, 0x03, 0xD4, 0x00};
  // The packet at 38 has a 6-byte header and a length of 0x03D4 (980), so the next one starts at
  // 38 + 6 + 980 = 1024. That one's 0x03FA (1018) bytes end the pack at 2048.
  EXPECT_TRUE(std::equal(navStart, navStart + 7, page.begin() + 38));
  const uint8_t dsiStart[] = {0x00, 0x00, 0x01, 0xBF, 0x03, 0xFA, 0x01};
  EXPECT_TRUE(std::equal(dsiStart, dsiStart + 7, page.begin() + 1024));
  int navPacks = 0;
  for (size_t off = 0; off < page.size(); off += 2048) navPacks += page[off + 41] == 0xBF && page[off + 38] == 0;
  EXPECT_EQ(navPacks, 1);
  EXPECT_EQ(ReadAll(work.Path("_page.mpg")).size(), 0u);
  EXPECT_NE(r.main->RenderPage(4, wide.c_str()), S_OK);
}

TEST(MenuRenderer, BitmapsLieBesideTheLibrary) {
  ModuleFolder::Reset();
  for (const char* name : {"background.bmp", "disc_ntsc.bmp", "disc_pal.bmp", "empty.bmp"}) {
    HBITMAP b = LoadBitmapFile(ModuleFolder::File(name).c_str());
    EXPECT_NE(b, nullptr) << ModuleFolder::File(name);
    if (b) DeleteObject(b);
  }
  ModuleFolder::SetOverride("/somewhere/else");
  EXPECT_EQ(ModuleFolder::File("empty.bmp"), "/somewhere/else/empty.bmp");
  // The override is shared by the whole process, so it must not outlast this test.
  ModuleFolder::Reset();
}

}  // namespace

namespace {

TEST(MenuRendererVideo, FirstPictureOfATitleAndDamagedBytes) {
  std::ifstream in(std::string(QTX_FIXTURES_DIR) + "/dvd_ntsc_mp2.mpg", std::ios::binary);
  std::vector<uint8_t> title((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Guarantees that the 64 packs passed on below lie inside the buffer.
  ASSERT_GT(title.size(), 64u * 2048);
  std::unique_ptr<MemoryImage> picture = MenuRendererVideo::DecodeFirstPicture(title.data(), 64 * 2048);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 720);
  EXPECT_EQ(picture->height, 480);
  // A still of our own cut after its first picture: only the decoder's end
  // gives that picture up.
  MemoryImage frame(720, 480, 24, 1);
  FillImageRect(&frame, 0, 0, 720, 480, 0x336699);
  MenuRendererVideo::Encoded video;
  ASSERT_TRUE(MenuRendererVideo::EncodeStill(&frame, false, 4, &video));
  // Everything before the second picture's start offset is exactly the first picture.
  std::vector<uint8_t> only(video.stream.begin(), video.stream.begin() + long(video.pictureStarts[1]));
  std::vector<uint8_t> packs;
  MenuRendererMux::Multiplex(MenuRendererVideo::Encoded{only, {0}}, false, &packs);
  picture = MenuRendererVideo::DecodeFirstPicture(packs.data(), packs.size());
  ASSERT_TRUE(picture);
  uint8_t* px = nullptr;
  ASSERT_EQ(picture->Lock(&px), S_OK);
  // Pixels are stored blue, green, red, so byte 2 of the centre pixel is the red 0x33 and byte 0
  // the blue 0x99. The tolerance of 4 allows for lossy coding.
  EXPECT_NEAR(px[240 * picture->pitch + 360 * 3 + 2], 0x33, 4);
  EXPECT_NEAR(px[240 * picture->pitch + 360 * 3 + 0], 0x99, 4);
  picture->Unlock();
  // Cut anywhere, the bytes are read only within their length.
  for (size_t n = 0; n < 6 * 2048; n += 97) {
    // The buffer is exactly n bytes long, so a memory checker can catch a read past the cut; only
    // n = 0 gets a spare byte.
    std::unique_ptr<uint8_t[]> cut(new uint8_t[n ? n : 1]);
    std::copy(title.begin(), title.begin() + long(n), cut.get());
    const std::vector<uint8_t> es = MenuRendererVideo::VideoPayload(cut.get(), n);
    EXPECT_LE(es.size(), n);
  }
  std::vector<uint8_t> noise(20000);
  // A fixed formula gives the same bytes on every run: i = 1 gives 7919 >> 3 = 989, stored as
  // 0xDD.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7919 >> 3);
  EXPECT_FALSE(MenuRendererVideo::DecodeFirstPicture(noise.data(), noise.size()));
}

}  // namespace
