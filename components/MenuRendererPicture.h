// One menu page as pictures: the video frame (background, thumbnails,
// navigation pictures) and the button mask the sub-picture shows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/IMenuRenderer.h"
#include "imaging/MemoryImage.h"

// What the page shows, gathered by the renderer from its items.
struct MenuPageContent {
  int32_t width = 720;
  int32_t height = 480;
  std::string background;  // a BMP file, empty for none
  struct Picture {
    std::string path;
    MenuRect rect;
  };
  std::vector<Picture> pictures;
  struct Thumbnail {
    std::unique_ptr<MemoryImage> image;  // null: a plain frame
    MenuRect rect;
  };
  std::vector<Thumbnail> thumbnails;
  std::vector<MenuRect> buttons;  // frames in the mask, inclusive coordinates
  struct Text {
    std::string text;
    MenuRect rect;
  };
  std::vector<Text> texts;
};

class MenuRendererPicture {
 public:
  // Mask values, in the order the sub-picture encoder meets them from line 2.
  static constexpr uint8_t kMaskBackground = 0;
  static constexpr uint8_t kMaskSpare = 1;
  static constexpr uint8_t kMaskFrame = 2;
  static constexpr int32_t kFrameWidth = 4;

  // The 24-bit video frame (B, G, R), null when it cannot be made.
  static std::unique_ptr<MemoryImage> ComposeFrame(const MenuPageContent& content);
  // The 8-bit top-down mask: header and rows padded to 4 bytes.
  static void ComposeMask(const MenuPageContent& content, BITMAPINFOHEADER* header, std::vector<uint8_t>* pixels);
};
