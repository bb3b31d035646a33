#include "dvdvideo/ifo/PgcTable.h"

#include <cstring>

#include "dvdvideo/ifo/IfoLayout.h"
#include "platform/ByteOrder.h"

bool PgcTable::Build(IfoDomain& domain, uint8_t menuFlag) {
  flags_.clear();
  chains_.clear();
  uint32_t n = domain.GetPgcCount(menuFlag);
  if (n > 0x7FFF) return false;
  for (uint32_t i = 1; i <= n; ++i) {
    uint8_t flag;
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
  bytes::PutBe16(out.data(), uint16_t(chains_.size()));
  bytes::PutBe32(out.data() + 4, uint32_t(out.size() - 1));
  size_t pos = kHeaderSize + chains_.size() * kSearchPointerSize;
  for (size_t i = 0; i < chains_.size(); ++i) {
    uint8_t* sp = out.data() + kHeaderSize + i * kSearchPointerSize;
    sp[0] = flags_[i];
    bytes::PutBe32(sp + 4, uint32_t(pos));
    std::vector<uint8_t> chain = chains_[i].Serialise();
    std::memcpy(out.data() + pos, chain.data(), chain.size());
    pos += chain.size();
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
  if (!buffer || length < kHeaderSize) return false;
  uint32_t n = bytes::GetBe16(buffer);
  uint32_t end = bytes::GetBe32(buffer + 4);
  if (end >= length) return false;
  size_t size = size_t(end) + 1;
  size_t first = kHeaderSize + size_t(n) * kSearchPointerSize;
  if (first > size) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* sp = buffer + kHeaderSize + i * kSearchPointerSize;
    uint32_t off = bytes::GetBe32(sp + 4);
    Pgc chain;
    if (off < first || off >= size || !chain.Read(buffer + off, size - off, domain)) {
      flags_.clear();
      chains_.clear();
      return false;
    }
    flags_.push_back(sp[0]);
    chains_.push_back(std::move(chain));
  }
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
