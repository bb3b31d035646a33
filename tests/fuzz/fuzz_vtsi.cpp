// VtsiReader::Parse over arbitrary bytes, then every query over what it accepted.
#include <cstddef>
#include <cstdint>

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
  return 0;
}
