#include "dvdvideo/ifo/Pgc.h"

#include <algorithm>
#include <cstring>

#include "dvdvideo/ifo/IfoLayout.h"
#include "platform/ByteOrder.h"

namespace {
constexpr size_t kOffCommands = 0xE4;
constexpr size_t kOffProgramMap = 0xE6;
constexpr size_t kOffCellPlayback = 0xE8;
constexpr size_t kOffCellPosition = 0xEA;
constexpr uint32_t kNoTime = 0xFFFFFFFFu;

// The time of a chain or cell as its four bytes, from the domain's answer.
uint32_t EncodeTime(uint32_t t, bool ticks, bool pal, uint32_t unknownSeconds, uint32_t unknownFrames) {
  uint32_t frameTicks = pal ? 3600 : 3003;
  if (ticks) return PgcTimeBytes(t / 90000, (t % 90000) / frameTicks, pal);
  if (t == kNoTime) return PgcTimeBytes(unknownSeconds, unknownFrames, pal);
  return PgcTimeBytes(t, 0, pal);
}
}  // namespace

uint32_t PgcTimeBytes(uint32_t seconds, uint32_t frames, bool pal) {
  uint8_t b[4];
  b[0] = bytes::ToBcd(seconds / 3600);
  b[1] = bytes::ToBcd((seconds % 3600) / 60);
  b[2] = bytes::ToBcd(seconds % 60);
  b[3] = uint8_t((pal ? 0x40 : 0xC0) | (bytes::ToBcd(frames) & 0x3F));
  return bytes::GetBe32(b);
}

uint32_t PgcTimeSeconds(uint32_t timeBytes) {
  return bytes::FromBcd(uint8_t(timeBytes >> 24)) * 3600 + bytes::FromBcd(uint8_t(timeBytes >> 16)) * 60 +
         bytes::FromBcd(uint8_t(timeBytes >> 8));
}

Pgc::Pgc() = default;

void Pgc::Clear() {
  header_.fill(0);
  preCount_ = postCount_ = cellCommandCount_ = 0;
  commands_.clear();
  programMap_.clear();
  cells_.clear();
}

uint32_t Pgc::PlaybackTime() const { return bytes::GetBe32(header_.data() + 4); }
uint32_t Pgc::ProhibitedOps() const { return bytes::GetLe32(header_.data() + 8); }

uint32_t Pgc::ProgramEntryCell(uint32_t program) const {
  return program >= 1 && program <= ProgramCount() ? programMap_[program - 1] : 0;
}

bool Pgc::Build(IfoDomain& d, uint8_t menuFlag, uint32_t pgc) {
  Clear();
  uint32_t programs = d.GetProgramCount(pgc);
  uint32_t cellCount = d.GetCellCount(pgc);
  if (programs > ifo::kMaxChainPrograms || cellCount > ifo::kMaxCells) return false;
  bool pal = d.GetVideoStandard() != 0;
  bool ticks = d.IsTimeInTicks() != 0;
  uint32_t fps = pal ? 25 : 30;

  header_[2] = uint8_t(programs);
  header_[3] = uint8_t(cellCount);
  uint32_t t = d.GetPgcPlaybackTime(pgc);
  bytes::PutBe32(header_.data() + 4, EncodeTime(t, ticks, pal, 12 * programs / fps, 12 * programs % fps));
  // The one field of a chain stored least-significant byte first.
  bytes::PutLe32(header_.data() + 8, d.GetProhibitedOps(pgc));
  d.FillAudioStreamControl(pgc, header_.data() + 0x0C);
  d.FillSubpictureStreamControl(pgc, header_.data() + 0x1C);
  d.FillColourTable(cellCount ? pgc : 0, header_.data() + 0xA4);

  // Commands: each kind gets the room the others have left of the 128.
  std::vector<uint8_t> area(ifo::kMaxCommands * ifo::kCommandSize, 0);
  uint32_t room = ifo::kMaxCommands;
  preCount_ = std::min(d.GetPreCommands(pgc, area.data(), room), room);
  room -= preCount_;
  postCount_ = std::min(d.GetPostCommands(pgc, area.data() + preCount_ * ifo::kCommandSize, room), room);
  room -= postCount_;
  cellCommandCount_ =
      std::min(d.GetCellCommands(pgc, area.data() + (preCount_ + postCount_) * ifo::kCommandSize, room), room);
  uint32_t all = preCount_ + postCount_ + cellCommandCount_;
  commands_.assign(area.begin(), area.begin() + all * ifo::kCommandSize);

  for (uint32_t p = 1; p <= programs; ++p) {
    uint32_t entry = d.GetProgramEntryCell(pgc, p) & 0xFF;
    if (entry < 1 || entry > cellCount) {
      Clear();
      return false;
    }
    programMap_.push_back(uint8_t(entry));
  }

  bool menu = menuFlag != 0;
  for (uint32_t c = 1; c <= cellCount; ++c) {
    Cell cell;
    cell.flags0 = uint8_t(((d.IsSeamless(pgc, c) & 1) << 3) | ((d.HasStcDiscontinuity(pgc, c) & 1) << 1));
    cell.flags1 = menu ? 0x20 : 0;
    cell.stillTime = menu ? 0xFF : 0;
    cell.playbackTime = EncodeTime(d.GetCellPlaybackTime(pgc, c), ticks, pal, 0, 12);
    cell.firstSector = d.GetCellFirstSector(pgc, c);
    cell.lastVobuStart = d.GetCellLastVobuStart(pgc, c);
    cell.lastSector = d.GetCellLastSector(pgc, c);
    cell.vobId = uint16_t(d.GetCellVobId(pgc, c));
    cell.cellId = uint8_t(d.GetCellId(pgc, c));
    cells_.push_back(cell);
  }
  return true;
}

size_t Pgc::Length() const {
  size_t n = kHeaderSize;
  if (!commands_.empty()) n += kCommandTableHeader + commands_.size();
  if (!programMap_.empty()) n += (programMap_.size() + 1) / 2 * 2;
  n += cells_.size() * (kCellPlaybackSize + kCellPositionSize);
  return n;
}

std::vector<uint8_t> Pgc::Serialise() const {
  std::vector<uint8_t> out(Length(), 0);
  std::memcpy(out.data(), header_.data(), kHeaderSize);
  uint8_t* p = out.data();
  size_t pos = kHeaderSize;
  bytes::PutBe16(p + kOffCommands, 0);
  bytes::PutBe16(p + kOffProgramMap, 0);
  bytes::PutBe16(p + kOffCellPlayback, 0);
  bytes::PutBe16(p + kOffCellPosition, 0);
  if (!commands_.empty()) {
    bytes::PutBe16(p + kOffCommands, uint16_t(pos));
    bytes::PutBe16(p + pos, uint16_t(preCount_));
    bytes::PutBe16(p + pos + 2, uint16_t(postCount_));
    bytes::PutBe16(p + pos + 4, uint16_t(cellCommandCount_));
    bytes::PutBe16(p + pos + 6, uint16_t(kCommandTableHeader + commands_.size() - 1));
    std::memcpy(p + pos + kCommandTableHeader, commands_.data(), commands_.size());
    pos += kCommandTableHeader + commands_.size();
  }
  if (!programMap_.empty()) {
    bytes::PutBe16(p + kOffProgramMap, uint16_t(pos));
    std::memcpy(p + pos, programMap_.data(), programMap_.size());
    pos += (programMap_.size() + 1) / 2 * 2;  // an odd count gets a zero filler
  }
  if (!cells_.empty()) {
    bytes::PutBe16(p + kOffCellPlayback, uint16_t(pos));
    for (const Cell& c : cells_) {
      p[pos] = c.flags0;
      p[pos + 1] = c.flags1;
      p[pos + 2] = c.stillTime;
      p[pos + 3] = c.commandNumber;
      bytes::PutBe32(p + pos + 4, c.playbackTime);
      bytes::PutBe32(p + pos + 8, c.firstSector);
      bytes::PutBe32(p + pos + 12, c.firstIlvuEnd);
      bytes::PutBe32(p + pos + 16, c.lastVobuStart);
      bytes::PutBe32(p + pos + 20, c.lastSector);
      pos += kCellPlaybackSize;
    }
    bytes::PutBe16(p + kOffCellPosition, uint16_t(pos));
    for (const Cell& c : cells_) {
      bytes::PutBe16(p + pos, c.vobId);
      p[pos + 2] = 0;
      p[pos + 3] = c.cellId;
      pos += kCellPositionSize;
    }
  }
  return out;
}

size_t Pgc::Write(uint8_t* buffer, size_t capacity, IfoDomain* domain, uint8_t menuFlag, uint32_t pgc) {
  if (!buffer || !domain) return 0;
  if (!Build(*domain, menuFlag, pgc)) return 0;
  return ifo::CopyOut(Serialise(), buffer, capacity);
}

size_t Pgc::Size(IfoDomain& domain, uint8_t menuFlag, uint32_t pgc) {
  Pgc chain;
  return chain.Build(domain, menuFlag, pgc) ? chain.Length() : 0;
}

bool Pgc::Read(const uint8_t* buffer, size_t length, IfoDomain* domain) {
  Clear();
  if (!buffer || length < kHeaderSize) return false;
  bytes::Reader r(buffer, length);
  std::memcpy(header_.data(), buffer, kHeaderSize);
  uint32_t programs = header_[2], cellCount = header_[3];
  uint32_t offCmd = bytes::GetBe16(buffer + kOffCommands);
  uint32_t offMap = bytes::GetBe16(buffer + kOffProgramMap);
  uint32_t offPlay = bytes::GetBe16(buffer + kOffCellPlayback);
  uint32_t offPos = bytes::GetBe16(buffer + kOffCellPosition);
  auto fail = [this] {
    Clear();
    return false;
  };

  if (offCmd != 0) {
    if (offCmd < kHeaderSize || !r.HasAt(offCmd, kCommandTableHeader)) return fail();
    uint32_t pre = r.Be16At(offCmd), post = r.Be16At(offCmd + 2);
    uint32_t cellCmds = bytes::GetBe16(buffer + offCmd + 4);
    uint32_t end = bytes::GetBe16(buffer + offCmd + 6);
    uint32_t all = pre + post + cellCmds;
    if (all > ifo::kMaxCommands) return fail();
    size_t need = kCommandTableHeader + size_t(all) * ifo::kCommandSize;
    // The end address must cover the commands it counts and lie in the buffer.
    if (size_t(end) + 1 < need || !r.HasAt(offCmd, size_t(end) + 1)) return fail();
    preCount_ = pre;
    postCount_ = post;
    cellCommandCount_ = cellCmds;
    commands_.assign(buffer + offCmd + kCommandTableHeader, buffer + offCmd + need);
  }
  if (programs > 0) {
    if (offMap < kHeaderSize || !r.HasAt(offMap, programs)) return fail();
    programMap_.assign(buffer + offMap, buffer + offMap + programs);
    for (uint8_t entry : programMap_)
      if (entry < 1 || entry > cellCount) return fail();
  }
  if (cellCount > 0) {
    if (offPlay < kHeaderSize || offPos < kHeaderSize || !r.HasAt(offPlay, cellCount * kCellPlaybackSize) ||
        !r.HasAt(offPos, cellCount * kCellPositionSize))
      return fail();
    for (uint32_t c = 0; c < cellCount; ++c) {
      const uint8_t* e = buffer + offPlay + c * kCellPlaybackSize;
      const uint8_t* q = buffer + offPos + c * kCellPositionSize;
      Cell cell;
      cell.flags0 = e[0];
      cell.flags1 = e[1];
      cell.stillTime = e[2];
      cell.commandNumber = e[3];
      cell.playbackTime = bytes::GetBe32(e + 4);
      cell.firstSector = bytes::GetBe32(e + 8);
      cell.firstIlvuEnd = bytes::GetBe32(e + 12);
      cell.lastVobuStart = bytes::GetBe32(e + 16);
      cell.lastSector = bytes::GetBe32(e + 20);
      cell.vobId = bytes::GetBe16(q);
      cell.cellId = q[3];
      cells_.push_back(cell);
    }
  }

  if (domain) {
    uint32_t audio = 0;
    for (uint32_t i = 0; i < 8; ++i)
      if (header_[0x0C + 2 * i] & 0x80) audio = i;
    bool ticks = domain->IsTimeInTicks() != 0;
    for (const Cell& c : cells_) {
      uint32_t t = PgcTimeSeconds(c.playbackTime);
      if (ticks) {
        uint8_t f = uint8_t(c.playbackTime);
        uint32_t frames = bytes::FromBcd(f & 0x3F);
        t = t * 90000 + frames * ((f >> 6) == 1 ? 3600 : 3003);
      }
      domain->SetCellPlaybackTime(c.cellId, t);
      domain->SetCellAudioStream(c.cellId, audio);
    }
  }
  return true;
}
