/*
 * Draws a menu page twice from the same content: as the 24-bit frame that becomes video, and as
 * the 8-bit mask that becomes the sub-picture. The frame is painted in layers, each over the last:
 * backdrop, background, pictures, thumbnails, texts. The mask holds only the button frames and
 * must have the frame's size for the two to line up. Picture and thumbnail rectangles exclude
 * their right and bottom edges, while button rectangles include them.
 */
#include "components/MenuRendererPicture.h"

#include "components/MenuRendererText.h"
#include "imaging/Fills.h"
#include "imaging/ImageCopy.h"
#include "imaging/Scalers.h"
#include "platform/Bitmap.h"

namespace {

constexpr uint32_t kBackdropColour = 0x102040;   // behind a missing background
constexpr uint32_t kPlainThumbnail = 0x505860;   // a title whose picture cannot be read
constexpr uint32_t kTextColour = 0xF0F0F0;

// For rectangles with exclusive edges; on the inclusive ones in content.buttons it would come out
// one short.
int32_t Width(const MenuRect& r) { return r.right - r.left; }
int32_t Height(const MenuRect& r) { return r.bottom - r.top; }

// The bitmap file scaled to w x h at 24 bits; null when it cannot be read.
std::unique_ptr<MemoryImage> LoadScaled(const std::string& path, int32_t w, int32_t h) {
  if (path.empty() || w < 1 || h < 1) return nullptr;
  HBITMAP bitmap = LoadBitmapFile(path.c_str());
  if (!bitmap) return nullptr;
  std::unique_ptr<MemoryImage> source(ImageFromBitmap(bitmap));
  // The image is separate from the GDI bitmap, which is released here even when the conversion
  // failed.
  DeleteObject(bitmap);
  if (!source) return nullptr;
  auto scaled = std::make_unique<MemoryImage>(w, h, 24, 1);
  if (!ScaleSmooth(scaled.get(), source.get())) return nullptr;
  return scaled;
}

// Uses only the rectangle's corner, so the picture must already have its size. A null picture
// leaves the layers below visible.
void Place(MemoryImage* frame, MemoryImage* picture, const MenuRect& rect) {
  if (picture) PasteImage(frame, rect.left, rect.top, picture, nullptr);
}

}  // namespace

std::unique_ptr<MemoryImage> MenuRendererPicture::ComposeFrame(const MenuPageContent& content) {
  auto frame = std::make_unique<MemoryImage>(content.width, content.height, 24, 1);
  uint8_t* pixels = nullptr;
  // A trial lock shows whether the image has pixel memory before anything is drawn; null here
  // becomes E_OUTOFMEMORY in RenderPage.
  if (FAILED(frame->Lock(&pixels)) || !pixels) return nullptr;
  frame->Unlock();
  // Covers the whole frame first, so an absent or unreadable background leaves a defined colour.
  FillImageRect(frame.get(), 0, 0, content.width, content.height, kBackdropColour);
  if (auto background = LoadScaled(content.background, content.width, content.height))
    Place(frame.get(), background.get(), MenuRect{0, 0, content.width, content.height});
  for (const auto& p : content.pictures) {
    auto picture = LoadScaled(p.path, Width(p.rect), Height(p.rect));
    Place(frame.get(), picture.get(), p.rect);
  }
  for (const auto& t : content.thumbnails) {
    // Inside the button's frame, which the sub-picture draws around it.
    const MenuRect inner{t.rect.left + 2 * kFrameWidth, t.rect.top + 2 * kFrameWidth,
                         t.rect.right - 2 * kFrameWidth, t.rect.bottom - 2 * kFrameWidth};
    // The inset takes 8 pixels from each side: 100 to 200 becomes 108 to 192, leaving 4 pixels
    // between the frame and the picture. A button 16 pixels wide or less gets no thumbnail.
    if (Width(inner) < 1 || Height(inner) < 1) continue;
    std::unique_ptr<MemoryImage> scaled;
    if (t.image) {
      scaled = std::make_unique<MemoryImage>(Width(inner), Height(inner), 24, 1);
      // A failed scaling is treated like a missing picture and falls back to the plain fill.
      if (!ScaleSmooth(scaled.get(), t.image.get())) scaled.reset();
    }
    if (scaled) Place(frame.get(), scaled.get(), inner);
    else FillImageRect(frame.get(), inner.left, inner.top, Width(inner), Height(inner), kPlainThumbnail);
  }
  // Texts come last, so that no picture covers them.
  for (const auto& t : content.texts) MenuRendererText::Draw(frame.get(), t.rect, t.text, kTextColour);
  return frame;
}

void MenuRendererPicture::ComposeMask(const MenuPageContent& content, BITMAPINFOHEADER* header,
                                      std::vector<uint8_t>* pixels) {
  const int32_t w = content.width, h = content.height;
  // Rows are padded to a multiple of 4: a width of 718 takes 720 bytes.
  const size_t stride = (size_t(w) + 3) / 4 * 4;
  *header = BITMAPINFOHEADER();
  header->biSize = 40;
  header->biWidth = w;
  // Negative means top-down: row 0 of the pixels is the top line, as the fill below and the pack
  // estimate assume.
  header->biHeight = -h;
  header->biPlanes = 1;
  header->biBitCount = 8;
  header->biCompression = BI_RGB;
  header->biSizeImage = uint32_t(stride * size_t(h));
  pixels->assign(stride * size_t(h), kMaskBackground);
  // Both ends are included, and anything outside the mask is clipped, so a button partly off the
  // page writes no stray pixels.
  auto fill = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    for (int32_t y = y0 < 0 ? 0 : y0; y <= y1 && y < h; ++y)
      for (int32_t x = x0 < 0 ? 0 : x0; x <= x1 && x < w; ++x) (*pixels)[size_t(y) * stride + size_t(x)] = kMaskFrame;
  };
  // Four bars lie inside the button's edges and overlap at the corners. For columns 100 to 199 the
  // left bar covers 100 to 103 and the right one 196 to 199.
  for (const MenuRect& r : content.buttons) {
    fill(r.left, r.top, r.right, r.top + kFrameWidth - 1);
    fill(r.left, r.bottom - kFrameWidth + 1, r.right, r.bottom);
    fill(r.left, r.top, r.left + kFrameWidth - 1, r.bottom);
    fill(r.right - kFrameWidth + 1, r.top, r.right, r.bottom);
  }
  // The encoder numbers values as it meets them from line 2 on: background
  // first (column 0), the spare value next, so that the frames take index 2,
  // the only one the menu's contrast shows. No frame may come earlier.
  if (h > 2 && w > 1) {
    (*pixels)[2 * stride] = kMaskBackground;
    (*pixels)[2 * stride + 1] = kMaskSpare;
  }
}
