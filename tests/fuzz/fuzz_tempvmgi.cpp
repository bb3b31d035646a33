// TempVmgi::Parse over arbitrary bytes, then its directory answers and a
// serialise-parse round trip of what it accepted.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "dvdvideo/ifo/TempVmgi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TempVmgi v;
  // A fixed, zeroed time keeps the result independent of the day the input is run.
  v.SetClock([] { return std::tm{}; });
  if (!v.Parse(data, size)) return 0;
  uint8_t area[TempVmgi::kAttributeAreaSize];
  char text[128], second[128];
  uint32_t n = v.GetTitleSetCount();
  // The loop runs past the count: with n = 2 it asks for 0, 1, 2 and 3, so the queries also meet a
  // number that no title set has.
  for (uint32_t i = 0; i <= n + 1; ++i) {
    v.GetTitleSetAttributes(i, area);
    v.GetTitleName(i, text);
    v.GetPartCount(i);
    v.GetTitleSetStartSector(i);
    v.GetTitleSetLastSector(i);
    uint32_t first, last;
    v.GetTitleSetExtent(i, &first, &last);
    v.GetTitleVobExtent(i, &first, &last);
  }
  v.GetDiscLabel(text);
  v.GetMenuTexts(text, second);
  v.GetNextFreeSector();
  v.GetVideoStandard();
  std::vector<uint8_t> out(v.Size());
  size_t written = v.Serialise(out.data(), out.size(), 0);
  // For other versions Serialise still runs, but its result is not judged. Here the whole buffer
  // must be filled.
  if (v.GetVersion() == 32) {
    TempVmgi back;
    if (written != out.size() || !back.Parse(out.data(), out.size()) || back.GetTitleSetCount() != n) std::abort();
  }
  return 0;
}
