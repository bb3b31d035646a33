/*
 * Turns a menu bitmap into a sub-picture unit and deals it out pack by pack. BuildSpu goes first:
 * Setup encodes the bitmap into two fields or puts the empty mask in their place, and the fields
 * are copied into unit_ between a 4-byte header and the control sequence. NextPack then walks
 * unit_ through readOffset_: the first call writes the packet that carries the presentation time,
 * later calls write packets without one until the bytes run out.
 */
#include "dvdvideo/menu/SubpictureEncoder.h"

#include <cstring>

#include "dvdvideo/menu/TimeStamp.h"
#include "mpeg/PsPrimitives.h"
#include "platform/ByteOrder.h"

namespace {

constexpr int kPackHeaderSize = 14;
constexpr int kPackSize = 2048;
// The display area is given in 12-bit coordinates.
constexpr uint32_t kMaxCoordinate = 4095;
// The empty mask: a 720 x 480 area from line 2, 239 lines in each field,
// each line one end-of-line code of colour 0 (two zero bytes).
constexpr uint32_t kEmptyLastColumn = 719;
constexpr uint32_t kEmptyFirstLine = 2;
constexpr uint32_t kEmptyLastLine = 479;
// The 478 lines give 239 per field, at two bytes each 478 bytes.
constexpr size_t kEmptyFieldBytes = (kEmptyLastLine - kEmptyFirstLine + 1) / 2 * 2;

// Control commands of a sub-picture display control sequence.
constexpr uint8_t kCmdForcedStart = 0x00;
constexpr uint8_t kCmdSetColour = 0x03;
constexpr uint8_t kCmdSetContrast = 0x04;
constexpr uint8_t kCmdSetArea = 0x05;
constexpr uint8_t kCmdSetFieldOffsets = 0x06;
constexpr uint8_t kCmdEnd = 0xFF;

constexpr uint8_t kPrivateStream1 = 0xBD;
constexpr uint8_t kPaddingStream = 0xBE;

void PutStartCode(uint8_t* p, uint8_t id) {
  p[0] = 0;
  p[1] = 0;
  p[2] = 1;
  p[3] = id;
}

void PutLength(uint8_t* p, size_t length) {
  p[0] = uint8_t(length >> 8);
  p[1] = uint8_t(length);
}

// A padding packet of the given whole length (at least 6 bytes).
void PutPadding(uint8_t* p, size_t whole) {
  PutStartCode(p, kPaddingStream);
  PutLength(p + 4, whole - 6);
  memset(p + 6, 0xFF, whole - 6);
}

}  // namespace

SubpictureEncoder::SubpictureEncoder() : unit_(kMaxUnitSize, 0) {}

void SubpictureEncoder::Reset() {
  memset(colours_, 0, sizeof colours_);
  readOffset_ = 0;
  unitSize_ = 0;
  started_ = false;
}

void SubpictureEncoder::Setup(const BITMAPINFOHEADER* header, const uint8_t* pixels, uint32_t colours, uint16_t x,
                              uint16_t y) {
  std::fill(unit_.begin(), unit_.end(), 0);
  // x0_ must be set before EncodeBitmap, which derives x1_ from it. The area starts two lines
  // below y because the bitmap's first two lines are not encoded.
  x0_ = x1_ = x;
  y0_ = uint32_t(y) + 2;
  y1_ = y;
  colours_[0] = uint8_t(colours >> 24);
  colours_[1] = uint8_t(colours >> 16);
  colours_[2] = uint8_t(colours >> 8);
  colours_[3] = uint8_t(colours);
  // EncodeBitmap may fail with half-filled fields; UseEmptyMask replaces them together with the
  // area and the colours.
  emptyMask_ = !EncodeBitmap(header, pixels, y);
  if (emptyMask_) UseEmptyMask();
  readOffset_ = 0;
  unitSize_ = 0;
}

void SubpictureEncoder::UseEmptyMask() {
  x0_ = 0;
  x1_ = kEmptyLastColumn;
  y0_ = kEmptyFirstLine;
  y1_ = kEmptyLastLine;
  // The last two bytes are the contrast: 0 for all four pixel values makes the mask fully
  // transparent.
  colours_[0] = colours_[1] = 0xFF;
  colours_[2] = colours_[3] = 0;
  top_ = Field();
  bottom_ = Field();
  top_.bytes.assign(kEmptyFieldBytes, 0);
  bottom_.bytes.assign(kEmptyFieldBytes, 0);
}

bool SubpictureEncoder::LoadBitmap(const BITMAPINFOHEADER* header, const uint8_t* pixels, Picture* picture) {
  if (!header || !pixels) return false;
  if (header->biPlanes != 1 || header->biCompression != BI_RGB || header->biBitCount < 8) return false;
  // INT32_MIN has no positive counterpart, so negating it below would overflow.
  if (header->biWidth <= 0 || header->biHeight == 0 || header->biHeight == INT32_MIN) return false;
  const uint32_t width = uint32_t(header->biWidth);
  const uint32_t height = uint32_t(header->biHeight < 0 ? -header->biHeight : header->biHeight);
  if (width > kMaxCoordinate + 1 || height > kMaxCoordinate + 1) return false;
  const uint32_t bytesPerPixel = header->biBitCount / 8u;
  // DIB rows are padded to 4 bytes: 5 pixels of 3 bytes take 15, stored as 16.
  const size_t stride = (size_t(width) * bytesPerPixel + 3) / 4 * 4;
  // A header that states its image size must cover every row it describes.
  if (header->biSizeImage != 0 && header->biSizeImage < stride * height) return false;
  picture->width = width;
  picture->height = height;
  picture->bytesPerPixel = bytesPerPixel;
  const size_t lineBytes = size_t(width) * bytesPerPixel;
  picture->rows.resize(lineBytes * height);
  for (uint32_t t = 0; t < height; ++t) {
    const uint32_t stored = header->biHeight > 0 ? height - 1 - t : t;  // bottom-up DIBs store the last line first
    memcpy(picture->rows.data() + lineBytes * t, pixels + stride * stored, lineBytes);
  }
  return true;
}

bool SubpictureEncoder::EncodeBitmap(const BITMAPINFOHEADER* header, const uint8_t* pixels, uint16_t y) {
  Picture picture;
  if (!LoadBitmap(header, pixels, &picture)) return false;
  if (x0_ + picture.width - 1 > kMaxCoordinate || uint32_t(y) + picture.height - 1 > kMaxCoordinate) return false;
  x1_ = x0_ + picture.width - 1;
  y1_ = uint32_t(y) + picture.height - 1;
  paletteUsed_ = 0;
  // Half the lines at one nibble a pixel: 720 x 480 gives 86,400 bytes per field.
  const size_t capacity = size_t(picture.width) * picture.height / 4;
  top_ = Field();
  bottom_ = Field();
  top_.capacity = bottom_.capacity = capacity;
  top_.bytes.reserve(capacity);
  bottom_.bytes.reserve(capacity);
  for (uint32_t line = 2; line < picture.height; ++line) {
    EncodeLine(picture, line, (line - 2) % 2 == 0 ? &top_ : &bottom_);
    // An overflowed field has lost nibbles and cannot be decoded, so the whole bitmap is given up.
    if (top_.overflow || bottom_.overflow) return false;
  }
  // Both fields, the header and the longest control sequence must fit the unit.
  if (4 + top_.bytes.size() + bottom_.bytes.size() + 24 > kMaxUnitSize) return false;
  return true;
}

void SubpictureEncoder::EncodeLine(const Picture& picture, uint32_t line, Field* field) {
  const uint8_t* p = picture.rows.data() + size_t(line) * picture.width * picture.bytesPerPixel;
  uint32_t run = 0;
  uint8_t runIndex = 0;
  for (uint32_t x = 0; x < picture.width; ++x, p += picture.bytesPerPixel) {
    uint32_t value = 0;
    for (uint32_t b = 0; b < picture.bytesPerPixel && b < 4; ++b) value |= uint32_t(p[b]) << (8 * b);
    uint8_t index = 0;
    bool found = false;
    for (int i = 0; i < paletteUsed_; ++i) {
      if (palette_[i] == value) {
        index = uint8_t(i);
        found = true;
        break;
      }
    }
    // Once four colours are known, a further one keeps index 0 and merges with the first.
    if (!found && paletteUsed_ < 4) {
      palette_[paletteUsed_] = value;
      index = uint8_t(paletteUsed_++);
    }
    if (run > 0 && index != runIndex) {
      // A run code counts at most 255 pixels: a run of 600 goes out as 255, 255 and 90.
      while (run > 255) {
        EncodeRun(field, 255, runIndex, false);
        run -= 255;
      }
      if (run > 0) EncodeRun(field, run, runIndex, false);
      run = 0;
    }
    runIndex = index;
    ++run;
  }
  // A closing run of 256 or more needs no splitting, as the end-of-line code fills the rest of the
  // line whatever its length.
  EncodeRun(field, run, runIndex, run >= 256);
  EndLine(field);
}

void SubpictureEncoder::PutNibble(Field* field, uint8_t nibble) {
  if (field->halfByte) {
    field->bytes.back() |= nibble & 0x0F;
    field->halfByte = false;
    return;
  }
  // The limit matters only when a new byte begins; the low half of a stored byte is already paid
  // for.
  if (field->bytes.size() >= field->capacity) {
    field->overflow = true;
    return;
  }
  field->bytes.push_back(uint8_t(nibble << 4));
  field->halfByte = true;
}

// The leading zero bits tell a decoder the length of a code: runs up to 3 take one nibble, up to
// 15 two, up to 63 three, up to 255 four. Run 90 of index 1 is 90 * 4 + 1 = 0x169, written as 0,
// 1, 6, 9. The end-of-line code has count 0.
void SubpictureEncoder::EncodeRun(Field* field, uint32_t run, uint8_t index, bool endOfLine) {
  index &= 3;
  uint32_t code = 0;
  int nibbles = 0;
  if (endOfLine) {
    code = index;
    nibbles = 4;
  } else if (run >= 64) {
    code = (run << 2) | index;
    nibbles = 4;
  } else if (run >= 16) {
    code = (run << 2) | index;
    nibbles = 3;
  } else if (run >= 4) {
    code = (run << 2) | index;
    nibbles = 2;
  } else {
    code = (run << 2) | index;
    nibbles = 1;
  }
  for (int i = nibbles - 1; i >= 0; --i) PutNibble(field, uint8_t(code >> (4 * i)));
}

// The next line must start on a byte boundary; an unused low nibble stays at the zero PutNibble
// gave it.
void SubpictureEncoder::EndLine(Field* field) { field->halfByte = false; }

int SubpictureEncoder::BuildSpu(const BITMAPINFOHEADER* header, const uint8_t* pixels, uint32_t colours, uint16_t x,
                                uint16_t y, bool forcedStart, uint16_t delay) {
  Setup(header, pixels, colours, x, y);
  const size_t topLength = top_.bytes.size();
  const size_t bottomLength = bottom_.bytes.size();
  const size_t control = 4 + topLength + bottomLength;
  bytes::Writer w(unit_.data(), unit_.size());
  w.Skip(4);
  w.Bytes(top_.bytes.data(), topLength);
  w.Bytes(bottom_.bytes.data(), bottomLength);
  w.Be16(delay);
  // The link to the next control sequence points back to this one, which marks it as the last.
  w.Be16(uint16_t(control));
  w.U8(kCmdSetColour);
  w.Bytes(colours_, 2);
  w.U8(kCmdSetContrast);
  w.Bytes(colours_ + 2, 2);
  w.U8(kCmdSetArea);
  w.U8(uint8_t(x0_ >> 4));
  w.U8(uint8_t(((x0_ & 0x0F) << 4) | ((x1_ >> 8) & 0x0F)));
  w.U8(uint8_t(x1_));
  w.U8(uint8_t(y0_ >> 4));
  w.U8(uint8_t(((y0_ & 0x0F) << 4) | ((y1_ >> 8) & 0x0F)));
  w.U8(uint8_t(y1_));
  w.U8(kCmdSetFieldOffsets);
  w.Be16(4);
  w.Be16(uint16_t(4 + topLength));
  if (forcedStart) w.U8(kCmdForcedStart);
  w.U8(kCmdEnd);
  // The unit size must be even, so a second end command fills an odd one. The empty mask thus
  // comes to 984 bytes with or without the forced start.
  if (w.Pos() % 2) w.U8(kCmdEnd);
  const size_t size = w.Pos();
  bytes::Writer head(unit_.data(), 4);
  head.Be16(uint16_t(size));
  head.Be16(uint16_t(control));
  top_ = Field();
  bottom_ = Field();
  unitSize_ = uint16_t(size);
  started_ = false;
  readOffset_ = 0;
  if (size <= kFirstPackPayload) return 1;
  // 2,017 to 4,040 bytes take 2 packs, 4,041 take 3.
  return int(2 + (size - (kFirstPackPayload + 1)) / kNextPackPayload);
}

// Hands out a pointer into unit_, not a copy, so the bytes must be used before the next BuildSpu
// rewrites them.
size_t SubpictureEncoder::TakeBytes(const uint8_t** data, size_t most) {
  const size_t left = unitSize_ > readOffset_ ? unitSize_ - readOffset_ : 0;
  const size_t n = left < most ? left : most;
  *data = unit_.data() + readOffset_;
  readOffset_ += uint32_t(n);
  return n;
}

bool SubpictureEncoder::NextPack(uint8_t* pack, uint64_t time) {
  const uint8_t* data = nullptr;
  if (!started_) {
    const size_t n = TakeBytes(&data, kFirstPackPayload);
    const uint64_t pts = TimeStamp(time, 10000000, 64, 0).To90kHz();
    WriteFirstPacket(pack + kPackHeaderSize, kSubStream, pts, data, n);
    started_ = true;
    return true;
  }
  const size_t n = TakeBytes(&data, kNextPackPayload);
  if (n == 0) {
    started_ = false;
    return false;
  }
  WriteNextPacket(pack + kPackHeaderSize, kSubStream, data, n);
  return true;
}

void SubpictureEncoder::WriteFirstPacket(uint8_t* out, uint8_t subStream, uint64_t pts, const uint8_t* data, size_t n) {
  // Room after the 14-byte pack header: 2,034 bytes, of which the PES header
  // with PTS and P-STD buffer field takes 17 and the sub-stream byte 1.
  const size_t stuffing = n > 2008 && n < kFirstPackPayload ? kFirstPackPayload - n : 0;
  PutStartCode(out, kPrivateStream1);
  // The length counts what follows its own field: 2,034 - 6 for a full packet, otherwise 3 flag
  // and length bytes, 8 header bytes, the sub-stream byte and n.
  PutLength(out + 4, n > 2008 ? 2028 : n + 12);
  out[6] = 0x81;
  out[7] = 0x81;  // PTS only, PES extension present
  // PTS (5), extension flags (1) and buffer field (2) make 8; stuffing closes a gap of 1 to 7
  // bytes inside the header.
  out[8] = uint8_t(8 + stuffing);
  WriteTimeStamp(out + 9, pts);
  out[9] |= kPtsOnlyPrefix;
  out[14] = 0x1E;  // P-STD buffer field present
  out[15] = 0x60;  // buffer scale 1, size 58 x 1,024 bytes
  out[16] = 0x3A;
  uint8_t* p = out + 17;
  memset(p, 0xFF, stuffing);
  p += stuffing;
  *p++ = subStream;
  memcpy(p, data, n);
  p += n;
  // A gap of 8 bytes or more becomes a packet of its own: n = 984 gives 1,002 bytes plus 1,032 of
  // padding, together 2,034.
  if (n <= 2008) PutPadding(p, 2010 - n + 6);
}

void SubpictureEncoder::WriteNextPacket(uint8_t* out, uint8_t subStream, const uint8_t* data, size_t n) {
  // The headers take only 10 bytes here, so 2,024 fit. Gaps are closed as in the first packet: n =
  // 2,020 gets 4 stuffing bytes, n = 2,016 an 8-byte padding packet.
  const size_t stuffing = n > kFirstPackPayload && n < kNextPackPayload ? kNextPackPayload - n : 0;
  PutStartCode(out, kPrivateStream1);
  PutLength(out + 4, n > kFirstPackPayload ? 2028 : n + 4);
  out[6] = 0x81;
  out[7] = 0x00;  // no PTS
  out[8] = uint8_t(stuffing);
  uint8_t* p = out + 9;
  memset(p, 0xFF, stuffing);
  p += stuffing;
  *p++ = subStream;
  memcpy(p, data, n);
  p += n;
  if (n <= kFirstPackPayload) PutPadding(p, 2018 - n + 6);
}
