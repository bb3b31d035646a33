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
    e.titleSetStartSector = d.GetTitleSetStartSector(e.titleSet);
    titles_.push_back(e);
  }
  return true;
}

size_t TitleSearchTable::Write(uint8_t* buffer, size_t capacity, TitleDirectory* directory) {
  if (!buffer || !directory || !Build(*directory) || capacity < Length()) return 0;
  bytes::PutBe16(buffer, uint16_t(titles_.size()));
  bytes::PutBe16(buffer + 2, 0);
  bytes::PutBe32(buffer + 4, uint32_t(Length() - 1));
  for (size_t i = 0; i < titles_.size(); ++i) {
    uint8_t* e = buffer + kHeaderSize + kEntrySize * i;
    const Title& t = titles_[i];
    e[0] = t.playbackType;
    e[1] = t.angles;
    bytes::PutBe16(e + 2, t.parts);
    bytes::PutBe16(e + 4, t.parentalMask);
    e[6] = t.titleSet;
    e[7] = t.titleInSet;
    bytes::PutBe32(e + 8, t.titleSetStartSector);
  }
  return Length();
}

size_t TitleSearchTable::Size(TitleDirectory& directory) {
  TitleSearchTable t;
  return t.Build(directory) ? t.Length() : 0;
}

bool TitleSearchTable::Read(const uint8_t* buffer, size_t length) {
  titles_.clear();
  if (!buffer || length < kHeaderSize) return false;
  uint32_t n = bytes::GetBe16(buffer);
  uint32_t end = bytes::GetBe32(buffer + 4);
  if (end >= length || kHeaderSize + kEntrySize * size_t(n) > size_t(end) + 1) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = buffer + kHeaderSize + kEntrySize * i;
    Title t;
    t.playbackType = e[0];
    t.angles = e[1];
    t.parts = bytes::GetBe16(e + 2);
    t.parentalMask = bytes::GetBe16(e + 4);
    t.titleSet = e[6];
    t.titleInSet = e[7];
    t.titleSetStartSector = bytes::GetBe32(e + 8);
    titles_.push_back(t);
  }
  return true;
}
