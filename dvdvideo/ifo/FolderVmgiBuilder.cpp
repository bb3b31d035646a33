/*
 * Turns a folder of DVD-Video title-set files into the image of its video manager information.
 * Build lists the folder, parses each title-set IFO into a slot and sums the slot's sectors. It
 * then asks a small IfoDomain for the menu chains and lays the tables out from sector 1 on. The
 * builder hands itself to its tables as their TitleDirectory, so the query methods read the state
 * Build has just filled, and their answers hold until the next Build. Start sectors also rest on
 * mat_.lastVmgSector, which Build sets only once every table has been sized. Title information is
 * kept in memory and in its own file beside the sets.
 */
#include "dvdvideo/ifo/FolderVmgiBuilder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "dvdvideo/ifo/IfoDomain.h"
#include "dvdvideo/ifo/IfoLayout.h"
#include "dvdvideo/ifo/Pgc.h"
#include "dvdvideo/ifo/PgcUnitTable.h"
#include "dvdvideo/ifo/TitleSequenceCommands.h"
#include "platform/ByteOrder.h"

namespace fs = std::filesystem;

namespace {
constexpr size_t kFirstPlayOffset = VmgiMat::kFirstPlayOffset;
// Larger than any title-set IFO these writers produce; a bigger file is not one.
constexpr uintmax_t kMaxIfoBytes = 64u << 20;

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char can give for bytes above 0x7F.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The folder's entries by lower-case name.
std::map<std::string, std::string> ListNoCase(const std::string& folder) {
  // A folder that cannot be opened gives an empty map, which callers see as a folder without
  // files. When two names differ only in case, emplace keeps the one listed first.
  std::map<std::string, std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    names.emplace(Lower(name), name);
  }
  return names;
}

// Gives the full path with the name's real spelling, or an empty string when the file is absent.
// The name must already be lower case, and folder must end in a slash because the two are simply
// joined.
std::string Find(const std::map<std::string, std::string>& names, const std::string& folder,
                 const std::string& lowerName) {
  auto it = names.find(lowerName);
  return it == names.end() ? std::string() : folder + it->second;
}

// Rounds up to whole sectors: 2049 bytes take (2049 + 2047) / 2048 = 2. An absent or unreadable
// file counts as 0, so callers can add up optional files without testing for them.
uint32_t FileSectors(const std::string& path) {
  if (path.empty()) return 0;
  std::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : uint32_t(std::min<uintmax_t>((size + ifo::kSectorSize - 1) / ifo::kSectorSize, 0xFFFFFFFFu));
}

// The size is checked against the limit before memory is taken for it.
bool ReadWhole(const std::string& path, std::vector<uint8_t>& out, uintmax_t limit) {
  std::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  if (ec || size > limit) return false;
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.resize(size_t(size));
  f.read(reinterpret_cast<char*>(out.data()), std::streamsize(size));
  // A read that stops early leaves out with just the bytes that arrived, and the result is still
  // true, so callers must check the length themselves.
  out.resize(size_t(f.gcount()));
  return true;
}

// Gives the lower-case key that Find expects: set 3, part 0 and "ifo" make "vts_03_0.ifo".
std::string VtsName(uint32_t u, uint32_t part, const char* ext) {
  char name[32];
  std::snprintf(name, sizeof name, "vts_%02u_%01u.%s", u, part, ext);
  return name;
}

// The chains of a folder's video manager, which has no menu: chain 0 first
// play (jump to title 1), menu chain 1 exits, and menu chain 2 plays the
// titles one after another, as a title's post-command expects (it calls
// chain 2 at the end of every title).
class FolderVmgDomain : public IfoDomain {
 public:
  // With no programs and no cells in any chain, the cell queries below answer 0, and what sets the
  // chains apart is their commands, menu type and prohibited operations.
  explicit FolderVmgDomain(uint32_t titles) : titles_(titles) {}
  uint32_t GetVideoStandard() override { return 0; }  // frame-rate code 11
  uint32_t GetPgcCount(uint8_t) override { return 2; }
  uint8_t GetMenuType(uint32_t pgc) override { return pgc == 1 ? 2 : 0; }
  uint32_t GetPgcPlaybackTime(uint32_t) override { return 0; }
  uint32_t GetProgramCount(uint32_t) override { return 0; }
  uint32_t GetCellCount(uint32_t) override { return 0; }
  uint32_t GetProhibitedOps(uint32_t pgc) override { return pgc == 2 ? 0xE7FFFF01u : 0; }
  void FillAudioStreamControl(uint32_t, uint8_t*) override {}
  void FillSubpictureStreamControl(uint32_t, uint8_t*) override {}
  void FillColourTable(uint32_t, uint8_t*) override {}
  uint32_t GetProgramEntryCell(uint32_t, uint32_t) override { return 0; }
  // Chain 2 depends on the number of titles, so its commands are generated within the given room.
  // The other chains need one fixed command and write nothing when there is no room for it.
  uint32_t GetPreCommands(uint32_t pgc, uint8_t* buffer, uint32_t maxCommands) override {
    static const uint8_t kPlayTitle1[8] = {0x30, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
    static const uint8_t kExit[8] = {0x30, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    if (pgc == 2) return WriteTitleSequenceCommands(titles_, buffer, maxCommands);
    if (maxCommands < 1) return 0;
    std::memcpy(buffer, pgc == 0 ? kPlayTitle1 : kExit, 8);
    return 1;
  }
  uint32_t GetPostCommands(uint32_t, uint8_t*, uint32_t) override { return 0; }
  uint32_t IsSeamless(uint32_t, uint32_t) override { return 0; }
  uint32_t HasStcDiscontinuity(uint32_t, uint32_t) override { return 0; }
  uint32_t GetCellFirstSector(uint32_t, uint32_t) override { return 0; }
  uint32_t GetCellLastVobuStart(uint32_t, uint32_t) override { return 0; }
  uint32_t GetCellLastSector(uint32_t, uint32_t) override { return 0; }
  uint32_t GetCellPlaybackTime(uint32_t, uint32_t) override { return 0; }
  uint32_t GetCellId(uint32_t, uint32_t) override { return 0; }
  uint32_t GetCellVobId(uint32_t, uint32_t) override { return 0; }

 private:
  uint32_t titles_;
};
}  // namespace

FolderVmgiBuilder::FolderVmgiBuilder() = default;
FolderVmgiBuilder::~FolderVmgiBuilder() = default;

// The steps depend on each other: slots first, then title information, then table sizes, then
// sector numbers, and only then the bytes. The state of the last Build is dropped at the start, so
// a failed call does not leave old title sets behind.
size_t FolderVmgiBuilder::Build(const char* folder, uint8_t* buffer, size_t capacity, uint8_t compact) {
  if (!folder || !buffer) return 0;
  // Set before the folder is searched, so WriteTitleInfo has a folder to write to even when Build
  // finds no title set and returns 0.
  folder_ = folder;
  if (folder_.empty() || folder_.back() != '/') folder_ += '/';
  readers_.clear();
  fileNumbers_.clear();
  slotSectors_.clear();
  titleSetCount_ = 0;
  highestFileNumber_ = 0;
  titleInfo_.assign(kTitleInfoBlockSize, 0);
  titleInfoLoaded_ = false;

  std::map<std::string, std::string> names = ListNoCase(folder_);
  // The loop runs through all 99 numbers instead of stopping at the first gap, so files 1 and 4
  // give 4.
  for (uint32_t u = 1; u <= kMaxTitleSets; ++u)
    if (!Find(names, folder_, VtsName(u, 0, "ifo")).empty()) highestFileNumber_ = u;
  if (highestFileNumber_ == 0) return 0;

  uint32_t n = highestFileNumber_;
  // One reader for each possible slot, including gaps, so TitlesBefore and the per-set queries can
  // use a slot below titleSetCount_ without a null test.
  for (uint32_t i = 0; i < n; ++i) readers_.push_back(std::make_unique<VtsiReader>());
  fileNumbers_.assign(n, 0);
  slotSectors_.assign(n, 0);
  uint32_t next = 0;
  for (uint32_t u = 1; u <= n; ++u) {
    std::string ifoPath = Find(names, folder_, VtsName(u, 0, "ifo"));
    if (ifoPath.empty()) continue;
    // With files 1 and 4, compact mode fills slots 1 and 2 and titleSetCount_ ends at 2. Otherwise
    // they take slots 1 and 4, the count is 4, and slots 2 and 3 stay empty with file number 0 and
    // no sectors.
    uint32_t slot = compact ? next : u - 1;
    next = slot + 1;
    std::vector<uint8_t> file;
    // A file that cannot be read or parsed leaves its slot empty (no titles).
    if (ReadWhole(ifoPath, file, kMaxIfoBytes)) readers_[slot]->Parse(file.data(), file.size(), 1);
    fileNumbers_[slot] = uint8_t(u);
    // The IFO counts twice to make room for its BUP copy. Part 0 is the menu VOB, and parts 1 to 9
    // are added below; those that do not exist add 0.
    uint32_t sectors = 2 * FileSectors(ifoPath) + FileSectors(Find(names, folder_, VtsName(u, 0, "vob")));
    for (uint32_t part = 1; part <= 9; ++part) sectors += FileSectors(Find(names, folder_, VtsName(u, part, "vob")));
    slotSectors_[slot] = sectors;
    titleSetCount_ = next;
  }
  if (titleSetCount_ == 0) return 0;

  std::string infoPath = Find(names, folder_, kTitleInfoName);
  std::vector<uint8_t> info;
  // Up to 4096 bytes after the block are tolerated and ignored. If any test fails,
  // titleInfoLoaded_ stays false and the title queries use their defaults.
  if (!infoPath.empty() && ReadWhole(infoPath, info, kTitleInfoTagSize + kTitleInfoBlockSize + 4096) &&
      info.size() >= kTitleInfoTagSize + kTitleInfoBlockSize &&
      ifo::TagEquals(info.data(), info.size(), kTitleInfoTag, kTitleInfoTagSize)) {
    std::memcpy(titleInfo_.data(), info.data() + kTitleInfoTagSize, kTitleInfoBlockSize);
    titleInfoLoaded_ = true;
  }

  // Starts from a fresh header so that no sector number of an earlier Build remains.
  mat_ = VmgiMat();
  mat_.titleSetCount = uint16_t(titleSetCount_);

  uint32_t titles = GetTitleCount();
  FolderVmgDomain domain(titles);
  Pgc firstPlay;
  // Chain 0 is the first-play chain. It is stored inside sector 0 with the header and therefore
  // takes no part in the sector count below.
  if (!firstPlay.Build(domain, 0, 0)) return 0;
  std::vector<uint8_t> fp = firstPlay.Serialise();
  mat_.SetFirstPlay(fp.size());

  PgcUnitTable menus;
  if (!menus.Build(domain) || !attributes_.Build(*this)) return 0;
  std::vector<uint8_t> pgciUt = menus.Serialise(), atrt(attributes_.Length());
  attributes_.Write(atrt.data(), atrt.size(), this);
  // The title search table's start sectors depend on 0x00C, so it is sized
  // first and written once the VMG's size is known.
  if (!titles_.Build(*this)) return 0;
  size_t ttLength = titles_.Length();
  // Sector 0 belongs to the header, so the tables begin at 1. If each of the three takes one
  // sector, they land on 1, 2 and 3 and total is 4.
  uint32_t s = 1 + ifo::SectorsFor(ttLength);
  mat_.titleSearchSector = 1;
  mat_.menuPgcUnitsSector = s;
  uint32_t atrtSector = s + ifo::SectorsFor(pgciUt.size());
  mat_.vtsAttributesSector = atrtSector;
  uint32_t total = atrtSector + ifo::SectorsFor(atrt.size());
  mat_.lastVmgiSector = total - 1;
  // In that example the IFO ends at sector 3 and the BUP at 7, so GetTitleSetStartSector puts the
  // first title set at 8. This must be set before titles_.Write asks for start sectors.
  mat_.lastVmgSector = 2 * total - 1;  // the VMG is its IFO and BUP
  std::vector<uint8_t> ttSrpt(ttLength);
  if (titles_.Write(ttSrpt.data(), ttSrpt.size(), this) != ttLength) return 0;

  size_t size = size_t(total) * ifo::kSectorSize;
  // A buffer that is too small is refused only here and left untouched. The directory is complete
  // by then, so its queries still answer for this folder.
  if (capacity < size) return 0;
  bytes::Writer w(buffer, size);
  // Zeroes the whole image first, which supplies the padding between the end of each table and the
  // next sector boundary.
  w.Fill(0, size);
  w.Seek(0);
  if (!mat_.Write(w)) return 0;
  const struct {
    size_t at;
    const std::vector<uint8_t>* table;
  } placed[] = {{kFirstPlayOffset, &fp},
                {ifo::kSectorSize, &ttSrpt},
                {size_t(s) * ifo::kSectorSize, &pgciUt},
                {size_t(atrtSector) * ifo::kSectorSize, &atrt}};
  for (const auto& p : placed) {
    if (p.table->empty()) continue;
    w.Seek(p.at);
    w.Bytes(p.table->data(), p.table->size());
  }
  return w.ok() ? size : 0;
}

// The destination must have room for the whole block of kTitleInfoBlockSize bytes.
bool FolderVmgiBuilder::GetTitleInfo(uint8_t* destination) const {
  if (!titleInfoLoaded_ || !destination) return false;
  std::memcpy(destination, titleInfo_.data(), kTitleInfoBlockSize);
  return true;
}

bool FolderVmgiBuilder::WriteTitleInfo(const uint8_t* block) {
  if (!block || folder_.empty()) return false;
  std::map<std::string, std::string> names = ListNoCase(folder_);
  // An existing file is written under its own spelling. On a case-sensitive file system, a fixed
  // lower-case name could create a second file beside it.
  std::string path = Find(names, folder_, kTitleInfoName);
  if (path.empty()) path = folder_ + kTitleInfoName;
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(kTitleInfoTag, kTitleInfoTagSize);
  f.write(reinterpret_cast<const char*>(block), kTitleInfoBlockSize);
  // Closed before the test because buffered data may fail only when it is flushed. The copy in
  // memory is replaced only after the file has been written in full.
  f.close();
  if (!f) return false;
  titleInfo_.assign(block, block + kTitleInfoBlockSize);
  titleInfoLoaded_ = true;
  return true;
}

// Fills one record of a caller's block, which must hold all 99 records. Title 3 starts at 2 * 135
// = 270. Other records stay as they are, and a title out of range changes nothing.
void FolderVmgiBuilder::PutTitleInfoRecord(uint8_t* block, uint32_t title, uint8_t type, uint32_t milliseconds,
                                           uint8_t angles, const char* name) {
  if (!block || title < 1 || title > kMaxTitleSets) return;
  bytes::Writer w(block + (title - 1) * kTitleInfoRecordSize, kTitleInfoRecordSize);
  w.Fill(0, kTitleInfoRecordSize);
  w.Seek(0);
  w.U8(1);  // in use
  w.U8(type);
  w.Le32(milliseconds);  // least-significant byte first
  w.U8(angles);
  // Seven bytes come before the 128-byte name field. Copying at most 127 characters leaves the
  // last byte zero, so the name is always terminated.
  if (name) w.Bytes(name, std::min<size_t>(std::strlen(name), 127));
}

// Bounded by titleSetCount_ and not by the vector's size, since compact mode can leave unused
// entries at the end. A gap's slot also answers 0.
uint32_t FolderVmgiBuilder::GetFileNumber(uint32_t slot) const {
  return slot >= 1 && slot <= titleSetCount_ ? fileNumbers_[slot - 1] : 0;
}
uint32_t FolderVmgiBuilder::GetSlotSectors(uint32_t slot) const {
  return slot >= 1 && slot <= titleSetCount_ ? slotSectors_[slot - 1] : 0;
}
// The builder keeps ownership, and the next Build destroys the reader, so the pointer must not be
// held across it.
const VtsiReader* FolderVmgiBuilder::GetReader(uint32_t slot) const {
  return slot >= 1 && slot <= titleSetCount_ ? readers_[slot - 1].get() : nullptr;
}

// Counts the titles in the slots ahead of this one. Sets with 2, 0 and 3 titles give 0, 2, 2 and 5
// for slots 1 to 4, so one slot past the last gives the disc's total.
uint32_t FolderVmgiBuilder::TitlesBefore(uint32_t slot) const {
  uint32_t n = 0;
  for (uint32_t v = 1; v < slot && v <= titleSetCount_; ++v) n += readers_[v - 1]->GetTitleCount();
  return n;
}

// Records are indexed by the disc-wide title number. Null means that no information is loaded or
// the record is not marked in use, and callers then fall back to defaults.
const uint8_t* FolderVmgiBuilder::InfoRecord(uint32_t title) const {
  if (!titleInfoLoaded_ || title < 1 || title > kMaxTitleSets) return nullptr;
  const uint8_t* r = titleInfo_.data() + (title - 1) * kTitleInfoRecordSize;
  return r[0] == 1 ? r : nullptr;
}

uint32_t FolderVmgiBuilder::GetTitleCount() { return TitlesBefore(titleSetCount_ + 1); }

// The inverse of GetTitleNumberInSet: with sets of 2, 0 and 3 titles, title 2 of set 3 is disc
// title 2 + 2 = 4. The arguments are not checked.
uint32_t FolderVmgiBuilder::GetTitleOfTitleSet(uint32_t v, uint32_t n) {
  return uint8_t(TitlesBefore(v) + n);  // byte arithmetic
}

// A title out of range comes back unchanged. With the same sets, title 4 lies in set 3 and becomes
// 4 - 2 = 2.
uint32_t FolderVmgiBuilder::GetTitleNumberInSet(uint32_t t) {
  if (t == 0 || t > GetTitleCount()) return t;
  return t - TitlesBefore(GetTitleSetOfTitle(t));
}

uint32_t FolderVmgiBuilder::GetTitleSetOfTitle(uint32_t t) {
  if (t == 0 || titleSetCount_ == 0 || t > GetTitleCount()) return 1;
  // Takes the first set whose running total reaches t. A set without titles does not raise the
  // total, so it is passed over: with totals 2, 2 and 5, title 3 belongs to set 3.
  for (uint32_t v = 1; v <= titleSetCount_; ++v)
    if (t <= TitlesBefore(v + 1)) return v;
  return 1;
}

uint32_t FolderVmgiBuilder::GetTitleCountOfSet(uint32_t v) {
  return v >= 1 && v <= titleSetCount_ ? readers_[v - 1]->GetTitleCount() : 0;
}

uint32_t FolderVmgiBuilder::GetPartTotalOfSet(uint32_t v) {
  return v >= 1 && v <= titleSetCount_ ? readers_[v - 1]->GetPartTotal() : 0;
}

uint32_t FolderVmgiBuilder::GetPartCount(uint32_t t) {
  if (t == 0 || t > GetTitleCount()) return 0;
  uint32_t v = GetTitleSetOfTitle(t);
  // The reader numbers titles within its own set, so the disc-wide number is reduced first.
  return readers_[v - 1]->GetPartCount(t - TitlesBefore(v));
}

uint8_t FolderVmgiBuilder::GetTitleType(uint32_t t) {
  const uint8_t* r = InfoRecord(t);
  return r ? r[1] : 20;
}

uint32_t FolderVmgiBuilder::GetAngleCount(uint32_t t) {
  const uint8_t* r = InfoRecord(t);
  // Byte 6 follows the in-use byte, the type and the four bytes of the length.
  return r ? r[6] : 1;
}

// Title sets follow the video manager in slot order without gaps. If the VMG ends at sector 7 and
// slot 1 has 100 sectors, set 1 starts at 8 and set 2 at 108.
uint32_t FolderVmgiBuilder::GetTitleSetStartSector(uint32_t v) {
  uint32_t s = mat_.lastVmgSector + 1;
  for (uint32_t i = 1; i < v && i <= titleSetCount_; ++i) s += slotSectors_[i - 1];
  return s;
}

uint32_t FolderVmgiBuilder::GetTitleSetLastSector(uint32_t v) {
  return GetTitleSetStartSector(v) + GetSlotSectors(v) - 1;
}

uint32_t FolderVmgiBuilder::GetTitleVobsStart(uint32_t v) {
  uint32_t start = GetTitleSetStartSector(v);
  if (start == 0) return 0;
  std::map<std::string, std::string> names = ListNoCase(folder_);
  return start - FileSectors(Find(names, folder_, VtsName(GetFileNumber(v), 0, "ifo")));
}

// The area must hold VtsAttributeTable::kAreaSize bytes. A set number out of range clears it, so
// the caller does not keep old contents.
void FolderVmgiBuilder::GetTitleSetAttributes(uint32_t v, uint8_t* area) {
  if (!area) return;
  if (v >= 1 && v <= titleSetCount_) readers_[v - 1]->GetAttributes(area);
  else std::memset(area, 0, VtsAttributeTable::kAreaSize);
}
