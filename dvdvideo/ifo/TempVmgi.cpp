/*
 * Keeps the header, title-set records and title records of a temporary VMGI as raw bytes and edits
 * their fields in place, so Serialise only stamps the header and copies them out. Parse fills them
 * from an image; AddTitle appends one set and one title together, so both share a number and the
 * queries between titles and sets answer with the number they were given. AddChapter counts for
 * the title not yet added and so comes before its AddTitle, while SetIfoSectors and
 * SetTitleSetAttributes need the set to exist and come after it.
 */
#include "dvdvideo/ifo/TempVmgi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dvdvideo/ifo/IfoLayout.h"
#include "platform/ByteOrder.h"

namespace {
constexpr char kTag[] = "DVDV-TMPVMGI";
constexpr size_t kTagLength = 12;

// Header fields.
constexpr size_t kHeaderEndAddress = 12, kHeaderVersion = 32, kHeaderLayout = 33, kHeaderOldRecords = 34,
                 kHeaderSetCount = 36, kHeaderTitleCount = 37, kHeaderDate = 43, kHeaderFirstSector = 56,
                 kHeaderBitmapSector = 72, kHeaderBitmapLength = 76, kHeaderSetOffset = 96,
                 kHeaderTitleOffset = 100;
constexpr uint8_t kLayout32 = 0x20;

// Title-set record fields.
constexpr size_t kSetIfo = 0, kSetBup = 4, kSetVob = 8, kSetVobSize = 12, kSetMarker = 18, kSetMode = 20,
                 kSetIfoSectors = 22, kSetSize = 36, kSetDate = 50;
constexpr size_t kSetMenuVideo = 60, kSetMenuAudioCount = 62, kSetMenuAudio = 64, kSetMenuSubCount = 72,
                 kSetMenuSub = 74, kSetVideo = 80, kSetAudioCount = 82, kSetAudio = 84, kSetSubCount = 100,
                 kSetSub = 102;
constexpr uint32_t kRecordAudioStreams = 2;  // room before offset 100
// Their places in an area laid out as VTSI_MAT 0x100-0x3FF.
constexpr size_t kAreaMenuVideo = 0x00, kAreaMenuAudioCount = 0x02, kAreaMenuAudio = 0x04,
                 kAreaMenuSubCount = 0x54, kAreaMenuSub = 0x56, kAreaVideo = 0x100, kAreaAudioCount = 0x102,
                 kAreaAudio = 0x104, kAreaSubCount = 0x154, kAreaSub = 0x156;

// Title record fields.
constexpr size_t kTitleNumber = 0, kTitleOne = 1, kTitleButton = 4, kTitleFlags = 5, kTitleChapters = 6,
                 kTitleDate = 18, kTitleTime = 28, kTitleName = 64;
constexpr size_t kNameSize = 128;

// std::tm counts years from 1900 and months from 0, so tm_mon 11 becomes month 12.
bytes::RecordingTime ToRecordingTime(const std::tm& t) {
  bytes::RecordingTime r;
  r.year = unsigned(t.tm_year + 1900);
  r.month = unsigned(t.tm_mon + 1);
  r.day = unsigned(t.tm_mday);
  r.hour = unsigned(t.tm_hour);
  r.minute = unsigned(t.tm_min);
  r.second = unsigned(t.tm_sec);
  return r;
}
}  // namespace

TempVmgi::TempVmgi() {
  bytes::Writer w(header_.data(), header_.size());
  w.Bytes(kTag, kTagLength);
  w.Seek(kHeaderEndAddress);
  // End address while there are no titles; AddTitle moves it on.
  w.Be32(511);
  w.Seek(kHeaderVersion);
  w.U8(0x00);
  w.U8(kLayout32);
  w.Seek(kHeaderFirstSector);
  w.Be32(kFirstTitleSetSector);
  SetDiscLabel("QTX_DVD");
}

TempVmgi::~TempVmgi() = default;

// A clock_ that is set replaces the system's local time, for the dates of the header and records
// as well as the title names.
std::tm TempVmgi::Now() const {
  if (clock_) return clock_();
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

// Byte 33 selects the layout. Everything is read into locals and taken over only once all checks
// pass, so a refused image leaves the object unchanged.
bool TempVmgi::Parse(const uint8_t* image, size_t length) {
  // The length test makes sure that the layout byte, at offset 33, exists before it is read.
  if (!ifo::TagEquals(image, length, kTag, kTagLength) || length < 34) return false;
  bytes::Reader r(image, length);
  if (r.U8At(kHeaderLayout) == kLayout32) {
    std::array<uint8_t, kHeaderSize> header;
    if (!r.Bytes(header.data(), header.size())) return false;
    uint32_t sets = header[kHeaderSetCount], titles = header[kHeaderTitleCount];
    // This bound also keeps the index into chapters_ in range further down.
    if (sets > kMaxTitleSets || titles > kMaxTitleSets) return false;
    uint32_t offSets = bytes::GetBe32(header.data() + kHeaderSetOffset);
    uint32_t offTitles = bytes::GetBe32(header.data() + kHeaderTitleOffset);
    // Offset 0 would point at the header itself, so it is accepted only when there are no records
    // to find.
    if ((sets && offSets == 0) || (titles && offTitles == 0)) return false;
    std::vector<SetRecord> setRecords(sets);
    std::vector<TitleRecord> titleRecords(titles);
    if (sets) r.Seek(offSets);
    for (SetRecord& s : setRecords) r.Bytes(s.data(), s.size());
    if (titles) r.Seek(offTitles);
    for (TitleRecord& t : titleRecords) r.Bytes(t.data(), t.size());
    // One check covers both record loops, before any member is touched.
    if (!r.ok()) return false;
    header_ = header;
    sets_ = std::move(setRecords);
    titles_ = std::move(titleRecords);
    chapters_.fill(0);
    // Restores the counts that AddChapter kept, so GetChapterCount also answers for titles read
    // back. Entries behind the last title stay 0, ready for the next one.
    for (uint32_t i = 0; i < titles; ++i) chapters_[i] = bytes::GetBe16(titles_[i].data() + kTitleChapters);
    version_ = 32;
    oldHeader_.clear();
    oldArea_.clear();
    return true;
  }
  // The older layout: a 256-byte header and 256-byte records; it contributes
  // no title set.
  std::vector<uint8_t> header(kOldHeaderSize);
  // The old layout needs a zero byte right after the tag and a version word whose top four bits
  // are 1.
  if (!r.Bytes(header.data(), header.size()) || header[kTagLength] != 0 ||
      (bytes::GetBe16(header.data() + kHeaderVersion) >> 12) != 0x1)
    return false;
  std::vector<uint8_t> area(size_t(header[kHeaderOldRecords]) * kOldRecordSize);
  if (!area.empty() && !r.Bytes(area.data(), area.size())) return false;
  // The low four bits of byte 33 tell the two old versions apart: 0x11 gives 17, 0x10 gives 16.
  version_ = (header[kHeaderLayout] & 0x0F) == 1 ? 17 : 16;
  // Only the old-layout copies and version_ change here; header_, sets_ and titles_ keep what they
  // held.
  oldHeader_ = std::move(header);
  oldArea_ = std::move(area);
  return true;
}

size_t TempVmgi::Size() const {
  return kHeaderSize + kSetRecordSize * sets_.size() + kTitleRecordSize * titles_.size();
}

// Returns the bytes written, or 0 when the buffer is missing or too small. Not const: the date,
// bitmap fields and record offsets are stamped into header_ itself, so each successful call
// carries the current time. The counts and end address are not touched here; they come from
// AddTitle or Parse.
size_t TempVmgi::Serialise(uint8_t* buffer, size_t capacity, uint32_t bitmapLength) {
  size_t size = Size();
  if (!buffer || capacity < size) return 0;
  // Records always go where this layout puts them, whatever offsets an image
  // read back carried, so that they lie inside the Size() bytes.
  size_t offSets = kHeaderSize, offTitles = kHeaderSize + kSetRecordSize * sets_.size();
  bytes::Writer h(header_.data(), header_.size());
  h.Seek(kHeaderDate);
  uint8_t date[5];
  bytes::PutRecordingTime(date, ToRecordingTime(Now()));
  h.Bytes(date, sizeof date);
  h.Seek(kHeaderBitmapSector);
  // Without a bitmap both its sector and its length are 0.
  h.Be32(bitmapLength ? kBitmapSector : 0);
  h.Seek(kHeaderBitmapLength);
  h.Le32(bitmapLength);  // stored least-significant byte first, unlike the rest of the header
  if (!sets_.empty()) {
    h.Seek(kHeaderSetOffset);
    h.Be32(uint32_t(offSets));
  }
  if (!titles_.empty()) {
    h.Seek(kHeaderTitleOffset);
    h.Be32(uint32_t(offTitles));
  }
  bytes::Writer w(buffer, capacity);
  w.Bytes(header_.data(), kHeaderSize);
  for (const SetRecord& s : sets_) w.Bytes(s.data(), s.size());
  for (const TitleRecord& t : titles_) w.Bytes(t.data(), t.size());
  return w.ok() ? w.Pos() : 0;
}

// Appends the records of a finished title and returns its number, or 0 when refused. start and
// endAbs are the first and last VOB sectors, lastAbs is the sector just before the BUP, and base
// is the distance from the IFO's start to the VOB. All sectors are absolute.
uint32_t TempVmgi::AddTitle(uint32_t start, uint32_t endAbs, uint32_t lastAbs, uint32_t time, uint32_t base) {
  uint32_t i = SetCount();
  // Besides the limit, this refuses to append when the header's counts and the record vectors
  // disagree, since the new number is taken from the count.
  if (i >= kMaxTitleSets || sets_.size() != i || titles_.size() != TitleCount()) return 0;
  std::tm now = Now();
  uint8_t date[5];
  bytes::PutRecordingTime(date, ToRecordingTime(now));

  SetRecord s{};
  bytes::Writer sw(s.data(), s.size());
  sw.Seek(kSetIfo);
  sw.Be32(start - base);
  sw.Seek(kSetBup);
  sw.Be32(lastAbs + 1);
  sw.Seek(kSetVob);
  sw.Be32(start);
  sw.Seek(kSetVobSize);
  // endAbs is inclusive, hence the 1; GetTitleVobExtent takes it off again.
  sw.Be32(endAbs - start + 1);
  sw.Seek(kSetMarker);
  sw.Be16(0xFFFF);
  sw.Seek(kSetSize);
  // The set runs from start - base to base sectors past lastAbs, so the BUP gets as much room as
  // the IFO. With start 12304, base 16 and lastAbs 13000 the IFO is at 12288, the BUP at 13001 and
  // the size is 729, which ends the set just before 13017. The unsigned sum may wrap on the way,
  // but the result comes out right.
  sw.Be32(2 * base - start + lastAbs + 1);
  sw.Seek(kSetDate);
  sw.Bytes(date, sizeof date);
  // A new set takes over the mode of the first one, so a mode chosen by SetMode also holds for
  // later titles. The first set starts with mode 0.
  if (!sets_.empty()) {
    sw.Seek(kSetMode);
    sw.U8(sets_.front()[kSetMode]);
    sw.U8(sets_.front()[kSetMode + 1]);
  }

  TitleRecord t{};
  char name[kNameSize];
  // Twelve-hour time with hours 0 to 11 in both halves: title 1 at 15:07 becomes "R01 03:07PM",
  // and at 12:30 "R01 00:30PM".
  if (now.tm_hour < 12)
    std::snprintf(name, sizeof name, "R%02u %02d:%02dAM", i + 1, now.tm_hour, now.tm_min);
  else
    std::snprintf(name, sizeof name, "R%02u %02d:%02dPM", i + 1, now.tm_hour - 12, now.tm_min);
  bytes::Writer tw(t.data(), t.size());
  tw.Seek(kTitleNumber);
  tw.U8(uint8_t(i + 1));
  tw.Seek(kTitleOne);
  tw.U8(1);
  tw.Seek(kTitleFlags);
  tw.U8(0x14);
  tw.Seek(kTitleChapters);
  // i is still the index of the title being added, where AddChapter has counted. A title without
  // any counted chapter is written with one.
  tw.Be16(chapters_[i] ? chapters_[i] : 1);
  tw.Seek(kTitleDate);
  tw.Bytes(date, sizeof date);
  tw.Seek(kTitleTime);
  tw.Be32(time);
  tw.Seek(kTitleName);
  tw.Bytes(name, std::strlen(name) + 1);

  sets_.push_back(s);
  titles_.push_back(t);
  bytes::Writer h(header_.data(), header_.size());
  // The set count and title count are neighbouring bytes, as the two offsets below are
  // neighbouring words, so one seek serves each pair.
  h.Seek(kHeaderSetCount);
  h.U8(uint8_t(sets_.size()));
  h.U8(uint8_t(titles_.size()));
  h.Seek(kHeaderSetOffset);
  h.Be32(kHeaderSize);
  // The title records follow the set records, so their offset moves with every set added.
  h.Be32(uint32_t(kHeaderSize + kSetRecordSize * sets_.size()));
  h.Seek(kHeaderEndAddress);
  // Last byte's index: each title adds 320 bytes to the 511 of an empty structure, so two titles
  // give 1151.
  h.Be32(uint32_t(511 + 320 * titles_.size()));
  return i + 1;
}

// Counts a chapter for the title that the next AddTitle will add, and returns the count so far; 0
// when no further title fits. At kMaxChapters the count stays put.
uint32_t TempVmgi::AddChapter() {
  uint32_t i = SetCount();
  if (i >= kMaxTitleSets) return 0;
  if (chapters_[i] < kMaxChapters) ++chapters_[i];
  return chapters_[i];
}

uint32_t TempVmgi::GetChapterCount(uint32_t title) const {
  return title >= 1 && title <= kMaxTitleSets ? chapters_[title - 1] : 0;
}

void TempVmgi::SetIfoSectors(uint32_t titleSet, uint32_t sectors) {
  // Only the newest set can be changed; any other number is ignored.
  if (titleSet == 0 || titleSet != sets_.size()) return;
  bytes::PutBe16(sets_.back().data() + kSetIfoSectors, uint16_t(sectors));
}

// Copies the attributes out of an area laid out like the VTSI, which must reach at least to 0x156
// + 6 = 348 bytes. The record is more tightly packed, so every field moves to another offset.
void TempVmgi::SetTitleSetAttributes(uint32_t titleSet, const uint8_t* area) {
  if (!area || titleSet < 1 || titleSet > sets_.size()) return;
  uint8_t* s = sets_[titleSet - 1].data();
  std::memcpy(s + kSetMenuVideo, area + kAreaMenuVideo, 2);
  std::memcpy(s + kSetMenuAudioCount, area + kAreaMenuAudioCount, 2);
  std::memcpy(s + kSetMenuAudio, area + kAreaMenuAudio, 8);
  std::memcpy(s + kSetMenuSubCount, area + kAreaMenuSubCount, 2);
  std::memcpy(s + kSetMenuSub, area + kAreaMenuSub, 6);
  std::memcpy(s + kSetVideo, area + kAreaVideo, 2);
  // The record has room for two audio entries, 84 to 99, before the sub-picture count at 100. An
  // area that names five streams is stored as two.
  uint32_t audio = std::min<uint32_t>(bytes::GetBe16(area + kAreaAudioCount), kRecordAudioStreams);
  bytes::PutBe16(s + kSetAudioCount, uint16_t(audio));
  // Cleared first so that an entry from an earlier call does not survive when fewer streams are
  // set now.
  std::memset(s + kSetAudio, 0, 8 * kRecordAudioStreams);
  std::memcpy(s + kSetAudio, area + kAreaAudio, 8 * audio);
  std::memcpy(s + kSetSubCount, area + kAreaSubCount, 2);
  std::memcpy(s + kSetSub, area + kAreaSub, 6);
}

// The reverse of SetTitleSetAttributes. The area, kAttributeAreaSize bytes long, is zeroed first,
// so an unknown set gives all zeros and fields that the record does not hold read as 0.
void TempVmgi::GetTitleSetAttributes(uint32_t titleSet, uint8_t* area) {
  if (!area) return;
  std::memset(area, 0, kAttributeAreaSize);
  const uint8_t* s = Set(titleSet);
  if (!s) return;
  std::memcpy(area + kAreaMenuVideo, s + kSetMenuVideo, 2);
  std::memcpy(area + kAreaMenuAudioCount, s + kSetMenuAudioCount, 2);
  std::memcpy(area + kAreaMenuAudio, s + kSetMenuAudio, 8);
  std::memcpy(area + kAreaMenuSubCount, s + kSetMenuSubCount, 2);
  std::memcpy(area + kAreaMenuSub, s + kSetMenuSub, 6);
  std::memcpy(area + kAreaVideo, s + kSetVideo, 2);
  uint32_t audio = std::min<uint32_t>(bytes::GetBe16(s + kSetAudioCount), kRecordAudioStreams);
  // The count is held to the entries really copied, even if a record read from an image claims
  // more.
  bytes::PutBe16(area + kAreaAudioCount, uint16_t(audio));
  std::memcpy(area + kAreaAudio, s + kSetAudio, 8 * audio);
  std::memcpy(area + kAreaSubCount, s + kSetSubCount, 2);
  std::memcpy(area + kAreaSub, s + kSetSub, 6);
}

void TempVmgi::SetDiscLabel(const char* text) {
  // The label owns 128 bytes; clearing them all and copying at most 127 keeps a zero at the end
  // and no rest of a longer label.
  std::memset(header_.data() + 128, 0, 128);
  if (!text) return;
  std::memcpy(header_.data() + 128, text, std::min<size_t>(std::strlen(text), 127));
}

// destination needs 128 bytes. The last one is set to zero here because a header read from an
// image may lack the terminator; GetMenuTexts does the same.
void TempVmgi::GetDiscLabel(char* destination) const {
  if (!destination) return;
  std::memcpy(destination, header_.data() + 128, 127);
  destination[127] = '\0';
}

void TempVmgi::GetMenuTexts(char* first, char* second) const {
  if (first) {
    std::memcpy(first, header_.data() + 256, 127);
    first[127] = '\0';
  }
  if (second) {
    std::memcpy(second, header_.data() + 384, 127);
    second[127] = '\0';
  }
}

uint32_t TempVmgi::GetVideoStandard() const {
  if (sets_.empty()) return 2;
  // Bits 5-4 of the newest set's first video byte: 0x50 gives 1. With no set the answer is 2.
  return (sets_.back()[kSetVideo] >> 4) & 3;
}

// The sector just behind the newest set, which is its IFO start plus its whole size: 12288 + 729 =
// 13017.
uint32_t TempVmgi::GetNextFreeSector() const {
  if (sets_.empty()) return kFirstTitleSetSector;
  const uint8_t* s = sets_.back().data();
  return bytes::GetBe32(s + kSetIfo) + bytes::GetBe32(s + kSetSize);
}

// Gives first and last sector, both inclusive, and either pointer may be null. The number one past
// the last set stands for the free area, which starts at the next free sector and has no known
// end. Other numbers return false and leave the outputs alone.
bool TempVmgi::GetTitleSetExtent(uint32_t n, uint32_t* first, uint32_t* last) const {
  uint32_t f, l;
  if (const uint8_t* s = Set(n)) {
    f = bytes::GetBe32(s + kSetIfo);
    l = f + bytes::GetBe32(s + kSetSize) - 1;
  } else if (n == sets_.size() + 1) {
    f = GetNextFreeSector();
    l = 0xFFFFFFFFu;
  } else {
    return false;
  }
  if (first) *first = f;
  if (last) *last = l;
  return true;
}

bool TempVmgi::GetTitleVobExtent(uint32_t n, uint32_t* first, uint32_t* last) const {
  const uint8_t* s = Set(n);
  if (!s) return false;
  uint32_t f = bytes::GetBe32(s + kSetVob);
  if (first) *first = f;
  if (last) *last = f + bytes::GetBe32(s + kSetVobSize) - 1;
  return true;
}

// This and the four getters below return a field as the record stores it, with 0 for an unknown
// set.
uint32_t TempVmgi::GetIfoStart(uint32_t n) const {
  const uint8_t* s = Set(n);
  return s ? bytes::GetBe32(s + kSetIfo) : 0;
}
uint32_t TempVmgi::GetBupStart(uint32_t n) const {
  const uint8_t* s = Set(n);
  return s ? bytes::GetBe32(s + kSetBup) : 0;
}
uint32_t TempVmgi::GetIfoSectors(uint32_t n) const {
  const uint8_t* s = Set(n);
  return s ? bytes::GetBe16(s + kSetIfoSectors) : 0;
}
uint32_t TempVmgi::GetVobSize(uint32_t n) const {
  const uint8_t* s = Set(n);
  return s ? bytes::GetBe32(s + kSetVobSize) : 0;
}
uint32_t TempVmgi::GetVobStart(uint32_t n) const {
  const uint8_t* s = Set(n);
  return s ? bytes::GetBe32(s + kSetVob) : 0;
}

bool TempVmgi::GetTitleName(uint32_t n, char* destination) const {
  const uint8_t* t = Title(n);
  if (!t || !destination) return false;
  std::memcpy(destination, t + kTitleName, kNameSize - 1);
  destination[kNameSize - 1] = '\0';
  return true;
}

uint32_t TempVmgi::GetMenuButtonFlag(uint32_t n) const {
  const uint8_t* t = Title(n);
  // One is added so that 0 can mean an unknown title; a title fresh from AddTitle has a zero byte
  // and gives 1.
  return t ? t[kTitleButton] + 1u : 0;
}

void TempVmgi::SetMode(uint32_t value) {
  // Only the low two bits of value survive, in bits 7-6 of both mode bytes: 1 is stored as 0x40,
  // and so is 5. Without sets nothing is kept.
  for (SetRecord& s : sets_) s[kSetMode] = s[kSetMode + 1] = uint8_t(value << 6);
}

bool TempVmgi::GetMode(uint32_t* out) const {
  if (sets_.empty()) return false;
  // The first set speaks for all, since SetMode writes the same value to each.
  if (out) *out = sets_.front()[kSetMode] >> 6;
  return true;
}

uint32_t TempVmgi::GetHeaderWord34() const { return bytes::GetBe16(header_.data() + 34); }

uint32_t TempVmgi::GetTitleSetCount() { return SetCount(); }
uint32_t TempVmgi::GetTitleCount() { return TitleCount(); }
// Titles and sets are numbered alike, so the mapping only checks that the number exists.
uint32_t TempVmgi::GetTitleOfTitleSet(uint32_t set, uint32_t) { return Set(set) ? set : 0; }
uint32_t TempVmgi::GetTitleNumberInSet(uint32_t title) { return Title(title) ? 1 : 0; }
uint32_t TempVmgi::GetTitleSetOfTitle(uint32_t title) { return Title(title) ? title : 0; }
uint32_t TempVmgi::GetTitleCountOfSet(uint32_t set) { return Set(set) ? 1 : 0; }
uint32_t TempVmgi::GetPartTotalOfSet(uint32_t n) { return GetPartCount(n); }
uint32_t TempVmgi::GetPartCount(uint32_t n) {
  const uint8_t* t = Title(n);
  return t ? t[kTitleChapters + 1] : 0;  // the low byte of the chapter count
}
// The same value AddTitle puts in the flags byte; the record's own byte is not consulted.
uint8_t TempVmgi::GetTitleType(uint32_t title) { return Title(title) ? 0x14 : 0; }
uint32_t TempVmgi::GetAngleCount(uint32_t title) { return Title(title) ? 1 : 0; }
uint32_t TempVmgi::GetTitleSetStartSector(uint32_t n) {
  const uint8_t* s = Set(n);
  // Relative to the start of the VMG, unlike the absolute sector that GetIfoStart returns.
  return s ? bytes::GetBe32(s + kSetIfo) - kVmgStartSector : 0;
}
uint32_t TempVmgi::GetTitleSetLastSector(uint32_t n) {
  const uint8_t* s = Set(n);
  // Relative to the set's own first sector: a size of 729 gives 728.
  return s ? bytes::GetBe32(s + kSetSize) - 1 : 0;
}
uint32_t TempVmgi::GetTitleVobsStart(uint32_t n) {
  const uint8_t* s = Set(n);
  // The VOB's distance from the IFO, which for a set made by AddTitle is the base passed in.
  return s ? bytes::GetBe32(s + kSetVob) - bytes::GetBe32(s + kSetIfo) : 0;
}
