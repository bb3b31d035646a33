// VrmManager::Parse and LoadScratch over arbitrary bytes, then every query
// over what was accepted, a recording placed over it, and a serialise-parse
// round trip of the result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dvdvideo/rm/VrmManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VrmManager m;
  // The result is ignored and the same object is parsed next, so Parse has to cope with whatever
  // state LoadScratch left behind.
  m.LoadScratch(data, size);
  if (!m.Parse(data, size)) return 0;
  const uint32_t n = m.GetRecordCount();
  char name[256];
  uint8_t out[8];
  uint32_t a = 0, b = 0;
  // With 3 records this asks for titles 0 to 7, well past the record count.
  for (uint32_t t = 0; t <= 2 * n + 1; ++t) {
    m.GetTitleName(t, name, sizeof name);
    m.GetTitleSectorRange(t, &a, &b);
    m.GetTitlePlaybackTime(t, out);
    m.GetTitleDate(t, out);
    m.GetTitleStart(t, &a);
    m.GetTitleAudioStream(t);
    m.GetPartCount(t);
    m.GetTitleNumberInSet(t);
    m.GetTitleKind(t);
  }
  uint8_t area[768];
  for (uint32_t s = 0; s <= 4; ++s) {
    m.GetTitleSetAttributes(s, area);
    for (uint32_t j = 0; j <= m.GetTitleCountOfSet(s) + 1; ++j) m.GetTitleOfTitleSet(s, j);
  }
  // The start depends on the parsed input: a next free sector of 1000 gives 500, and the title is
  // then added with 500, 600 and 611.
  const uint32_t first = m.GetNextFreeSector() / 2;
  m.AddChapterEntry(1, 7, first, 8);
  m.AddTitle(first, first + 100, first + 111, 1, 1);
  std::vector<uint8_t> image(VrmManager::kImageSize);
  // The image has one fixed size, whatever was accepted. The count compared below is taken after
  // the additions.
  if (m.Serialize(image.data(), image.size()) != image.size()) std::abort();
  VrmManager back;
  if (!back.Parse(image.data(), image.size()) || back.GetRecordCount() != m.GetRecordCount()) std::abort();
  return 0;
}
