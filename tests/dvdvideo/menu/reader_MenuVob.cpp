// The menu VOB that MenuBuilder writes through the real renderer, read back
// by public readers: ffprobe, libavcodec's dvdsub and MPEG-2 decoders and
// libdvdread's navigation-pack reader.
#include <gtest/gtest.h>

extern "C" {
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>
#include <libavcodec/avcodec.h>
}
#include <png.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

#include "components/IDiscDevice.h"
#include "components/IDriveInfo.h"
#include "components/MenuRenderer.h"
#include "components/MenuRendererVideo.h"
#include "dvdvideo/ifo/VideoVmg.h"
#include "dvdvideo/menu/MenuBuilder.h"
#include "platform/ByteOrder.h"
#include "support/RecorderTest.h"

namespace {

constexpr size_t kPack = 2048;
// AddButton takes byte positions, so this sector becomes 1000 * 2048 = 2048000 there.
constexpr uint32_t kTitleSector = 1000;
constexpr uint32_t kUnrecordedSector = 6000;

// The navigation pointer refers into the buffer given to SplitPages, so a Page is valid only while
// that buffer is neither changed nor freed. The two vectors are copies.
struct Page {
  const uint8_t* nav = nullptr;
  std::vector<uint8_t> unit;     // the sub-picture unit after the navigation pack
  std::vector<uint8_t> packs;    // the page's packs
};

// Starts a new page at each navigation pack and adds every following pack to it until the next
// one. Packs ahead of the first navigation pack are dropped, and so is a tail shorter than a pack.
std::vector<Page> SplitPages(const std::vector<uint8_t>& vob) {
  std::vector<Page> pages;
  for (size_t off = 0; off + kPack <= vob.size(); off += kPack) {
    const uint8_t* p = vob.data() + off;
    // A navigation pack has 14 bytes of pack header and 24 of system header, so its first private
    // stream 2 packet starts at 38. Byte 44 is the sub-stream number after the start code and the
    // length, and 0 marks the PCI packet.
    if (p[38] == 0 && p[39] == 0 && p[40] == 1 && p[41] == 0xBF && p[44] == 0) {
      pages.emplace_back();
      pages.back().nav = p;
    }
    if (pages.empty()) continue;
    pages.back().packs.insert(pages.back().packs.end(), p, p + kPack);
    // Byte 17 is the stream number of the packet right after the pack header; 0xBD is private
    // stream 1, which carries sub-pictures. A navigation pack has its system header there, so it
    // never gets into this branch.
    if (p[17] == 0xBD) {
      const size_t header = 23 + p[22];  // the sub-stream byte
      // The packet length counts from byte 20, just after the length field itself. A length of
      // 2028 therefore ends at 2048, the end of the pack.
      const size_t end = 20 + bytes::GetBe16(p + 18);
      // 0x20 is the first sub-picture stream. Only the bytes behind the sub-stream number are
      // joined, because a unit can run over several packs and the decoder expects it in one piece.
      if (p[header] == 0x20) {
        pages.back().unit.insert(pages.back().unit.end(), p + header + 1, p + end);
      }
    }
  }
  return pages;
}

// The rectangle of a decoded sub-picture with one colour index per pixel, w to a row without
// padding.
struct Decoded {
  int x = 0, y = 0, w = 0, h = 0;
  std::vector<uint8_t> indices;
  uint32_t palette[4] = {};
};

// Decodes one whole sub-picture unit with libavcodec and succeeds only if it gives exactly one
// rectangle. Failures after the codec is found run through ok, so that the packet and the context
// are freed on every such path.
bool DecodeSubpicture(const std::vector<uint8_t>& unit, Decoded* out) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
  if (!codec) return false;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  bool ok = avcodec_open2(c, codec, nullptr) >= 0;
  AVPacket* packet = av_packet_alloc();
  std::vector<uint8_t> data(unit);
  // libavcodec may read past the end of its input, so the copy gets zeroed padding that
  // packet->size leaves out.
  data.resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  // The packet only borrows this memory. The vector keeps ownership, so it has to outlive the
  // decode call, and av_packet_free does not free it.
  packet->data = data.data();
  packet->size = int(unit.size());
  AVSubtitle sub{};
  int got = 0;
  ok = ok && avcodec_decode_subtitle2(c, &sub, &got, packet) >= 0 && got && sub.num_rects == 1;
  if (ok) {
    const AVSubtitleRect* r = sub.rects[0];
    out->x = r->x;
    out->y = r->y;
    out->w = r->w;
    out->h = r->h;
    out->indices.resize(size_t(r->w) * size_t(r->h));
    // The decoder's rows may be longer than the picture is wide, so they are copied one at a time
    // into the unpadded form that the tests index as y * w + x.
    for (int row = 0; row < r->h; ++row)
      memcpy(out->indices.data() + size_t(row) * r->w, r->data[0] + size_t(row) * r->linesize[0], size_t(r->w));
  }
  if (got) avsubtitle_free(&sub);
  av_packet_free(&packet);
  avcodec_free_context(&c);
  return ok;
}

struct Rgb {
  double r, g, b;
};

// Cr and Cb are centred on 128, where they add no colour: the entry 0, 128, 128, 128 gives the
// grey 128, 128, 128. Sums outside 0 to 255 are clipped, as strong colours can overshoot.
Rgb FromYCrCb(const uint8_t* e) {  // a colour-table entry: 0, Y, Cr, Cb
  const double y = e[1], cr = e[2] - 128.0, cb = e[3] - 128.0;
  auto clip = [](double v) { return v < 0 ? 0.0 : v > 255 ? 255.0 : v; };
  return Rgb{clip(y + 1.402 * cr), clip(y - 0.344 * cb - 0.714 * cr), clip(y + 1.772 * cb)};
}

// Writes 8-bit RGB whose rows are w * 3 bytes with no padding between them. False means that the
// file could not be opened, written or closed.
bool WritePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here with a nonzero value, so this has to be set
  // before the first call that can fail.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, uint32_t(w), uint32_t(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, rgb.data() + size_t(y) * size_t(w) * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered data may reach the disk only at this point, so a failed close counts as a failed
  // write.
  return fclose(f) == 0;
}

// Runs the real builder and renderer against a simulated drive and keeps what the tests compare:
// the finished VOB, its pages and the renderer that drew them. An ASSERT in BuildMenu leaves only
// BuildMenu, so the tests check the number of pages before they index them.
class MenuVobReaders : public RecorderTest {
 protected:
  MenuVobReaders() : RecorderTest("qtx-menu-readers") {}

  // A disc holding one recorded title at kTitleSector; a menu of four title
  // buttons on it (the last one's picture lies on unrecorded sectors) and
  // one from a file; the VOB built from it.
  void BuildMenu(int32_t pal) {
    AddDrive(kMediaDvdPlusRw, 8192);
    std::ifstream in(std::string(QTX_FIXTURES_DIR) + (pal ? "/dvd_pal_mp2.mpg" : "/dvd_ntsc_mp2.mpg"),
                     std::ios::binary);
    std::vector<uint8_t> title((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Cut to whole packs, since the title is recorded in sectors of 2048 bytes: 5000 bytes would
    // become 4096.
    title.resize(title.size() / kPack * kPack);
    ASSERT_FALSE(title.empty());
    {
      ComPtr<IDiscDevice> dev;
      ASSERT_EQ(CoCreateInstance(CLSID_DiscDevice, nullptr, 7, IID_IDiscDevice, dev.ReceiveVoid()), S_OK);
      BStr drive(u"X:\\");
      ASSERT_EQ(dev->Open(drive.Get(), 0), S_OK);
      ASSERT_EQ(dev->WriteSectors(kTitleSector, uint32_t(title.size()), title.data()), S_OK);
      dev->Close();
    }
    // The builder makes its renderer through the class table. This factory hands out the real one
    // and keeps a second reference to it, so that Mask can later ask the same object for its
    // bitmaps. If more than one is created, the last one is kept.
    ClassTable::Instance().Register(CLSID_MenuRenderer, [this](IUnknown* o, REFIID iid, void** out) {
      const HRESULT hr = MenuRenderer::Create(o, iid, out);
      if (SUCCEEDED(hr)) {
        renderer.Reset();
        static_cast<IUnknown*>(*out)->QueryInterface(IID_IMenuRenderer, reinterpret_cast<void**>(renderer.Receive()));
      }
      return hr;
    });
    builder = std::make_unique<MenuBuilder>();
    ASSERT_EQ(builder->Create(nullptr, nullptr, 0, 0, pal, 0), S_OK);
    const uint64_t first = uint64_t(kTitleSector) * kPack;
    // Position 0 appends, so these become titles 1 to 3, all with the same recorded range and
    // differing only in name. The file becomes title 4 and the unrecorded range title 5.
    for (const char16_t* name : {u"First title", u"Second title, a longer name", u"Third"})
      ASSERT_EQ(builder->AddButton(0, u"X:\\", name, first, first + title.size(), first, 0, nullptr), S_OK);
    const std::string fixture = std::string(QTX_FIXTURES_DIR) + (pal ? "/dvd_pal_mp2.mpg" : "/dvd_ntsc_mp2.mpg");
    const std::u16string wideFixture = AnsiToWide(fixture.c_str());
    ASSERT_EQ(builder->AddButton(0, wideFixture.c_str(), u"File", 0, title.size(), 0, 0, nullptr), S_OK);
    const uint64_t nowhere = uint64_t(kUnrecordedSector) * kPack;
    ASSERT_EQ(builder->AddButton(0, u"X:\\", u"Lost", nowhere, nowhere + kPack, nowhere, 0, nullptr), S_OK);
    vobPath = Path(pal ? "menu_pal.vob" : "menu_ntsc.vob");
    ASSERT_EQ(builder->BuildMenuVob(vobPath), S_OK);
    std::ifstream v(vobPath, std::ios::binary);
    vob.assign((std::istreambuf_iterator<char>(v)), std::istreambuf_iterator<char>());
    // Has to follow the assignment to vob, because the pages point into it.
    pages = SplitPages(vob);
  }

  // The renderer's own mask of a page of an output.
  std::vector<uint8_t> Mask(uint32_t output, uint32_t page, int* w, int* h) {
    ComPtr<IMenuRendererOutput> out;
    renderer->QueryInterface(IID_IMenuRendererOutput, out.ReceiveVoid());
    out->SetOutputIndex(&output, 0);
    const BITMAPINFOHEADER* header = nullptr;
    const uint8_t* pixels = nullptr;
    EXPECT_EQ(renderer->GetPageBitmap(page, &header, &pixels), S_OK);
    if (!header) return {};
    *w = header->biWidth;
    *h = -header->biHeight;
    return std::vector<uint8_t>(pixels, pixels + header->biSizeImage);
  }

  ComPtr<IMenuRenderer> renderer;
  std::unique_ptr<MenuBuilder> builder;
  std::string vobPath;
  std::vector<uint8_t> vob;
  std::vector<Page> pages;
};

TEST_F(MenuVobReaders, FfprobeListsTheVideoAndTheSubpictureStream) {
  BuildMenu(0);
  ASSERT_EQ(pages.size(), 3u);  // the first page, then two button pages (3 + 2 titles)
  // Each of the three pages is padded to 80 packs, which makes 240 packs or 491520 bytes.
  EXPECT_EQ(vob.size(), 3u * 80 * kPack);
  const std::string command = "ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + vobPath + "'";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string text;
  char line[256];
  while (fgets(line, sizeof line, p)) text += line;
  // The exit status of ffprobe is checked as well, because it can print streams and still fail.
  EXPECT_EQ(pclose(p), 0);
  EXPECT_NE(text.find("mpeg2video"), std::string::npos) << text;
  EXPECT_NE(text.find("dvd_subtitle"), std::string::npos) << text;
}

TEST_F(MenuVobReaders, DvdsubDecoderReturnsEachPagesMask) {
  for (int32_t pal : {0, 1}) {
    SCOPED_TRACE(pal ? "PAL" : "NTSC");
    BuildMenu(pal);
    ASSERT_EQ(pages.size(), 3u);
    // Output and page within it for each page of the VOB: output 0 holds the first page alone,
    // output 1 the two button pages.
    const std::pair<uint32_t, uint32_t> where[3] = {{0, 0}, {1, 0}, {1, 1}};
    for (size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE(i);
      Decoded d;
      ASSERT_TRUE(DecodeSubpicture(pages[i].unit, &d));
      int w = 0, h = 0;
      const std::vector<uint8_t> mask = Mask(where[i].first, where[i].second, &w, &h);
      ASSERT_EQ(d.x, 0);
      // The unit leaves out the top two lines of the mask, so row 0 of the decoded picture is row
      // 2 of the mask and the height is two less.
      ASSERT_EQ(d.y, 2);
      ASSERT_EQ(d.w, w);
      ASSERT_EQ(d.h, h - 2);
      // Bitmap rows are padded to a multiple of four bytes: a width of 718 gives a stride of 720,
      // while 720 stays as it is.
      const size_t stride = (size_t(w) + 3) / 4 * 4;
      size_t frames = 0, wrong = 0;
      for (int y = 2; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint8_t m = mask[size_t(y) * stride + size_t(x)];
          frames += m == 2;
          wrong += d.indices[size_t(y - 2) * size_t(w) + size_t(x)] != m;
        }
      EXPECT_EQ(wrong, 0u);
      // Two empty pictures would also agree, so the mask must really contain frame pixels, which
      // have the value 2.
      EXPECT_GT(frames, 1000u);
    }
    // The next round builds a new menu on a new drive, so the renderer and the builder let go of
    // the old one before the drive table is emptied.
    renderer.Reset();
    builder.reset();
    DriveTable::Instance().Reset();
  }
}

TEST_F(MenuVobReaders, NavReadPciShowsButtonsNeighboursAndCommands) {
  BuildMenu(0);
  ASSERT_EQ(pages.size(), 3u);
  struct Expect {
    int page, buttons;
    std::vector<std::vector<uint8_t>> commands;
  };
  // A command starting with 0x30, 0x02 jumps to the title in its sixth byte. One starting with
  // 0x20, 0x01 links within the menu: the last byte picks the top of this program (5), the next
  // (6) or the previous one (7), and the byte before it holds the button to select, times four. So
  // 0x0C, 0x07 goes to the previous page with button 3 selected.
  const Expect expect[] = {
      {0, 2, {{0x20, 0x01, 0, 0, 0, 0, 0x04, 0x05}, {0x20, 0x01, 0, 0, 0, 0, 0x04, 0x06}}},
      {1, 5,
       {{0x30, 0x02, 0, 0, 0, 1, 0, 0},
        {0x30, 0x02, 0, 0, 0, 2, 0, 0},
        {0x30, 0x02, 0, 0, 0, 3, 0, 0},
        {0x20, 0x01, 0, 0, 0, 0, 0x04, 0x07},
        {0x20, 0x01, 0, 0, 0, 0, 0x04, 0x06}}},
      {2, 4,
       {{0x30, 0x02, 0, 0, 0, 4, 0, 0},
        {0x30, 0x02, 0, 0, 0, 5, 0, 0},
        {0x20, 0x01, 0, 0, 0, 0, 0x0C, 0x07},
        {0x20, 0x01, 0, 0, 0, 0, 0x04, 0x06}}},
  };
  for (const Expect& e : expect) {
    SCOPED_TRACE(e.page);
    pci_t pci{};
    // The PCI data begins at 0x2D = 45, one byte after the sub-stream number at 44.
    navRead_PCI(&pci, const_cast<uint8_t*>(pages[size_t(e.page)].nav) + 0x2D);
    EXPECT_EQ(pci.pci_gi.nv_pck_lbn, uint32_t(80 * e.page));
    EXPECT_EQ(pci.hli.hl_gi.hli_ss, 1);
    EXPECT_EQ(pci.hli.hl_gi.btn_ns, e.buttons);
    // The two buttons left out cannot be chosen by number. The page with three titles has 5
    // buttons and 3 selectable ones; the first page has 2 and none.
    EXPECT_EQ(pci.hli.hl_gi.nsl_btn_ns, e.buttons - 2);
    EXPECT_EQ(pci.hli.hl_gi.btngr_ns, 1);
    for (int b = 0; b < e.buttons; ++b) {
      SCOPED_TRACE(b);
      const btni_t& bt = pci.hli.btnit[b];
      EXPECT_EQ(std::vector<uint8_t>(bt.cmd.bytes, bt.cmd.bytes + 8), e.commands[size_t(b)]);
      // Button numbers start at 1. Left and right name the button itself, so moving sideways keeps
      // the selection.
      EXPECT_EQ(bt.left, b + 1);
      EXPECT_EQ(bt.right, b + 1);
      EXPECT_EQ(bt.btn_coln, 1);
    }
  }
  // The button page: three thumbnails in a column between the two
  // navigation pictures (previous at the top, next at the bottom).
  pci_t pci{};
  navRead_PCI(&pci, const_cast<uint8_t*>(pages[1].nav) + 0x2D);
  const btni_t* b = pci.hli.btnit;
  EXPECT_EQ(b[0].x_start, 180u);
  EXPECT_EQ(b[0].x_end, 319u);
  EXPECT_EQ(b[0].y_start, 64u);
  EXPECT_EQ(b[0].y_end, 159u);
  EXPECT_EQ(b[0].up, 4);
  EXPECT_EQ(b[0].down, 2);
  EXPECT_EQ(b[1].up, 1);
  EXPECT_EQ(b[1].down, 3);
  EXPECT_EQ(b[2].down, 5);
  EXPECT_EQ(b[3].y_start, 2u);
  EXPECT_EQ(b[3].up, 4);
  EXPECT_EQ(b[3].down, 1);
  EXPECT_EQ(b[4].y_end, 479u);
  EXPECT_EQ(b[4].auto_action_mode, 1);
  EXPECT_EQ(b[0].auto_action_mode, 0);
}

// Blends the sub-picture over the decoded video as a player does with button 1 selected, then
// checks single pixels of the result. The whole picture is also saved as a PNG file.
TEST_F(MenuVobReaders, SelectedButtonAsAPlayerShowsIt) {
  BuildMenu(0);
  ASSERT_EQ(pages.size(), 3u);
  const Page& page = pages[1];
  std::unique_ptr<MemoryImage> video = MenuRendererVideo::DecodeFirstPicture(page.packs.data(), page.packs.size());
  ASSERT_TRUE(video);
  ASSERT_EQ(video->width, 720);
  ASSERT_EQ(video->height, 480);
  Decoded d;
  ASSERT_TRUE(DecodeSubpicture(page.unit, &d));
  pci_t pci{};
  navRead_PCI(&pci, const_cast<uint8_t*>(page.nav) + 0x2D);
  uint8_t clut[64];
  VideoVmg().FillColourTable(1, clut);
  // The unit's own colours and contrasts (SET_COLOR, SET_CONTR) outside the
  // selected button; the highlight's selection colours inside it.
  const uint8_t* control = page.unit.data() + bytes::GetBe16(page.unit.data() + 2);
  ASSERT_EQ(control[4], 0x03);
  const uint32_t normalColour = bytes::GetBe16(control + 5), normalContrast = bytes::GetBe16(control + 8);
  const uint32_t selection = pci.hli.btn_colit.btn_coli[0][0];
  const btni_t& selected = pci.hli.btnit[0];
  // The upper 16 bits of a highlight value hold four colours and the lower 16 four contrasts,
  // index 0 lowest. With 0x00000A00, index 2 gets colour 0 and contrast 10, an opacity of 10 / 15.
  auto nibble = [](uint32_t v, int index) { return (v >> (4 * index)) & 0xF; };  // index 0 = background
  uint8_t* pixels = nullptr;
  ASSERT_EQ(video->Lock(&pixels), S_OK);
  std::vector<uint8_t> shown(720 * 480 * 3);
  std::vector<Rgb> original(720 * 480);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 720; ++x) {
      const uint8_t* px = pixels + size_t(y) * video->pitch + size_t(x) * 3;
      // The decoded picture stores blue first, so red is the third byte.
      Rgb c{double(px[2]), double(px[1]), double(px[0])};
      original[size_t(y) * 720 + x] = c;
      if (y >= d.y && y < d.y + d.h && x >= d.x && x < d.x + d.w) {
        const int index = d.indices[size_t(y - d.y) * size_t(d.w) + size_t(x - d.x)];
        const bool inside = uint32_t(x) >= selected.x_start && uint32_t(x) <= selected.x_end &&
                            uint32_t(y) >= selected.y_start && uint32_t(y) <= selected.y_end;
        const uint32_t colour = inside ? nibble(selection >> 16, index) : nibble(normalColour, index);
        const double alpha = (inside ? nibble(selection, index) : nibble(normalContrast, index)) / 15.0;
        const Rgb s = FromYCrCb(clut + 4 * colour);
        c = Rgb{c.r + (s.r - c.r) * alpha, c.g + (s.g - c.g) * alpha, c.b + (s.b - c.b) * alpha};
      }
      uint8_t* out = shown.data() + (size_t(y) * 720 + x) * 3;
      out[0] = uint8_t(std::lround(c.r));
      out[1] = uint8_t(std::lround(c.g));
      out[2] = uint8_t(std::lround(c.b));
    }
  video->Unlock();
  ASSERT_TRUE(WritePng(std::string(QTX_BINARY_DIR) + "/menu_selected_button.png", 720, 480, shown));
  auto at = [&](int x, int y) {
    const uint8_t* p = shown.data() + (size_t(y) * 720 + x) * 3;
    return Rgb{double(p[0]), double(p[1]), double(p[2])};
  };
  // Blending is done in fractions and then rounded to bytes, so a difference below 2 per channel
  // counts as equal.
  auto near = [](Rgb a, Rgb b) { return std::fabs(a.r - b.r) < 2 && std::fabs(a.g - b.g) < 2 && std::fabs(a.b - b.b) < 2; };
  // The selected button's frame: colour 0 of the table at contrast 10/15.
  const Rgb c0 = FromYCrCb(clut), c3 = FromYCrCb(clut + 12);
  // Button 1 starts at 180, 64, so this pixel lies two in from its corner, on the frame.
  const Rgb v = original[size_t(66) * 720 + 182];
  EXPECT_TRUE(near(at(182, 66), Rgb{v.r + (c0.r - v.r) * 10 / 15, v.g + (c0.g - v.g) * 10 / 15,
                                    v.b + (c0.b - v.b) * 10 / 15}));
  // Another button's frame: colour 3, opaque.
  EXPECT_TRUE(near(at(182, 194), c3));
  // Inside the frames the thumbnail shows unchanged, as does the background.
  EXPECT_TRUE(near(at(250, 110), original[size_t(110) * 720 + 250]));
  EXPECT_TRUE(near(at(600, 300), original[size_t(300) * 720 + 600]));
}

TEST_F(MenuVobReaders, ThumbnailsShowTheTitlesFirstPicture) {
  BuildMenu(0);
  ASSERT_EQ(pages.size(), 3u);
  // Spread of the luma-like sum inside a thumbnail: a picture varies, the
  // plain frame of an unreadable title does not.
  auto spread = [&](const Page& page, int top) {
    std::unique_ptr<MemoryImage> video = MenuRendererVideo::DecodeFirstPicture(page.packs.data(), page.packs.size());
    uint8_t* pixels = nullptr;
    if (!video || FAILED(video->Lock(&pixels))) return -1.0;
    double sum = 0, sum2 = 0;
    int n = 0;
    for (int y = top + 12; y < top + 84; ++y)
      for (int x = 192; x < 308; ++x) {
        const uint8_t* p = pixels + size_t(y) * video->pitch + size_t(x) * 3;
        const double l = p[0] + p[1] + p[2];
        sum += l;
        sum2 += l * l;
        ++n;
      }
    video->Unlock();
    return std::sqrt(sum2 / n - (sum / n) * (sum / n));
  };
  const double fromDisc = spread(pages[1], 64);
  const double fromFile = spread(pages[2], 64);
  // The second thumbnail of the last page is title 5, whose sectors were never recorded. The limit
  // of 3 leaves room for coding noise in a plain area.
  const double unreadable = spread(pages[2], 192);
  EXPECT_GT(fromDisc, 10.0);
  EXPECT_GT(fromFile, 10.0);
  EXPECT_GE(unreadable, 0.0);
  EXPECT_LT(unreadable, 3.0);
  // Each title's name is written beside its thumbnail: bright pixels there.
  std::unique_ptr<MemoryImage> video = MenuRendererVideo::DecodeFirstPicture(pages[1].packs.data(), pages[1].packs.size());
  ASSERT_TRUE(video);
  uint8_t* pixels = nullptr;
  ASSERT_EQ(video->Lock(&pixels), S_OK);
  // The thumbnails are 128 lines apart. The area to the right of each is 140 by 96 pixels, and
  // more than 100 of them must have a green value above 200.
  for (int top : {64, 192, 320}) {
    int bright = 0;
    for (int y = top; y < top + 96; ++y)
      for (int x = 375; x < 515; ++x) bright += pixels[size_t(y) * video->pitch + size_t(x) * 3 + 1] > 200;
    EXPECT_GT(bright, 100) << top;
  }
  video->Unlock();
}

}  // namespace
