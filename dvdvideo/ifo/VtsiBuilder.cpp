#include "dvdvideo/ifo/VtsiBuilder.h"

#include <algorithm>
#include <cstring>

#include "dvdvideo/ifo/IfoLayout.h"
#include "dvdvideo/ifo/TempVmgi.h"
#include "platform/ByteOrder.h"

namespace {
constexpr uint8_t kJumpVmgMenu[8] = {0x30, 0x06, 0x00, 0x01, 0x00, 0xC0, 0x00, 0x00};
// CallSS to the video manager's chain 2 (plays the next title), resume at cell 1.
constexpr uint8_t kCallVmgChain2[8] = {0x30, 0x08, 0x00, 0x02, 0x01, 0xC0, 0x00, 0x00};
}  // namespace

VtsiBuilder::VtsiBuilder() { entryCells_.fill(1); }
VtsiBuilder::~VtsiBuilder() = default;

uint32_t VtsiBuilder::AddCell(uint8_t cellId, uint32_t firstSector, uint32_t lastSector, uint32_t time,
                              uint32_t audioType, uint32_t pictureSize) {
  if (IsCellLimitReached()) return kRefused;
  audioType_ = audioType;
  pictureSize_ = pictureSize;
  if (!cells_.AddCell(1, cellId, firstSector, lastSector, time)) return kRefused;
  return lastSector;
}

uint32_t VtsiBuilder::AddVobu(uint32_t sector) { return vobus_.AddVobu(sector); }

bool VtsiBuilder::AddProgram(uint8_t pgc, uint32_t entryCell) {
  if (pgc == 0 || programCount_ >= kMaxPrograms) return false;
  // Programs begin at ascending cells: a second mark in the same cell is no
  // new program.
  if (entryCell == 0 || entryCell > 0xFF || (programCount_ && entryCell <= entryCells_[programCount_ - 1]))
    return false;
  entryCells_[programCount_++] = entryCell;
  return true;
}

namespace {

// Places in the attribute area (VTSI_MAT offsets minus 0x100; the menu
// attributes before 0x100 stay 0).
constexpr size_t kVideoAt = 0x100;
constexpr size_t kAudioCountAt = 0x102;
constexpr size_t kAudioAt = 0x104;
constexpr size_t kAudioRecordSize = 8;
constexpr size_t kSubpictureCountAt = 0x154;

// Video attribute bits: MPEG version (7-6), standard (5-4), aspect (3-2),
// permitted display formats (1-0); then picture size (3-2), letterboxed (1),
// film (0) in the second byte.
constexpr uint8_t kAspect16x9 = 3;
constexpr uint8_t kDisplayPanScanAndLetterbox = 0;
constexpr uint8_t kDisplayNotSpecified = 3;

constexpr uint8_t kMaxSubpictureStreams = 32;

uint32_t SubpictureStreamCount(uint32_t streams) {
  uint32_t n = 0;
  for (; streams; streams &= streams - 1) ++n;
  return n;
}

uint8_t AudioNumber(const StreamAttributes::AudioStream& a) {
  return uint8_t((a.streamId == 0xBD ? a.subStreamId : a.streamId) & 7);
}

}  // namespace

void VtsiBuilder::SetStreamAttributes(const StreamAttributes& attributes) { attributes_ = attributes; }

void VtsiBuilder::FillAttributes(uint8_t* area) const {
  if (!area) return;
  bytes::Writer w(area, kAttributeAreaSize);
  w.Fill(0, kAttributeAreaSize);
  const StreamAttributes::Video& v = attributes_.video;
  w.Seek(kVideoAt);
  if (v.known) {
    bool wide = v.aspect == StreamAttributes::Aspect::k16x9;
    w.U8(uint8_t((v.mpegVersion == 2 ? 1 : 0) << 6 | (uint8_t(v.standard) & 3) << 4 | (wide ? kAspect16x9 : 0) << 2 |
                 (wide ? kDisplayPanScanAndLetterbox : kDisplayNotSpecified)));
    w.U8(uint8_t((v.pictureSizeCode & 3) << 2 | (v.letterboxed ? 2 : 0) | (v.film ? 1 : 0)));
  } else {
    // The fixed attributes, byte for byte as titles recorded without a probe
    // of their streams have them: MPEG-2, 4:3, display format not specified,
    // and the cells' picture size code three bits up.
    w.U8(uint8_t(0x40 | (videoStandard_ & 3) << 4 | 0x03));
    w.U8(uint8_t((pictureSize_ & 7) << 3));
  }
  const StreamAttributes::Audio& a = attributes_.audio;
  w.Seek(kAudioCountAt);
  if (a.known) {
    uint8_t count = std::min(a.count, StreamAttributes::kMaxAudioStreams);
    w.Be16(count);
    for (uint8_t i = 0; i < count; ++i) {
      const StreamAttributes::AudioStream& s = a.streams[i];
      // Coding (7-5), application mode (1-0: 2 surround, as AC-3 is marked);
      // quantisation or dynamic range control (7-6), rate (5-4), channels - 1 (2-0).
      uint8_t quantisation = 0;
      if (s.coding == StreamAttributes::AudioCoding::kAc3) quantisation = 3;
      else if (s.coding == StreamAttributes::AudioCoding::kLpcm && s.quantisation >= 16 && s.quantisation <= 24)
        quantisation = uint8_t((s.quantisation - 16) / 4);
      uint8_t channels = uint8_t(std::min<unsigned>(std::max<unsigned>(s.channels, 1), 8) - 1);
      w.Seek(kAudioAt + kAudioRecordSize * i);
      w.U8(uint8_t(uint8_t(s.coding) << 5 | (s.coding == StreamAttributes::AudioCoding::kAc3 ? 0x02 : 0)));
      w.U8(uint8_t(quantisation << 6 | (s.sampleRate == 96000 ? 1 : 0) << 4 | channels));
    }
  } else {
    // One stream of the audio type the cells were recorded with, 2 channels at 48 kHz.
    bool audio = audioType_ == 0 || audioType_ == 2 || audioType_ == 4;
    w.Be16(audio ? 1 : 0);
    w.Seek(kAudioAt);
    switch (audioType_) {
      case 0: w.U8(0x02); w.U8(0xC1); break;  // AC-3
      case 2: w.U8(0x40); w.U8(0x01); break;  // MPEG audio
      case 4: w.U8(0x80); w.U8(0x01); break;  // LPCM
      default: break;
    }
  }
  // The sub-picture streams (their records stay zero: run-length coded, no
  // language given).
  w.Seek(kSubpictureCountAt);
  w.Be16(uint16_t(SubpictureStreamCount(attributes_.subpictureStreams)));
}

bool VtsiBuilder::Build(uint8_t titleSet, TempVmgi* dir, std::vector<uint8_t>& out) {
  if (!dir || titleSet == 0 || titleSet > dir->GetTitleSetCount()) return false;
  titleSet_ = titleSet;
  directory_ = dir;
  mat_ = VtsiMat();

  // Each table at the next sector boundary, in this order.
  if (!parts_.Build(*dir, titleSet, GetProgramCount(1))) return false;
  if (!titlePgcs_.Build(*this, 0)) return false;
  if (!menuPgcs_.Build(*this)) return false;
  timeMaps_.Build(*this, vobus_);
  std::vector<uint8_t> ptt(parts_.Length()), pgcit = titlePgcs_.Serialise(), pgciUt = menuPgcs_.Serialise();
  std::vector<uint8_t> tmap(timeMaps_.Length()), cadt(cells_.Size()), admap(vobus_.Size());
  if (!ptt.empty() && parts_.Write(ptt.data(), ptt.size(), dir, titleSet, GetProgramCount(1)) != ptt.size())
    return false;
  if (timeMaps_.Write(tmap.data(), tmap.size(), this, &vobus_) != tmap.size()) return false;
  cells_.Write(cadt.data(), cadt.size());
  vobus_.Write(admap.data(), admap.size());

  struct Placed {
    const std::vector<uint8_t>* table;
    uint32_t VtsiMat::*field;
    bool always;
    uint32_t sector;
  };
  Placed placed[] = {{&ptt, &VtsiMat::partOfTitleSector, false, 0},  {&pgcit, &VtsiMat::titlePgcsSector, false, 0},
                     {&pgciUt, &VtsiMat::menuPgcUnitsSector, false, 0}, {&tmap, &VtsiMat::timeMapsSector, true, 0},
                     {&cadt, &VtsiMat::titleCellsSector, false, 0},    {&admap, &VtsiMat::titleVobusSector, false, 0}};
  uint32_t s = 1;
  for (Placed& p : placed) {
    p.sector = s;
    if (!p.table->empty() || p.always) mat_.*p.field = s;
    s += ifo::SectorsFor(p.table->size());
  }
  // An empty part table takes no sector, but the next table still starts at 1.
  uint32_t vobsStart = dir->GetTitleVobsStart(titleSet);
  uint32_t lastSector = dir->GetTitleSetLastSector(titleSet);
  if (vobsStart == 0) {
    // Folder layout (IFO, VOB, BUP): the VOBS follow the VTSI, the BUP the VOBS.
    uint32_t vobSectors = lastSector + 1;
    vobsStart = s;
    lastSector = 2 * s + vobSectors - 1;
  }
  mat_.lastVtsiSector = s - 1;
  mat_.lastSetSector = lastSector;
  mat_.titleVobsSector = vobsStart;
  FillAttributes(mat_.attributes.data());

  out.assign(size_t(s) * ifo::kSectorSize, 0);
  bytes::Writer w(out.data(), out.size());
  if (!mat_.Write(w)) return false;
  for (const Placed& p : placed) {
    if (p.table->empty()) continue;
    w.Seek(size_t(p.sector) * ifo::kSectorSize);
    w.Bytes(p.table->data(), p.table->size());
  }
  return w.ok();
}

size_t VtsiBuilder::Size(uint8_t titleSet, TempVmgi* directory) {
  std::vector<uint8_t> out;
  return Build(titleSet, directory, out) ? out.size() : 0;
}

size_t VtsiBuilder::Write(uint8_t* buffer, size_t capacity, uint8_t titleSet, TempVmgi* directory) {
  if (!buffer) return 0;
  std::vector<uint8_t> out;
  if (!Build(titleSet, directory, out)) return 0;
  return ifo::CopyOut(out, buffer, capacity);
}

uint32_t VtsiBuilder::GetPgcCount(uint8_t menu) {
  if (menu) return 0;
  return directory_ ? directory_->GetTitleCountOfSet(titleSet_) : 0;
}

uint32_t VtsiBuilder::GetPgcPlaybackTime(uint32_t pgc) {
  if (pgc == 0) return 0;
  uint32_t t = 0;
  for (uint32_t c = 1; c <= cells_.GetCellCount(); ++c) t += cells_.GetCellTime(c);
  return t;
}

uint32_t VtsiBuilder::GetProgramCount(uint32_t pgc) {
  if (pgc == 0) return 0;
  // A program whose cell was never closed (the recording ended in it) is
  // left out, with the programs after it.
  uint32_t n = 0;
  while (n < programCount_ && entryCells_[n] <= cells_.GetCellCount()) ++n;
  return n ? n : 1;
}

uint32_t VtsiBuilder::GetCellCount(uint32_t pgc) { return pgc ? cells_.GetCellCount() : 0; }

uint32_t VtsiBuilder::GetProhibitedOps(uint32_t pgc) { return pgc == 0 ? menuProhibitedOps_ : 0; }

void VtsiBuilder::FillAudioStreamControl(uint32_t pgc, uint8_t* area) {
  if (pgc == 0) return;
  const StreamAttributes::Audio& a = attributes_.audio;
  if (!a.known) {
    area[0] = uint8_t((area[0] & 0xF8) | 0x80);  // audio stream 0 available
    return;
  }
  // Stream i of the attribute records is available and decoded from the
  // stream of its number (the low bits of its stream or sub-stream id).
  for (uint8_t i = 0; i < std::min(a.count, StreamAttributes::kMaxAudioStreams); ++i) {
    area[2 * i] = uint8_t(0x80 | AudioNumber(a.streams[i]));
    area[2 * i + 1] = 0;
  }
}

void VtsiBuilder::FillSubpictureStreamControl(uint32_t pgc, uint8_t* area) {
  if (pgc == 0) return;
  const uint32_t streams = attributes_.subpictureStreams;
  if (!streams) {
    area[1] = uint8_t(area[1] & ~0x9F);
    return;
  }
  // Stream i of the records is available and decoded, in every display
  // mode (4:3, wide, letterbox, pan-scan), from the i-th sub-stream seen.
  bytes::Writer w(area, 4 * kMaxSubpictureStreams);
  for (uint8_t n = 0; n < kMaxSubpictureStreams; ++n) {
    if (!(streams & (1u << n))) continue;
    w.U8(uint8_t(0x80 | n));
    w.U8(n);
    w.U8(n);
    w.U8(n);
  }
}

void VtsiBuilder::FillColourTable(uint32_t, uint8_t* area) {
  if (!attributes_.subpictureStreams) {
    for (int i = 0; i < 16; ++i) area[4 * i + 1] = area[4 * i + 2] = area[4 * i + 3] = 0x7F;
    return;
  }
  // A title with sub-pictures shows them in the colours their encoders take
  // when the disc gives none (ffmpeg's, for one): black, blue, green, red,
  // yellow, magenta, cyan, white, olive, light blue, purple, light green,
  // teal, pink, dark and light grey; as Y, Cr, Cb.
  static const uint8_t kColours[16][3] = {
      {16, 128, 128},  {41, 110, 240}, {145, 34, 54},  {81, 240, 90},  {210, 146, 16}, {106, 222, 202},
      {170, 16, 166},  {235, 128, 128}, {113, 137, 72}, {138, 119, 184}, {61, 175, 165}, {190, 81, 91},
      {93, 72, 147},   {159, 184, 109}, {89, 128, 128}, {162, 128, 128}};
  for (int i = 0; i < 16; ++i) {
    area[4 * i] = 0;
    area[4 * i + 1] = kColours[i][0];
    area[4 * i + 2] = kColours[i][1];
    area[4 * i + 3] = kColours[i][2];
  }
}

uint32_t VtsiBuilder::GetProgramEntryCell(uint32_t pgc, uint32_t program) {
  if (pgc == 0 || program < 1 || program > kMaxPrograms) return 0;
  return entryCells_[program - 1] & 0xFF;
}

uint32_t VtsiBuilder::GetPreCommands(uint32_t pgc, uint8_t* buffer, uint32_t maxCommands) {
  if (pgc != 0 || !directory_ || maxCommands < 1) return 0;
  std::memcpy(buffer, kJumpVmgMenu, 8);
  return 1;
}

uint32_t VtsiBuilder::GetPostCommands(uint32_t pgc, uint8_t* buffer, uint32_t maxCommands) {
  if (pgc == 0 || !directory_ || directory_->GetHeaderWord34() != 0 || maxCommands < 1) return 0;
  std::memcpy(buffer, kCallVmgChain2, 8);
  return 1;
}

uint32_t VtsiBuilder::IsSeamless(uint32_t pgc, uint32_t cell) { return pgc && cell > 1; }
uint32_t VtsiBuilder::HasStcDiscontinuity(uint32_t pgc, uint32_t cell) { return pgc && cell < 2; }
uint32_t VtsiBuilder::GetCellFirstSector(uint32_t pgc, uint32_t cell) {
  return pgc ? cells_.GetCellFirstSector(cell) : 0;
}
uint32_t VtsiBuilder::GetCellLastSector(uint32_t pgc, uint32_t cell) {
  return pgc ? cells_.GetCellLastSector(cell) : 0;
}
uint32_t VtsiBuilder::GetCellLastVobuStart(uint32_t pgc, uint32_t cell) {
  if (!pgc) return 0;
  return vobus_.LastVobuInRange(cells_.GetCellFirstSector(cell), cells_.GetCellLastSector(cell));
}
uint32_t VtsiBuilder::GetCellPlaybackTime(uint32_t pgc, uint32_t cell) { return pgc ? cells_.GetCellTime(cell) : 0; }
uint32_t VtsiBuilder::GetCellId(uint32_t pgc, uint32_t cell) { return pgc ? cell : 0; }
uint32_t VtsiBuilder::GetCellVobId(uint32_t pgc, uint32_t) { return pgc ? 1 : 0; }
