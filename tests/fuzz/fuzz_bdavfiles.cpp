// Every BDAV navigation-file parser over arbitrary bytes (the first byte
// picks the parser), then a serialisation of what it accepted.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bdav/BdavClipInfoDvsd.h"
#include "bdav/BdavClipInfoM2ts.h"
#include "bdav/BdavDiscIndex.h"
#include "bdav/BdavInfoFile.h"
#include "bdav/BdavPlayListFile.h"
#include "bdav/BdavThumbnailIndex.h"

namespace {
// Model must offer Read, Size and Write. Refused input ends here; the written bytes are not
// compared with the input.
template <class Model>
void RoundTrip(Model& m, const uint8_t* data, size_t size) {
  bytes::Reader r(data, size);
  if (!m.Read(r)) return;
  // Exactly the size the model reports, so a Write that needs more than Size promised meets the
  // end of the buffer.
  std::vector<uint8_t> out(m.Size());
  bytes::Writer w(out.data(), out.size());
  m.Write(w);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // A separate allocation without slack lets a memory checker notice a read even one byte past the
  // end.
  std::vector<uint8_t> body(data + 1, data + size);  // exactly sized
  const uint8_t* b = body.data();
  size_t n = body.size();
  // Remainders 0 to 4 pick a single file type; 5, for example from byte 11, picks the whole index.
  switch (data[0] % 6) {
    case 0: { BdavInfoFile m; RoundTrip(m, b, n); break; }
    case 1: { BdavPlayListFile m; RoundTrip(m, b, n); break; }
    case 2: { BdavClipInfoM2ts m(1); RoundTrip(m, b, n); break; }
    case 3: { BdavClipInfoDvsd m(1); RoundTrip(m, b, n); break; }
    case 4: { BdavThumbnailIndex m; RoundTrip(m, b, n); break; }
    default: {
      BdavDiscIndex index;
      // The result is ignored, so the later steps also run on an index whose load was refused.
      index.LoadInfo(b, n);
      for (size_t i = 0; i < index.PlayListCount(); ++i) index.AddPlayList(i, b, n);
      index.AddClip(1, "M2TS", b, n);
      index.LoadThumbnailIndex(b, n);
      index.NextClipNumber();
      index.NextPlayListNumber();
      break;
    }
  }
  return 0;
}
