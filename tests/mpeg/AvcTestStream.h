// Builds small H.264 NAL units bit by bit for tests: exp-Golomb codes,
// the RBSP stop bit and emulation prevention, behind a 4-byte start code.
#pragma once

#include <cstdint>
#include <vector>

class AvcTestBits {
 public:
  AvcTestBits& Bits(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) Bit((value >> i) & 1);
    return *this;
  }
  AvcTestBits& Bit(uint32_t b) {
    if (used_ == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= uint8_t(0x80 >> used_);
    used_ = (used_ + 1) & 7;
    return *this;
  }
  AvcTestBits& Ue(uint32_t v) {
    uint64_t x = uint64_t(v) + 1;
    int len = 0;
    while ((x >> len) > 1) ++len;
    Bits(0, len);
    for (int i = len; i >= 0; --i) Bit(uint32_t(x >> i) & 1);
    return *this;
  }
  AvcTestBits& Se(int32_t v) { return Ue(v > 0 ? uint32_t(2 * v - 1) : uint32_t(-2 * int64_t(v))); }

  // The NAL unit: start code, header byte, escaped RBSP with its stop bit.
  std::vector<uint8_t> Nal(uint8_t header) const {
    AvcTestBits t = *this;
    t.Bit(1);
    while (t.used_) t.Bit(0);
    std::vector<uint8_t> out = {0, 0, 0, 1, header};
    int zeros = 0;
    for (uint8_t b : t.bytes_) {
      if (zeros >= 2 && b <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(b);
      zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
  }

 private:
  std::vector<uint8_t> bytes_;
  int used_ = 0;
};

inline void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& what) {
  to.insert(to.end(), what.begin(), what.end());
}
