// VtsiReader::Parse over arbitrary bytes, then every query over what it
// accepted and a write-read round trip of its header table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dvdvideo/ifo/VtsiReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VtsiReader r;
  if (!r.Parse(data, size, 1)) return 0;
  uint8_t area[VtsiReader::kAttributeAreaSize];
  r.GetAttributes(area);
  r.GetMenuVobsSize();
  r.GetTitleVobsSize();
  for (uint32_t t = 0; t <= r.GetTitleCount() + 1; ++t)
    for (uint32_t p = 0; p <= r.GetPartCount(t) + 1; ++p)
      if (const Pgc* c = r.GetPgcOfPart(t, p, 1)) c->Serialise();
  for (uint32_t i = 0; i < r.TimeMaps().GetMapCount(); ++i) r.TimeMaps().GetMap(i)->EntryCount();
  const CellAddressTable& cells = r.TitleCells();
  for (uint32_t c = 0; c <= cells.GetCellCount() + 1; ++c) cells.GetOriginalLastSector(c);
  cells.FindCellBySector(1000);
  r.TitleVobus().LastVobuInRange(0, 1000);
  // The header table accepted writes back into the same fields.
  const VtsiMat* m = r.Header();
  std::vector<uint8_t> b(VtsiMat::Size());
  bytes::Writer w(b.data(), b.size());
  bytes::Reader back(b.data(), b.size());
  VtsiMat again;
  if (!m || !m->Write(w) || !again.Read(back) || again.titleVobusSector != m->titleVobusSector ||
      again.partOfTitleSector != m->partOfTitleSector || again.attributes != m->attributes)
    std::abort();
  return 0;
}
