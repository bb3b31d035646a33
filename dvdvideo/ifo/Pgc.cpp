/*
 * Converts one program chain between an IfoDomain's answers, an object in memory and its bytes on
 * disc. Build collects the header, commands, program map and cells from the domain, and Serialise
 * lays them out behind the header and fills in their offsets. Read goes the other way, checks the
 * counts and offsets, and can pass cell times back to the domain. Write and Size run Build
 * themselves. The counts of programs and cells live in header bytes 2 and 3 and must agree with
 * the lists.
 */
#include "dvdvideo/ifo/Pgc.h"

#include <algorithm>
#include <cstring>

#include "dvdvideo/ifo/IfoLayout.h"
#include "platform/ByteOrder.h"

namespace {
// Positions in the header of the 16-bit offsets to the four parts that follow it. The offsets
// count from the start of the chain, and 0 marks an absent part.
constexpr size_t kOffCommands = 0xE4;
constexpr size_t kOffProgramMap = 0xE6;
constexpr size_t kOffCellPlayback = 0xE8;
constexpr size_t kOffCellPosition = 0xEA;
constexpr uint32_t kNoTime = 0xFFFFFFFFu;

// The time of a chain or cell as its four bytes, from the domain's answer.
uint32_t EncodeTime(uint32_t t, bool ticks, bool pal, uint32_t unknownSeconds, uint32_t unknownFrames) {
  // A frame lasts 3600 ticks of the 90 kHz clock in PAL and 3003 in NTSC. 93003 NTSC ticks are 1
  // second and 1 frame. The remainder below one second gives at most frame 24 or 29.
  uint32_t frameTicks = pal ? 3600 : 3003;
  if (ticks) return PgcTimeBytes(t / 90000, (t % 90000) / frameTicks, pal);
  if (t == kNoTime) return PgcTimeBytes(unknownSeconds, unknownFrames, pal);
  return PgcTimeBytes(t, 0, pal);
}
}  // namespace

// Packs hours, minutes, seconds and frames as BCD, with the frame rate in the top two bits of the
// last byte. 3725 seconds and 12 frames in PAL give 01 02 05 52, and in NTSC the last byte is D2.
uint32_t PgcTimeBytes(uint32_t seconds, uint32_t frames, bool pal) {
  uint8_t b[4];
  b[0] = bytes::ToBcd(seconds / 3600);
  b[1] = bytes::ToBcd((seconds % 3600) / 60);
  b[2] = bytes::ToBcd(seconds % 60);
  b[3] = uint8_t((pal ? 0x40 : 0xC0) | (bytes::ToBcd(frames) & 0x3F));
  return bytes::GetBe32(b);
}

// The frame byte is left out; Read adds the frames itself when the domain counts in ticks.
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

// Fails when a count does not fit its header byte or a program starts at a cell that does not
// exist. The chain is empty after a failure.
bool Pgc::Build(IfoDomain& d, uint8_t menuFlag, uint32_t pgc) {
  Clear();
  uint32_t programs = d.GetProgramCount(pgc);
  uint32_t cellCount = d.GetCellCount(pgc);
  if (programs > ifo::kMaxChainPrograms || cellCount > ifo::kMaxCells) return false;
  bool pal = d.GetVideoStandard() != 0;
  bool ticks = d.IsTimeInTicks() != 0;
  uint32_t fps = pal ? 25 : 30;

  bytes::Writer h(header_.data(), header_.size());
  h.Seek(2);
  h.U8(uint8_t(programs));
  h.U8(uint8_t(cellCount));
  uint32_t t = d.GetPgcPlaybackTime(pgc);
  // When the time is unknown, the chain is given 12 frames a program: 3 programs in PAL make 36
  // frames, which is 1 second and 11 frames.
  h.Be32(EncodeTime(t, ticks, pal, 12 * programs / fps, 12 * programs % fps));
  // The one field of a chain stored least-significant byte first.
  h.Le32(d.GetProhibitedOps(pgc));
  // The domain writes straight into the header. The areas are 16, 128 and 64 bytes long, and the
  // last ends at 0xE4, where the offsets begin, so a domain must not write past its area.
  d.FillAudioStreamControl(pgc, header_.data() + 0x0C);
  d.FillSubpictureStreamControl(pgc, header_.data() + 0x1C);
  // A chain without cells asks for the colours of chain 0, the domain as a whole.
  d.FillColourTable(cellCount ? pgc : 0, header_.data() + 0xA4);

  // Commands: each kind gets the room the others have left of the 128.
  std::vector<uint8_t> area(ifo::kMaxCommands * ifo::kCommandSize, 0);
  uint32_t room = ifo::kMaxCommands;
  // The count is limited again here in case a domain answers more than the room it was given. 100
  // pre-commands and 20 post-commands leave 8 for the cell commands.
  preCount_ = std::min(d.GetPreCommands(pgc, area.data(), room), room);
  room -= preCount_;
  postCount_ = std::min(d.GetPostCommands(pgc, area.data() + preCount_ * ifo::kCommandSize, room), room);
  room -= postCount_;
  cellCommandCount_ =
      std::min(d.GetCellCommands(pgc, area.data() + (preCount_ + postCount_) * ifo::kCommandSize, room), room);
  uint32_t all = preCount_ + postCount_ + cellCommandCount_;
  // The three kinds lie one after another without gaps, so the counts alone tell where each
  // begins.
  commands_.assign(area.begin(), area.begin() + all * ifo::kCommandSize);

  for (uint32_t p = 1; p <= programs; ++p) {
    uint32_t entry = d.GetProgramEntryCell(pgc, p) & 0xFF;
    // Entry cells are 1-based. A chain with programs but no cells therefore fails here.
    if (entry < 1 || entry > cellCount) {
      Clear();
      return false;
    }
    programMap_.push_back(uint8_t(entry));
  }

  bool menu = menuFlag != 0;
  for (uint32_t c = 1; c <= cellCount; ++c) {
    Cell cell;
    // Seamless play is bit 3 and an STC discontinuity bit 1, so a cell with both gets 0x0A.
    cell.flags0 = uint8_t(((d.IsSeamless(pgc, c) & 1) << 3) | ((d.HasStcDiscontinuity(pgc, c) & 1) << 1));
    cell.flags1 = menu ? 0x20 : 0;
    // A still time of 0xFF holds the picture without a time limit, so a menu stays up until the
    // viewer acts.
    cell.stillTime = menu ? 0xFF : 0;
    // A cell of unknown time gets 12 frames, in line with the chain's own estimate above.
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

// Must match what Serialise writes byte for byte, since it sizes the output buffer. The program
// map is rounded up to an even length: 5 programs take 6 bytes.
size_t Pgc::Length() const {
  size_t n = kHeaderSize;
  if (!commands_.empty()) n += kCommandTableHeader + commands_.size();
  if (!programMap_.empty()) n += (programMap_.size() + 1) / 2 * 2;
  n += cells_.size() * (kCellPlaybackSize + kCellPositionSize);
  return n;
}

// With at most 128 commands, 255 programs and 255 cells a chain stays below 9 KB, so the 16-bit
// offsets cannot overflow.
std::vector<uint8_t> Pgc::Serialise() const {
  std::vector<uint8_t> out(Length(), 0);
  bytes::Writer w(out.data(), out.size());
  w.Bytes(header_.data(), kHeaderSize);
  // Each part that follows the header, and its offset (0 when it is absent).
  uint16_t offCommands = 0, offProgramMap = 0, offCellPlayback = 0, offCellPosition = 0;
  if (!commands_.empty()) {
    offCommands = uint16_t(w.Pos());
    w.Be16(uint16_t(preCount_));
    w.Be16(uint16_t(postCount_));
    w.Be16(uint16_t(cellCommandCount_));
    // The end address counts from the start of the command table: 3 commands give 8 + 24 - 1 = 31.
    w.Be16(uint16_t(kCommandTableHeader + commands_.size() - 1));
    w.Bytes(commands_.data(), commands_.size());
  }
  if (!programMap_.empty()) {
    offProgramMap = uint16_t(w.Pos());
    w.Bytes(programMap_.data(), programMap_.size());
    if (programMap_.size() % 2) w.U8(0);  // an odd count gets a zero filler
  }
  if (!cells_.empty()) {
    offCellPlayback = uint16_t(w.Pos());
    for (const Cell& c : cells_) {
      w.U8(c.flags0);
      w.U8(c.flags1);
      w.U8(c.stillTime);
      w.U8(c.commandNumber);
      w.Be32(c.playbackTime);
      w.Be32(c.firstSector);
      w.Be32(c.firstIlvuEnd);
      w.Be32(c.lastVobuStart);
      w.Be32(c.lastSector);
    }
    offCellPosition = uint16_t(w.Pos());
    // A second pass over the cells, because all playback entries come before the first position
    // entry.
    for (const Cell& c : cells_) {
      w.Be16(c.vobId);
      w.U8(0);
      w.U8(c.cellId);
    }
  }
  // Written last, when the positions are known. Zeros must be written too, since a header that
  // came from Read still holds the offsets of the table it was read from.
  w.Seek(kOffCommands);
  w.Be16(offCommands);
  w.Seek(kOffProgramMap);
  w.Be16(offProgramMap);
  w.Seek(kOffCellPlayback);
  w.Be16(offCellPlayback);
  w.Seek(kOffCellPosition);
  w.Be16(offCellPosition);
  return out;
}

// Rebuilds this chain from the domain. When the result does not fit, the buffer is left untouched.
size_t Pgc::Write(uint8_t* buffer, size_t capacity, IfoDomain* domain, uint8_t menuFlag, uint32_t pgc) {
  if (!buffer || !domain) return 0;
  if (!Build(*domain, menuFlag, pgc)) return 0;
  return ifo::CopyOut(Serialise(), buffer, capacity);
}

size_t Pgc::Size(IfoDomain& domain, uint8_t menuFlag, uint32_t pgc) {
  Pgc chain;
  return chain.Build(domain, menuFlag, pgc) ? chain.Length() : 0;
}

// A failed read leaves this chain empty, and the domain is told nothing.
bool Pgc::Read(const uint8_t* buffer, size_t length, IfoDomain* domain) {
  Clear();
  bytes::Reader r(buffer, length);
  // Read into a chain of its own; this one takes it only when all of it read.
  Pgc p;
  if (!r.Bytes(p.header_.data(), kHeaderSize)) return false;
  const uint32_t programs = p.header_[2], cellCount = p.header_[3];
  r.Seek(kOffCommands);
  const uint32_t offCmd = r.Be16();
  r.Seek(kOffProgramMap);
  const uint32_t offMap = r.Be16();
  r.Seek(kOffCellPlayback);
  const uint32_t offPlay = r.Be16();
  r.Seek(kOffCellPosition);
  const uint32_t offPos = r.Be16();

  if (offCmd != 0) {
    // An offset inside the header would make header bytes pass for commands; the program map and
    // the cell tables are tested in the same way.
    if (offCmd < kHeaderSize) return false;
    r.Seek(offCmd);
    uint32_t pre = r.Be16(), post = r.Be16(), cellCmds = r.Be16(), end = r.Be16();
    // Each count has 16 bits, so the 32-bit sum cannot wrap before it is compared with the limit.
    uint32_t all = pre + post + cellCmds;
    if (!r.ok() || all > ifo::kMaxCommands) return false;
    size_t need = kCommandTableHeader + size_t(all) * ifo::kCommandSize;
    // The end address must cover the commands it counts and lie in the buffer.
    if (size_t(end) + 1 < need || !r.HasAt(offCmd, size_t(end) + 1)) return false;
    p.preCount_ = pre;
    p.postCount_ = post;
    p.cellCommandCount_ = cellCmds;
    p.commands_.resize(need - kCommandTableHeader);
    if (!p.commands_.empty() && !r.Bytes(p.commands_.data(), p.commands_.size())) return false;
  }
  // Without programs the map's offset is ignored, whatever it holds.
  if (programs > 0) {
    if (offMap < kHeaderSize) return false;
    r.Seek(offMap);
    p.programMap_.resize(programs);
    if (!r.Bytes(p.programMap_.data(), programs)) return false;
    for (uint8_t entry : p.programMap_)
      if (entry < 1 || entry > cellCount) return false;
  }
  if (cellCount > 0) {
    if (offPlay < kHeaderSize || offPos < kHeaderSize) return false;
    p.cells_.resize(cellCount);
    r.Seek(offPlay);
    for (Cell& cell : p.cells_) {
      cell.flags0 = r.U8();
      cell.flags1 = r.U8();
      cell.stillTime = r.U8();
      cell.commandNumber = r.U8();
      cell.playbackTime = r.Be32();
      cell.firstSector = r.Be32();
      cell.firstIlvuEnd = r.Be32();
      cell.lastVobuStart = r.Be32();
      cell.lastSector = r.Be32();
    }
    r.Seek(offPos);
    for (Cell& cell : p.cells_) {
      cell.vobId = r.Be16();
      r.Skip(1);
      cell.cellId = r.U8();
    }
    if (!r.ok()) return false;
  }
  *this = std::move(p);

  if (domain) {
    uint32_t audio = 0;
    // Picks the highest stream whose word has its top bit set: with streams 0 and 2 present the
    // result is 2. It stays 0 when there is none.
    for (uint32_t i = 0; i < 8; ++i)
      if (header_[0x0C + 2 * i] & 0x80) audio = i;
    bool ticks = domain->IsTimeInTicks() != 0;
    for (const Cell& c : cells_) {
      uint32_t t = PgcTimeSeconds(c.playbackTime);
      if (ticks) {
        uint8_t f = uint8_t(c.playbackTime);
        uint32_t frames = bytes::FromBcd(f & 0x3F);
        // The top two bits of the frame byte select the frame length: 0x52 adds 12 * 3600 = 43200
        // ticks and 0xD2 adds 12 * 3003 = 36036. A domain that counts whole seconds loses the
        // frames.
        t = t * 90000 + frames * ((f >> 6) == 1 ? 3600 : 3003);
      }
      // Cells are reported in chain order by cell ID alone, without the VOB ID, and each gets the
      // same audio stream.
      domain->SetCellPlaybackTime(c.cellId, t);
      domain->SetCellAudioStream(c.cellId, audio);
    }
  }
  return true;
}
