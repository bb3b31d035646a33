/*
 * Turns the directory's answers into fixed 12-byte entries, in title order, and reads such a table
 * back. Write runs Build itself, so it replaces any list held before, while Size works on a
 * throwaway table. Build and Read both empty the list first, so after a failure it holds no
 * titles.
 */
#include "dvdvideo/ifo/TitleSearchTable.h"

#include "dvdvideo/ifo/TitleDirectory.h"
#include "platform/ByteOrder.h"

bool TitleSearchTable::Build(TitleDirectory& d) {
  titles_.clear();
  uint32_t n = d.GetTitleCount();
  if (n > kMaxTitles) return false;
  for (uint32_t t = 1; t <= n; ++t) {
    Title e;
    e.playbackType = d.GetTitleType(t);
    e.angles = uint8_t(d.GetAngleCount(t));
    e.parts = uint8_t(d.GetPartCount(t));  // a byte, widened
    e.titleSet = uint8_t(d.GetTitleSetOfTitle(t));
    e.titleInSet = uint8_t(d.GetTitleNumberInSet(t));
    // Needs e.titleSet from above, since the sector is looked up by title set.
    e.titleSetStartSector = d.GetTitleSetStartSector(e.titleSet);
    titles_.push_back(e);
  }
  return true;
}

size_t TitleSearchTable::Write(uint8_t* buffer, size_t capacity, TitleDirectory* directory) {
  // Length() counts the new titles only after Build, so the capacity test has to come last.
  if (!buffer || !directory || !Build(*directory) || capacity < Length()) return 0;
  bytes::Writer w(buffer, capacity);
  w.Be16(uint16_t(titles_.size()));
  w.Be16(0);
  w.Be32(uint32_t(Length() - 1));
  for (const Title& t : titles_) {
    w.U8(t.playbackType);
    w.U8(t.angles);
    w.Be16(t.parts);
    w.Be16(t.parentalMask);
    w.U8(t.titleSet);
    w.U8(t.titleInSet);
    w.Be32(t.titleSetStartSector);
  }
  return w.ok() ? w.Pos() : 0;
}

size_t TitleSearchTable::Size(TitleDirectory& directory) {
  TitleSearchTable t;
  return t.Build(directory) ? t.Length() : 0;
}

bool TitleSearchTable::Read(const uint8_t* buffer, size_t length) {
  titles_.clear();
  bytes::Reader r(buffer, length);
  uint32_t n = r.Be16();
  r.Skip(2);
  uint32_t end = r.Be32();
  // Three titles need 8 + 12 x 3 = 44 bytes, so end must be at least 43. The test comes before n
  // sizes the vector.
  if (!r.ok() || end >= length || kHeaderSize + kEntrySize * size_t(n) > size_t(end) + 1) return false;
  std::vector<Title> titles(n);
  for (Title& t : titles) {
    t.playbackType = r.U8();
    t.angles = r.U8();
    t.parts = r.Be16();
    t.parentalMask = r.Be16();
    t.titleSet = r.U8();
    t.titleInSet = r.U8();
    t.titleSetStartSector = r.Be32();
  }
  if (!r.ok()) return false;
  titles_ = std::move(titles);
  return true;
}
