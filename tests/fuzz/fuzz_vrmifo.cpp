// VrmVmg::Parse and VrmVts::Parse over arbitrary bytes, then the set and the
// manager written again from what was accepted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dvdvideo/rm/VrmManager.h"
#include "dvdvideo/rm/VrmVmg.h"
#include "dvdvideo/rm/VrmVts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VrmManager manager;
  // The manager gets an entry and a title first, so both parsers and both writers meet one that is
  // not empty.
  manager.AddChapterEntry(1, 7, 0, 10);
  manager.AddTitle(0, 99, 111, 1, 1);
  VrmVmg vmg;
  vmg.Parse(data, size, &manager);
  // Parse's result is ignored: the count must stay within 1 to 3 even after a refusal.
  if (manager.GetTitleSetCount() < 1 || manager.GetTitleSetCount() > 3) std::abort();
  VobuAddressMap vobus;
  VrmVts vts;
  vts.AttachVobuMap(&vobus);
  if (!vts.Parse(data, size, &manager, 1)) return 0;
  // Both loops go one past their counts, so GetCellCount is also asked about a missing chain.
  for (uint32_t p = 0; p <= vts.GetPgcCount(0) + 1; ++p)
    for (uint32_t c = 0; c <= vts.GetCellCount(p) + 1; ++c) vts.GetCellLastVobuStart(p, c);
  std::vector<uint8_t> out(VrmVts::MaxImageSize(1));
  const size_t n = vts.Write(out.data(), out.size(), &manager);
  // A length of 0 passes as well.
  if (n % 2048 != 0 || n > out.size()) std::abort();
  std::vector<uint8_t> v(VrmVmg::kMaxImageSize);
  vmg.Write(v.data(), v.size(), &manager);
  return 0;
}
