/*
 * Builds, writes and reads a table of program chains: a header, one search pointer for each chain,
 * then the chains back to back. Build and Read both fill flags_ and chains_, which stay parallel,
 * and Serialise lays them out with Length fixing the size beforehand. Write rebuilds this object
 * from the domain, while Size does the same on a temporary.
 */
#include "dvdvideo/ifo/PgcTable.h"

#include <cstring>

#include "dvdvideo/ifo/IfoLayout.h"
#include "platform/ByteOrder.h"

bool PgcTable::Build(IfoDomain& domain, uint8_t menuFlag) {
  flags_.clear();
  chains_.clear();
  uint32_t n = domain.GetPgcCount(menuFlag);
  // The count goes to disc in 16 bits, so a larger one is refused before any chain is built.
  if (n > 0x7FFF) return false;
  for (uint32_t i = 1; i <= n; ++i) {
    uint8_t flag;
    // Bit 7 marks the entry chain: only the first of a menu domain, but every title chain. Title
    // chain 130 gets 0x80 | (130 & 0x7F) = 0x82.
    if (menuFlag) flag = uint8_t((i == 1 ? 0x80 : 0) | (domain.GetMenuType(i) & 0x7F));
    else flag = uint8_t(0x80 | (i & 0x7F));
    // A menu domain of one chain asks for it as chain 0.
    uint32_t number = (menuFlag && n == 1) ? 0 : i;
    Pgc chain;
    if (!chain.Build(domain, menuFlag, number)) {
      flags_.clear();
      chains_.clear();
      return false;
    }
    flags_.push_back(flag);
    chains_.push_back(std::move(chain));
  }
  return true;
}

size_t PgcTable::Length() const {
  size_t n = kHeaderSize + chains_.size() * kSearchPointerSize;
  for (const Pgc& c : chains_) n += c.Length();
  return n;
}

std::vector<uint8_t> PgcTable::Serialise() const {
  std::vector<uint8_t> out(Length(), 0);
  bytes::Writer w(out.data(), out.size());
  w.Be16(uint16_t(chains_.size()));
  w.Be16(0);
  // The end address is the index of the last byte, hence one less than the size; Read adds the one
  // back.
  w.Be32(uint32_t(out.size() - 1));
  size_t pos = kHeaderSize + chains_.size() * kSearchPointerSize;
  for (size_t i = 0; i < chains_.size(); ++i) {
    w.U8(flags_[i]);
    w.Fill(0, 3);
    // Offsets count from the table's first byte: with two chains the first lies at 8 + 2 x 8 = 24.
    w.Be32(uint32_t(pos));
    pos += chains_[i].Length();
  }
  for (const Pgc& c : chains_) {
    std::vector<uint8_t> chain = c.Serialise();
    w.Bytes(chain.data(), chain.size());
  }
  return out;
}

size_t PgcTable::Write(uint8_t* buffer, size_t capacity, IfoDomain* domain, uint8_t menuFlag) {
  if (!buffer || !domain || !Build(*domain, menuFlag)) return 0;
  return ifo::CopyOut(Serialise(), buffer, capacity);
}

size_t PgcTable::Size(IfoDomain& domain, uint8_t menuFlag) {
  PgcTable t;
  return t.Build(domain, menuFlag) ? t.Length() : 0;
}

bool PgcTable::Read(const uint8_t* buffer, size_t length, IfoDomain* domain) {
  flags_.clear();
  chains_.clear();
  bytes::Reader r(buffer, length);
  uint32_t n = r.Be16();
  r.Skip(2);
  uint32_t end = r.Be32();
  if (!r.ok() || end >= length) return false;
  size_t size = size_t(end) + 1;
  size_t first = kHeaderSize + size_t(n) * kSearchPointerSize;
  if (first > size) return false;
  // Filled as locals, so a failure part way leaves the members empty as cleared above.
  std::vector<uint8_t> flags(n);
  std::vector<Pgc> chains(n);
  for (uint32_t i = 0; i < n; ++i) {
    flags[i] = r.U8();
    r.Skip(3);
    uint32_t off = r.Be32();
    // A chain must start behind the pointers and may read up to the table's end, not just to the
    // next chain's offset.
    if (!r.ok() || off < first || off >= size || !chains[i].Read(buffer + off, size - off, domain)) return false;
  }
  flags_ = std::move(flags);
  chains_ = std::move(chains);
  return true;
}

const Pgc* PgcTable::GetPgc(uint32_t pgc, uint32_t alternative) const {
  // Parental blocks are not walked: only the first alternative is served.
  if (alternative != 1 || pgc < 1 || pgc > chains_.size()) return nullptr;
  return &chains_[pgc - 1];
}

uint8_t PgcTable::GetSearchPointerFlags(uint32_t pgc) const {
  return pgc >= 1 && pgc <= flags_.size() ? flags_[pgc - 1] : 0;
}
