// The pack parser and the dumps over arbitrary bytes: parse, write back into
// a buffer of the parsed size, dump, and walk units.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "FuzzNullSink.h"
#include "dvdvideo/writer/ProbePack.h"
#include "mpeg/NavPackBuilder.h"
#include "mpeg/PacketProbe.h"
#include "mpeg/PsDump.h"
#include "mpeg/PsPack.h"
#include "mpeg/VideoProbe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* end = data + size;
  FuzzNullSink sink;
  PsPack pack;
  int used = pack.Parse(data, end);
  if (used > 0) {
    if (size_t(used) > size) std::abort();
    std::vector<uint8_t> out(size_t(used) + 64);
    int written = pack.Write(out.data(), out.size());
    if (written > int(out.size())) std::abort();
    pack.Dump(sink, 0);
    // What Write lays out parses back to the same pack: writing that again
    // gives the same bytes. (Unless the system header's length field named
    // more bytes than its entries fill: those are not written.) An end code
    // follows, since a pack header needs something after it.
    bool exactSystemHeader = !pack.systemHeader ||
        pack.systemHeader->WrittenSize() == size_t(pack.systemHeader->headerLength) + 6;
    if (written > 0 && exactSystemHeader) {
      PsPack again;
      out.resize(size_t(written));
      out.insert(out.end(), {0, 0, 1, 0xB9});
      const uint8_t* w = out.data();
      if (again.Parse(w, w + out.size()) != written) std::abort();
      std::vector<uint8_t> out2(static_cast<size_t>(written));
      if (again.Write(out2.data(), out2.size()) != written) std::abort();
      if (!std::equal(out2.begin(), out2.end(), out.begin())) std::abort();
    }
  }
  DumpPack(data, end, sink, -1);
  for (const uint8_t* p = data; end - p >= 6;) {
    int n = DumpPackUnit(p, end, sink, 1);
    if (n <= 0 || n > end - p) break;
    p += n;
  }
  if (sink.depth != 0) std::abort();
  SkipPackHeaders(data, end);
  int i, b, pc, endFlag;
  CountPictureTypes(data, end, &i, &b, &pc, &endFlag);
  uint32_t intraSize;
  MeasureIntraPicture(data, end, &intraSize);
  // The writers' pack classification and navigation-pack lookups.
  uint32_t audio = kAudioUnknown, picture = kPictureUnknown;
  ProbePack(data, size, &audio, &picture);
  FindNavPacket(data, end, 1);
  FindVobuSearchInfo(data, size);
  return 0;
}
