#include "dvdvideo/ifo/TitleSequenceCommands.h"

#include <algorithm>

namespace {

// Up to this many titles each title gets its own pair: set GPRM1 to the
// title's number, then jump on GPRM0 == GPRM1. Two commands a title fit the
// chain's 128 commands for 64 titles only.
constexpr uint32_t kPairedTitles = 64;
// Beyond it, GPRM6..GPRM15 hold the constants 1..10 and each title costs one
// jump that compares GPRM0 with one of them; after each run of ten jumps
// GPRM0 is lowered by ten. (A jump compares two registers, never a register
// with an immediate value.) GPRM0-GPRM5 are left as the menu chain uses them.
constexpr uint8_t kFirstConstant = 6;
constexpr uint32_t kConstants = 10;

class Commands {
 public:
  explicit Commands(uint8_t* p) : p_(p) {}
  void Put(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7) {
    const uint8_t c[8] = {b0, b1, b2, b3, b4, b5, b6, b7};
    std::copy(c, c + 8, p_);
    p_ += 8;
    ++count_;
  }
  // GPRM0 = SPRM4, the title that ended.
  void LoadTitle() { Put(0x61, 0x00, 0x00, 0x00, 0x00, 0x84, 0x00, 0x00); }
  void SetRegister(uint8_t reg, uint8_t value) { Put(0x71, 0x00, 0x00, reg, 0x00, value, 0x00, 0x00); }
  void SubtractFromTitle(uint8_t value) { Put(0x74, 0x00, 0x00, 0x00, 0x00, value, 0x00, 0x00); }
  // if GPRM0 == GPRM(reg) JumpTT title
  void JumpIfTitleEquals(uint8_t reg, uint8_t title) { Put(0x30, 0x22, 0x00, 0x00, 0x00, title, 0x00, reg); }
  // LinkPGCN 1
  void LinkToChain1() { Put(0x20, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01); }
  uint32_t count() const { return count_; }

 private:
  uint8_t* p_;
  uint32_t count_ = 0;
};

uint32_t CountFor(uint32_t titles) {
  if (titles <= kPairedTitles) return 2 * std::max<uint32_t>(titles, 1);
  uint32_t jumps = titles - 1;
  uint32_t runs = (jumps + kConstants - 1) / kConstants;
  return 1 + std::min(jumps, kConstants) + jumps + (runs - 1) + 1;
}

}  // namespace

uint32_t WriteTitleSequenceCommands(uint32_t titles, uint8_t* buffer, uint32_t maxCommands) {
  if (!buffer || maxCommands < 2) return 0;
  uint32_t n = std::max<uint32_t>(titles, 1);
  while (n > 1 && CountFor(n) > maxCommands) --n;
  Commands c(buffer);
  c.LoadTitle();
  if (n <= kPairedTitles) {
    for (uint32_t i = 1; i + 1 <= n; ++i) {
      c.SetRegister(1, uint8_t(i));
      c.JumpIfTitleEquals(1, uint8_t(i + 1));
    }
  } else {
    for (uint32_t k = 0; k < kConstants && k + 1 < n; ++k) c.SetRegister(uint8_t(kFirstConstant + k), uint8_t(k + 1));
    for (uint32_t i = 1; i + 1 <= n; ++i) {
      uint32_t k = (i - 1) % kConstants;
      if (k == 0 && i > 1) c.SubtractFromTitle(uint8_t(kConstants));
      c.JumpIfTitleEquals(uint8_t(kFirstConstant + k), uint8_t(i + 1));
    }
  }
  c.LinkToChain1();
  return c.count();
}
