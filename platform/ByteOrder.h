// Byte order and bit fields of on-disc structures. Every navigation file is
// written and read field by field through these helpers; no struct is ever
// copied to or from disc bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bytes {

// ---- raw access; the caller has checked the bounds ----
inline uint16_t GetBe16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t GetBe24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
// Bytes are widened before the shift; as a plain int, a byte of 0x80 or more shifted by 24 would
// not fit.
inline uint32_t GetBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint64_t GetBe64(const uint8_t* p) { return uint64_t(GetBe32(p)) << 32 | GetBe32(p + 4); }
// The bytes 34 12 give 0x1234.
inline uint16_t GetLe16(const uint8_t* p) { return uint16_t(p[1] << 8 | p[0]); }
inline uint32_t GetLe32(const uint8_t* p) {
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
inline uint64_t GetLe64(const uint8_t* p) { return uint64_t(GetLe32(p + 4)) << 32 | GetLe32(p); }

inline void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
// The top 8 bits of v are dropped: 0x01234567 is written as 23 45 67.
inline void PutBe24(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 16);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v);
}
inline void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline void PutBe64(uint8_t* p, uint64_t v) {
  PutBe32(p, uint32_t(v >> 32));
  PutBe32(p + 4, uint32_t(v));
}
inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void PutLe64(uint8_t* p, uint64_t v) {
  PutLe32(p, uint32_t(v));
  PutLe32(p + 4, uint32_t(v >> 32));
}

// ---- BCD ----
inline uint8_t ToBcd(unsigned v) { return uint8_t(((v / 10) % 10) << 4 | (v % 10)); }
// Digits are not checked: 0x59 gives 59, but 0x1F gives 10 + 15 = 25.
inline unsigned FromBcd(uint8_t b) { return (b >> 4) * 10u + (b & 0x0F); }

// ---- the 40-bit recording time: 14-bit year, 4-bit month, 5-bit day,
// 5-bit hour, 6-bit minute, 6-bit second, most significant first ----
struct RecordingTime {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// Packs the fields into the low 40 bits of v. Each is masked to its width, so an oversized value
// loses its high bits instead of spilling into its neighbour. With a zero date, 1 hour, 2 minutes,
// 3 seconds make 0x1083, stored as 00 00 00 10 83.
inline void PutRecordingTime(uint8_t* p, const RecordingTime& t) {
  uint64_t v = uint64_t(t.year & 0x3FFF) << 26 | uint64_t(t.month & 0xF) << 22 |
               uint64_t(t.day & 0x1F) << 17 | uint64_t(t.hour & 0x1F) << 12 |
               uint64_t(t.minute & 0x3F) << 6 | uint64_t(t.second & 0x3F);
  for (int i = 0; i < 5; ++i) p[i] = uint8_t(v >> (8 * (4 - i)));
}
// Undoes PutRecordingTime with the same shifts. Values are not checked against the calendar, so a
// month of 15 comes back as 15.
inline RecordingTime GetRecordingTime(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 5; ++i) v = v << 8 | p[i];
  RecordingTime t;
  t.year = unsigned(v >> 26) & 0x3FFF;
  t.month = unsigned(v >> 22) & 0xF;
  t.day = unsigned(v >> 17) & 0x1F;
  t.hour = unsigned(v >> 12) & 0x1F;
  t.minute = unsigned(v >> 6) & 0x3F;
  t.second = unsigned(v) & 0x3F;
  return t;
}

// ---- clocks ----
constexpr uint64_t kTicks90k = 90000;
constexpr uint64_t kTicks27M = 27000000;
constexpr uint64_t Ticks90kTo27M(uint64_t t) { return t * 300; }
// Rounds down: 599 gives 1, so going to 90 kHz and back can lose up to 299 ticks.
constexpr uint64_t Ticks27MTo90k(uint64_t t) { return t / 300; }
// An odd tick is lost: 3 gives 1.
constexpr uint64_t Ticks90kTo45k(uint64_t t) { return t / 2; }
constexpr uint64_t MsTo90k(uint64_t ms) { return ms * 90; }
constexpr uint64_t Ticks90kToMs(uint64_t t) { return t / 90; }

// ---- bounded reader: every read past the end yields 0 and clears ok() ----
class Reader {
 public:
  // Null data counts as an empty buffer, so reads fail cleanly and the pointer is not followed.
  // The bytes are not copied and must outlive the reader.
  Reader(const uint8_t* data, size_t size) : p_(data), n_(data ? size : 0) {}
  size_t Size() const { return n_; }
  size_t Pos() const { return pos_; }
  // Seek can leave pos_ beyond n_, where the plain subtraction would wrap to a huge count.
  size_t Remaining() const { return pos_ <= n_ ? n_ - pos_ : 0; }
  bool ok() const { return ok_; }
  bool Has(size_t count) const { return count <= Remaining(); }
  // Whether [offset, offset + count) lies inside the buffer.
  bool HasAt(size_t offset, size_t count) const { return offset <= n_ && count <= n_ - offset; }
  // A position past the end is kept and clears ok(). Seeking back makes reads work again, but ok()
  // stays false.
  void Seek(size_t pos) {
    if (pos > n_) ok_ = false;
    pos_ = pos;
  }
  void Skip(size_t count) {
    if (!Has(count)) {
      ok_ = false;
      pos_ = n_;
    } else {
      pos_ += count;
    }
  }
  // Take moves pos_ first, so the value just claimed lies behind it; the other sequential reads do
  // the same.
  uint8_t U8() { return Take(1) ? p_[pos_ - 1] : 0; }
  uint16_t Be16() { return Take(2) ? GetBe16(p_ + pos_ - 2) : 0; }
  uint32_t Be24() { return Take(3) ? GetBe24(p_ + pos_ - 3) : 0; }
  uint32_t Be32() { return Take(4) ? GetBe32(p_ + pos_ - 4) : 0; }
  uint64_t Be64() { return Take(8) ? GetBe64(p_ + pos_ - 8) : 0; }
  uint16_t Le16() { return Take(2) ? GetLe16(p_ + pos_ - 2) : 0; }
  uint32_t Le32() { return Take(4) ? GetLe32(p_ + pos_ - 4) : 0; }
  // On failure out is zeroed in full, even if some of the bytes were there.
  bool Bytes(void* out, size_t count) {
    if (!Take(count)) {
      std::memset(out, 0, count);
      return false;
    }
    std::memcpy(out, p_ + pos_ - count, count);
    return true;
  }
  // Reads at an absolute offset, without moving.
  uint8_t U8At(size_t off) { return Check(off, 1) ? p_[off] : 0; }
  // A failed read here clears ok() too, but pos_ stays where it was.
  uint16_t Be16At(size_t off) { return Check(off, 2) ? GetBe16(p_ + off) : 0; }
  uint32_t Be32At(size_t off) { return Check(off, 4) ? GetBe32(p_ + off) : 0; }
  const uint8_t* Data() const { return p_; }

 private:
  // All or nothing: with 2 bytes left, Be32 yields 0 and moves to the end, so those 2 bytes are
  // not offered to a later sequential read.
  bool Take(size_t count) {
    if (!Has(count)) {
      ok_ = false;
      pos_ = n_;
      return false;
    }
    pos_ += count;
    return true;
  }
  bool Check(size_t off, size_t count) {
    if (!HasAt(off, count)) {
      ok_ = false;
      return false;
    }
    return true;
  }
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  // Nothing sets this back to true, so one check after a series of reads covers them all.
  bool ok_ = true;
};

// ---- bounded writer: a write past the end writes nothing and clears ok() ----
class Writer {
 public:
  // As in Reader, null data gives a size of 0, so a write of one byte or more is refused.
  Writer(uint8_t* data, size_t size) : p_(data), n_(data ? size : 0) {}
  size_t Pos() const { return pos_; }
  size_t Size() const { return n_; }
  bool ok() const { return ok_; }
  void Seek(size_t pos) {
    if (pos > n_) ok_ = false;
    pos_ = pos;
  }
  // Unlike Reader's Skip, this writes zeros over the skipped bytes.
  void Skip(size_t count) {
    if (Take(count)) std::memset(p_ + pos_ - count, 0, count);
  }
  void U8(uint8_t v) {
    if (Take(1)) p_[pos_ - 1] = v;
  }
  void Be16(uint16_t v) {
    if (Take(2)) PutBe16(p_ + pos_ - 2, v);
  }
  void Be24(uint32_t v) {
    if (Take(3)) PutBe24(p_ + pos_ - 3, v);
  }
  void Be32(uint32_t v) {
    if (Take(4)) PutBe32(p_ + pos_ - 4, v);
  }
  void Be64(uint64_t v) {
    if (Take(8)) PutBe64(p_ + pos_ - 8, v);
  }
  void Le16(uint16_t v) {
    if (Take(2)) PutLe16(p_ + pos_ - 2, v);
  }
  void Le32(uint32_t v) {
    if (Take(4)) PutLe32(p_ + pos_ - 4, v);
  }
  void Bytes(const void* src, size_t count) {
    if (Take(count)) std::memcpy(p_ + pos_ - count, src, count);
  }
  void Fill(uint8_t v, size_t count) {
    if (Take(count)) std::memset(p_ + pos_ - count, v, count);
  }
  uint8_t* Data() const { return p_; }

 private:
  // A refused write leaves pos_ in place, unlike Reader's Take. With 3 bytes free, Be32 writes
  // nothing, yet a following U8 still lands, so the output is complete only if ok() holds at the
  // end.
  bool Take(size_t count) {
    // pos_ is tested first because Seek may have put it past the end, and n_ - pos_ would then
    // wrap.
    if (pos_ > n_ || count > n_ - pos_) {
      ok_ = false;
      return false;
    }
    pos_ += count;
    return true;
  }
  uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace bytes
