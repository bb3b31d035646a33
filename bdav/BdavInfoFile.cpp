/*
 * Turns a list of playlist numbers into the root file of the tree and parses such a file back.
 * Blocks are placed by absolute start offsets held in the header, where 0 means the block is
 * absent. Size works out the furthest block end, and Write fills exactly that many bytes from the
 * writer's current position. A maker block taken in by Read keeps its offset when written again.
 */
#include "bdav/BdavInfoFile.h"

#include <algorithm>
#include <cstring>

#include "bdav/BdavName.h"

namespace {
constexpr char kType[] = "BDAV";
constexpr char kVersion[] = "0100";
constexpr size_t kTableHeader = 6;  // length and count
}  // namespace

BdavInfoFile::BdavInfoFile(const std::vector<uint16_t>& playListNumbers, uint8_t codeByte) {
  bytes::Writer ui(uiBlock_.data(), uiBlock_.size());
  ui.Skip(2);
  ui.U8(codeByte);
  ui.U8(0);
  ui.Bytes("0000", 4);
  ui.Skip(10);
  ui.Be16(0xFFFF);  // no reference
  size_t count = std::min<size_t>(playListNumbers.size(), kMaxPlayLists);
  for (size_t i = 0; i < count; ++i) {
    Name n;
    // Make yields five digits plus ".rpls", exactly the 10 bytes copied, so no terminator is
    // stored.
    std::memcpy(n.data(), bdavname::Make(playListNumbers[i], ".rpls").data(), kNameSize);
    names_.push_back(n);
  }
  // Without names the start stays 0, so no table is written and the file is kEmptySize bytes.
  if (!names_.empty()) tableStart_ = kTableStart;
}

size_t BdavInfoFile::Size() const {
  size_t end = kEmptySize;
  // Three names end at 1024 + 6 + 30 = 1060.
  if (tableStart_) end = std::max(end, size_t(tableStart_) + kTableHeader + kNameSize * names_.size());
  end = std::max(end, makers_.End());
  return end;
}

bool BdavInfoFile::Write(bytes::Writer& w) const {
  size_t base = w.Pos();
  size_t size = Size();
  // Clearing the whole extent first leaves zeros in the skipped fields and in the gap between
  // header and table.
  w.Fill(0, size);
  w.Seek(base);
  w.Bytes(kType, 4);
  w.Bytes(kVersion, 4);
  w.Be32(tableStart_);
  w.Be32(makers_.Start());
  w.Skip(24);
  w.Be32(kUiBlockLength);
  w.Bytes(uiBlock_.data(), uiBlock_.size());
  if (tableStart_) {
    w.Seek(base + tableStart_);
    // The length leaves out its own four bytes: three names give 2 + 30 = 32.
    w.Be32(uint32_t(2 + kNameSize * names_.size()));
    w.Be16(uint16_t(names_.size()));
    for (const Name& n : names_) w.Bytes(n.data(), kNameSize);
  }
  makers_.Write(w, base);
  w.Seek(base + size);
  return w.ok();
}

bool BdavInfoFile::Read(bytes::Reader& r) {
  if (r.Size() < kHeaderSize) return false;
  char type[4];
  r.Seek(0);
  r.Bytes(type, 4);
  if (std::memcmp(type, kType, 4) != 0) return false;
  r.Skip(4);
  uint32_t tableStart = r.Be32();
  uint32_t makersStart = r.Be32();
  r.Skip(24);
  r.Skip(4);  // UI block length: the block is fixed at 44-319
  std::array<uint8_t, kUiBlockLength> ui{};
  r.Bytes(ui.data(), ui.size());

  std::vector<Name> names;
  if (tableStart) {
    if (!r.HasAt(tableStart, kTableHeader)) return false;
    // The table's length field is passed over; the count alone decides how much is read.
    r.Seek(tableStart + 4);
    uint16_t count = r.Be16();
    if (!r.Has(kNameSize * size_t(count))) return false;
    names.resize(count);
    for (Name& n : names) r.Bytes(n.data(), kNameSize);
  }
  BdavMakersData makers;
  if (!makers.Read(r, makersStart)) return false;
  if (!r.ok()) return false;
  // Members change only after every check has passed, so a failed Read leaves the object as it
  // was.
  tableStart_ = tableStart;
  uiBlock_ = ui;
  names_ = std::move(names);
  makers_ = std::move(makers);
  return true;
}

std::string BdavInfoFile::PlayListName(size_t index) const {
  if (index >= names_.size()) return {};
  return std::string(names_[index].data(), kNameSize);
}

bool BdavInfoFile::PlayListNumber(size_t index, uint32_t* number) const {
  if (index >= names_.size()) return false;
  return bdavname::Parse(names_[index].data(), kNameSize, ".rpls", number);
}
