// A synthetic VR_MANGR.IFO with every optional table (two play lists with
// their user chains, two movie stream records and VOBs, one with both
// optional parts, still groups of every entry form, audio groups, movie and
// still cells with entry points with and without text, text data and two
// maker entries), packed as the format places the tables, with non-zero
// bytes in the copied fields. Offsets of the fields that a rewrite zeroes are
// recorded beside it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"

namespace vrsample {

using Bytes = std::vector<uint8_t>;

inline void Be16(Bytes& b, uint16_t v) { b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v)); }
inline void Be32(Bytes& b, uint32_t v) { Be16(b, uint16_t(v >> 16)), Be16(b, uint16_t(v)); }
inline void Pattern(Bytes& b, size_t n, uint8_t seed) {
  for (size_t i = 0; i < n; ++i) b.push_back(uint8_t(seed + i * 7));
}
inline void Text(Bytes& b, const std::string& first, const std::string& second) {
  size_t at = b.size();
  b.resize(at + 128, 0);
  std::memcpy(b.data() + at, first.data(), first.size());
  std::memcpy(b.data() + at + 64, second.data(), second.size());
}
inline void PutBe32At(Bytes& b, size_t at, uint32_t v) { bytes::PutBe32(b.data() + at, v); }

struct Sample {
  Bytes file;
  // Bytes that a parse and rewrite sets to 0.
  std::vector<size_t> zeroed;
  // Where the first play list's empty second text field lies, which a
  // rewrite fills from the first field (64 bytes).
  size_t emptySecondText = 0;
  size_t firstPlayListText = 0;
  size_t movieTable = 0, recordings = 0, userChains = 0, textData = 0, makers = 0, stillTable = 0;
};

inline Bytes MovieTable(std::vector<size_t>* zeroed) {
  Bytes t;
  Be16(t, 0xABCD);
  t.push_back(1);
  t.push_back(2);
  Be32(t, 0);  // end address, set below
  Pattern(t, 60, 0x01);
  t[8] = 0x00;  // stream 1: 525 lines
  Pattern(t, 60, 0x21);
  t[68] = 0x00;
  Be16(t, 2);
  size_t addr = t.size();
  Be32(t, 0);
  Be32(t, 0);
  // VOB 1: plain, two time entries, three VOBUs.
  size_t vob1 = t.size();
  Be16(t, 0);
  Pattern(t, 21, 0x30);
  zeroed->push_back(vob1 + 21);
  zeroed->push_back(vob1 + 22);
  Be16(t, 2);
  Be16(t, 3);
  Be16(t, 0x1234);
  Be32(t, 100);
  for (int i = 0; i < 2; ++i) Be16(t, uint16_t(1 + i)), t.push_back(uint8_t(i * 5)), Be32(t, uint32_t(i * 40));
  for (int i = 0; i < 3; ++i) t.push_back(uint8_t(9 + i)), Be16(t, uint16_t(30 << 10 | (40 + i)));
  // VOB 2: both optional parts.
  size_t vob2 = t.size();
  Be16(t, 0x0088);
  Pattern(t, 21, 0x50);
  zeroed->push_back(vob2 + 21);
  zeroed->push_back(vob2 + 22);
  Pattern(t, 12, 0x60);
  Pattern(t, 16, 0x70);
  Be16(t, 1);
  Be16(t, 2);
  Be16(t, 0);
  Be32(t, 300);
  Be16(t, 1), t.push_back(0), Be32(t, 0);
  for (int i = 0; i < 2; ++i) t.push_back(uint8_t(3)), Be16(t, uint16_t(24 << 10 | 50));
  PutBe32At(t, addr, uint32_t(vob1));
  PutBe32At(t, addr + 4, uint32_t(vob2));
  PutBe32At(t, 4, uint32_t(t.size() - 1));
  return t;
}

inline Bytes StillTable(std::vector<size_t>* zeroed) {
  Bytes t;
  t.push_back(1);
  t.push_back(1);
  t.push_back(1);
  t.push_back(2);
  Be32(t, 0);
  Pattern(t, 54, 0x11);
  zeroed->push_back(8 + 4);
  zeroed->push_back(8 + 5);
  Be16(t, 1);
  size_t gAddr = t.size();
  Be32(t, 0);
  PutBe32At(t, gAddr, uint32_t(t.size()));
  t.push_back(4);
  Pattern(t, 17, 0x41);
  for (uint8_t form = 0; form < 4; ++form) {
    static const size_t kLen[4] = {2, 6, 5, 9};
    t.push_back(uint8_t(form << 6 | 5));
    Pattern(t, kLen[form] - 1, uint8_t(0x80 + form));
  }
  Be16(t, 0x1111);
  Be16(t, 0x2222);
  Be16(t, 1);
  size_t aAddr = t.size();
  Be32(t, 0);
  PutBe32At(t, aAddr, uint32_t(t.size()));
  t.push_back(2);
  Pattern(t, 5, 0x91);
  Pattern(t, 10, 0xA1);
  PutBe32At(t, 4, uint32_t(t.size() - 1));
  return t;
}

struct CellSpec {
  uint8_t type;  // 0 movie, 1 still
  std::vector<uint8_t> entryTypes;
};

inline Bytes Chain(const std::vector<uint16_t>& programCells, const std::vector<CellSpec>& cells,
                   std::vector<size_t>* zeroedRelative) {
  Bytes t;
  t.push_back(0x07);
  t.push_back(uint8_t(programCells.size()));
  Be16(t, uint16_t(cells.size()));
  for (size_t i = 0; i < programCells.size(); ++i) {
    Be16(t, uint16_t(0x0102 + i));
    Be16(t, programCells[i]);
    Text(t, "Program " + std::to_string(i), "Program " + std::to_string(i));
    Be16(t, 1);  // item text
    Be16(t, 1);  // thumbnail cell
    Pattern(t, 6, 0xC0);
  }
  size_t addr = t.size();
  for (size_t i = 0; i < cells.size(); ++i) Be32(t, 0);
  for (size_t i = 0; i < cells.size(); ++i) {
    PutBe32At(t, addr + 4 * i, uint32_t(t.size()));
    zeroedRelative->push_back(t.size());
    t.push_back(0x5A);  // byte 0, not kept
    t.push_back(uint8_t(cells[i].type << 5));
    Be16(t, uint16_t(i + 1));
    Be16(t, uint16_t(cells[i].entryTypes.size()));
    if (cells[i].type == 0) {
      Be32(t, uint32_t(1000 * (i + 1))), Be16(t, 0x0011);
      Be32(t, uint32_t(9000 * (i + 1))), Be16(t, 0x0022);
    } else {
      t.push_back(1);
      t.push_back(4);
    }
    for (uint8_t type : cells[i].entryTypes) {
      t.push_back(type);
      if (cells[i].type == 0) {
        Be32(t, uint32_t(1500 * (i + 1))), Be16(t, 0x0033);
      } else {
        t.push_back(2);
      }
      if (type >= 64) Text(t, "Mark", "Mark");
    }
  }
  return t;
}

inline Sample Make() {
  Sample s;
  Bytes& f = s.file;
  f.resize(512);
  std::memcpy(f.data(), "DVD_RTR_VMG0", 12);
  for (size_t i = 16; i < 512; ++i) f[i] = uint8_t(0x20 + i % 90);
  bytes::PutBe16(f.data() + 32, 0x0010);
  f[67] = 18;
  // Play lists: the first with an empty second text field.
  f.push_back(0x12), f.push_back(0x34), f.push_back(0x56), f.push_back(2);
  Be32(f, 146 * 2 + 7);
  for (int i = 0; i < 2; ++i) {
    Be16(f, uint16_t(0xBEE0 + i));
    f.push_back(uint8_t(i + 1));
    Pattern(f, 5, 0xD0);
    if (i == 0) {
      s.firstPlayListText = f.size();
      s.emptySecondText = f.size() + 64;
    }
    Text(f, "List " + std::to_string(i), i == 0 ? "" : "List 1");
    Be16(f, 2);
    Be16(f, 0x4321);
    Pattern(f, 6, 0xE0);
  }
  std::vector<size_t> rel;
  auto place = [&](const Bytes& t, std::vector<size_t>& offsets) {
    size_t at = f.size();
    for (size_t o : offsets) s.zeroed.push_back(at + o);
    offsets.clear();
    f.insert(f.end(), t.begin(), t.end());
    return at;
  };
  s.movieTable = place(MovieTable(&rel), rel);
  s.stillTable = place(StillTable(&rel), rel);
  s.recordings = place(Chain({2, 1}, {{0, {0, 64}}, {1, {0, 70}}, {0, {}}}, &rel), rel);
  // User chains: chain 1 of one cell, chain 2 of two.
  Bytes ud;
  ud.push_back(0x99);
  s.zeroed.push_back(f.size());
  ud.push_back(2);
  Be32(ud, 0);
  Be32(ud, 0);
  Be32(ud, 0);
  std::vector<size_t> r1, r2;
  Bytes c1 = Chain({1}, {{0, {0}}}, &r1);
  Bytes c2 = Chain({2}, {{0, {}}, {0, {65}}}, &r2);
  PutBe32At(ud, 6, uint32_t(ud.size()));
  for (size_t o : r1) rel.push_back(ud.size() + o);
  ud.insert(ud.end(), c1.begin(), c1.end());
  PutBe32At(ud, 10, uint32_t(ud.size()));
  for (size_t o : r2) rel.push_back(ud.size() + o);
  ud.insert(ud.end(), c2.begin(), c2.end());
  PutBe32At(ud, 2, uint32_t(ud.size() - 1));
  s.userChains = place(ud, rel);
  // Text data: two items.
  Bytes tx;
  tx.push_back(0x21), tx.push_back(0x22);
  Be16(tx, 2);
  Be32(tx, 0xCAFE);  // copied, whatever it says
  Be16(tx, 16), Be16(tx, 7);
  Be16(tx, 23), Be16(tx, 4);
  tx.push_back(1), tx.push_back(3), Pattern(tx, 3, 0x31);
  tx.push_back(2), tx.push_back(0);
  tx.push_back(3), tx.push_back(2), Pattern(tx, 2, 0x41);
  s.textData = place(tx, rel);
  // Makers: one entry with data, one without.
  Bytes mk;
  Be16(mk, 2);
  Be32(mk, 0);
  mk.resize(38, 0);
  std::memcpy(mk.data() + 6, "Other Maker", 11);
  Be16(mk, 42);
  Be16(mk, 42 + 40);
  Bytes name(32, 0);
  std::memcpy(name.data(), "Other Maker", 11);
  mk.insert(mk.end(), name.begin(), name.end());
  Pattern(mk, 5, 0x15);
  Pattern(mk, 3, 0x77);
  std::fill(name.begin(), name.end(), 0);
  std::memcpy(name.data(), "Second Maker", 12);
  mk.insert(mk.end(), name.begin(), name.end());
  Pattern(mk, 5, 0x25);
  PutBe32At(mk, 2, uint32_t(mk.size() - 1));
  s.makers = place(mk, rel);
  // Block addresses.
  PutBe32At(f, 12, uint32_t(f.size() - 1));
  PutBe32At(f, 28, uint32_t(511 + 8 + 2 * 146));
  PutBe32At(f, 256, uint32_t(s.movieTable));
  PutBe32At(f, 260, uint32_t(s.stillTable));
  PutBe32At(f, 304, uint32_t(s.recordings));
  PutBe32At(f, 308, uint32_t(s.userChains));
  PutBe32At(f, 352, uint32_t(s.textData));
  PutBe32At(f, 356, uint32_t(s.makers));
  return s;
}

// What a parse and rewrite of the sample gives: the zeroed bytes, the
// filled text field and the padding to 2048 bytes.
inline Bytes Expected(const Sample& s) {
  Bytes e = s.file;
  for (size_t o : s.zeroed) e[o] = 0;
  std::memcpy(e.data() + s.emptySecondText, e.data() + s.firstPlayListText, 64);
  e.resize((e.size() + 2047) / 2048 * 2048, 0);
  return e;
}

}  // namespace vrsample
