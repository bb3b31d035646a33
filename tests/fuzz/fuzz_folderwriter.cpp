// The DVD-Video folder writer's Write over arbitrary bytes: the first byte
// chooses chapters and how the rest is cut into samples, the rest is the
// stream (navigation-pack processing, pointer bounding, cell and chapter
// bookkeeping). Each input is one recording into a scratch folder, which is
// emptied again; a recording that ends leaves a VOB only beside its IFO.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <stdlib.h>
#include <unistd.h>

#include "dvdvideo/writer/DvdVideoFolderWriter.h"
#include "mpeg/NavPackPatcher.h"
#include "platform/ComBase.h"
#include "platform/FolderIo.h"

namespace {

void Empty(const std::string& folder) {
  for (const std::string& name : FolderIo::List(folder)) FolderIo::Delete(folder + name);
}

// One scratch folder for the run, removed when the fuzzer exits (a plain
// array: it outlives every static object).
char g_scratch[] = "/tmp/qtx-fuzz-folder-XXXXXX";

void RemoveScratch() {
  const std::string folder = g_scratch;
  Empty(folder + "/VIDEO_TS/");
  ::rmdir((folder + "/VIDEO_TS").c_str());
  Empty(folder + "/");
  ::rmdir(folder.c_str());
}

std::string Scratch() {
  static const bool made = mkdtemp(g_scratch) != nullptr && std::atexit(RemoveScratch) == 0;
  return made ? std::string(g_scratch) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || Scratch().empty()) return 0;
  const uint8_t flags = data[0];
  ++data;
  --size;
  const std::string target = Scratch() + "/";
  const std::string folder = target + "VIDEO_TS/";
  {
    DvdVideoFolderWriter w;
    BStr t(AnsiToWide(target.c_str()).c_str());
    if (w.Open(t.Get(), nullptr, 0, 1) != S_OK) std::abort();
    uint32_t minutes = 1;
    if (flags & 1) w.SetMaxDuration(&minutes);
    // Samples of one pack, or of the packs up to the next that claims to be
    // a navigation pack; a sample is a sync point when it begins with one.
    const size_t pack = 2048;
    for (size_t at = 0; at < size;) {
      size_t n = std::min(pack, size - at);
      if (flags & 2)
        while (at + n + pack <= size && !NavPackPatcher::ClaimsNavPack(data + at + n, pack)) n += pack;
      const uint32_t sync = NavPackPatcher::ClaimsNavPack(data + at, size - at) || (flags & 4) ? 1 : 0;
      if (w.Write(data + at, uint32_t(n), sync) != S_OK) break;
      at += n;
    }
    w.Finish();
    w.EndRecording();
  }
  const bool vob = FolderIo::Exists(folder + "VTS_01_1.VOB");
  const bool ifo = FolderIo::Exists(folder + "VTS_01_0.IFO");
  if (vob != ifo) std::abort();
  Empty(folder);
  return 0;
}
