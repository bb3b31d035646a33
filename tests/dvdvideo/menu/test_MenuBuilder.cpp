/*
 * Drives MenuBuilder against a fake renderer, which records the calls it gets and serves prepared
 * pages, and checks both that log and the bytes of the finished VOB. The class table hands the
 * same fake to every builder, so a test that creates several of them sees their calls in one log.
 * Create has to come first; buttons are then added, the prepared pages are set as the fake's
 * outputs, and BuildMenuVob joins them into one file. Pages are read back by fixed byte offsets,
 * with the navigation pack at the start of each page and page lengths in multiples of 80 packs.
 */
#include "dvdvideo/menu/MenuBuilder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "FakeMenuRenderer.h"
#include "dvdvideo/menu/SubpictureEncoder.h"
#include "platform/ModuleFolder.h"
#include "support/ScratchFolder.h"

namespace {

// A file that cannot be opened gives an empty vector, so callers check the size before they index
// it.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// The clock value of a pack starts at byte 4, after the start code. The tests compare only its
// base and pass null for the extension.
uint64_t ScrOf(const uint8_t* pack) {
  uint64_t base = 0;
  ReadPackScr(pack + 4, &base, nullptr);
  return base;
}

// Owns the fake renderer and two scratch folders, one for the menu bitmaps and one for the output.
// The fake is declared before the builder, so it also outlives the builder when the members are
// destroyed.
class MenuBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"background.bmp", "disc_ntsc.bmp", "disc_pal.bmp", "empty.bmp", "mine.bmp"})
      std::ofstream(bitmaps.Path(name)) << "BM";
    // The builder looks for its bitmaps in the module folder, so this has to be set before Create.
    ModuleFolder::SetOverride(bitmaps.path());
    fake = std::make_unique<FakeMenuRenderer>();
    FakeMenuRenderer* f = fake.get();
    ClassTable::Instance().Register(CLSID_MenuRenderer, [f](IUnknown*, REFIID iid, void** out) {
      return f->QueryInterface(iid, out);
    });
  }
  void TearDown() override {
    // The builder goes first because it still holds references to the fake. The class table
    // follows, as its factory keeps a plain pointer to the same object.
    builder.reset();
    ClassTable::Instance().Reset();
    ModuleFolder::Reset();
  }

  // A page of `packs` packs, the navigation pack first, with the buttons.
  static FakePage Page(int packs, std::vector<FakeButton> buttons, uint32_t vobuStart = 3003) {
    FakePage p;
    // Pack i carries the clock value 1000 + 147 * i, so a test can tell where each pack ended up
    // and how far its clock was moved. Pack 29, for example, starts with 5263.
    for (int i = 0; i < packs; ++i) p.packs.push_back(FakePack(1000 + 147 * uint64_t(i), i == 0, vobuStart));
    p.buttons = std::move(buttons);
    return p;
  }
  // A page needs at least two buttons to be accepted, and these two are the smallest set that the
  // tests use.
  static std::vector<FakeButton> TwoNavButtons() {
    return {{kMenuNavPrevious, {180, 0, 319, 31}}, {kMenuNavNext, {180, 448, 319, 479}}};
  }
  // Rows of the mask patterned until the unit takes `packs` packs.
  void MaskOfPacks(int packs) {
    for (int rows = 2; rows < 480; ++rows) {
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 720; ++x) fake->pixels[size_t(y) * 720 + x] = y < rows && (x / 8 + y) % 2 ? 1 : 0;
      SubpictureEncoder e;
      if (e.BuildSpu(&fake->header, fake->pixels.data(), 0x33330F00, 0, 0, true, 0) == packs) return;
    }
    // FAIL leaves only this helper; the calling test goes on with the last mask tried.
    FAIL() << "no mask of " << packs << " packs";
  }
  HRESULT CreateBuilder() {
    builder = std::make_unique<MenuBuilder>();
    return builder->Create(nullptr, nullptr, 0, 0, 0, 0);
  }

  ScratchFolder bitmaps{"qtx-menubmp"};
  ScratchFolder work{"qtx-menuvob"};
  std::unique_ptr<FakeMenuRenderer> fake;
  std::unique_ptr<MenuBuilder> builder;
};

TEST_F(MenuBuilderTest, CreateSetsUpTheFirstAndTheButtonPages) {
  ASSERT_EQ(CreateBuilder(), S_OK);
  // Items 0 to 2 belong to the first page and 3 to 5 to the button pages. The first page has no
  // previous picture, so its only type 3 item is the next one.
  const std::vector<std::string> expect = {
      "Configure 0 0 0", "AddPage",          "SetLayout 1 180,68", "SetVideoMode 10", "AddItem type 1",
      "AddItem type 0",  "AddItem type 3",   "AddPage",            "SetLayout 3 180,64", "SetVideoMode 10",
      "AddItem type 1",  "AddItem type 3",   "AddItem type 3"};
  EXPECT_EQ(fake->log, expect);
  const std::vector<std::string> paths = {bitmaps.Path("background.bmp"), bitmaps.Path("disc_ntsc.bmp"),
                                          bitmaps.Path("empty.bmp"),      bitmaps.Path("background.bmp"),
                                          bitmaps.Path("empty.bmp"),      bitmaps.Path("empty.bmp")};
  EXPECT_EQ(fake->itemPaths, paths);
  EXPECT_EQ(fake->items[2].value, kMenuNavNext);
  EXPECT_EQ(fake->items[4].value, kMenuNavPrevious);
  EXPECT_EQ(fake->items[4].rect.bottom, 32);
  // The picture on the first page is an item of the renderer but gets no handle, so the list of
  // titles starts empty.
  EXPECT_EQ(builder->count(), 0u);
  // A second Create changes nothing, even with other arguments: it answers S_FALSE and the
  // renderer sees no further call.
  EXPECT_EQ(builder->Create(nullptr, nullptr, 0, 0, 1, 0), S_FALSE);
  EXPECT_EQ(fake->log.size(), expect.size());
}

TEST_F(MenuBuilderTest, FirstPageFailingLeavesTheButtonPages) {
  // One failed page is tolerated: the log then reads Configure, AddPage, AddPage, and the layout
  // of the button pages comes fourth. With both pages failing, Create fails too.
  fake->failAddPages = 1;
  ASSERT_EQ(CreateBuilder(), S_OK);
  EXPECT_EQ(fake->log[3], "SetLayout 3 180,64");
  fake->failAddPages = 2;
  MenuBuilder none;
  EXPECT_EQ(none.Create(nullptr, nullptr, 0, 0, 0, 0), E_FAIL);
  // An error from creating the renderer is passed on unchanged.
  ClassTable::Instance().SetFailure(CLSID_MenuRenderer, E_OUTOFMEMORY);
  MenuBuilder other;
  EXPECT_EQ(other.Create(nullptr, nullptr, 0, 0, 0, 0), E_OUTOFMEMORY);
  EXPECT_FALSE(other.created());
}

TEST_F(MenuBuilderTest, BackgroundNamesAreOnlyLookedUpAmongTheMenuBitmaps) {
  struct Case {
    const char* name;
    std::u16string path;
    std::string expect;
  };
  // Only the part after the last slash or backslash is used, and it is looked up in the bitmap
  // folder. A name that is empty or not found there falls back to background.bmp.
  const Case cases[] = {
      {"a host file outside the folder", u"/etc/passwd", bitmaps.Path("background.bmp")},
      {"climbing out of the folder", u"../../../../etc/hostname", bitmaps.Path("background.bmp")},
      {"a Windows path of a menu bitmap", u"C:\\Menus\\mine.bmp", bitmaps.Path("mine.bmp")},
      {"a bare name", u"mine.bmp", bitmaps.Path("mine.bmp")},
      {"a folder", u"/tmp/", bitmaps.Path("background.bmp")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake->itemPaths.clear();
    MenuBuilder b;
    ASSERT_EQ(b.Create(c.path.c_str(), nullptr, 0, 0, 0, 0), S_OK);
    EXPECT_EQ(fake->itemPaths.at(0), c.expect);
  }
  // A 128-byte field without a terminating zero is read within the field.
  auto field = std::make_unique<uint8_t[]>(128);
  memset(field.get(), 'a', 128);
  EXPECT_EQ(MenuBuilder::BitmapNameFromField(field.get(), 128), std::u16string(128, u'a'));
  field[8] = 0;
  EXPECT_EQ(MenuBuilder::BitmapNameFromField(field.get(), 128), std::u16string(8, u'a'));
}

// Covers how the source string picks the kind of item, and how positions behave in the handle
// list. Positions start at 1, while 0 as an argument means append and 0 as a result means not
// found.
TEST_F(MenuBuilderTest, ButtonSourcesAndTheHandleList) {
  ASSERT_EQ(CreateBuilder(), S_OK);
  const size_t before = fake->items.size();
  ASSERT_EQ(builder->AddButton(0, u"X:\\", u"Title 1", 0x100000, 0x200000, 0x100000, 0, nullptr), S_OK);
  ASSERT_EQ(builder->AddButton(0, u"/video/b.mpg", u"Title 2", 0, 1, 0, 0, nullptr), S_OK);
  ASSERT_EQ(builder->AddButton(0, nullptr, u"Title 3", 0, 1, 0, 0, nullptr), S_OK);
  // A drive root is a disc source, another path is a file, and a null source becomes a still
  // picture that uses empty.bmp.
  EXPECT_EQ(fake->itemSourceKinds[before], kMenuSourceDisc);
  EXPECT_EQ(fake->itemSourceKinds[before + 1], kMenuSourceFile);
  EXPECT_EQ(fake->itemSourceKinds[before + 2], kMenuSourcePicture);
  EXPECT_EQ(fake->itemPaths[before + 2], bitmaps.Path("empty.bmp"));
  EXPECT_EQ(fake->itemTexts[before], "Title 1");
  const uint32_t h1 = builder->GetHandleAt(1), h2 = builder->GetHandleAt(2), h3 = builder->GetHandleAt(3);
  EXPECT_NE(h1, 0u);
  fake->log.clear();
  IUnknown* object = nullptr;
  // Inserting at 1 moves the others up by one, so the list becomes new, h1, h2, h3. The returned
  // object carries a reference that the caller has to release.
  ASSERT_EQ(builder->AddButton(1, u"X:\\", u"new", 0, 1, 0, 0, &object), S_OK);
  EXPECT_NE(object, nullptr);
  if (object) object->Release();
  EXPECT_EQ(fake->log, (std::vector<std::string>{"SetOutputIndex 1", "InsertItem 0 type 0"}));
  const uint32_t hNew = builder->GetHandleAt(1);
  EXPECT_EQ(builder->GetHandleAt(2), h1);
  EXPECT_EQ(builder->GetHandleAt(4), h3);
  fake->log.clear();
  // The renderer gets the position as asked, less one, which makes 8. The handle list has only
  // four entries, so there the new one simply goes to the end as the fifth.
  ASSERT_EQ(builder->AddButton(9, u"X:\\", u"end", 0, 1, 0, 0, nullptr), S_OK);
  EXPECT_EQ(fake->log.back(), "InsertItem 8 type 0");
  EXPECT_EQ(builder->GetHandleAt(5), builder->GetHandleAt(builder->count()));
  EXPECT_EQ(builder->IndexOfHandle(h2), 3u);
  EXPECT_EQ(builder->IndexOfHandle(hNew), 1u);
  // An unknown handle has index 0, and positions outside 1 to count give handle 0.
  EXPECT_EQ(builder->IndexOfHandle(0xDEAD), 0u);
  EXPECT_EQ(builder->GetHandleAt(0), 0u);
  EXPECT_EQ(builder->GetHandleAt(6), 0u);
  fake->addItemResult = E_FAIL;
  EXPECT_EQ(builder->AddButton(0, u"X:\\", u"x", 0, 1, 0, 0, nullptr), E_FAIL);
  fake->addItemResult = S_OK;
  // Once the list is full, a further button still succeeds but gets no handle, so the count stays
  // at its maximum.
  while (builder->count() < MenuBuilder::kMaxHandles)
    ASSERT_EQ(builder->AddButton(0, u"X:\\", u"x", 0, 1, 0, 0, nullptr), S_OK);
  EXPECT_EQ(builder->AddButton(0, u"X:\\", u"101", 0, 1, 0, 0, nullptr), S_OK);
  EXPECT_EQ(builder->count(), MenuBuilder::kMaxHandles);
}

TEST_F(MenuBuilderTest, ReleaseClosesOnceAndKeepsTheHandles) {
  ASSERT_EQ(CreateBuilder(), S_OK);
  ASSERT_EQ(builder->AddButton(0, u"X:\\", u"t", 0, 1, 0, 0, nullptr), S_OK);
  const int refsBefore = fake->refs;
  EXPECT_EQ(builder->Release(), 0);
  EXPECT_EQ(builder->Release(), 0);
  EXPECT_EQ(std::count(fake->log.begin(), fake->log.end(), "Close"), 1);
  // The builder holds four references to the renderer and gives all of them back in the first
  // Release. The second call finds nothing left to close.
  EXPECT_EQ(fake->refs, refsBefore - 4);
  EXPECT_FALSE(builder->created());
  // The handles stay after Release, but building is refused without a renderer.
  EXPECT_EQ(builder->count(), 1u);
  EXPECT_EQ(builder->BuildMenuVob(work.Path("menu.vob")), E_FAIL);
}

// Three sub-picture packs go in right behind the navigation pack. The order becomes navigation
// pack, 3 sub-picture packs, the other 29 page packs and 47 padding packs, which makes 80.
TEST_F(MenuBuilderTest, ThirtyPackPageWithThreeSubpicturePacks) {
  ASSERT_EQ(CreateBuilder(), S_OK);
  MaskOfPacks(3);
  FakePage page = Page(30, TwoNavButtons());
  // Both values count packs from the navigation pack, so they have to grow by the three inserted
  // ones: 0x10 becomes 0x13 with the top bit kept, and 5 becomes 8.
  bytes::PutBe32(page.packs[0].data() + 1265, 0x80000010);  // a search entry that points somewhere
  bytes::PutBe32(page.packs[0].data() + 1043, 5);          // first reference picture's end
  fake->outputs = {{page}};
  const std::string out = work.Path("menu.vob");
  ASSERT_EQ(builder->BuildMenuVob(out), S_OK);
  const std::vector<uint8_t> vob = ReadAll(out);
  ASSERT_EQ(vob.size(), 80u * 2048);
  const uint8_t* nav = vob.data();
  EXPECT_EQ(bytes::GetBe32(nav + 45), 0u);
  EXPECT_EQ(bytes::GetBe32(nav + 1035), 0u);
  // The end address is relative to the navigation pack, so 80 packs give 79.
  EXPECT_EQ(bytes::GetBe32(nav + 1039), 79u);
  // The end time is 3003 + 36036 = 39039 and is stored in both halves of the navigation pack.
  EXPECT_EQ(bytes::GetBe32(nav + 61), 39039u);
  EXPECT_EQ(bytes::GetBe32(nav + 1079), 39039u);
  EXPECT_EQ(bytes::GetBe16(nav + 1055), 1);
  EXPECT_EQ(nav[1057], 1);
  EXPECT_EQ(bytes::GetBe32(nav + 1043), 8u);
  // Zero means that there is no such picture, and 0x3FFFFFFF below that there is no such unit.
  // Neither is an address, so neither is shifted.
  EXPECT_EQ(bytes::GetBe32(nav + 1047), 0u);
  EXPECT_EQ(bytes::GetBe32(nav + 1265), 0x80000013u);
  EXPECT_EQ(bytes::GetBe32(nav + 1269), 0x3FFFFFFFu);
  EXPECT_EQ(ScrOf(nav), 1000u);
  for (int m = 1; m <= 3; ++m) {
    const uint8_t* sp = vob.data() + 2048 * m;
    EXPECT_EQ(sp[17], 0xBD);
    EXPECT_EQ(ScrOf(sp), 1000u + 147 * m);
    // Only the first pack of the unit is checked for a time stamp, which is the start time of the
    // page.
    if (m == 1) {
      uint64_t pts = 0;
      ReadTimeStamp(sp + 23, &pts);
      EXPECT_EQ(pts, 3003u);
    }
  }
  // The page's own packs move back by three steps of the clock, 3 * 147 = 441, to make room for
  // the inserted ones.
  for (int i = 1; i < 30; ++i) EXPECT_EQ(ScrOf(vob.data() + 2048 * (3 + i)), 1000u + 147 * i + 441) << i;
  // The last page pack has 1000 + 4263 + 441 = 5704, and the padding continues from there in steps
  // of 147.
  const uint64_t last = 1000 + 147 * 29 + 441;
  for (int n = 1; n <= 47; ++n) {
    const uint8_t* pad = vob.data() + 2048 * (32 + n);
    EXPECT_EQ(pad[17], 0xBE);
    EXPECT_EQ(ScrOf(pad), last + 147 * n) << n;
  }
}

TEST_F(MenuBuilderTest, VobuEndAddressCoversAPagePaddedPastEightyPacks) {
  ASSERT_EQ(CreateBuilder(), S_OK);
  // 100 packs and the sub-picture do not fit into 80, so the first page is padded to 160. With 80
  // for the second, that makes 240.
  fake->outputs = {{Page(100, TwoNavButtons()), Page(10, TwoNavButtons())}};
  const std::string out = work.Path("menu.vob");
  ASSERT_EQ(builder->BuildMenuVob(out), S_OK);
  const std::vector<uint8_t> vob = ReadAll(out);
  ASSERT_EQ(vob.size(), 240u * 2048);
  // The first page's VOBU runs to its last padding pack, the second's to 239.
  EXPECT_EQ(bytes::GetBe32(vob.data() + 1039), 159u);
  const uint8_t* second = vob.data() + 160 * 2048;
  EXPECT_EQ(bytes::GetBe32(second + 45), 160u);
  // The second page starts at pack 160, and its end is again counted from there: 160 + 79 = 239.
  EXPECT_EQ(bytes::GetBe32(second + 1039), 79u);
  EXPECT_EQ(bytes::GetBe16(second + 1055), 2);
}

TEST_F(MenuBuilderTest, HighlightButtonsNeighboursAndCommands) {
  ASSERT_EQ(CreateBuilder(), S_OK);
  for (int t = 0; t < 3; ++t) ASSERT_EQ(builder->AddButton(0, u"X:\\", u"t", 0, 1, 0, 0, nullptr), S_OK);
  // The buttons carry the handles from the builder's list, which is how a button on a page is
  // matched with its title number.
  const uint32_t h1 = builder->GetHandleAt(1), h2 = builder->GetHandleAt(2), h3 = builder->GetHandleAt(3);
  // Three title buttons in one column, then the two navigation pictures.
  std::vector<FakeButton> buttons = {{h1, {180, 64, 319, 159}},   {h2, {180, 192, 319, 287}},
                                     {h3, {180, 320, 319, 415}},  {kMenuNavPrevious, {180, 0, 319, 31}},
                                     {kMenuNavNext, {0, 0, 719, 480}}};
  FakePage first = Page(5, {{0x999, {180, 68, 319, 413}}, {kMenuNavNext, {180, 448, 319, 479}}});
  fake->outputs = {{first}, {Page(5, buttons), Page(5, buttons)}};
  const std::string out = work.Path("menu.vob");
  ASSERT_EQ(builder->BuildMenuVob(out), S_OK);
  const std::vector<uint8_t> vob = ReadAll(out);
  ASSERT_EQ(vob.size(), 3u * 80 * 2048);
  // The highlight data starts at 141. Its general part and colour table take 46 bytes, then each
  // button has 18, of which the last 8 are the command.
  auto entry = [&](int page, int b) { return vob.data() + 80 * 2048 * page + 141 + 46 + 18 * b; };
  auto command = [&](int page, int b) { return std::vector<uint8_t>(entry(page, b) + 10, entry(page, b) + 18); };
  const uint8_t* hli = vob.data() + 80 * 2048 + 141;
  EXPECT_EQ(hli[1] & 3, 1);
  EXPECT_EQ(bytes::GetBe32(hli + 2), 3003u);
  EXPECT_EQ(bytes::GetBe32(hli + 6), 0xFFFFFFFFu);
  EXPECT_EQ(hli[14], 0x10);
  // Five buttons in all, three of which can be chosen by number; the navigation pictures are left
  // out.
  EXPECT_EQ(hli[17], 5);
  EXPECT_EQ(hli[18], 3);
  // Selection colours and contrasts, then those of the activated button. In 0x00000A00 only index
  // 2 is visible, with colour 0 at contrast 10; on activation the colour changes to 1.
  EXPECT_EQ(std::vector<uint8_t>(hli + 22, hli + 30),
            (std::vector<uint8_t>{0x00, 0x00, 0x0A, 0x00, 0x11, 0x11, 0x0A, 0x00}));
  // Up and down in the column; the top one's up and the bottom one's down lead nowhere above or below the column
  // but to the navigation pictures.
  EXPECT_EQ(entry(1, 1)[6], 1);
  EXPECT_EQ(entry(1, 1)[7], 3);
  EXPECT_EQ(entry(1, 0)[6], 4);
  EXPECT_EQ(entry(1, 0)[8], 1);
  EXPECT_EQ(entry(1, 2)[9], 3);
  // The full-height button: y 2 to 479, auto action.
  const uint8_t* tall = entry(1, 4);
  // Coordinates have ten bits split over two bytes. For an x of 180, the first byte holds 11 in
  // its lower six bits and the next holds 4 in its upper four: 11 * 16 + 4 = 180. The top two bits
  // of the first byte carry the colour set or, in the y half, the auto action mode.
  EXPECT_EQ(((tall[3] & 0x3F) << 4) | (tall[4] >> 4), 2);
  EXPECT_EQ(((tall[4] & 3) << 8) | tall[5], 479);
  EXPECT_EQ(tall[3] >> 6, 1);
  EXPECT_EQ(entry(1, 0)[0] >> 6, 1);
  EXPECT_EQ(((entry(1, 0)[0] & 0x3F) << 4) | (entry(1, 0)[1] >> 4), 180);
  EXPECT_EQ(((entry(1, 0)[1] & 3) << 8) | entry(1, 0)[2], 319);
  // Pass 0 links every title button to the top of its program; later passes jump to the titles.
  EXPECT_EQ(command(0, 0), (std::vector<uint8_t>{0x20, 0x01, 0, 0, 0, 0, 0x04, 0x05}));
  EXPECT_EQ(command(0, 1), (std::vector<uint8_t>{0x20, 0x01, 0, 0, 0, 0, 0x04, 0x06}));
  EXPECT_EQ(command(1, 1), (std::vector<uint8_t>{0x30, 0x02, 0, 0, 0, 2, 0, 0}));
  EXPECT_EQ(command(2, 2), (std::vector<uint8_t>{0x30, 0x02, 0, 0, 0, 3, 0, 0}));
  EXPECT_EQ(command(1, 3), (std::vector<uint8_t>{0x20, 0x01, 0, 0, 0, 0, 0x04, 0x07}));
  // The byte 0x0C holds button 3 in its upper six bits, so going back selects the third button
  // there. From the first button page the link carries 0x04, button 1.
  EXPECT_EQ(command(2, 3), (std::vector<uint8_t>{0x20, 0x01, 0, 0, 0, 0, 0x0C, 0x07}));
  // Pages are numbered through all outputs, so the second page of the second output is 3.
  EXPECT_EQ(bytes::GetBe16(vob.data() + 2 * 80 * 2048 + 1055), 3);
}

// Each case must fail as a whole and leave no file, even where an earlier page was fine. All cases
// use the same path, and a file left by one would itself make the next build fail.
TEST_F(MenuBuilderTest, AnyFailedPageDropsTheWholeMenu) {
  struct Case {
    const char* name;
    std::vector<std::vector<FakePage>> outputs;
  };
  FakePage failing = Page(5, TwoNavButtons());
  failing.renderFails = true;
  FakePage noBitmap = Page(5, TwoNavButtons());
  noBitmap.bitmapFails = true;
  FakePage oneButton = Page(5, {{kMenuNavNext, {0, 0, 10, 10}}});
  FakePage noNavPack = Page(5, TwoNavButtons());
  // Replaces the navigation pack with an ordinary one, so the page keeps its five packs but has
  // nowhere to store the buttons.
  noNavPack.packs[0] = FakePack(0, false);
  FakePage ragged = Page(5, TwoNavButtons());
  ragged.packs.back().resize(100);
  const Case cases[] = {
      {"a page that does not render, before one that does", {{Page(5, TwoNavButtons())}, {failing, Page(5, TwoNavButtons())}}},
      {"a page without its mask", {{noBitmap, Page(5, TwoNavButtons())}}},
      {"a page of one button", {{oneButton}}},
      {"a page without a navigation pack", {{noNavPack}}},
      {"a page that ends within a pack", {{ragged}}},
      {"no outputs", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuBuilder b;
    ASSERT_EQ(b.Create(nullptr, nullptr, 0, 0, 0, 0), S_OK);
    fake->outputs = c.outputs;
    const std::string out = work.Path("menu.vob");
    EXPECT_EQ(b.BuildMenuVob(out), E_FAIL);
    EXPECT_FALSE(Exists(out));
  }
}

// An existing output file is neither replaced nor removed when the build fails. The same builder
// can then build to another path, and a file there that differs only by a leading underscore keeps
// its 14 bytes.
TEST_F(MenuBuilderTest, OutputIsCreatedExclusivelyAndPagesRenderElsewhere) {
  ASSERT_EQ(CreateBuilder(), S_OK);
  fake->outputs = {{Page(5, TwoNavButtons())}};
  const std::string out = work.Path("menu.vob");
  std::ofstream(out) << "keep";
  EXPECT_EQ(builder->BuildMenuVob(out), E_FAIL);
  EXPECT_EQ(ReadAll(out), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  const std::string fresh = work.Path("fresh.vob");
  std::ofstream(work.Path("_fresh.vob")) << "someone else's";
  ASSERT_EQ(builder->BuildMenuVob(fresh), S_OK);
  EXPECT_EQ(ReadAll(fresh).size(), 80u * 2048);
  EXPECT_EQ(ReadAll(work.Path("_fresh.vob")).size(), 14u);
}

TEST_F(MenuBuilderTest, WriteErrorIsReported) {
  ASSERT_EQ(CreateBuilder(), S_OK);
  fake->outputs = {{Page(5, TwoNavButtons()), Page(5, TwoNavButtons())}};
  // Files larger than 100 packs cannot be written: the second page fails.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // Exceeding the limit raises SIGXFSZ, which would end the process. With the signal ignored, the
  // write returns an error that the builder can report.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered, so it can be raised again below. The first page of 80 packs
  // fits into the 204800 bytes, while two pages need 327680.
  small.rlim_cur = 100 * 2048;
  setrlimit(RLIMIT_FSIZE, &small);
  const HRESULT hr = builder->BuildMenuVob(work.Path("menu.vob"));
  // The limit applies to the whole process, so it is restored before any check can write output or
  // leave the test.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(hr, E_FAIL);
  // The first page had already been written, so the unfinished file has to be removed.
  EXPECT_FALSE(Exists(work.Path("menu.vob")));
}

}  // namespace
