// libbluray reads our clip information files: BDAV's layout is the public
// HDMV one under another type indicator, so a copy with the type patched to
// "HDMV" is what it is given.
#pragma once

#include <libbluray/bluray.h>
#include <libbluray/clpi_data.h>

#include <cstring>
#include <string>
#include <vector>

#include "BdavTestSupport.h"

namespace bdavtest {

// The clip file's bytes as libbluray parses them (written to path first);
// null when it refuses them. The caller frees the answer with bd_free_clpi.
inline CLPI_CL* ReadClipAsHdmv(std::vector<uint8_t> clip, const std::string& path) {
  if (clip.size() < 4) return nullptr;
  std::memcpy(clip.data(), "HDMV", 4);
  if (!WriteAll(path, clip)) return nullptr;
  return bd_read_clpi(path.c_str());
}

}  // namespace bdavtest
